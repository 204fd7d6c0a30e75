/*
 * Stores one pending send, the batch, as a SQLite file at a fixed path and reads it back, naming
 * damaged parts instead of failing as a whole. save writes a new database to a hidden temp file in
 * one transaction with no journal. It then fsyncs the file, renames it over the target and fsyncs
 * the folder, so a reader finds either the old file or the whole new one. The file has a key/value
 * table for single and archived values, a per-row table joining the row lists by index, and
 * recipient and outcome tables keyed by block and position. The ".count" values record each list's
 * length, so load can check what it reads, clear any part that does not fit, and name it in
 * Loaded::damage.
 */
#include "compose/VTSMSSendBatch.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTSendResult.h"
#include "core/storage/SQDatabase.h"
#include "core/storage/SQResultSet.h"
#include "core/util/Translate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// The batch's keys, as the user defaults knew them.
constexpr const char* kBodyKey = "vt_smsBody";
constexpr const char* kServiceAccountKey = "vt_smsServiceAccount";
constexpr const char* kGroupMessagesKey = "vt_groupMessages";
constexpr const char* kSourceFilePathKey = "vt_sourceFilePath";
constexpr const char* kAttachmentsKey = "vt_smsAttachments";
// The length of each per-row list ("<key>.count"); the per-row bodies'
// count is absent when the rows share one body.
constexpr const char* kPhonenumbersKey = "vt_smsPhonenumbers";
constexpr const char* kCcPhonenumbersKey = "vt_smsccPhonenumbers";
constexpr const char* kBodiesKey = "vt_smsBodies";
constexpr const char* kDuplicatesKey = "vt_smsDuplicates";
constexpr const char* kContactIdsKey = "vt_smsContactIds";
constexpr const char* kRecipientsPrefix = "vt_groupMessagesRecipients";
constexpr const char* kRecipientsCountKey = "vt_groupMessagesRecipients.count";
// The outcomes the recipients held when the send began (a sheet read back
// from a report brings its rows' results): absent from a batch stored
// before they were kept, which then has none.
constexpr const char* kOutcomesPrefix = "vt_groupMessagesResults";
constexpr const char* kOutcomesCountKey = "vt_groupMessagesResults.count";

// vt_batch holds one value per key. vt_smsRows holds one row per index, with a null column where
// that list is shorter. Recipients and outcomes are keyed by (block, position), so reading them in
// that order rebuilds each block's list.
constexpr const char* kCreateBatch = "CREATE TABLE vt_batch (key TEXT PRIMARY KEY, value BLOB)";
constexpr const char* kCreateRows =
    "CREATE TABLE vt_smsRows (row INTEGER PRIMARY KEY, vt_smsPhonenumbers TEXT, vt_smsccPhonenumbers TEXT, "
    "vt_smsBodies TEXT, vt_smsDuplicates INTEGER, vt_smsContactIds INTEGER)";
constexpr const char* kCreateRecipients =
    "CREATE TABLE vt_groupMessagesRecipients (block INTEGER, position INTEGER, recipient BLOB, "
    "PRIMARY KEY (block, position))";
constexpr const char* kCreateOutcomes =
    "CREATE TABLE vt_groupMessagesResults (block INTEGER, position INTEGER, result BLOB, "
    "PRIMARY KEY (block, position))";
constexpr const char* kInsertValue = "INSERT INTO vt_batch (key, value) VALUES (?, ?)";
constexpr const char* kInsertRow =
    "INSERT INTO vt_smsRows (row, vt_smsPhonenumbers, vt_smsccPhonenumbers, vt_smsBodies, vt_smsDuplicates, "
    "vt_smsContactIds) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertRecipient =
    "INSERT INTO vt_groupMessagesRecipients (block, position, recipient) VALUES (?, ?, ?)";
constexpr const char* kInsertOutcome =
    "INSERT INTO vt_groupMessagesResults (block, position, result) VALUES (?, ?, ?)";

// Both helpers copy bytes as they are, so textOf(dataOf(s)) equals s.
pf::Data dataOf(const std::string& text) { return pf::Data{{text.begin(), text.end()}}; }
std::string textOf(const pf::Data& data) { return std::string(data.bytes.begin(), data.bytes.end()); }

// Every save failure gets this one error code, with the reason placed in the message.
pf::Error batchError(const std::string& what) {
    return pf::Error{pf::kCocoaErrorDomain, 512, pf::format(tr("The send could not be stored: %@"), what), {}};
}

// The longest of the per-row lists: the rows the table holds.
std::size_t rowsOf(const VTSMSSendBatch& b) {
    std::size_t n = std::max({b.phonenumbers.size(), b.ccPhonenumbers.size(), b.duplicates.size(),
                              b.smsContactIds.size()});
    if (b.bodies) n = std::max(n, b.bodies->size());
    return n;
}

// Writes the batch into the open, empty database; false at the first failure.
bool writeInto(SQDatabase& db, const VTSMSSendBatch& b) {
    if (!db.executeUpdate(kCreateBatch) || !db.executeUpdate(kCreateRows) || !db.executeUpdate(kCreateRecipients) ||
        !db.executeUpdate(kCreateOutcomes))
        return false;
    auto put = [&db](const char* key, const SQArgument& value) { return db.executeUpdate(kInsertValue, key, value); };
    // Writes the length as decimal text under "<key>.count"; for example, 3 numbers are stored as
    // "3" under "vt_smsPhonenumbers.count".
    auto count = [&put](const char* key, std::size_t n) {
        return put((std::string(key) + ".count").c_str(), std::to_string(n));
    };
    // The body and source path are always written, even when empty. The account is written only
    // when one is set, and load reads its absence as no account.
    if (!put(kBodyKey, b.body) || !put(kSourceFilePathKey, b.sourceFilePath)) return false;
    if (b.smsServiceAccount && !put(kServiceAccountKey, pf::KeyedArchiver::archivedData(*b.smsServiceAccount)))
        return false;
    // Null attachments are left out; the rest are archived into one property-list XML value.
    pf::Array attachments;
    for (const auto& a : b.attachments)
        if (a) attachments.push_back(pf::KeyedArchiver::archivedValue(*a));
    std::optional<std::string> attachmentsXml = pf::PropertyList::xmlFromValue(pf::Value(std::move(attachments)));
    if (!attachmentsXml || !put(kAttachmentsKey, dataOf(*attachmentsXml))) return false;
    if (!count(kPhonenumbersKey, b.phonenumbers.size()) || !count(kCcPhonenumbersKey, b.ccPhonenumbers.size()) ||
        !count(kDuplicatesKey, b.duplicates.size()) || !count(kContactIdsKey, b.smsContactIds.size()))
        return false;
    // The per-row bodies count is written only when there are per-row bodies. load reads its
    // absence as one shared body and leaves bodies as nullopt.
    if (b.bodies && !count(kBodiesKey, b.bodies->size())) return false;

    const std::size_t rows = rowsOf(b);
    for (std::size_t i = 0; i < rows; ++i) {
        SQArgument cc;
        // A row's further numbers are stored as one JSON array text, so an empty list is stored as
        // an empty array. Rows beyond the list stay null, which lets load tell "no entry" apart
        // from "empty list".
        if (i < b.ccPhonenumbers.size()) {
            pf::Array numbers;
            for (const auto& n : b.ccPhonenumbers[i]) numbers.emplace_back(n);
            std::optional<std::string> json = pf::Json::textFromValue(pf::Value(std::move(numbers)));
            if (!json) return false;
            cc = *json;
        }
        SQArgument number, body, duplicate, id;  // null where the list is shorter
        if (i < b.phonenumbers.size()) number = SQArgument(b.phonenumbers[i]);
        if (b.bodies && i < b.bodies->size()) body = SQArgument((*b.bodies)[i]);
        // Duplicate flags are stored as 0 or 1; load takes any non-zero value as true.
        if (i < b.duplicates.size()) duplicate = SQArgument(b.duplicates[i] ? 1 : 0);
        if (i < b.smsContactIds.size()) id = SQArgument(b.smsContactIds[i]);
        if (!db.executeUpdate(kInsertRow, static_cast<std::int64_t>(i), number, cc, body, duplicate, id)) return false;
    }

    if (b.groupMessages) {
        // The list goes in without its recipients, which go one to a row:
        // read back, no single value is as large as the whole list.
        std::vector<std::vector<std::shared_ptr<VTGroupRecipient>>> held;
        // The recipients are swapped out of each block so the archive holds them empty. The loop
        // after the archiving swaps them back, so the caller's blocks end with their own
        // recipients. A null block keeps an empty slot so that k lines up in both loops.
        for (const auto& block : b.groupMessages->groupMessages) {
            held.emplace_back();
            if (block) std::swap(held.back(), block->contacts);
        }
        const pf::Data list = pf::KeyedArchiver::archivedData(*b.groupMessages);
        for (std::size_t k = 0; k < held.size(); ++k)
            if (const auto& block = b.groupMessages->groupMessages[k]) std::swap(held[k], block->contacts);
        if (!put(kGroupMessagesKey, list)) return false;
        // A recipient's archive holds no outcome: the ones they hold now
        // (read from the sheet) go beside them, so that every report of the
        // send writes them as they were read.
        std::int64_t block = 0;
        std::int64_t recipients = 0;
        std::int64_t outcomes = 0;
        for (const auto& group : b.groupMessages->groupMessages) {
            if (!group) continue;  // the archive leaves it out too
            std::int64_t position = 0;
            for (const auto& recipient : group->contacts) {
                // A null recipient takes no position, so the positions in each block run 0, 1, 2
                // without gaps, which load requires.
                if (!recipient) continue;
                if (!db.executeUpdate(kInsertRecipient, block, position, pf::KeyedArchiver::archivedData(*recipient)))
                    return false;
                // An outcome row is written only for a recipient that holds one, at the same
                // (block, position), and it is counted so load can check that every outcome was
                // read.
                if (recipient->holdsSendOutcome()) {
                    if (!db.executeUpdate(kInsertOutcome, block, position,
                                          pf::KeyedArchiver::archivedData(recipient->sendOutcome())))
                        return false;
                    ++outcomes;
                }
                ++position;
                ++recipients;
            }
            ++block;
        }
        // Both totals are written whenever there is a message list, even when they are 0.
        if (!put(kRecipientsCountKey, std::to_string(recipients)) || !put(kOutcomesCountKey, std::to_string(outcomes)))
            return false;
    }
    return true;
}

// The attachments as writeInto stored them; nullopt when they cannot be read.
std::optional<std::vector<std::shared_ptr<VTGroupAttachment>>> attachmentsOf(const pf::Data& stored) {
    std::optional<pf::Value> list = pf::PropertyList::valueFromXml(textOf(stored));
    if (!list || !list->isArray()) return std::nullopt;
    std::vector<std::shared_ptr<VTGroupAttachment>> attachments;
    for (const pf::Value& a : list->arrayValue()) {
        auto attachment = std::dynamic_pointer_cast<VTGroupAttachment>(pf::KeyedUnarchiver::objectFromValue(a));
        if (!attachment) return std::nullopt;
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

// Makes what was written at `path` durable before it is renamed into place.
bool syncFile(const fs::path& path) {
    // Opens the file read-only only to fsync it. It returns false when the open or the fsync
    // fails, leaving errno for save's message.
    pf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

// One fixed path, so at most one batch is stored at a time.
fs::path VTSMSSendBatch::path() { return pf::Sandbox::library() / kFileName; }

bool VTSMSSendBatch::exists() {
    struct stat st;
    // lstat does not follow a symbolic link, so a link at the path counts as existing.
    return ::lstat(path().c_str(), &st) == 0;
}

// Combines device, inode, size and modification time to the nanosecond as "dev:ino size sec.nsec".
// A save renames a new file into place, so the inode and time change with each save. Returns ""
// when nothing is at the path.
std::string VTSMSSendBatch::identity() {
    struct stat st;
    if (::lstat(path().c_str(), &st) != 0) return "";
    return pf::format("%@:%@ %@ %@.%@", std::to_string(st.st_dev), std::to_string(st.st_ino),
                      std::to_string(st.st_size), std::to_string(st.st_mtim.tv_sec),
                      std::to_string(st.st_mtim.tv_nsec));
}

// Refuses when the target exists but is not a regular file, or when a folder on the way is a
// symbolic link. fail logs the reason, fills *error when it is given, and removes the temp file.
// The database is closed in its own scope before the sync and rename.
bool VTSMSSendBatch::save(const VTSMSSendBatch& batch, pf::Error* error) {
    const fs::path target = path();
    // The temp file sits in the same folder, so the rename stays within one filesystem; the
    // leading dot hides it.
    const fs::path temp = target.parent_path() / ("." + std::string(kFileName) + ".new");
    auto fail = [&](const std::string& what) {
        pf::log(pf::LogLevel::Error, "send: the batch was not stored: " + what);
        if (error) *error = batchError(what);
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    };
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(target.string() + " is not a regular file");
    if (!pf::StoredFile::foldersOnTheWayArePlain(target)) return fail("a folder on the way is a symbolic link");
    std::error_code ec;
    // Any temp file left by an earlier failed save is removed first, so the database opens onto a
    // new, empty file.
    fs::remove(temp, ec);
    {
        SQDatabase db(temp.string());
        db.setLogsErrors(false);
        db.setShouldCacheStatements(true);
        if (!db.open()) return fail(db.lastErrorMessage());
        // One file written once: no journal; it is made durable as a whole
        // before it takes the old one's place.
        bool ok = db.executeUpdate("PRAGMA journal_mode = OFF") && db.executeUpdate("PRAGMA synchronous = OFF") &&
                  db.beginTransaction();
        ok = ok && writeInto(db, batch);
        ok = ok && db.commit();
        // The message is read while the handle is still open, before close.
        const std::string why = db.lastErrorMessage();
        db.close();
        if (!ok) return fail(why.empty() ? "it could not be written" : why);
    }
    // errno is read straight after the failing call, before anything else can change it.
    if (!syncFile(temp)) return fail(pf::format("%@: %@", temp.string(), std::string(std::strerror(errno))));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(pf::format("%@: %@", target.string(), std::string(std::strerror(errno))));
    // The folder fsync makes the rename itself durable. Its failure is ignored because the new
    // file is already in place.
    pf::UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

// found is false, and no batch is made, only when nothing is at the path. Otherwise a batch is
// always returned. If the path is not a regular file, a folder on the way is a link, the file
// cannot be opened read-only, the check fails or the key table cannot be read, it records "its
// file" and returns the batch empty.
VTSMSSendBatch::Loaded VTSMSSendBatch::load() {
    Loaded loaded;
    const fs::path file = path();
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return loaded;
    loaded.found = true;
    loaded.batch = std::make_unique<VTSMSSendBatch>();
    VTSMSSendBatch& b = *loaded.batch;
    const std::string wholeFile = tr("its file");
    if (!S_ISREG(st.st_mode) || !pf::StoredFile::foldersOnTheWayArePlain(file)) {
        loaded.damage.push_back(wholeFile);
        return loaded;
    }
    SQDatabase db(file.string());
    db.setLogsErrors(false);
    if (!db.openWithFlags(SQLITE_OPEN_READONLY)) {
        loaded.damage.push_back(wholeFile);
        return loaded;
    }
    {
        auto rs = db.executeQuery("PRAGMA quick_check");
        // quick_check returns the single row "ok" when the file is consistent; any other text, or
        // no row at all, counts as damage.
        const std::string verdict = rs && rs->next() ? rs->stringForColumnIndex(0).value_or("") : "";
        if (rs) rs->close();
        if (verdict != "ok") {
            pf::log(pf::LogLevel::Error,
                    "send: the stored batch is damaged: " + (verdict.empty() ? db.lastErrorMessage() : verdict));
            loaded.damage.push_back(wholeFile);
            return loaded;
        }
    }

    std::map<std::string, pf::Data> values;
    {
        auto rs = db.executeQuery("SELECT key, value FROM vt_batch");
        if (!rs) {
            loaded.damage.push_back(wholeFile);
            return loaded;
        }
        // A null key or value reads as empty text or empty data.
        while (rs->next())
            values[rs->stringForColumnIndex(0).value_or("")] = rs->dataForColumnIndex(1).value_or(pf::Data{});
        rs->close();
    }
    auto has = [&values](const std::string& key) { return values.count(key) > 0; };
    auto count = [&values](const std::string& key) -> std::optional<std::size_t> {
        auto it = values.find(key + ".count");
        if (it == values.end()) return std::nullopt;
        const std::string text = textOf(it->second);
        // Accepts only non-empty, all-digit text: "12" gives 12, while "", "-1" and "1x" give
        // nullopt, which the callers treat as damage.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return static_cast<std::size_t>(std::stoull(text));
    };
    // operator[] yields empty data for a missing key, so a missing value reads here as "".
    b.body = textOf(values[kBodyKey]);
    b.sourceFilePath = textOf(values[kSourceFilePathKey]);
    if (!has(kBodyKey) || !has(kSourceFilePathKey)) loaded.damage.push_back(tr("its message and source file"));

    // An absent account means none. An account that is present but cannot be unarchived is damage.
    if (has(kServiceAccountKey)) {
        b.smsServiceAccount = pf::KeyedUnarchiver::unarchive<VTSMSServiceAccount>(values[kServiceAccountKey]);
        if (!b.smsServiceAccount) loaded.damage.push_back(tr("its account"));
    }
    if (auto attachments = attachmentsOf(values[kAttachmentsKey])) {
        b.attachments = std::move(*attachments);
    } else {
        loaded.damage.push_back(tr("its attachments"));
    }

    // The rows, one at a time.
    const auto phones = count(kPhonenumbersKey), ccs = count(kCcPhonenumbersKey), duplicates = count(kDuplicatesKey),
               ids = count(kContactIdsKey), bodies = count(kBodiesKey);
    // Needs all four counts. A bodies count must parse when its key exists; without the key the
    // rows share one body.
    bool rowsWhole = phones && ccs && duplicates && ids && (bodies || !has(std::string(kBodiesKey) + ".count"));
    if (rowsWhole) {
        if (bodies) b.bodies.emplace();
        auto rs = db.executeQuery(
            "SELECT row, vt_smsPhonenumbers, vt_smsccPhonenumbers, vt_smsBodies, vt_smsDuplicates, vt_smsContactIds "
            "FROM vt_smsRows ORDER BY row");
        std::size_t expected = 0;
        while (rowsWhole && rs && rs->next()) {
            // Rows must come in order 0, 1, 2 without gaps; rows 0, 1, 3 stop at 3.
            if (rs->longLongIntForColumnIndex(0) != static_cast<long long>(expected)) {
                rowsWhole = false;
                break;
            }
            // A column must be non-null exactly for the rows below its list's count. With 3
            // numbers, rows 0–2 need a number and every later row must have null there.
            auto needs = [&](std::size_t listCount, int column) {
                const bool present = !rs->columnIndexIsNull(column);
                return present == (expected < listCount);
            };
            if (!needs(*phones, 1) || !needs(*ccs, 2) || !needs(*duplicates, 4) || !needs(*ids, 5) ||
                (bodies && !needs(*bodies, 3))) {
                rowsWhole = false;
                break;
            }
            if (expected < *phones) b.phonenumbers.push_back(rs->stringForColumnIndex(1).value_or(""));
            if (expected < *ccs) {
                // Each further-numbers cell must parse as a JSON array; its elements are taken
                // with stringValue.
                std::optional<pf::Value> list = pf::Json::valueFromText(rs->stringForColumnIndex(2).value_or(""));
                if (!list || !list->isArray()) {
                    rowsWhole = false;
                    break;
                }
                std::vector<std::string> numbers;
                for (const pf::Value& n : list->arrayValue()) numbers.push_back(n.stringValue());
                b.ccPhonenumbers.push_back(std::move(numbers));
            }
            if (bodies && expected < *bodies) b.bodies->push_back(rs->stringForColumnIndex(3).value_or(""));
            if (expected < *duplicates) b.duplicates.push_back(rs->longLongIntForColumnIndex(4) != 0);
            if (expected < *ids) b.smsContactIds.push_back(rs->longLongIntForColumnIndex(5));
            ++expected;
        }
        // A statement error during the scan also counts as damage.
        if (!rs || db.hadError()) rowsWhole = false;
        if (rs) rs->close();
        // The rows read must equal the longest count, so rows missing from the end are caught too.
        std::size_t rows = std::max({*phones, *ccs, *duplicates, *ids});
        if (bodies) rows = std::max(rows, *bodies);
        if (expected != rows) rowsWhole = false;
    }
    // All row lists are cleared together, so a partly read set is never used.
    if (!rowsWhole) {
        loaded.damage.push_back(tr("its rows"));
        b.phonenumbers.clear();
        b.ccPhonenumbers.clear();
        b.bodies.reset();
        b.duplicates.clear();
        b.smsContactIds.clear();
    }

    // The message list, then its recipients in order.
    if (has(kGroupMessagesKey)) {
        // Works because the blocks were archived with empty recipient lists. Each recipient row
        // must name an existing non-null block, must unarchive, and its position must equal the
        // block's current size. This fills every block from position 0 without gaps.
        b.groupMessages = pf::KeyedUnarchiver::unarchive<VTGroupMessages>(values[kGroupMessagesKey]);
        bool whole = b.groupMessages != nullptr;
        // count appends ".count", so this reads the recipients total.
        std::optional<std::size_t> recipients = count(kRecipientsPrefix);
        whole = whole && recipients.has_value();
        std::size_t read = 0;
        if (whole) {
            auto& blocks = b.groupMessages->groupMessages;
            auto rs = db.executeQuery(
                "SELECT block, position, recipient FROM vt_groupMessagesRecipients ORDER BY block, position");
            while (whole && rs && rs->next()) {
                const long long block = rs->longLongIntForColumnIndex(0);
                auto recipient = pf::KeyedUnarchiver::unarchive<VTGroupRecipient>(
                    rs->dataForColumnIndex(2).value_or(pf::Data{}));
                if (block < 0 || static_cast<std::size_t>(block) >= blocks.size() || !blocks[block] || !recipient ||
                    rs->longLongIntForColumnIndex(1) != static_cast<long long>(blocks[block]->contacts.size())) {
                    whole = false;
                    break;
                }
                blocks[block]->contacts.push_back(std::move(recipient));
                ++read;
            }
            if (!rs || db.hadError()) whole = false;
            if (rs) rs->close();
            whole = whole && read == *recipients;
        }
        // Then the outcomes they held when the send began, when the batch
        // kept them.
        if (whole && has(kOutcomesCountKey)) {
            const std::optional<std::size_t> outcomes = count(kOutcomesPrefix);
            auto& blocks = b.groupMessages->groupMessages;
            std::size_t put = 0;
            auto rs = outcomes ? db.executeQuery("SELECT block, position, result FROM vt_groupMessagesResults "
                                                 "ORDER BY block, position")
                               : nullptr;
            while (whole && rs && rs->next()) {
                const long long block = rs->longLongIntForColumnIndex(0);
                const long long position = rs->longLongIntForColumnIndex(1);
                auto result =
                    pf::KeyedUnarchiver::unarchive<VTSendResult>(rs->dataForColumnIndex(2).value_or(pf::Data{}));
                if (block < 0 || static_cast<std::size_t>(block) >= blocks.size() || !blocks[block] || position < 0 ||
                    static_cast<std::size_t>(position) >= blocks[block]->contacts.size() || !result) {
                    whole = false;
                    break;
                }
                // Each outcome goes to the recipient already read at that block and position; an
                // out-of-range position fails the list.
                blocks[block]->contacts[static_cast<std::size_t>(position)]->setSendOutcome(*result);
                ++put;
            }
            if (!rs || db.hadError()) whole = false;
            if (rs) rs->close();
            whole = whole && outcomes && put == *outcomes;
        }
        // Any failure drops the whole message list, recipients and outcomes together.
        if (!whole) {
            loaded.damage.push_back(tr("its message list"));
            b.groupMessages.reset();
        }
    }
    db.close();
    return loaded;
}

// Returns an empty list when no batch is stored, and nullopt when one exists but cannot be read,
// so a caller can tell "no files" apart from "unknown". File and thumbnail paths are taken from
// the top-level attachments and from each block's attachments. Each path is kept once, in
// first-seen order, and empty paths are skipped.
std::optional<std::vector<std::string>> VTSMSSendBatch::attachmentFiles() {
    const fs::path file = path();
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return std::vector<std::string>{};
    if (!S_ISREG(st.st_mode) || !pf::StoredFile::foldersOnTheWayArePlain(file)) return std::nullopt;
    SQDatabase db(file.string());
    db.setLogsErrors(false);
    if (!db.openWithFlags(SQLITE_OPEN_READONLY)) return std::nullopt;
    // Only the attachments and the message list (its blocks without their
    // recipients): small, whatever the number of rows.
    std::map<std::string, pf::Data> values;
    // Reads only these two keys, so the cost does not grow with the number of rows or recipients.
    auto rs = db.executeQuery("SELECT key, value FROM vt_batch WHERE key IN (?, ?)", kAttachmentsKey,
                              kGroupMessagesKey);
    if (!rs) return std::nullopt;
    while (rs->next())
        values[rs->stringForColumnIndex(0).value_or("")] = rs->dataForColumnIndex(1).value_or(pf::Data{});
    const bool whole = !db.hadError();
    rs->close();
    db.close();
    if (!whole) return std::nullopt;

    auto attachments = attachmentsOf(values[kAttachmentsKey]);
    if (!attachments) return std::nullopt;
    // The message list is optional, but one that is present and cannot be unarchived makes the
    // result nullopt.
    if (auto it = values.find(kGroupMessagesKey); it != values.end()) {
        auto list = pf::KeyedUnarchiver::unarchive<VTGroupMessages>(it->second);
        if (!list) return std::nullopt;
        for (const auto& block : list->groupMessages)
            if (block) attachments->insert(attachments->end(), block->attachments.begin(), block->attachments.end());
    }
    std::vector<std::string> files;
    for (const auto& a : *attachments) {
        if (!a) continue;
        for (const std::string* f : {&a->filePath, &a->thumbFilePath})
            if (!f->empty() && std::find(files.begin(), files.end(), *f) == files.end()) files.push_back(*f);
    }
    return files;
}

// Errors from the removal are ignored; the result is whether anything is still at the path, so it
// is true when there was no batch to begin with.
bool VTSMSSendBatch::remove() {
    std::error_code ec;
    fs::remove(path(), ec);
    return !exists();
}

void VTSMSSendBatch::setAside(const std::string& why) {
    // The user was told of the damage when the send was offered again.
    if (exists()) pf::StoredFile::moveAside(path(), "stored send", why, pf::StoredFile::Notice::AlreadyTold);
}
