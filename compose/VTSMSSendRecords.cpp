#include "compose/VTSMSSendRecords.h"

#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/SQFileLayer.h"
#include "core/storage/VTPersistentParameters.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/security/Digest.h"

namespace {

constexpr const char* kInFlightSubKey = "0";

using Change = VTPersistentParameters::Change;

// The writes of the group open on this thread; none while no group is.
thread_local std::optional<std::vector<Change>> tGroup;

// A group being stored on a worker (commitGroupLater). A plain condition:
// the wait is for the disk, not for the clock.
struct LaterCommit {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

std::mutex gLaterMutex;
std::shared_ptr<LaterCommit> gLater;  // under way or finished, not yet waited for
bool gLaterLost = false;              // one was not stored, and waitForLaterCommit has not said so yet

// Waits for the group under way on a worker, if any; whether writes are
// taken (no lost group that waitForLaterCommit has not answered).
bool settleLater() {
    std::shared_ptr<LaterCommit> later;
    {
        std::lock_guard<std::mutex> lock(gLaterMutex);
        later = gLater;
    }
    if (later) {
        std::unique_lock<std::mutex> lock(later->mutex);
        later->done.wait(lock, [&] { return later->finished; });
    }
    std::lock_guard<std::mutex> lock(gLaterMutex);
    if (later && gLater == later) gLater.reset();
    return !gLaterLost;
}

// The store of the home, the group on a worker settled or not.
VTPersistentParameters& storeOfHome() {
    VTPersistentParameters& process = VTPersistentParameters::shared();
    const std::string path = pf::format("%@vtparams.sqlite", VTContactsUtil::libraryFilePath());
    if (process.paramsDbPath() == path) return process;
    static std::mutex mutex;
    static std::unique_ptr<VTPersistentParameters> moved;  // the store of the home the process moved to
    std::lock_guard<std::mutex> lock(mutex);
    if (!moved || moved->paramsDbPath() != path) moved = std::make_unique<VTPersistentParameters>(path);
    return *moved;
}

void logLostGroup(std::size_t changes) {
    pf::log(pf::LogLevel::Error, pf::format("send: %d records that belong together were not stored",
                                            static_cast<std::int32_t>(changes)));
}

// Stores `changes` now, in one transaction, or keeps them for the group.
bool write(std::vector<Change> changes) {
    if (tGroup) {
        for (Change& change : changes) tGroup->push_back(std::move(change));
        return true;
    }
    if (!settleLater()) return false;
    return storeOfHome().applyChanges(changes);
}

bool write(Change change) {
    std::vector<Change> changes;
    changes.push_back(std::move(change));
    return write(std::move(changes));
}

Change setValue(const std::string& key, std::string value) {
    return Change{Change::Kind::SetValue, key, "", std::move(value), {}};
}
Change deleteValue(const std::string& key) { return Change{Change::Kind::DeleteValue, key, "", "", {}}; }
Change setData(const std::string& key, std::string subKey, pf::Data data) {
    return Change{Change::Kind::SetData, key, std::move(subKey), "", std::move(data)};
}
Change deleteData(const std::string& key) { return Change{Change::Kind::DeleteData, key, "", "", {}}; }

}  // namespace

VTPersistentParameters& VTSMSSendRecords::parameters() {
    // What is read comes after the group on a worker.
    (void)settleLater();
    return storeOfHome();
}

bool VTSMSSendRecords::saveProgress(std::int32_t progressNo) {
    return write(setValue(kProgressNoKey, pf::format("%d", progressNo)));
}

std::optional<std::int32_t> VTSMSSendRecords::progress() {
    std::optional<std::string> text = parameters().getParamValueForKey(kProgressNoKey);
    if (!text) return std::nullopt;
    return pf::intValue(*text);
}

bool VTSMSSendRecords::saveResult(std::int64_t contactId, const VTSendResult& result) {
    return write(setData(kSendResultKey, std::to_string(contactId), pf::KeyedArchiver::archivedData(result)));
}

std::shared_ptr<VTSendResult> VTSMSSendRecords::result(std::int64_t contactId) {
    return std::dynamic_pointer_cast<VTSendResult>(
        parameters().getParamObjectForKey(kSendResultKey, std::to_string(contactId)));
}

std::map<std::int64_t, std::shared_ptr<VTSendResult>> VTSMSSendRecords::allResults() {
    std::map<std::int64_t, std::shared_ptr<VTSendResult>> out;
    for (const auto& [subKey, data] : parameters().getAllParamDataForKey(kSendResultKey)) {
        std::int64_t id = 0;
        const auto [end, ec] = std::from_chars(subKey.data(), subKey.data() + subKey.size(), id);
        if (ec != std::errc() || end != subKey.data() + subKey.size()) continue;
        if (auto result = pf::KeyedUnarchiver::unarchive<VTSendResult>(data)) out[id] = std::move(result);
    }
    return out;
}

bool VTSMSSendRecords::saveInFlight(const VTSMSSendInFlight& record) {
    // The row is noted as begun in the same transaction: its record can then
    // not go missing unseen (deleted from its table, say), leaving a row
    // that looks as if it had never started.
    std::vector<Change> changes;
    changes.push_back(setData(kInFlightKey, kInFlightSubKey, pf::KeyedArchiver::archivedData(record)));
    changes.push_back(setValue(kRowBegunKey, pf::format("%d", record.row)));
    return write(std::move(changes));
}

bool VTSMSSendRecords::saveInFlightBeforeRequest(const VTSMSSendInFlight& record) {
    SQFileLayer::OnlyNeededGrowth onlyThisWrite;
    return saveInFlight(record);
}

std::shared_ptr<VTSMSSendInFlight> VTSMSSendRecords::inFlight() { return readInFlight().record; }

VTSMSSendRecords::InFlightRead VTSMSSendRecords::readInFlight() {
    InFlightRead read;
    std::optional<pf::Data> data = parameters().getParamDataForKey(kInFlightKey, kInFlightSubKey);
    if (!data) {
        read.damaged = parameters().getParamValueForKey(kRowBegunKey).has_value();
        return read;
    }
    auto record = pf::KeyedUnarchiver::unarchive<VTSMSSendInFlight>(*data);
    if (record && record->isWhole()) read.record = std::move(record);
    else read.damaged = true;
    return read;
}

bool VTSMSSendRecords::removeInFlight() {
    std::vector<Change> changes;
    changes.push_back(deleteData(kInFlightKey));
    changes.push_back(deleteValue(kRowBegunKey));
    return write(std::move(changes));
}

namespace {

// A file's stamp: "<size> <seconds>.<nanoseconds>" of its modification time,
// then " sha256:<hex>" of its bytes. A file is judged by its bytes (the same
// bytes are no change, whatever its size and time say); a stamp stored
// before the digest was taken has none and is judged by its size and time.
// "" is the stamp of what was no regular file.
constexpr std::string_view kDigestMark = " sha256:";

std::string sizeAndTimeOf(const struct stat& st) {
    return pf::format("%@ %@.%@", std::to_string(st.st_size), std::to_string(st.st_mtim.tv_sec),
                      std::to_string(st.st_mtim.tv_nsec));
}

std::string stampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    std::optional<pf::Data> digest = pf::security::Digest::sha256OfFile(path);
    // One that cannot be read now is judged by its size and time later.
    if (!digest) return sizeAndTimeOf(st);
    return sizeAndTimeOf(st) + std::string(kDigestMark) + pf::security::Digest::hex(*digest);
}

// The stamp of a source that names no file; never a stamp of a file.
constexpr const char* kNoFileStamp = "none";

}  // namespace

bool VTSMSSendRecords::saveSource(const std::string& path, bool isFile) {
    return write(setValue(kSourceKey, path)) &&
           write(setValue(kSourceStampKey, isFile ? stampOf(path) : std::string(kNoFileStamp)));
}

std::optional<std::string> VTSMSSendRecords::source() { return parameters().getParamValueForKey(kSourceKey); }

bool VTSMSSendRecords::sourceIsFile() {
    return parameters().getParamValueForKey(kSourceStampKey) != std::optional<std::string>(kNoFileStamp);
}

bool VTSMSSendRecords::savePictureStamps(const std::vector<std::string>& paths) {
    pf::Dictionary stamps;
    for (const std::string& path : paths) stamps[path] = pf::Value(stampOf(path));
    std::optional<std::string> json = pf::Json::textFromValue(pf::Value(std::move(stamps)));
    return json && write(setValue(kPictureStampsKey, *json));
}

namespace {

// What `path` is now, against `stamp` (its stamp when the send began; ""
// when it was no file then, nullopt when none was taken). The file is read
// through each time it is asked about: one that cannot be read stops a
// resume as a missing one does, with the system's reason in `why`.
VTSMSSendRecords::FileChange changeOf(const std::string& path, const std::optional<std::string>& stamp,
                                      std::string* why) {
    using FileChange = VTSMSSendRecords::FileChange;
    auto unreadable = [why](int err) {
        if (why) *why = std::strerror(err);
        return FileChange::Unreadable;
    };
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileChange::Missing : unreadable(errno);
    const bool link = S_ISLNK(st.st_mode);
    // A link is judged by what it leads to; one that leads nowhere is missing.
    if (link && ::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileChange::Missing : unreadable(errno);
    if (S_ISDIR(st.st_mode)) return FileChange::Folder;
    if (!S_ISREG(st.st_mode)) return FileChange::NotAFile;
    pf::Error error;
    const std::optional<pf::Data> digest = pf::security::Digest::sha256OfFile(path, &error);
    if (!digest) return unreadable(static_cast<int>(error.code));
    if (!stamp || stamp->empty()) return FileChange::Unchanged;
    const std::size_t mark = stamp->find(kDigestMark);
    const bool same = mark == std::string::npos
                          ? *stamp == sizeAndTimeOf(st)
                          : stamp->substr(mark + kDigestMark.size()) == pf::security::Digest::hex(*digest);
    if (same) return FileChange::Unchanged;
    return link ? FileChange::Linked : FileChange::Changed;
}

}  // namespace

bool VTSMSSendRecords::sourceUnchanged(const std::string& path) {
    const std::optional<std::string> stamp = parameters().getParamValueForKey(kSourceStampKey);
    return stamp && !stamp->empty() && *stamp != kNoFileStamp &&
           changeOf(path, stamp, nullptr) == FileChange::Unchanged;
}

VTSMSSendRecords::FileChange VTSMSSendRecords::sourceChange(const std::string& path, std::string* why) {
    return changeOf(path, parameters().getParamValueForKey(kSourceStampKey), why);
}

VTSMSSendRecords::FileChange VTSMSSendRecords::pictureChange(const std::string& path, std::string* why) {
    std::optional<std::string> stamp;
    if (std::optional<std::string> json = parameters().getParamValueForKey(kPictureStampsKey)) {
        std::optional<pf::Value> stamps = pf::Json::valueFromText(*json);
        if (stamps && stamps->isDictionary()) {
            const pf::Dictionary& byPath = stamps->dictionaryValue();
            if (auto found = byPath.find(path); found != byPath.end() && found->second.isString())
                stamp = found->second.stringValue();
        }
    }
    return changeOf(path, stamp, why);
}

namespace {

// Every record of a send, to go in one transaction.
std::vector<Change> removalOfRecords() {
    std::vector<Change> changes;
    for (const char* key : {VTSMSSendRecords::kProgressNoKey, VTSMSSendRecords::kRowBegunKey,
                            VTSMSSendRecords::kSourceKey, VTSMSSendRecords::kSourceStampKey,
                            VTSMSSendRecords::kPictureStampsKey, VTSMSSendRecords::kEndingKey})
        changes.push_back(deleteValue(key));
    changes.push_back(deleteData(VTSMSSendRecords::kSendResultKey));
    changes.push_back(deleteData(VTSMSSendRecords::kInFlightKey));
    return changes;
}

std::string textOf(const VTSMSSendRecords::Ending& ending) {
    pf::Dictionary d;
    d["report"] = pf::Value(ending.report);
    d["batch"] = pf::Value(ending.batch);
    d["setAside"] = pf::Value(ending.setAside);
    return pf::Json::textFromValue(pf::Value(std::move(d))).value_or("{}");
}

std::optional<VTSMSSendRecords::Ending> endingAt(const char* key) {
    const std::optional<std::string> text = VTSMSSendRecords::parameters().getParamValueForKey(key);
    if (!text) return std::nullopt;
    VTSMSSendRecords::Ending ending;
    std::optional<pf::Value> value = pf::Json::valueFromText(*text);
    if (!value || !value->isDictionary()) {
        pf::log(pf::LogLevel::Error, pf::format("send: the record %@ cannot be read", std::string(key)));
        return ending;
    }
    const pf::Dictionary& d = value->dictionaryValue();
    auto field = [&d](const char* name) {
        auto it = d.find(name);
        return it == d.end() ? pf::Value() : it->second;
    };
    ending.report = field("report").stringValue();
    ending.batch = field("batch").stringValue();
    ending.setAside = field("setAside").boolValue();
    return ending;
}

}  // namespace

bool VTSMSSendRecords::removeAll() {
    std::vector<Change> changes = removalOfRecords();
    changes.push_back(deleteValue(kEndedKey));
    return write(std::move(changes));
}

bool VTSMSSendRecords::noteEnding(const Ending& ending) { return write(setValue(kEndingKey, textOf(ending))); }

std::optional<VTSMSSendRecords::Ending> VTSMSSendRecords::notedEnding() { return endingAt(kEndingKey); }

bool VTSMSSendRecords::forgetNotedEnding() { return write(deleteValue(kEndingKey)); }

bool VTSMSSendRecords::endSend(const Ending& ending) {
    std::vector<Change> changes = removalOfRecords();
    changes.push_back(setValue(kEndedKey, textOf(ending)));
    return write(std::move(changes));
}

std::optional<VTSMSSendRecords::Ending> VTSMSSendRecords::endedSend() { return endingAt(kEndedKey); }

bool VTSMSSendRecords::forgetEndedSend() { return write(deleteValue(kEndedKey)); }

void VTSMSSendRecords::beginGroup() {
    assert(!tGroup);
    tGroup.emplace();
}

bool VTSMSSendRecords::commitGroup() {
    std::optional<std::vector<Change>> changes = std::exchange(tGroup, std::nullopt);
    if (!changes || changes->empty()) return true;
    if (settleLater() && storeOfHome().applyChanges(*changes)) return true;
    logLostGroup(changes->size());
    return false;
}

void VTSMSSendRecords::commitGroupLater() {
    std::optional<std::vector<Change>> changes = std::exchange(tGroup, std::nullopt);
    if (!changes || changes->empty()) return;
    if (!settleLater()) {
        logLostGroup(changes->size());
        return;
    }
    VTPersistentParameters& store = storeOfHome();
    auto later = std::make_shared<LaterCommit>();
    {
        std::lock_guard<std::mutex> lock(gLaterMutex);
        gLater = later;
    }
    pf::detachNewThread(
        [&store, later, changes = std::move(*changes)] {
            const bool stored = store.applyChanges(changes);
            if (!stored) {
                logLostGroup(changes.size());
                std::lock_guard<std::mutex> lock(gLaterMutex);
                gLaterLost = true;
            }
            {
                std::lock_guard<std::mutex> lock(later->mutex);
                later->finished = true;
            }
            later->done.notify_all();
        },
        "send.records");
}

bool VTSMSSendRecords::waitForLaterCommit() {
    (void)settleLater();
    std::lock_guard<std::mutex> lock(gLaterMutex);
    return !std::exchange(gLaterLost, false);
}
