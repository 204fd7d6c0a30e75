// The full-text index: what is stored for an object, what a typed search
// text finds (and that no typed text is ever read as query syntax), how
// results reach the delegate from the search thread, and the highlighting.
#include "core/search/VTSearchIndex.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/model/VTMessageTemplate.h"
#include "core/storage/SQDatabase.h"
#include "core/storage/SQResultSet.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/Unicode.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr double kStart = 1'700'000'000;
constexpr const char* kName = "TestIndex";
using Uids = std::vector<std::string>;

using tabulink::test::nfd;

// Sets the device's locale for as long as it lives.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& locale) : was_(pf::Device::shared().locale()) {
        pf::Device::shared().setLocale(locale);
    }
    ~ScopedLocale() { pf::Device::shared().setLocale(was_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    const std::string was_;
};

std::shared_ptr<VTMessageTemplate> entry(const std::string& id, const std::string& subject,
                                         const std::string& content = "") {
    return std::make_shared<VTMessageTemplate>(id, subject, content);
}

// Notes every result it is given, and what was loaded at that moment.
class Recorder : public VTSearchIndexDelegate {
public:
    struct Call {
        std::shared_ptr<VTSearchResult> result;
        std::string query;
        bool onMainThread = false;
        bool firstBatchLoaded = false;  // hits 1 to 50 carried their object
        std::size_t loaded = 0;         // hits that carried their object
    };

    void didSearch_result_query(VTSearchIndex&, const std::shared_ptr<VTSearchResult>& result,
                                const std::string& query) override {
        Call call{result, query, pf::isMainThread(), true, 0};
        const auto& hits = result->hits();
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const bool has = hits[i]->userData() != nullptr;
            if (has) ++call.loaded;
            if (i < VTSearchIndex::kFirstBatch && !has) call.firstBatchLoaded = false;
        }
        calls.push_back(std::move(call));
    }

    std::vector<Call> calls;
};

Uids uidsOf(const VTSearchResult& result) {
    Uids out;
    for (const auto& hit : result.hits()) out.push_back(hit->userDataUid());
    std::sort(out.begin(), out.end());
    return out;
}

class SearchIndexTest : public tabulink::test::TempHomeTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(pf::waitForDetachedWork(60));
        spin();
    }

    static void spin(double seconds = 0.01) { pf::RunLoop::main().runUntil([] { return false; }, seconds); }

    std::shared_ptr<VTSearchIndex> build(const std::vector<std::shared_ptr<VTMessageTemplate>>& entries) {
        auto index = VTSearchIndex::createWithName(kName, recorder, "VTMessageTemplate");
        EXPECT_NE(index, nullptr);
        for (const auto& e : entries) index->setEntry(*e);
        EXPECT_TRUE(index->publishChanges());
        return index;
    }

    // Lets every search started so far finish and its result arrive.
    void settle(std::size_t expectedCalls) {
        EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return recorder->calls.size() >= expectedCalls; }, 30));
        EXPECT_TRUE(pf::waitForDetachedWork(30));
        spin();
        EXPECT_EQ(recorder->calls.size(), expectedCalls);
    }

    // One search to its end: the keys found, in order of key.
    Uids search(VTSearchIndex& index, const std::string& text) {
        const std::size_t before = recorder->calls.size();
        index.asyncSearch(text);
        settle(before + 1);
        if (recorder->calls.size() != before + 1) return {"(no single result)"};
        EXPECT_EQ(recorder->calls.back().query, text);
        return uidsOf(*recorder->calls.back().result);
    }

    pf::ScopedVirtualClock clock_{kStart};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// --- What is stored --------------------------------------------------------------

TEST(VTSearchIndexTexts, EveryPieceIsStoredWithItsSuffixes) {
    const struct {
        std::vector<std::string> texts;
        std::string expected;
    } cases[] = {
        {{"Harbour"}, "Harbour arbour rbour bour our ur r "},
        {{"a,b.c'd\"e!f@g h"}, "a b c d e f g h "},
        // Tabs and line breaks part words too, so a multi-line text is not one long piece.
        {{"ab\tcd\nef\r\ngh"}, "ab b cd d ef f gh h "},
        {{"Zoë"}, "Zoe oe e "},           // in the search form
        {{"Łódź"}, "Łodz odz dz z "},
        {{"😀x"}, "😀x x "},               // by whole characters
        {{"김민수"}, "김민수 민수 수 "},
        {{nfd("김민수")}, "김민수 민수 수 "},  // syllables composed again, never cut into jamo
        // A letter and its vowel signs and virama are one character: no suffix begins with a mark.
        {{"राहुल शर्मा"}, "राहुल हुल ल शर्मा र्मा मा "},
        {{"มานี"}, "มานี านี นี "},  // า is a letter; ี is a mark
        {{"ශ්\u200Dරී"}, "ශ්රී රී "},  // without the joiner
        {{"ᲜᲘᲜᲝ"}, "ნინო ინო ნო ო "},  // Georgian capitals as small letters
        {{"Ｊｏ　Ｓｍｉｔｈ"}, "Jo o Smith mith ith th h "},  // the full-width space parts words too
        {{"ab", "cd"}, "ab b cd d "},
        {{""}, ""},
        {{" , "}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(VTSearchIndex::wordsToIndex(c.texts), c.expected);
    }
}

// The one fold of stored and typed texts. Each row's text and its NFD form
// fold alike, and a folded text folds to itself.
TEST(VTSearchIndexTexts, TheSearchFormMeetsWhatPeopleTypeAndKeepsLettersOfTheirOwn) {
    const struct {
        std::string text;
        std::string folded;
    } cases[] = {
        {"Harbour O'Brien", "Harbour O'Brien"},
        // Latin accents go; letters of their own stay.
        {"Zoë Müller", "Zoe Muller"}, {"Łucja Ødegaard Weiß", "Łucja Ødegaard Weiß"}, {"Łódź", "Łodz"},
        // Greek tonos and dialytika.
        {"Ελένη Παπαδοπούλου", "Ελενη Παπαδοπουλου"}, {"Αϊδίνης", "Αιδινης"}, {"ΐ Ϊ", "ι Ι"},
        // Cyrillic ё is е; й, ї and ў are letters of their own.
        {"Пётр ЁЛКИН", "Петр ЕЛКИН"}, {"Андрей Їжак Ўладзь", "Андрей Їжак Ўладзь"},
        // Hangul and voiced kana stay whole; half-width kana are kana.
        {"김민수", "김민수"}, {"がくと ごとう", "がくと ごとう"}, {"ｺﾞﾄｳ", "ゴトウ"},
        // Hebrew and Arabic vowel points; hamza and madda are parts of letters.
        {"דָּוִד כֹּהֵן", "דוד כהן"}, {"מֹשֶׁה", "משה"},
        {"مُحَمَّد عَلِيّ", "محمد علي"}, {"أَحْمَد آمِنَة", "أحمد آمنة"},
        // I, ı, İ and i.
        {"Işık Yıldız İlker", "Isik Yildiz Ilker"}, {"IŞIK", "ISIK"},
        // Compatibility forms.
        {"Ｋｅｎｊｉ　Ｔａｎａｋａ", "Kenji Tanaka"}, {"ﬁne", "fine"}, {"\u212Aelvin", "Kelvin"},
        // Vowel signs and viramas are no accents; a nukta stays on its letter (ज़ is no ज), written apart.
        {"राहुल शर्मा", "राहुल शर्मा"}, {"มานี สมศักดิ์", "มานี สมศักดิ์"}, {"\u095Bोया", "\u091C\u093Cोया"},
        // Joiners are left out: the same word with a conjunct or a half form.
        {"ශ්\u200Dරියානි", "ශ්රියානි"}, {"क्\u200Cष", "क्ष"},
        // Georgian capitals are small letters: Mtavruli as Mkhedruli, Asomtavruli as Nuskhuri.
        {"ᲗᲐᲛᲐᲠ ᲙᲘᲙᲜᲐᲫᲔ", "თამარ კიკნაძე"}, {"ᲽᲾᲿ", "ჽჾჿ"}, {"ႠႡႢ Ⴧ", "ⴀⴁⴂ ⴧ"}, {"ნინო", "ნინო"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VTSearchIndex::foldForSearch(c.text), c.folded);
        EXPECT_EQ(VTSearchIndex::foldForSearch(nfd(c.text)), c.folded);
        EXPECT_EQ(VTSearchIndex::foldForSearch(c.folded), c.folded);
    }
    // Text that is not UTF-8 comes out as UTF-8.
    EXPECT_EQ(VTSearchIndex::foldForSearch("Zo\xC3"), "Zo\xEF\xBF\xBD");
    EXPECT_EQ(VTSearchIndex::foldForSearch("\xFFé"), "\xEF\xBF\xBD" "e");
    // The same whatever the locale.
    for (const char* locale : {"tr_TR", "az_AZ", "lt_LT"}) {
        SCOPED_TRACE(locale);
        ScopedLocale scoped(locale);
        EXPECT_EQ(VTSearchIndex::foldForSearch("Işık İlker iI"), "Isik Ilker iI");
    }
}

TEST(VTSearchIndexTexts, TypedWordsLoseEverythingThatIsQuerySyntax) {
    const struct {
        const char* typed;
        std::vector<std::string> words;
    } cases[] = {
        {"  jo   sm ", {"jo", "sm"}},
        {"\"(harb)\"", {"harb"}},
        {"uid:harb", {"harb"}},
        {"UID:words:x", {"x"}},
        {"-uid:harb", {"harb"}},
        {"--harb", {"harb"}},
        {"a*b^c", {"abc"}},
        {"o'b", {"o'b"}},
        {"a-b", {"a-b"}},  // only a leading "-" is an operator
        {"&& x", {"x"}},
        {"- \" ( ) * ^ uid:", {}},
        {"", {}},
        {"Zoë", {"Zoë"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(VTSearchIndex::searchWords(c.typed), c.words);
    }
    EXPECT_EQ(VTSearchIndex::matchQuery({"jo", "sm"}), "\"jo*\" \"sm*\"");
    EXPECT_EQ(VTSearchIndex::matchQuery({"o'b"}), "\"o b*\"");
    EXPECT_EQ(VTSearchIndex::matchQuery({"OR"}), "\"OR*\"");
    // The tokens of the words' search forms.
    EXPECT_EQ(VTSearchIndex::matchQuery({"Zoë", nfd("Ελένη")}), "\"Zoe*\" \"Ελενη*\"");
    EXPECT_EQ(VTSearchIndex::matchQuery({"ｊｏ，ｓｍ"}), "\"jo sm*\"");
    // A word with vowel signs and viramas is one token, never a phrase of its bare consonants.
    EXPECT_EQ(VTSearchIndex::matchQuery({"राम", "शर्मा", "มานี"}), "\"राम*\" \"शर्मा*\" \"มานี*\"");
    EXPECT_EQ(VTSearchIndex::matchQuery({"ᲗᲐᲛᲐᲠ"}), "\"თამარ*\"");
    // A word of ignored marks alone is no word.
    EXPECT_EQ(VTSearchIndex::searchWords("\u05B8 jo"), (std::vector<std::string>{"jo"}));
    EXPECT_EQ(VTSearchIndex::matchQuery({}), "");
}

TEST_F(SearchIndexTest, ANameThatIsBlankGivesNoIndex) {
    for (const char* name : {"", "   ", "\t"}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        EXPECT_EQ(VTSearchIndex::createWithName(name, recorder, "VTMessageTemplate"), nullptr);
        EXPECT_EQ(VTSearchIndex::createWithExistName(name, recorder, "VTMessageTemplate"), nullptr);
    }
    auto index = VTSearchIndex::createWithName("  Mine ", recorder, "VTMessageTemplate");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->indexName(), "Mine");
    EXPECT_EQ(index->indexDbPath(), (home() / "Library" / "vtindex_Mine.sqlite").string());
    EXPECT_TRUE(std::filesystem::exists(index->indexDbPath()));
}

TEST_F(SearchIndexTest, EntriesAreKeptAsCopiesAndAnEntryWithoutTextIsNotStored) {
    auto index = VTSearchIndex::createWithName(kName, recorder, "VTMessageTemplate");
    EXPECT_FALSE(index->transactionStarted());
    index->setEntry(*entry("1", "Harbour", "Meet at the {Place}"));
    EXPECT_TRUE(index->transactionStarted());
    index->setEntry(*entry("2", "", ""));
    EXPECT_TRUE(index->publishChanges());
    EXPECT_FALSE(index->transactionStarted());

    auto stored = std::dynamic_pointer_cast<VTMessageTemplate>(index->getUserDataWithUid("1"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->templateSubject, "Harbour");
    EXPECT_EQ(stored->templateContent, "Meet at the {Place}");
    EXPECT_EQ(index->getUserDataWithUid("2"), nullptr);
    EXPECT_EQ(index->getUserDataWithUid("3"), nullptr);
}

TEST_F(SearchIndexTest, AnIndexIsReopenedByNameAndEmptiedByDeleting) {
    build({entry("1", "Harbour"), entry("2", "Orchard")});
    auto reopened = VTSearchIndex::createWithExistName(kName, recorder, "VTMessageTemplate");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(search(*reopened, "orch"), (Uids{"2"}));

    VTSearchIndex::deleteIndex(kName);
    EXPECT_EQ(search(*reopened, "orch"), Uids{});

    // A fresh index of the same name starts empty too.
    build({entry("1", "Harbour")});
    auto fresh = VTSearchIndex::createWithName(kName, recorder, "VTMessageTemplate");
    EXPECT_EQ(search(*fresh, "harb"), Uids{});
}

// An index written before letters outside ASCII folded their case: FTS4's
// ASCII tokenizer, format 1. The next update builds it anew, once.
TEST_F(SearchIndexTest, AnIndexOfTheOldFormIsBuiltAnewOnce) {
    const std::string path = VTSearchIndex::libraryFilePath() + "vtindex_" + kName + ".sqlite";
    {
        auto db = SQDatabase::databaseWithPath(path);
        ASSERT_TRUE(db->open());
        for (const char* sql : {"CREATE TABLE userdata (uid, data blob);",
                                "CREATE VIRTUAL TABLE userindex USING fts4(uid, words);",
                                "CREATE TABLE userentries (docid INTEGER PRIMARY KEY, uid, digest);",
                                "PRAGMA user_version = 1;"})
            ASSERT_TRUE(db->executeUpdate(sql)) << sql;
        ASSERT_TRUE(db->executeUpdate("INSERT INTO userindex (docid, uid, words) VALUES (1, '1', 'Łucja ucja cja ja a ');"));
        db->close();
    }
    auto tableSql = [&] {
        auto db = SQDatabase::databaseWithPath(path);
        std::string sql;
        if (db->open())
            if (auto rs = db->executeQuery("SELECT sql FROM sqlite_master WHERE name = 'userindex'")) {
                if (rs->next()) sql = rs->stringForColumn("sql").value_or("");
                rs->close();
            }
        db->close();
        return sql;
    };
    ASSERT_EQ(tableSql().find("unicode61"), std::string::npos);

    const auto lucja = entry("1", "Łucja Nowak");
    EXPECT_TRUE(VTSearchIndex::updateIndex(kName, {lucja.get()}));
    EXPECT_NE(tableSql().find("unicode61"), std::string::npos);
    auto index = VTSearchIndex::createWithExistName(kName, recorder, "VTMessageTemplate");
    EXPECT_EQ(search(*index, "łucja"), Uids{"1"});
    // Built once: the next start with the same contacts writes nothing.
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_TRUE(VTSearchIndex::updateIndex(kName, {lucja.get()}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
}

// An index written before texts were stored in their search form (format
// 2): "Ελένη" stored as written, which "ελενη" does not find. The next update
// builds it anew, once, though each entry's words and archive are as before.
TEST_F(SearchIndexTest, AnIndexOfTextsAsWrittenIsBuiltAnewOnce) {
    const std::string path = VTSearchIndex::libraryFilePath() + "vtindex_" + kName + ".sqlite";
    const auto elena = entry("1", "Ελένη");
    const auto john = entry("2", "John");
    ASSERT_TRUE(VTSearchIndex::updateIndex(kName, {elena.get(), john.get()}));
    auto userVersion = [&] {
        auto db = SQDatabase::databaseWithPath(path);
        int version = -1;
        if (db->open())
            if (auto rs = db->executeQuery("PRAGMA user_version;")) {
                if (rs->next()) version = rs->intForColumnIndex(0);
                rs->close();
            }
        db->close();
        return version;
    };
    const int current = userVersion();
    {
        // What the earlier form stored for the same entries.
        auto db = SQDatabase::databaseWithPath(path);
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("UPDATE userindex SET words = 'Ελένη λένη ένη νη η ' WHERE uid = '1';"));
        ASSERT_TRUE(db->executeUpdate("PRAGMA user_version = 2;"));
        db->close();
    }
    auto index = VTSearchIndex::createWithExistName(kName, recorder, "VTMessageTemplate");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(search(*index, "ελενη"), Uids{});

    EXPECT_TRUE(VTSearchIndex::updateIndex(kName, {elena.get(), john.get()}));
    EXPECT_EQ(userVersion(), current);
    EXPECT_GT(current, 2);
    EXPECT_EQ(search(*index, "ελενη"), Uids{"1"});
    EXPECT_EQ(search(*index, "john"), Uids{"2"});
    // Built once: the next start with the same entries writes nothing.
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_TRUE(VTSearchIndex::updateIndex(kName, {elena.get(), john.get()}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(search(*index, "ΕΛΈΝΗ"), Uids{"1"});
}

// An index written while the tokenizer parted words at vowel signs and
// viramas (format 3): there "राम" is the phrase of र and म, which "राहुल
// शर्मा" holds side by side. The next update builds it anew, once, though
// the Latin entry's words and archive are as before.
TEST_F(SearchIndexTest, AnIndexThatPartedWordsAtTheirMarksIsBuiltAnewOnce) {
    const std::string path = VTSearchIndex::libraryFilePath() + "vtindex_" + kName + ".sqlite";
    const auto rahul = entry("1", "राहुल शर्मा");
    const auto john = entry("2", "John");
    ASSERT_TRUE(VTSearchIndex::updateIndex(kName, {rahul.get(), john.get()}));
    auto query = [&](const std::string& sql) {
        auto db = SQDatabase::databaseWithPath(path);
        std::string value;
        if (db->open())
            if (auto rs = db->executeQuery(sql)) {
                if (rs->next()) value = rs->stringForColumnIndex(0).value_or("");
                rs->close();
            }
        db->close();
        return value;
    };
    const std::string current = query("PRAGMA user_version;");
    {
        // The earlier declaration, with what it stored: a suffix from every character.
        auto db = SQDatabase::databaseWithPath(path);
        ASSERT_TRUE(db->open());
        for (const char* sql :
             {"DROP TABLE userindex;",
              "CREATE VIRTUAL TABLE userindex USING fts4(uid, words, tokenize=unicode61 \"remove_diacritics=2\");",
              "INSERT INTO userindex (docid, uid, words) SELECT docid, uid, '' FROM userentries;",
              "PRAGMA user_version = 3;"})
            ASSERT_TRUE(db->executeUpdate(sql)) << sql;
        ASSERT_TRUE(db->executeUpdate("UPDATE userindex SET words = ? WHERE uid = '1';",
                                      "राहुल ाहुल हुल ुल ल शर्मा र्मा ्मा मा ा "));
        ASSERT_TRUE(db->executeUpdate("UPDATE userindex SET words = 'John ohn hn n ' WHERE uid = '2';"));
        db->close();
    }
    auto index = VTSearchIndex::createWithExistName(kName, recorder, "VTMessageTemplate");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(search(*index, "राम"), Uids{"1"});  // the fault of that form

    EXPECT_TRUE(VTSearchIndex::updateIndex(kName, {rahul.get(), john.get()}));
    EXPECT_EQ(query("PRAGMA user_version;"), current);
    EXPECT_NE(query("SELECT sql FROM sqlite_master WHERE name = 'userindex'").find("tokenchars="), std::string::npos);
    EXPECT_EQ(search(*index, "राम"), Uids{});
    EXPECT_EQ(search(*index, "राहुल"), Uids{"1"});
    EXPECT_EQ(search(*index, "john"), Uids{"2"});
    // Built once: the next start with the same entries writes nothing.
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_TRUE(VTSearchIndex::updateIndex(kName, {rahul.get(), john.get()}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
}

// An index kept up to date by updateIndex: a start with nothing changed
// writes nothing, a change writes only itself. Each step updates the index
// as the step before it left it.
TEST_F(SearchIndexTest, AnUpdateWritesOnlyWhatChangedAndNothingWhenNothingDid) {
    const std::string path = VTSearchIndex::libraryFilePath() + "vtindex_" + kName + ".sqlite";
    // When the file was last written, as the system keeps it; set back to
    // 2001 before each step, so any write shows.
    auto modified = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mtim.tv_sec;
    };
    auto docidOf = [&](const std::string& uid) {
        auto db = SQDatabase::databaseWithPath(path);
        long long docid = -1;
        if (db->open())
            if (auto rs = db->executeQuery("SELECT docid FROM userentries WHERE uid = ?", uid)) {
                if (rs->next()) docid = rs->longLongIntForColumnIndex(0);
                rs->close();
            }
        db->close();
        return docid;
    };
    build({entry("9", "Stale"), entry("1", "Harbour")});  // a file made another way

    using Entries = std::vector<std::shared_ptr<VTMessageTemplate>>;
    const struct {
        const char* name;
        Entries entries;
        bool written;
        std::vector<std::pair<const char*, Uids>> finds;
    } steps[] = {
        {"a file made another way is built anew",
         {entry("1", "Harbour"), entry("2", "Orchard"), entry("3", "John Smith"), entry("0", "")},
         true,
         {{"stale", {}}, {"harb", {"1"}}, {"orch", {"2"}}}},
        {"the same objects again", {entry("1", "Harbour"), entry("2", "Orchard"), entry("3", "John Smith")}, false,
         {{"harb", {"1"}}, {"smith", {"3"}}}},
        {"in another order", {entry("3", "John Smith"), entry("2", "Orchard"), entry("1", "Harbour")}, false,
         {{"orch", {"2"}}}},
        {"one changed, one gone, one new", {entry("1", "Harbour"), entry("2", "Meadow"), entry("4", "Orchard Lane")},
         true, {{"orch", {"4"}}, {"mead", {"2"}}, {"smith", {}}, {"harb", {"1"}}}},
        {"a text added to one", {entry("1", "Harbour", "a note"), entry("2", "Meadow"), entry("4", "Orchard Lane")},
         true, {{"note", {"1"}}}},
        {"every object gone", {}, true, {{"harb", {}}, {"mead", {}}}},
    };
    long long harbour = -1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (pf::FileManager::fileExists(path)) {
            const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        }
        std::vector<const VTSearchIndexable*> objects;
        for (const auto& e : step.entries) objects.push_back(e.get());
        EXPECT_TRUE(VTSearchIndex::updateIndex(kName, objects));
        EXPECT_EQ(modified() != 1'000'000'000, step.written);
        EXPECT_FALSE(pf::FileManager::fileExists(path + "-journal"));
        auto index = VTSearchIndex::createWithExistName(kName, recorder, "VTMessageTemplate");
        ASSERT_NE(index, nullptr);
        for (const auto& [typed, uids] : step.finds) {
            SCOPED_TRACE(typed);
            EXPECT_EQ(search(*index, typed), uids);
        }
        // An object that stays as it is keeps its entry.
        if (std::string(step.name) == "one changed, one gone, one new") EXPECT_EQ(docidOf("1"), harbour);
        harbour = docidOf("1");
    }
    auto index = VTSearchIndex::createWithExistName(kName, recorder, "VTMessageTemplate");
    EXPECT_EQ(index->getUserDataWithUid("1"), nullptr);
}

// --- Finding -----------------------------------------------------------------------

TEST_F(SearchIndexTest, APieceOfAWordFindsItWhateverItsCase) {
    auto index = build({entry("1", "Harbour"), entry("2", "Orchard", "Pick apples"), entry("3", "John Smith")});
    const struct {
        const char* typed;
        Uids found;
    } cases[] = {
        {"arb", {"1"}}, {"ARB", {"1"}}, {"harbour", {"1"}}, {"r", {"1", "2"}},
        {"ppl", {"2"}},  // the content is searched too
        {"harbours", {}}, {"xyz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(search(*index, c.typed), c.found);
    }
    // A hit hands back a copy of the stored object.
    index->asyncSearch("arb");
    settle(std::size(cases) + 1);
    const auto& hits = recorder->calls.back().result->hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->matchedWords(), (std::vector<std::string>{"arb"}));
    auto found = std::dynamic_pointer_cast<VTMessageTemplate>(hits[0]->userData());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->templateSubject, "Harbour");
    EXPECT_EQ(index->queryString(), "arb");
    EXPECT_TRUE(recorder->calls.back().onMainThread);
}

// Names as cards write them, and what a user types for them: case is
// Unicode's, accents are left out of the match ("zoe" finds Zoë, "muller"
// Müller, "ελενη" Ελένη, "петр" Пётр, "דוד" דָּוִד), letters of their own
// stay themselves (ł, ø, ß are no l, o, ss; й is no и, が no か). A name
// written decomposed (NFD) is found by the same name typed composed, and the
// other way; full-width letters are the letters; I, ı, İ and i meet, under
// every locale.
TEST_F(SearchIndexTest, NamesOfEveryScriptAreFoundWhateverTheCaseTyped) {
    auto index = build({entry("1", "Łucja Nowak"), entry("2", "Юлия Петрова"), entry("3", "Jürgen Müller"),
                        entry("4", "Ødegaard"), entry("5", "Émile Zola"), entry("6", "Weiß"),
                        entry("7", "İlker Başbuğ"), entry("8", "John Smith"), entry("9", "Zoë Łukasiewicz"),
                        entry("10", "Zoe Ball"), entry("11", "Muller"),
                        entry("12", "Ελένη Παπαδοπούλου"), entry("13", nfd("Ελένη Καραγιάννη")), entry("14", "Αϊδίνης"),
                        entry("15", "Пётр Иванов"), entry("16", nfd("Пётр Зуйков")), entry("17", "Андрей Лебедев"),
                        entry("18", "김민수"), entry("19", nfd("김지영")),
                        entry("20", "がくと"), entry("21", nfd("ごとう")), entry("22", "かくと"), entry("23", "ゴトウ"),
                        entry("24", "דָּוִד כֹּהֵן"), entry("25", "مُحَمَّد عَلِي"), entry("26", "Işık Yıldız"),
                        entry("27", "Ｋｅｎｊｉ　Ｔａｎａｋａ"),
                        // Rahul Sharma, Reema Singh, Mansi Verma; Zoya Khan with their nuktas composed.
                        entry("28", "राहुल शर्मा"), entry("29", "रीमा सिंह"), entry("30", "मानसी वर्मा"),
                        entry("31", "\u095Bोया \u0959ान"),
                        // Manee Jaidee, Manop Srisuk, Somsak.
                        entry("32", "มานี ใจดี"), entry("33", "มานพ ศรีสุข"), entry("34", "สมศักดิ์"),
                        // Tamar Kiknadze in capitals (Mtavruli), Nino Beridze in small letters.
                        entry("35", "ᲗᲐᲛᲐᲠ ᲙᲘᲙᲜᲐᲫᲔ"), entry("36", "ნინო ბერიძე"),
                        // Sriyani Perera, her ශ්‍රි written with a joiner.
                        entry("37", "ශ්\u200Dරියානි පෙරේරා")});
    const struct {
        std::string typed;
        Uids found;
    } cases[] = {
        {"Łucja", {"1"}}, {"łucja", {"1"}}, {"ŁUCJA", {"1"}}, {"łuc", {"1"}}, {"lucja", {}}, {"Lucja", {}},
        {"Юлия", {"2"}}, {"юлия", {"2"}}, {"ЮЛИЯ", {"2"}}, {"лия", {"2"}}, {"петрова юлия", {"2"}},
        {"Müller", {"11", "3"}}, {"müller", {"11", "3"}}, {"MÜLLER", {"11", "3"}}, {"muller", {"11", "3"}},
        {"jürgen", {"3"}}, {"JURGEN", {"3"}}, {"ller", {"11", "3"}}, {nfd("jürgen"), {"3"}},
        {"Ødegaard", {"4"}}, {"ødegaard", {"4"}}, {"ØDEGAARD", {"4"}}, {"odegaard", {}},
        {"Émile", {"5"}}, {"émile", {"5"}}, {"ÉMILE", {"5"}}, {"emile", {"5"}},
        {"Weiß", {"6"}}, {"weiß", {"6"}}, {"WEIẞ", {"6"}}, {"weiss", {}},
        {"İlker", {"7"}}, {"ilker", {"7"}}, {"ILKER", {"7"}}, {"başbuğ", {"7"}}, {"BAŞBUĞ", {"7"}}, {"basbug", {"7"}},
        {"John", {"8"}}, {"john", {"8"}}, {"JOHN", {"8"}}, {"smi", {"8"}},
        {"zoe", {"10", "9"}}, {"Zoë", {"10", "9"}}, {"ZOË", {"10", "9"}}, {"łukasiewicz", {"9"}},
        // Greek, composed and decomposed, with and without tonos and dialytika.
        {"ελένη", {"12", "13"}}, {nfd("ελένη"), {"12", "13"}}, {"ελενη", {"12", "13"}}, {"ΕΛΕΝΗ", {"12", "13"}},
        {"Ελένη", {"12", "13"}}, {"λένη", {"12", "13"}}, {"καραγιαννη", {"13"}}, {"ΚΑΡΑΓΙΆΝΝΗ", {"13"}},
        {"παπαδοπουλου", {"12"}}, {"αϊδίνης", {"14"}}, {"αιδινης", {"14"}}, {"ΑΙΔΙΝΗΣ", {"14"}},
        {nfd("Αϊδίνης"), {"14"}},
        // Cyrillic: ё is е (Петрова begins with "пётр" too), й is not и, however either is written.
        {"пётр", {"15", "16", "2"}}, {nfd("пётр"), {"15", "16", "2"}}, {"петр", {"15", "16", "2"}},
        {"ПЕТР", {"15", "16", "2"}}, {"ПЁТР", {"15", "16", "2"}}, {"пётр иванов", {"15"}}, {"иванов", {"15"}},
        {"зуйков", {"16"}}, {nfd("зуйков"), {"16"}}, {"зуиков", {}},
        {"андрей", {"17"}}, {nfd("андрей"), {"17"}}, {"андреи", {}},
        // Hangul syllables, composed and as jamo.
        {"김", {"18", "19"}}, {nfd("김"), {"18", "19"}}, {"민수", {"18"}}, {"지영", {"19"}}, {nfd("지영"), {"19"}},
        {"영", {"19"}},
        // Kana: が is no か, however written; half-width kana are kana.
        {"が", {"20"}}, {nfd("が"), {"20"}}, {"か", {"22"}}, {"かく", {"22"}}, {"ご", {"21"}}, {"ごとう", {"21"}},
        {"こ", {}}, {"ｺﾞﾄｳ", {"23"}}, {"ゴト", {"23"}}, {"コトウ", {}},
        // Hebrew and Arabic, with and without vowel points.
        {"דוד", {"24"}}, {"דָּוִד", {"24"}}, {"כהן", {"24"}}, {"דוד כהן", {"24"}},
        {"محمد", {"25"}}, {"مُحَمَّد", {"25"}}, {"علي", {"25"}}, {"محمد علي", {"25"}},
        // Turkish I, ı, İ and i.
        {"ışık", {"26"}}, {"IŞIK", {"26"}}, {"Işık", {"26"}}, {"isik", {"26"}}, {"ISIK", {"26"}},
        {"YILDIZ", {"26"}}, {"yıldız", {"26"}}, {"yildiz", {"26"}}, {"İLKER", {"7"}}, {"ılker", {"7"}},
        // Full-width Latin.
        {"kenji", {"27"}}, {"ＫＥＮＪＩ", {"27"}}, {"ｔａｎａｋａ", {"27"}}, {"kenji tanaka", {"27"}},
        {"Ｊｏｈｎ", {"8"}},
        // A word of marks alone is no word; one that ends in one is searched for its letters.
        {"–", {}}, {"jo–", {"8"}}, {"«zoë»", {"10", "9"}},
        // Devanagari: a word is its letters with their vowel signs and viramas. No card holds राम
        // (राहुल is रा-हु-ल, रीमा री-मा, शर्मा श-र्मा), nor मानी (मानसी is मा-न-सी), nor रि (रीमा has the long ī).
        {"राम", {}}, {"मानी", {}}, {"रि", {}},
        {"रीमा", {"29"}}, {"रीमा सिंह", {"29"}}, {"सिं", {"29"}}, {"सिंह रीमा", {"29"}},
        {"रा", {"28"}},              // राहुल begins with रा, रीमा with री
        {"र", {"28", "29", "30"}},   // the letter itself: राहुल, रीमा, and र्मा in शर्मा and वर्मा
        {"मान", {"30"}}, {"र्मा", {"28", "30"}}, {"शर्मा", {"28"}}, {"हुल", {"28"}},
        {"\u091C\u093Cोया", {"31"}}, {"ख़ान", {"31"}},
        // Thai: มานี is no มานพ, and short ิ is no long ี.
        {"มานี", {"32"}}, {"มานพ", {"33"}}, {"มาน", {"32", "33"}}, {"มานิ", {}}, {"ใจดี", {"32"}},
        {"ศรี", {"33"}}, {"สุข", {"33"}}, {"สมศักดิ์", {"34"}}, {"สมศัก", {"34"}}, {"สมศก", {}},
        // Georgian capitals and small letters meet.
        {"თამარ", {"35"}}, {"ᲗᲐᲛᲐᲠ", {"35"}}, {"Თამარ", {"35"}}, {"კიკნაძე ᲗᲐᲛᲐᲠ", {"35"}},
        {"ᲜᲘᲜᲝ", {"36"}}, {"ნინო", {"36"}}, {"ᲑᲔᲠᲘᲫᲔ", {"36"}},
        // Sinhala, typed with the joiner or without it.
        {"ශ්රියානි", {"37"}}, {"ශ්\u200Dරියා", {"37"}}, {"පෙරේරා", {"37"}}, {nfd("පෙරේරා"), {"37"}},
    };
    for (const char* locale : {"en_US", "tr_TR"}) {
        SCOPED_TRACE(locale);
        ScopedLocale scoped(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            EXPECT_EQ(search(*index, c.typed), c.found);
        }
    }
}

TEST_F(SearchIndexTest, EveryWordMustMatchInAnyOrder) {
    auto index = build({entry("1", "John Smith"), entry("2", "John Doe"), entry("3", "Jane Smithers")});
    const struct {
        const char* typed;
        Uids found;
    } cases[] = {
        {"jo sm", {"1"}}, {"sm jo", {"1"}}, {"jo", {"1", "2"}}, {"smith", {"1", "3"}},
        {"jo sm doe", {}}, {"ohn mit", {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(search(*index, c.typed), c.found);
    }
}

TEST_F(SearchIndexTest, TypedQuerySyntaxIsPlainTextAndNeverAnError) {
    auto index = build({entry("1", "Harbour"), entry("2", "Orchard"), entry("3", "Andrew"), entry("4", "Notary"),
                        entry("5", "Nearby"), entry("6", "John Smith"), entry("7", "O'Brien"),
                        entry("8", "10:30 meeting")});
    const struct {
        const char* typed;
        Uids found;
    } cases[] = {
        {"\"harb", {"1"}}, {"harb\"", {"1"}}, {"(harb", {"1"}}, {"harb)", {"1"}}, {"(harb)", {"1"}},
        {"uid:harb", {"1"}}, {"UID:harb", {"1"}}, {"words:harb", {"1"}},
        {"uid:1", {"8"}},  // not a filter on the keys: "1" is a word of the text
        {"^harb", {"1"}}, {"harb*", {"1"}}, {"ha*rb", {"1"}},
        {"-harb", {"1"}}, {"--harb", {"1"}}, {"-uid:harb", {"1"}},
        {"OR", {"2"}}, {"AND", {"3"}}, {"NOT", {"4"}}, {"NEAR", {"5"}},
        {"harb OR orch", {}},  // three words that must all match, not an alternative
        {"harb -orch", {}},    // and not an exclusion
        {"NEAR/3", {}}, {"o'b", {"7"}}, {"10:30", {"8"}},
        {"\"", {}}, {"(", {}}, {")", {}}, {"*", {}}, {"^", {}}, {"-", {}}, {":", {}}, {"uid:", {}},
        {"\"\"", {}}, {"\" OR \"", {"2"}},
    };
    auto db = SQDatabase::databaseWithPath(index->indexDbPath());
    ASSERT_TRUE(db->open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(search(*index, c.typed), c.found);
        // The expression the index runs is one SQLite accepts.
        const std::string query = VTSearchIndex::matchQuery(VTSearchIndex::searchWords(c.typed));
        if (query.empty()) continue;
        auto rs = db->executeQuery("SELECT uid FROM userindex WHERE words MATCH ?", query);
        ASSERT_NE(rs, nullptr) << db->lastErrorMessage();
        while (rs->next()) {
        }
        EXPECT_FALSE(db->hadError()) << query << ": " << db->lastErrorMessage();
        rs->close();
    }
}

TEST_F(SearchIndexTest, AnEmptyTextFindsNothingButIsAnswered) {
    auto index = build({entry("1", "Harbour")});
    for (const char* typed : {"", "   ", "*", "\" \""}) {
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        EXPECT_EQ(search(*index, typed), Uids{});
    }
}

TEST_F(SearchIndexTest, AStoredObjectThatCannotBeReadBackLeavesItsHitEmpty) {
    auto index = build({entry("1", "Harbour")});
    {
        auto db = SQDatabase::databaseWithPath(index->indexDbPath());
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("INSERT INTO userindex (uid, words) VALUES(?, ?);", "9", "harbinger "));
        ASSERT_TRUE(db->executeUpdate("INSERT INTO userdata (uid, data) VALUES(?, ?);", "9", pf::Data{{'x', 'y'}}));
    }
    EXPECT_EQ(search(*index, "harb"), (Uids{"1", "9"}));
    for (const auto& hit : recorder->calls.back().result->hits())
        EXPECT_EQ(hit->userData() != nullptr, hit->userDataUid() == "1") << hit->userDataUid();
}

// --- Delivery ------------------------------------------------------------------------

TEST_F(SearchIndexTest, ManyHitsComeInOneCallWithTheFirstFiftyLoaded) {
    std::vector<std::shared_ptr<VTMessageTemplate>> entries;
    for (int i = 1; i <= 120; ++i) entries.push_back(entry(std::to_string(i), pf::format("Harbour %d", i)));
    auto index = build(entries);
    index->asyncSearch("harb");
    settle(1);
    const Recorder::Call& call = recorder->calls.front();
    ASSERT_EQ(call.result->hits().size(), 120u);
    EXPECT_TRUE(call.firstBatchLoaded);
    EXPECT_GE(call.loaded, VTSearchIndex::kFirstBatch);
    // The rest were loaded into the same result afterwards.
    for (const auto& hit : call.result->hits()) EXPECT_NE(hit->userData(), nullptr) << hit->userDataUid();
    EXPECT_FALSE(index->queryWorking());
}

TEST_F(SearchIndexTest, OnlyTheLatestOfSearchesAskedForTogetherDelivers) {
    auto index = build({entry("1", "Harbour"), entry("2", "Orchard")});
    index->asyncSearch("harb");
    index->asyncSearch("orch");
    settle(1);
    EXPECT_EQ(recorder->calls.front().query, "orch");
    EXPECT_EQ(uidsOf(*recorder->calls.front().result), (Uids{"2"}));
    EXPECT_EQ(index->queryString(), "orch");
}

TEST_F(SearchIndexTest, ANewSearchStopsTheOneAtWorkAndOnlyTheNewOneDelivers) {
    std::vector<std::shared_ptr<VTMessageTemplate>> entries;
    for (int i = 1; i <= 120; ++i) entries.push_back(entry(std::to_string(i), pf::format("Harbour %d", i)));
    auto index = build(entries);

    // The first search is held once it has matched, until the second is asked for.
    std::mutex mutex;
    pf::Condition released;
    bool go = false;
    std::atomic<bool> held{false};
    index->setSearchProbe([&](const std::string& stage) {
        if (stage != "matched") return;
        held = true;
        pf::performOnMain([] {}, false);  // wakes the main loop to look
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return go; });
    });
    index->asyncSearch("harb");
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return held.load(); }, 30));
    EXPECT_TRUE(index->queryWorking());
    EXPECT_FALSE(index->stopQuery());

    index->setSearchProbe({});
    index->asyncSearch("harbour 7");
    EXPECT_TRUE(index->stopQuery());
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    released.notifyAll();

    settle(1);
    EXPECT_EQ(recorder->calls.front().query, "harbour 7");
    EXPECT_EQ(recorder->calls.front().result->hits().size(), 21u);  // every number with a 7 in it
    EXPECT_EQ(index->queryString(), "harbour 7");
    EXPECT_FALSE(index->queryWorking());
    EXPECT_FALSE(index->stopQuery());
}

TEST_F(SearchIndexTest, ADelegateThatWentAwayIsNotCalledAndTheSearchKeepsItsIndex) {
    auto index = build({entry("1", "Harbour")});

    auto gone = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> weakGone = gone;
    index->setIndexDelegate(gone);
    index->asyncSearch("harb");
    gone.reset();
    EXPECT_TRUE(pf::waitForDetachedWork(30));
    spin();
    EXPECT_TRUE(weakGone.expired());

    // The owner lets go of the index while its search is at work.
    index->setIndexDelegate(recorder);
    std::weak_ptr<VTSearchIndex> weakIndex = index;
    index->asyncSearch("harb");
    index.reset();
    settle(1);
    EXPECT_EQ(uidsOf(*recorder->calls.front().result), (Uids{"1"}));
    EXPECT_TRUE(weakIndex.expired());
}

// --- Highlighting ----------------------------------------------------------------------

TEST_F(SearchIndexTest, HighlightMarksEveryOccurrenceOfTheFirstWordAsWritten) {
    auto index = build({});
    const struct {
        std::string text;
        std::vector<std::string> words;
        std::string highlighted;
        std::uint64_t level;
    } cases[] = {
        {"Harbour harbours", {"harb"}, "<b>Harb</b>our <b>harb</b>ours", 1},
        {"Harbour abbey", {"ab", "harb"}, "Harbour <b>ab</b>bey", 1},  // the first word only
        {"Harbour", {"xyz"}, "Harbour", 0},
        {"Harbour", {}, "Harbour", 0},
        {"Harbour", {""}, "Harbour", 0},  // an empty word marks nothing (and ends)
        {"", {"harb"}, "", 0},
        {"aaa", {"aa"}, "<b>aa</b>a", 1},
        // Letters outside ASCII, where the match and the word differ in bytes.
        {"ÄRGER über Ärger", {"är"}, "<b>ÄR</b>GER über <b>Är</b>ger", 1},
        {"\u212Aelvin", {"kel"}, "<b>\u212Ael</b>vin", 1},  // the Kelvin sign is a K
        {"kk", {"\u212A"}, "<b>k</b><b>k</b>", 1},
        {"Me\u017F\u017Fe", {"mess"}, "<b>Me\u017F\u017F</b>e", 1},  // long s
        {"😀 Zoë 😀", {"zoë"}, "😀 <b>Zoë</b> 😀", 1},
        // Accents are left out of the match, as the search leaves them out.
        {"Zoë Ball", {"zoe"}, "<b>Zoë</b> Ball", 1},
        {"Zoe\u0308 Ball", {"ZOE"}, "<b>Zoe\u0308</b> Ball", 1},  // the diaeresis written apart goes with its e
        {"Zoe Ball", {"zoë"}, "<b>Zoe</b> Ball", 1},
        {"İlker", {"ilk"}, "<b>İlk</b>er", 1},
        {"ÉMILE", {"émile"}, "<b>ÉMILE</b>", 1},
        {"Łucja", {"lu"}, "Łucja", 0},  // ł is a letter of its own
        {"Ødegaard", {"o"}, "Ødegaard", 0},
        // Every script, as the search finds it; a letter is marked with its marks.
        {"Ελένη Παπαδοπούλου", {"ελενη"}, "<b>Ελένη</b> Παπαδοπούλου", 1},
        {nfd("Ελένη"), {"ΕΛΈΝΗ"}, "<b>" + nfd("Ελένη") + "</b>", 1},
        {"Пётр Иванов", {"петр"}, "<b>Пётр</b> Иванов", 1},
        {"Андрей", {"андреи"}, "Андрей", 0},
        {"דָּוִד כֹּהֵן", {"דוד"}, "<b>דָּוִד</b> כֹּהֵן", 1},
        {"مُحَمَّد عَلِي", {"محمد"}, "<b>مُحَمَّد</b> عَلِي", 1},
        {"Işık Yıldız", {"ISI"}, "<b>Işı</b>k Yıldız", 1},
        {"Ｋｅｎｊｉ", {"ken"}, "<b>Ｋｅｎ</b>ｊｉ", 1},
        {"김민수", {nfd("민")}, "김<b>민</b>수", 1},
        {nfd("김민수"), {"민"}, nfd("김") + "<b>" + nfd("민") + "</b>" + nfd("수"), 1},
        {"がくと かくと", {"か"}, "がくと <b>か</b>くと", 1},
        {"ﬁne", {"i"}, "<b>ﬁ</b>ne", 1},  // a ligature is marked whole
        // A match begins with a letter and takes in the vowel signs of its last one.
        {"रीमा सिंह", {"रीमा"}, "<b>रीमा</b> सिंह", 1},
        {"रीमा", {"र"}, "<b>री</b>मा", 1},
        {"शर्मा", {"र्मा"}, "श<b>र्मा</b>", 1},
        {"मानसी", {"मान"}, "<b>मान</b>सी", 1},
        {"राहुल शर्मा", {"राम"}, "राहुल शर्मा", 0},
        {"मीरा", {"ीरा"}, "मीरा", 0},  // no match begins with a vowel sign
        {"สมศักดิ์", {"สมศ"}, "<b>สมศั</b>กดิ์", 1},
        {"ශ්\u200Dරියානි", {"ශ්රි"}, "<b>ශ්\u200Dරි</b>යානි", 1},
        {"ᲗᲐᲛᲐᲠ ᲙᲘᲙᲜᲐᲫᲔ", {"თამარ"}, "<b>ᲗᲐᲛᲐᲠ</b> ᲙᲘᲙᲜᲐᲫᲔ", 1},
        {"ნინო", {"ᲜᲘᲜᲝ"}, "<b>ნინო</b>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VTSearchHit hit(c.words, "1");
        const VTSearchHighlightResult r = index->highlight(c.text, hit);
        EXPECT_EQ(r.highlightedText, c.highlighted);
        EXPECT_EQ(r.textMatchedLevel, c.level);
    }
}

}  // namespace
