#include "core/search/VTSearchIndex.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "core/storage/SQDatabase.h"
#include "core/storage/SQDatabaseQueue.h"
#include "core/storage/SQResultSet.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/Unicode.h"

namespace {

constexpr const char* kFreshUserData = "CREATE TABLE IF NOT EXISTS userdata (uid, data blob);";
constexpr const char* kReopenedUserData = "CREATE TABLE IF NOT EXISTS userdata (uid PRIMARY KEY, data blob);";
constexpr const char* kMatch = "SELECT uid FROM userindex WHERE words MATCH ?";
constexpr const char* kLoad = "SELECT data FROM userdata WHERE uid = ?";

// The columns of the index table: "uid:" or "words:" in front of a typed
// word would be read as a column filter.
constexpr const char* kColumnNames[] = {"uid", "words"};

void logError(const SQDatabase& db) { pf::log(pf::LogLevel::Error, pf::format("error=%@", db.lastErrorMessage())); }

bool splitsStoredText(char32_t c) {
    switch (c) {
    case ' ': case ',': case '.': case '\'': case '"': case '!': case '@':
    case '\t': case '\n': case '\r':
        return true;
    default:
        return false;
    }
}

// --- The search form of a text ---------------------------------------------------

// Marks of the combining diacritical blocks: the accents of Latin, Greek and
// Cyrillic letters.
bool isAccentMark(UChar32 c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Hebrew points and cantillation marks; Arabic vowel signs (harakat,
// tanwin, shadda, sukun, the dagger alef) and Quranic annotation signs.
// Hamza and madda above or below are parts of letters (أ, إ, آ, ؤ, ئ) and
// stay.
bool isVowelPoint(UChar32 c) {
    const bool inBlocks = (c >= 0x0591 && c <= 0x05C7) || (c >= 0x0610 && c <= 0x061A) ||
                          (c >= 0x064B && c <= 0x0652) || (c >= 0x0656 && c <= 0x065E) || c == 0x0670 ||
                          (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x08D3 && c <= 0x08FF);
    return inBlocks && u_charType(c) == U_NON_SPACING_MARK;
}

bool isMark(UChar32 c) {
    const int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Whether a search leaves out `mark` written after the letter `base`. In
// Cyrillic an accent makes a letter of its own (й, ї, ў), but for ё, which
// is as often written е. The voiced-sound marks of kana and the vowel signs
// of Indic scripts are no accents.
bool isIgnoredMark(UChar32 mark, UChar32 base) {
    if (isVowelPoint(mark)) return true;
    if (!isAccentMark(mark)) return false;
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(base, &status) == USCRIPT_CYRILLIC)
        return mark == 0x0308 && (base == 0x0435 || base == 0x0415);
    return true;
}

// Blocks of the scripts whose vowel signs, viramas and other marks combine
// with the letters beside them into one written word: the Indic scripts
// (Devanagari to Sinhala, their extensions, and the Brahmic scripts of the
// supplementary planes), Thai, Lao, Tibetan, Myanmar, Khmer and the other
// scripts of South-East Asia, and Thaana, whose vowels are such signs too.
struct CodeRange {
    UChar32 first;
    UChar32 last;
};
constexpr CodeRange kSyllabicBlocks[] = {
    {0x0780, 0x07BF},    // Thaana
    {0x0900, 0x0DFF},    // Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam, Sinhala
    {0x0E00, 0x0FFF},    // Thai, Lao, Tibetan
    {0x1000, 0x109F},    // Myanmar
    {0x1700, 0x17FF},    // Tagalog, Hanunoo, Buhid, Tagbanwa, Khmer
    {0x1900, 0x19FF},    // Limbu, Tai Le, New Tai Lue
    {0x1A00, 0x1AAF},    // Buginese, Tai Tham
    {0x1B00, 0x1C4F},    // Balinese, Sundanese, Batak, Lepcha
    {0x1CD0, 0x1CFF},    // Vedic extensions
    {0xA800, 0xA82F},    // Syloti Nagri
    {0xA840, 0xA8FF},    // Phags-pa, Saurashtra, Devanagari extended
    {0xA900, 0xAAFF},    // Kayah Li, Rejang, Javanese, Myanmar extended, Cham, Tai Viet, Meetei Mayek extensions
    {0xABC0, 0xABFF},    // Meetei Mayek
    {0x10A00, 0x10A5F},  // Kharoshthi
    {0x11000, 0x11FFF},  // Brahmi, Kaithi, Chakma, Sharada, Grantha, Newa, Tirhuta, Modi, Takri and the others
};

// The marks of those blocks, one after another. SQLite's tokenizer parts
// words at every mark but Latin's combining accents, so that a typed "राम"
// would be searched as the bare consonants र and म side by side, which other
// names hold ("राहुल शर्मा"); told to keep these marks in words
// ("tokenchars"), it takes such a word as one token, as its reader takes it.
// Only characters of Unicode 15.0 and earlier: each index file names the
// list in its table's declaration, and a later ICU gives the same list.
const std::string& wordMarks() {
    static const std::string marks = [] {
        std::u16string units;
        for (const CodeRange& range : kSyllabicBlocks)
            for (UChar32 c = range.first; c <= range.last; ++c) {
                UVersionInfo age{};
                u_charAge(c, age);
                if (!isMark(c) || age[0] > 15) continue;
                if (U_IS_BMP(c)) {
                    units.push_back(static_cast<char16_t>(c));
                } else {
                    units.push_back(static_cast<char16_t>(U16_LEAD(c)));
                    units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
                }
            }
        return pf::utf16ToUtf8(units);
    }();
    return marks;
}

// FTS4's Unicode tokenizer: letters of every script match without regard to
// case, and the marks above are parts of words. Stored and typed texts alike
// reach it in their search form (foldForSearch), so the accents a search
// ignores are gone before it; its own removal of diacritics (form 2) stays
// as it was, the same on both sides.
const std::string& userIndexSql() {
    static const std::string sql =
        "CREATE VIRTUAL TABLE IF NOT EXISTS userindex USING fts4(uid, words, tokenize=unicode61 "
        "\"remove_diacritics=2\" \"tokenchars=" + wordMarks() + "\");";
    return sql;
}

// The same tokenizer on its own, to see a typed word as the index does.
const std::string& tokenizerSql() {
    static const std::string sql = "CREATE VIRTUAL TABLE temp.tokens USING fts3tokenize(unicode61, "
                                   "\"remove_diacritics=2\", \"tokenchars=" + wordMarks() + "\");";
    return sql;
}

// One character of a text's search form, folded in case as the tokenizer
// folds it, with the bytes of the text it comes from.
struct SearchChar {
    UChar32 c;
    std::size_t begin;
    std::size_t end;
};

// The search form of `text`, character by character. The text is folded in
// pieces that normalization never joins (each begins where NFKC has a
// boundary), so each character knows the piece it came from: "e" and a
// combining diaeresis after it, or a ligature, are one piece.
std::vector<SearchChar> searchChars(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status)) nfkc = nullptr;
    std::vector<SearchChar> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        pf::decodeUtf8At(text, i);
        while (i < text.size()) {
            std::size_t next = i;
            const char32_t c = pf::decodeUtf8At(text, next);
            if (!nfkc || unorm2_hasBoundaryBefore(nfkc, static_cast<UChar32>(c))) break;
            i = next;
        }
        const std::string piece = VTSearchIndex::foldForSearch(std::string(text.substr(begin, i - begin)));
        for (std::size_t j = 0; j < piece.size();) {
            const auto c = static_cast<UChar32>(pf::decodeUtf8At(piece, j));
            out.push_back({u_foldCase(c, U_FOLD_CASE_DEFAULT), begin, i});
        }
    }
    return out;
}

// The tokens the index's tokenizer finds in `word`, each as it stands in
// the word (in the case written), asked of SQLite itself so that the
// program and the index always agree on what a token is.
std::vector<std::string> tokensOf(const std::string& word) {
    struct Tokenizer {
        std::mutex mutex;  // guards db: one connection, one thread at a time
        std::shared_ptr<SQDatabase> db;
    };
    static Tokenizer* tokenizer = [] {
        auto* t = new Tokenizer();  // lives as long as the threads that search
        t->db = SQDatabase::databaseWithPath(std::nullopt);
        if (!t->db->open() || !t->db->executeUpdate(tokenizerSql())) {
            logError(*t->db);
            t->db.reset();
        }
        return t;
    }();
    std::vector<std::string> tokens;
    if (word.empty()) return tokens;
    std::lock_guard<std::mutex> lock(tokenizer->mutex);
    if (!tokenizer->db) return {word};  // logged once; the index searches the word as it is
    if (auto rs = tokenizer->db->executeQuery("SELECT start, \"end\" FROM temp.tokens WHERE input = ?;", word)) {
        while (rs->next()) {
            const std::int64_t start = rs->longLongIntForColumnIndex(0);
            const std::int64_t end = rs->longLongIntForColumnIndex(1);
            if (start >= 0 && start < end && static_cast<std::size_t>(end) <= word.size())
                tokens.push_back(word.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        }
        rs->close();
    }
    return tokens;
}

// `word` without a leading column name and ":", when it has one.
bool stripColumnFilter(std::string& word) {
    for (const char* column : kColumnNames) {
        const std::string prefix = std::string(column) + ":";
        if (word.size() >= prefix.size() && pf::equalsIgnoringCase(std::string_view(word).substr(0, prefix.size()), prefix)) {
            word.erase(0, prefix.size());
            return true;
        }
    }
    return false;
}

std::shared_ptr<VTSearchIndexable> unarchive(const pf::Data& data) {
    return std::dynamic_pointer_cast<VTSearchIndexable>(pf::KeyedUnarchiver::objectFromData(data));
}

// The stored object of `uid` through `db`, or null.
std::shared_ptr<VTSearchIndexable> loadUserData(SQDatabase& db, const std::string& uid) {
    std::shared_ptr<VTSearchIndexable> object;
    if (auto rs = db.executeQuery(kLoad, uid)) {
        if (rs->next())
            if (auto data = rs->dataForColumn("data")) object = unarchive(*data);
        rs->close();
    }
    return object;
}

// Opens a connection queue on `path`, runs `statements` in it (logging a
// failure when `logFailures`), then closes it.
void runStatements(const std::string& path, const std::vector<const char*>& statements, bool logFailures) {
    auto queue = SQDatabaseQueue::databaseQueueWithPath(path);
    if (!queue) return;
    queue->inDatabase([&](SQDatabase* db) {
        if (!db) return;
        for (const char* sql : statements)
            if (!db->executeUpdate(sql) && logFailures) logError(*db);
    });
    queue->close();
}

// Removes the file with its rollback journal, so a journal left by a crash
// is never played into the new file.
void removeIndexFile(const std::string& path) {
    pf::FileManager::removeItem(path);
    pf::FileManager::removeItem(path + "-journal");
}

// An index that updateIndex keeps says so by its user_version, and keeps
// each entry's digest in "userentries"; the three tables share the docid.
// Format 4 stores texts in their search form and tokenizes with unicode61,
// keeping the marks of the syllabic scripts in their words; an index of
// format 3 (such words parted at their marks, Georgian capitals as written),
// of format 2 (texts as written, so composed and decomposed letters or
// accents outside Latin did not meet) or of format 1 (FTS4's ASCII
// tokenizer) is built anew the first time it is brought up to date.
constexpr int kKeptIndexFormat = 4;
constexpr const char* kKeptEntries = "CREATE TABLE IF NOT EXISTS userentries (docid INTEGER PRIMARY KEY, uid, digest);";
// Each hit's record is found by its uid: without this a search read the
// whole table once per hit.
constexpr const char* kUserDataByUid = "CREATE INDEX IF NOT EXISTS userdata_uid ON userdata (uid);";

// 64-bit FNV-1a of an entry's words and archive, as 16 hex digits.
std::string indexEntryDigest(const std::string& words, const pf::Data& archive) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto add = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    };
    for (const char c : words) add(static_cast<unsigned char>(c));
    add(0);
    for (const std::uint8_t b : archive.bytes) add(b);
    return pf::format("%016llx", static_cast<unsigned long long>(hash));
}

}  // namespace

// --- Making and removing ------------------------------------------------------

VTSearchIndex::VTSearchIndex(Token, std::string name, std::weak_ptr<VTSearchIndexDelegate> delegate,
                             std::string userDataClass)
    : indexDelegate_(std::move(delegate)),
      indexName_(std::move(name)),
      indexDbPath_(pathForName(indexName_)),
      userDataClass_(std::move(userDataClass)) {}

VTSearchIndex::~VTSearchIndex() {
    // An unpublished batch is rolled back as the connection closes.
    if (sqdb_) sqdb_->close();
}

std::string VTSearchIndex::libraryFilePath() { return VTContactsUtil::libraryFilePath(); }

std::string VTSearchIndex::pathForName(const std::string& trimmedName) {
    return pf::format("%@vtindex_%@.sqlite", libraryFilePath(), trimmedName);
}

std::shared_ptr<VTSearchIndex> VTSearchIndex::create(const std::string& name,
                                                     std::weak_ptr<VTSearchIndexDelegate> delegate,
                                                     std::string userDataClass, bool fresh) {
    std::string trimmed = pf::trim(name, pf::CharacterSet::Whitespace);
    if (trimmed.empty()) return nullptr;
    auto index = std::make_shared<VTSearchIndex>(Token{}, std::move(trimmed), std::move(delegate),
                                                 std::move(userDataClass));
    if (fresh) {
        removeIndexFile(index->indexDbPath_);
        runStatements(index->indexDbPath_, {kFreshUserData, kUserDataByUid, userIndexSql().c_str()}, true);
    } else {
        runStatements(index->indexDbPath_, {kReopenedUserData, kUserDataByUid, userIndexSql().c_str()}, false);
    }
    return index;
}

std::shared_ptr<VTSearchIndex> VTSearchIndex::createWithName(const std::string& name,
                                                             std::weak_ptr<VTSearchIndexDelegate> delegate,
                                                             std::string userDataClass) {
    return create(name, std::move(delegate), std::move(userDataClass), true);
}

std::shared_ptr<VTSearchIndex> VTSearchIndex::createWithExistName(const std::string& name,
                                                                  std::weak_ptr<VTSearchIndexDelegate> delegate,
                                                                  std::string userDataClass) {
    return create(name, std::move(delegate), std::move(userDataClass), false);
}

void VTSearchIndex::deleteIndex(const std::string& name) {
    const std::string path = pathForName(name);
    removeIndexFile(path);
    // On the new, empty file these find no tables; that is expected.
    runStatements(path, {"DELETE FROM userdata;", "DELETE FROM userindex;"}, false);
}

bool VTSearchIndex::updateIndex(const std::string& name, const std::vector<const VTSearchIndexable*>& objects) {
    const std::string trimmed = pf::trim(name, pf::CharacterSet::Whitespace);
    if (trimmed.empty()) return false;
    const std::string path = pathForName(trimmed);

    struct Wanted {
        std::string uid, words, digest;
        pf::Data archive;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(objects.size());
    for (const VTSearchIndexable* object : objects) {
        if (!object) continue;
        const std::vector<std::string> texts = object->textToIndex();
        if (texts.empty()) continue;
        Wanted w{object->getUID(), wordsToIndex(texts), {}, pf::KeyedArchiver::archivedData(*object)};
        w.digest = indexEntryDigest(w.words, w.archive);
        wanted.push_back(std::move(w));
    }

    // What the file holds: docids by (uid, digest).
    std::multimap<std::pair<std::string, std::string>, std::int64_t> stored;
    std::int64_t lastDocid = 0;
    bool kept = false;
    auto db = SQDatabase::databaseWithPath(path);
    db->setLogsErrors(false);  // a file of another kind is simply built anew
    if (pf::FileManager::fileExists(path) && db->open()) {
        if (auto rs = db->executeQuery("PRAGMA user_version;")) {
            kept = rs->next() && rs->intForColumnIndex(0) == kKeptIndexFormat;
            rs->close();
        }
        if (kept) {
            auto rs = db->executeQuery("SELECT docid, uid, digest FROM userentries;");
            kept = rs != nullptr;
            while (rs && rs->next()) {
                const std::int64_t docid = rs->longLongIntForColumnIndex(0);
                stored.emplace(std::make_pair(rs->stringForColumn("uid").value_or(""),
                                              rs->stringForColumn("digest").value_or("")),
                               docid);
                lastDocid = std::max(lastDocid, docid);
            }
            if (rs) rs->close();
        }
    }
    if (!kept) {
        db->close();
        removeIndexFile(path);
        stored.clear();
        lastDocid = 0;
        db = SQDatabase::databaseWithPath(path);
        if (!db->open()) {
            logError(*db);
            return false;
        }
    }
    db->setLogsErrors(true);

    std::vector<const Wanted*> added;
    for (const Wanted& w : wanted) {
        auto it = stored.find({w.uid, w.digest});
        if (it != stored.end())
            stored.erase(it);  // held as it is
        else
            added.push_back(&w);
    }
    if (kept && added.empty() && stored.empty()) {
        db->close();
        return true;
    }

    db->setShouldCacheStatements(true);
    bool ok = db->beginTransaction();
    if (ok && !kept)
        for (const char* sql : {kFreshUserData, userIndexSql().c_str(), kKeptEntries, kUserDataByUid})
            ok = ok && db->executeUpdate(sql);
    if (ok && !kept) ok = db->executeUpdate(pf::format("PRAGMA user_version = %d;", kKeptIndexFormat));
    for (const auto& [key, docid] : stored) {
        if (!ok) break;
        ok = db->executeUpdate("DELETE FROM userindex WHERE docid = ?;", docid) &&
             db->executeUpdate("DELETE FROM userdata WHERE rowid = ?;", docid) &&
             db->executeUpdate("DELETE FROM userentries WHERE docid = ?;", docid);
    }
    for (const Wanted* w : added) {
        if (!ok) break;
        const std::int64_t docid = ++lastDocid;
        ok = db->executeUpdate("INSERT INTO userindex (docid, uid, words) VALUES(?, ?, ?);", docid, w->uid, w->words) &&
             db->executeUpdate("INSERT INTO userdata (rowid, uid, data) VALUES(?, ?, ?);", docid, w->uid, w->archive) &&
             db->executeUpdate("INSERT INTO userentries (docid, uid, digest) VALUES(?, ?, ?);", docid, w->uid,
                               w->digest);
    }
    if (ok) ok = db->commit();
    if (!ok) {
        logError(*db);
        if (db->inTransaction()) db->rollback();
    }
    db->close();
    return ok;
}

// --- Filling ------------------------------------------------------------------

void VTSearchIndex::setEntry(const VTSearchIndexable& object) {
    if (!transactionStarted_) {
        sqdb_ = SQDatabase::databaseWithPath(indexDbPath_);
        if (!sqdb_->open() || !sqdb_->beginTransaction()) logError(*sqdb_);
        transactionStarted_ = true;
    }
    const std::vector<std::string> texts = object.textToIndex();
    if (texts.empty()) return;
    const std::string uid = object.getUID();
    if (!sqdb_->executeUpdate("INSERT INTO userindex (uid, words) VALUES(?, ?);", uid, wordsToIndex(texts)))
        logError(*sqdb_);
    if (!sqdb_->executeUpdate("INSERT INTO userdata (uid, data) VALUES(?, ?);", uid,
                              pf::KeyedArchiver::archivedData(object)))
        logError(*sqdb_);
}

bool VTSearchIndex::publishChanges() {
    bool committed = true;
    if (sqdb_) {
        if (sqdb_->inTransaction() && !sqdb_->commit()) {
            logError(*sqdb_);
            committed = false;
        }
        sqdb_->close();
        sqdb_.reset();
    }
    transactionStarted_ = false;
    return committed;
}

std::shared_ptr<VTSearchIndexable> VTSearchIndex::getUserDataWithUid(const std::string& uid) const {
    std::shared_ptr<VTSearchIndexable> object;
    auto queue = SQDatabaseQueue::databaseQueueWithPath(indexDbPath_);
    if (!queue) return nullptr;
    queue->inDatabase([&](SQDatabase* db) {
        if (db) object = loadUserData(*db, uid);
    });
    queue->close();
    return object;
}

// --- Searching ----------------------------------------------------------------

bool VTSearchIndex::stopQuery() const {
    const std::uint64_t working = working_.load();
    return working != 0 && overtaken(working);
}

void VTSearchIndex::asyncSearch(const std::string& text) {
    assert(pf::isMainThread());
    // The new number tells a search at work to stop; it never blocks this
    // thread.
    const std::uint64_t generation = ++requested_;
    pf::detachNewThread([self = shared_from_this(), text, generation, probe = searchProbe_] {
        self->asyncSearchBackground(text, generation, probe);
    }, "vt.search");
}

void VTSearchIndex::asyncSearchBackground(const std::string& text, std::uint64_t generation,
                                          const std::function<void(const std::string&)>& probe) {
    {
        std::unique_lock<std::mutex> lock(turnMutex_);
        turnFree_.wait(lock, [this] { return !searching_; });
        if (overtaken(generation)) return;  // asked for and overtaken while waiting
        searching_ = true;
    }
    working_ = generation;
    queryWorking_ = true;

    const std::vector<std::string> words = searchWords(text);
    std::vector<std::shared_ptr<VTSearchHit>> hits;
    std::shared_ptr<SQDatabaseQueue> queue;
    if (!words.empty()) queue = SQDatabaseQueue::databaseQueueWithPath(indexDbPath_);
    if (queue) {
        queue->inDatabase([&](SQDatabase* db) {
            if (!db) return;
            auto rs = db->executeQuery(kMatch, matchQuery(words));
            if (!rs) return;  // a failed query finds nothing
            while (!overtaken(generation) && rs->next())
                hits.push_back(std::make_shared<VTSearchHit>(words, rs->stringForColumn("uid").value_or("")));
            rs->close();
        });
    }
    auto result = std::make_shared<VTSearchResult>(std::move(hits));
    if (probe) probe("matched");

    auto load = [&](std::size_t from, std::size_t to) {
        if (!queue) return;
        queue->inDatabase([&](SQDatabase* db) {
            if (!db) return;
            for (std::size_t i = from; i < to && !overtaken(generation); ++i) {
                VTSearchHit& hit = *result->hits()[i];
                hit.setUserData(loadUserData(*db, hit.userDataUid()));
            }
        });
    };
    const std::size_t count = result->hits().size();
    const std::size_t first = std::min(count, kFirstBatch);
    if (!overtaken(generation)) load(0, first);
    if (!overtaken(generation)) {
        pf::performOnMain([self = shared_from_this(), result, text, generation] {
            self->asyncSearchPartialFinish(result, text, generation);
        }, false);
        load(first, count);
    }
    if (queue) queue->close();
    queue.reset();

    queryWorking_ = false;
    working_ = 0;
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        searching_ = false;
    }
    turnFree_.notifyAll();
}

void VTSearchIndex::asyncSearchPartialFinish(const std::shared_ptr<VTSearchResult>& result, const std::string& text,
                                             std::uint64_t generation) {
    // A newer search is under way: this result is out of date.
    if (overtaken(generation)) return;
    queryString_ = text;
    if (auto delegate = indexDelegate_.lock()) delegate->didSearch_result_query(*this, result, text);
}

// --- Texts --------------------------------------------------------------------

std::string VTSearchIndex::foldForSearch(const std::string& text) {
    // ASCII is its own search form.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    const std::u16string units = pf::utf8ToUtf16(text);

    // Compatibility forms become their plain letters (full-width Latin,
    // ligatures, half-width kana) and every letter is taken apart into its
    // base and marks, so that composed and decomposed texts meet; the
    // ignored marks are left out, and what is left is composed again: a
    // Hangul syllable or a voiced kana comes back whole.
    const std::u16string decomposed = pf::normalizedUtf16(units, pf::NormalizationForm::NFKD);
    std::u16string kept;
    kept.reserve(decomposed.size());
    UChar32 base = 0;
    for (int32_t i = 0, n = static_cast<int32_t>(decomposed.size()); i < n;) {
        UChar32 c = 0;
        U16_NEXT(decomposed.data(), i, n, c);
        // Joiners only choose how letters are drawn (a half form, a
        // conjunct): the word is the same without them, as it is typed.
        if (c == 0x200C || c == 0x200D) continue;
        if (!isMark(c)) {
            base = c;
        } else if (isIgnoredMark(c, base)) {
            continue;
        }
        // Dotless ı meets i, as İ (I and a dot above) meets I: Turkish names
        // are found whether typed with their own letters or without.
        if (c == 0x0131) c = 'i';
        // Georgian capitals (Mtavruli, Asomtavruli) meet their small
        // letters: Unicode's case folding leaves Mtavruli as they are, and
        // so does the tokenizer, which is older than them.
        if ((c >= 0x1C90 && c <= 0x1CBF) || (c >= 0x10A0 && c <= 0x10CD)) c = u_tolower(c);
        if (U_IS_BMP(c)) {
            kept.push_back(static_cast<char16_t>(c));
        } else {
            kept.push_back(static_cast<char16_t>(U16_LEAD(c)));
            kept.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return pf::utf16ToUtf8(pf::normalizedUtf16(kept, pf::NormalizationForm::NFC));
}

std::string VTSearchIndex::wordsToIndex(const std::vector<std::string>& texts) {
    std::string words;
    auto addPiece = [&words](std::string_view piece) {
        if (piece.empty()) return;
        words.append(piece);
        words += ' ';
        // Every suffix from the second character on, by whole characters: a
        // letter and the marks written on it (a vowel sign, a virama) are
        // one, so no suffix begins with a mark.
        std::size_t i = 0;
        pf::decodeUtf8At(piece, i);
        while (i < piece.size()) {
            const std::size_t at = i;
            if (isMark(static_cast<UChar32>(pf::decodeUtf8At(piece, i)))) continue;
            words.append(piece.substr(at));
            words += ' ';
        }
    };
    for (const std::string& text : texts) {
        const std::string folded = foldForSearch(text);
        std::string_view t = folded;
        std::size_t start = 0;
        std::size_t i = 0;
        while (i < t.size()) {
            const std::size_t at = i;
            if (splitsStoredText(pf::decodeUtf8At(t, i))) {
                addPiece(t.substr(start, at - start));
                start = i;
            }
        }
        addPiece(t.substr(start));
    }
    return words;
}

std::vector<std::string> VTSearchIndex::searchWords(const std::string& text) {
    std::vector<std::string> words;
    for (const std::string& piece : pf::splitBySet(text, pf::CharacterSet::WhitespaceAndNewline)) {
        std::string word;
        for (char c : piece)
            if (c != '"' && c != '(' && c != ')' && c != '^' && c != '*') word += c;
        for (bool changed = true; changed;) {
            changed = stripColumnFilter(word);
            while (!word.empty() && word.front() == '-') {
                word.erase(0, 1);
                changed = true;
            }
        }
        if (!tokensOf(foldForSearch(word)).empty()) words.push_back(std::move(word));
    }
    return words;
}

std::string VTSearchIndex::matchQuery(const std::vector<std::string>& words) {
    // Inside double quotes nothing is an operator (AND, OR, NOT, NEAR, "-",
    // ":"), and the tokens are exactly those the tokenizer would find; the
    // "*" makes the last one a prefix.
    std::string query;
    for (const std::string& word : words) {
        const std::vector<std::string> tokens = tokensOf(foldForSearch(word));
        if (tokens.empty()) continue;
        if (!query.empty()) query += ' ';
        query += '"' + pf::join(tokens, " ") + "*\"";
    }
    return query;
}

VTSearchHighlightResult VTSearchIndex::highlight(const std::string& text, const VTSearchHit& hit) const {
    VTSearchHighlightResult result{text, 0};
    if (hit.matchedWords().empty()) return result;
    const std::string& word = hit.matchedWords().front();
    if (word.empty()) return result;

    // Found as the search finds it, in the search forms of the two and
    // without regard to case; each match is marked as it is written in the
    // text, whatever the byte lengths of the two.
    const std::vector<SearchChar> needle = searchChars(word);
    if (needle.empty()) return result;
    const std::vector<SearchChar> hay = searchChars(text);
    std::string marked;
    std::size_t from = 0;  // the bytes of the text before it are in `marked`
    std::size_t at = 0;
    while (at + needle.size() <= hay.size()) {
        // A match begins with a letter, as the stored suffixes do, and takes
        // in the marks written on its last letter.
        std::size_t k = 0;
        while (k < needle.size() && hay[at + k].c == needle[k].c) ++k;
        if (k < needle.size() || isMark(hay[at].c)) {
            ++at;
            continue;
        }
        std::size_t last = at + needle.size() - 1;
        while (last + 1 < hay.size() && isMark(hay[last + 1].c)) ++last;
        const std::size_t begin = hay[at].begin;
        const std::size_t end = hay[last].end;
        marked.append(text, from, begin - from);
        marked += "<b>";
        marked.append(text, begin, end - begin);
        marked += "</b>";
        from = end;
        result.textMatchedLevel = 1;
        // The next match begins after this one, in the text.
        at += needle.size();
        while (at < hay.size() && hay[at].begin < end) ++at;
    }
    if (result.textMatchedLevel == 0) return result;
    marked.append(text, from, std::string::npos);
    result.highlightedText = std::move(marked);
    return result;
}
