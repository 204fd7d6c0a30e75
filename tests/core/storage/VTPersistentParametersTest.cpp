#include "core/storage/VTPersistentParameters.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTSendResult.h"
#include "core/storage/SQDatabase.h"
#include "core/storage/SQFileLayer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/core/storage/StorageTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using storagetest::RawDatabase;

constexpr const char* kProgressKey = "vt_smsProgressNo";
constexpr const char* kResultKey = "vt_sendResult";

pf::Data bytes(std::initializer_list<std::uint8_t> list) { return pf::Data{std::vector<std::uint8_t>(list)}; }

VTSendResult resultFor(int id) {
    VTSendResult r;
    r.sendResult = id % 2 ? VTSendResult::kSent : VTSendResult::kFailed;
    r.serviceName = "Twilio";
    r.errorCode = id % 2 ? "" : "21610";
    r.errorMessage = id % 2 ? "" : "Attempt to send to \"unsubscribed\" recipient";
    r.sendTimeStamp = pf::Date{1700000000.0 + id};
    return r;
}

void expectResult(const std::shared_ptr<pf::Archivable>& object, int id) {
    SCOPED_TRACE("recipient " + std::to_string(id));
    auto restored = std::dynamic_pointer_cast<VTSendResult>(object);
    ASSERT_NE(restored, nullptr);
    VTSendResult expected = resultFor(id);
    EXPECT_EQ(restored->sendResult, expected.sendResult);
    EXPECT_EQ(restored->serviceName, expected.serviceName);
    EXPECT_EQ(restored->errorCode, expected.errorCode);
    EXPECT_EQ(restored->errorMessage, expected.errorMessage);
    EXPECT_EQ(restored->sendTimeStamp, expected.sendTimeStamp);
}

class PersistentParametersTest : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        store_.emplace();
    }
    VTPersistentParameters& store() { return *store_; }
    fs::path dbPath() const { return home() / "Library" / "vtparams.sqlite"; }

private:
    std::optional<VTPersistentParameters> store_;
};

TEST_F(PersistentParametersTest, LivesInTheLibraryFolderWithBothTables) {
    EXPECT_EQ(store().paramsDbPath(), dbPath().string());
    ASSERT_TRUE(fs::exists(dbPath()));
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.texts("select name from sqlite_master where type='table' order by name"),
              (std::vector<std::string>{"params", "sub_blob_params"}));
    EXPECT_EQ(raw.texts("select name from pragma_table_info('sub_blob_params') order by cid"),
              (std::vector<std::string>{"param_key", "param_subkey", "param_value"}));
    // No connection stays open between calls.
    EXPECT_EQ(storagetest::openDescriptorsOn(dbPath()), 1);  // the test's own
}

TEST_F(PersistentParametersTest, SharedStoreUsesTheLibraryFolder) {
    EXPECT_EQ(VTPersistentParameters::shared().paramsDbPath(), dbPath().string());
    EXPECT_EQ(&VTPersistentParameters::shared(), &VTPersistentParameters::shared());
}

TEST_F(PersistentParametersTest, ValuesRoundTripExactly) {
    const struct {
        const char* name;
        std::string key;
        std::string value;
    } cases[] = {
        {"send position", kProgressKey, "12"},
        {"empty value stays empty, not absent", "empty", ""},
        {"quotes", "quote's \"key\"", "it's \"quoted\""},
        {"SQL in key and value", "k'); DROP TABLE params; --", "v'); DELETE FROM params; --"},
        {"non-ASCII", "schlüssel", "Grüße – 你好"},
        {"embedded line breaks", "multi\nline", "a\r\nb"},
        {"long value", "long", std::string(100000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(store().setParamValue(c.value, c.key));
        EXPECT_EQ(store().getParamValueForKey(c.key), std::optional<std::string>(c.value));
    }
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.scalar("select count(*) from params"), static_cast<long long>(std::size(cases)));
    EXPECT_EQ(raw.scalar("select count(*) from sqlite_master where type='table'"), 2);
}

TEST_F(PersistentParametersTest, NeverSetKeyReadsAsAbsent) {
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), std::nullopt);
    EXPECT_EQ(store().getParamDataForKey(kResultKey, "1"), std::nullopt);
    EXPECT_EQ(store().getParamObjectForKey(kResultKey, "1"), nullptr);
}

TEST_F(PersistentParametersTest, SettingTwiceKeepsOneRowWithTheSecondValue) {
    EXPECT_TRUE(store().setParamValue("1", kProgressKey));
    EXPECT_TRUE(store().setParamValue("2", kProgressKey));
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), "2");

    EXPECT_TRUE(store().setParamData(bytes({1}), kResultKey, "7"));
    EXPECT_TRUE(store().setParamData(bytes({2, 2}), kResultKey, "7"));
    EXPECT_EQ(store().getParamDataForKey(kResultKey, "7"), bytes({2, 2}));

    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.scalar("select count(*) from params"), 1);
    EXPECT_EQ(raw.scalar("select count(*) from sub_blob_params"), 1);
}

TEST_F(PersistentParametersTest, DeletingAValueLeavesTheOthers) {
    ASSERT_TRUE(store().setParamValue("5", kProgressKey));
    ASSERT_TRUE(store().setParamValue("x", "other"));
    ASSERT_TRUE(store().setParamData(bytes({9}), kProgressKey, "1"));  // same key, other table

    EXPECT_TRUE(store().deleteParamValueForKey(kProgressKey));
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), std::nullopt);
    EXPECT_EQ(store().getParamValueForKey("other"), "x");
    EXPECT_EQ(store().getParamDataForKey(kProgressKey, "1"), bytes({9}));
    // Nothing left to delete is no failure.
    EXPECT_TRUE(store().deleteParamValueForKey(kProgressKey));
}

TEST_F(PersistentParametersTest, DataRoundTripsByKeyAndSubKey) {
    const struct {
        const char* name;
        std::string key;
        std::string subKey;
        pf::Data data;
    } cases[] = {
        {"bytes with NUL and high bits", kResultKey, "1", bytes({0, 1, 0, 0xff, 0x80})},
        {"empty data is stored, not absent", kResultKey, "2", pf::Data{}},
        {"same sub-key under another key", "other", "1", bytes({42})},
        {"quoted sub-key", kResultKey, "it's", bytes({3})},
        {"large blob", kResultKey, "3", pf::Data{std::vector<std::uint8_t>(300000, 0xab)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(store().setParamData(c.data, c.key, c.subKey));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().getParamDataForKey(c.key, c.subKey), std::optional<pf::Data>(c.data));
    }
}

TEST_F(PersistentParametersTest, DeletingResultsRemovesEverySubKeyOfThatKeyOnly) {
    for (int id = 1; id <= 3; ++id) ASSERT_TRUE(store().setParamObject(resultFor(id), kResultKey, std::to_string(id)));
    ASSERT_TRUE(store().setParamData(bytes({1}), "other", "1"));
    ASSERT_TRUE(store().setParamValue("2", kProgressKey));

    EXPECT_TRUE(store().deleteParamDataForKey(kResultKey));
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(store().getParamDataForKey(kResultKey, std::to_string(id)), std::nullopt);
    EXPECT_EQ(store().getParamDataForKey("other", "1"), bytes({1}));
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), "2");
}

TEST_F(PersistentParametersTest, ArchivedSendResultsComeBackWhole) {
    for (int id = 1; id <= 4; ++id) ASSERT_TRUE(store().setParamObject(resultFor(id), kResultKey, std::to_string(id)));
    for (int id = 1; id <= 4; ++id) expectResult(store().getParamObjectForKey(kResultKey, std::to_string(id)), id);
    // Bytes that are no archive give no object rather than a half-made one.
    ASSERT_TRUE(store().setParamData(bytes({'n', 'o', 'p', 'e'}), kResultKey, "9"));
    EXPECT_EQ(store().getParamObjectForKey(kResultKey, "9"), nullptr);
}

// Changes that belong together land together: every one of them, or, when
// one fails, none (the ones before it are not left behind).
TEST_F(PersistentParametersTest, ChangesAppliedTogetherLandAllOrNone) {
    using Change = VTPersistentParameters::Change;
    using Kind = Change::Kind;
    ASSERT_TRUE(store().setParamValue("3", kProgressKey));
    ASSERT_TRUE(store().setParamData(bytes({9}), "vt_smsInFlight", "0"));
    const std::vector<Change> rowEnd = {
        Change{Kind::SetValue, kProgressKey, "", "4", {}},
        Change{Kind::SetData, kResultKey, "3", "", bytes({1, 2})},
        Change{Kind::DeleteData, "vt_smsInFlight", "", "", {}},
    };
    const struct {
        const char* name;
        bool breakResults;  // the results' table is gone: the second change fails
        bool landed;
    } cases[] = {
        {"every change lands", false, true},
        {"a failing change takes the others back", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.breakResults) {
            ASSERT_TRUE(store().setParamValue("3", kProgressKey));
            ASSERT_TRUE(store().setParamData(bytes({9}), "vt_smsInFlight", "0"));
            RawDatabase raw(dbPath());
            ASSERT_EQ(raw.exec("ALTER TABLE sub_blob_params RENAME TO kept_aside"), SQLITE_OK);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(store().applyChanges(rowEnd), c.landed);
        testing::internal::GetCapturedStderr();
        if (c.breakResults) {
            RawDatabase raw(dbPath());
            ASSERT_EQ(raw.exec("ALTER TABLE kept_aside RENAME TO sub_blob_params"), SQLITE_OK);
        }
        EXPECT_EQ(store().getParamValueForKey(kProgressKey), c.landed ? "4" : "3");
        EXPECT_EQ(store().getParamDataForKey(kResultKey, "3").has_value(), c.landed);
        EXPECT_EQ(store().getParamDataForKey("vt_smsInFlight", "0").has_value(), !c.landed);
        ASSERT_TRUE(store().deleteParamDataForKey(kResultKey));
    }
}

TEST_F(PersistentParametersTest, AnotherStoreOnTheFileSeesEveryWriteAtOnce) {
    // Each call commits and closes its connection before it returns.
    ASSERT_TRUE(store().setParamValue("4", kProgressKey));
    ASSERT_TRUE(store().setParamObject(resultFor(1), kResultKey, "1"));
    VTPersistentParameters second(dbPath().string());
    EXPECT_EQ(second.getParamValueForKey(kProgressKey), "4");
    expectResult(second.getParamObjectForKey(kResultKey, "1"), 1);
    EXPECT_FALSE(fs::exists(dbPath().string() + "-journal"));
}

TEST_F(PersistentParametersTest, WhileAHoldLivesEachCommitIsOneSyncAndAfterItNothingStaysOpen) {
    ASSERT_TRUE(store().setParamValue("0", kProgressKey));  // the log exists
    std::optional<VTPersistentParameters::LogCopyHold> hold(std::in_place);
    // Some pages a write, each different: far more than a log holds before
    // it is copied.
    const auto value = [](int i) { return std::string(40000, static_cast<char>('a' + i % 26)); };
    const std::uint64_t before = SQFileLayer::syncCount();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(store().setParamValue(value(i), kProgressKey));
    EXPECT_EQ(SQFileLayer::syncCount() - before, 60u);
    EXPECT_GT(fs::file_size(dbPath().string() + "-wal"), 256u * 4096u);
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), value(59));

    hold.reset();
    ASSERT_TRUE(store().setParamValue("1", kProgressKey));
    // That commit copied the log into the database and emptied it.
    EXPECT_EQ(fs::file_size(dbPath().string() + "-wal"), 0u);
    EXPECT_EQ(storagetest::openDescriptorsOn(dbPath()), 0);
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.texts("select param_value from params"), std::vector<std::string>{"1"});
}

// The log grows in steps written ahead: most commits write over bytes the
// file already has (their syncs then flush no new size), also after another
// connection has emptied the log; and what they wrote reads back, from the
// log and after it has been copied into the database.
TEST_F(PersistentParametersTest, CommitsSeldomGrowTheLogAndReadBackWhole) {
    const std::string log = dbPath().string() + "-wal";
    ASSERT_TRUE(store().setParamValue("0", kProgressKey));
    std::optional<VTPersistentParameters::LogCopyHold> hold(std::in_place);
    const struct {
        const char* name;
        bool emptiedByAnother;
    } cases[] = {{"a log this connection started", false}, {"a log another connection emptied", true}};
    int value = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.emptiedByAnother) {
            RawDatabase raw(dbPath());
            raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            ASSERT_EQ(fs::file_size(log), 0u);
        }
        int growths = 0;
        std::uintmax_t size = fs::file_size(log);
        const std::uint64_t syncsBefore = SQFileLayer::syncCount();
        for (int i = 0; i < 40; ++i) {
            ++value;
            ASSERT_TRUE(store().setParamObject(resultFor(value), kResultKey, std::to_string(value)));
            const std::uintmax_t now = fs::file_size(log);
            if (now != size) ++growths;
            size = now;
        }
        // Forty commits of a page or two each: a few steps, not forty.
        EXPECT_LE(growths, 4);
        EXPECT_EQ(SQFileLayer::syncCount() - syncsBefore, 40u + (c.emptiedByAnother ? 1u : 0u));
        for (int id = value - 39; id <= value; ++id)
            expectResult(store().getParamObjectForKey(kResultKey, std::to_string(id)), id);
    }
    hold.reset();
    ASSERT_TRUE(store().setParamValue("1", kProgressKey));
    // The next start copies the log into the database and empties it.
    VTPersistentParameters restarted(dbPath().string());
    EXPECT_EQ(fs::file_size(log), 0u);
    for (int id = 1; id <= value; ++id)
        expectResult(restarted.getParamObjectForKey(kResultKey, std::to_string(id)), id);
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.texts("pragma integrity_check"), std::vector<std::string>{"ok"});
}

// As on the send road, a commit that something waits on (in a scope of
// OnlyNeededGrowth) alternates with an ordinary one: the ordinary ones grow the log
// before it runs out, so the waited-on ones never grow it, but where it has
// no room at all (just emptied); and everything reads back.
TEST_F(PersistentParametersTest, ACommitThatIsWaitedOnFindsRoomTheCommitsAroundItMade) {
    const std::string log = dbPath().string() + "-wal";
    VTPersistentParameters::LogCopyHold hold;
    ASSERT_TRUE(store().setParamValue("0", kProgressKey));
    {
        RawDatabase raw(dbPath());
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ASSERT_EQ(fs::file_size(log), 0u);
    int waitedOnGrowths = 0;
    int ordinaryGrowths = 0;
    for (int pair = 1; pair <= 60; ++pair) {
        std::uintmax_t size = fs::file_size(log);
        {
            SQFileLayer::OnlyNeededGrowth waitedOn;
            ASSERT_TRUE(store().setParamValue(std::to_string(pair), kProgressKey));
        }
        if (fs::file_size(log) != size) ++waitedOnGrowths;
        size = fs::file_size(log);
        ASSERT_TRUE(store().setParamObject(resultFor(pair), kResultKey, std::to_string(pair)));
        if (fs::file_size(log) != size) ++ordinaryGrowths;
    }
    EXPECT_EQ(waitedOnGrowths, 1) << "only the first, in an emptied log";
    EXPECT_GE(ordinaryGrowths, 2);
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), std::optional<std::string>("60"));
    for (int id = 1; id <= 60; ++id) expectResult(store().getParamObjectForKey(kResultKey, std::to_string(id)), id);
}

// The zeros written ahead are only a saving: with room for the commits but
// not for them (a file size limit standing in for a nearly full disk), the
// commits land all the same.
TEST_F(PersistentParametersTest, ACommitThatFitsLandsWhereTheLogsStepAheadDoesNot) {
    const std::string log = dbPath().string() + "-wal";
    VTPersistentParameters::LogCopyHold hold;
    ASSERT_TRUE(store().setParamValue("0", kProgressKey));  // the store keeps its connection open
    {
        RawDatabase raw(dbPath());
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ASSERT_EQ(fs::file_size(log), 0u);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool stored = true;
    for (int id = 1; id <= 3; ++id) stored = store().setParamObject(resultFor(id), kResultKey, std::to_string(id)) && stored;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(stored);
    for (int id = 1; id <= 3; ++id) expectResult(store().getParamObjectForKey(kResultKey, std::to_string(id)), id);
}

TEST_F(PersistentParametersTest, ResultsWrittenBeforeTheProcessDiesSurviveIt) {
    // A forked child shares this test's home; the store has no thread running
    // at the fork, as every call ends its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string path = dbPath().string();
    EXPECT_EXIT(
        {
            VTPersistentParameters child(path);
            child.setParamValue("3", kProgressKey);
            for (int id = 1; id <= 3; ++id) child.setParamObject(resultFor(id), kResultKey, std::to_string(id));
            // The process dies in the middle of a write that has already
            // put pages into the file: a large uncommitted change with a
            // tiny cache spills to the file before the commit.
            RawDatabase raw(path);
            raw.exec("PRAGMA cache_size=1; BEGIN; UPDATE sub_blob_params SET param_value = zeroblob(2000000);"
                     "UPDATE params SET param_value = 'garbage';");
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    // The crash left its pages in the log behind: this really was a write
    // under way.
    ASSERT_TRUE(fs::exists(path + "-wal"));
    EXPECT_GT(fs::file_size(path + "-wal"), 2000000u);

    VTPersistentParameters reopened(path);
    EXPECT_EQ(reopened.getParamValueForKey(kProgressKey), "3");
    for (int id = 1; id <= 3; ++id) expectResult(reopened.getParamObjectForKey(kResultKey, std::to_string(id)), id);
    EXPECT_EQ(reopened.getParamDataForKey(kResultKey, "4"), std::nullopt);
    // And it goes on working.
    EXPECT_TRUE(reopened.setParamObject(resultFor(4), kResultKey, "4"));
    expectResult(reopened.getParamObjectForKey(kResultKey, "4"), 4);
    RawDatabase raw(path);
    EXPECT_EQ(raw.texts("pragma integrity_check"), std::vector<std::string>{"ok"});
}

// --- Failure paths ------------------------------------------------------------

TEST(PersistentParametersFailures, UnopenableFileMakesEveryCallFail) {
    tabulink::test::TempDir dir;
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"folder that does not exist", dir.path() / "missing" / "vtparams.sqlite"},
        {"a folder where the file should be", dir.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTPersistentParameters store(c.path.string());
        EXPECT_FALSE(store.setParamValue("1", kProgressKey));
        EXPECT_EQ(store.getParamValueForKey(kProgressKey), std::nullopt);
        EXPECT_FALSE(store.deleteParamValueForKey(kProgressKey));
        EXPECT_FALSE(store.setParamData(bytes({1}), kResultKey, "1"));
        EXPECT_EQ(store.getParamDataForKey(kResultKey, "1"), std::nullopt);
        EXPECT_FALSE(store.deleteParamDataForKey(kResultKey));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A damaged database would fail every call of every later start: it is moved
// aside (kept for the user), logged, and the store starts afresh.
TEST(PersistentParametersFailures, ADamagedFileIsMovedAsideAndTheStoreStartsAfresh) {
    const std::string junk(8192, 'j');
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"no database at all", [&](const fs::path& p) { tabulink::test::writeFileBytes(p, junk); }},
        {"a database with a page overwritten",
         [](const fs::path& p) {
             {
                 RawDatabase raw(p);
                 ASSERT_EQ(raw.exec("PRAGMA page_size=1024; CREATE TABLE params (param_key primary key, param_value);"
                                    "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                                    "FROM n WHERE i < 200) INSERT INTO filler SELECT printf('%0500d', i) FROM n;"),
                           SQLITE_OK);
             }
             // The header stays good; the pages of the tables do not.
             std::string bytes;
             {
                 auto raw = tabulink::test::readFileBytes(p);
                 bytes.assign(raw.begin(), raw.end());
             }
             ASSERT_GT(bytes.size(), 8192u);
             for (std::size_t i = 1024; i < 8192; ++i) bytes[i] = static_cast<char>(0xA5);
             tabulink::test::writeFileBytes(p, bytes);
         }},
        {"a FIFO in its place", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabulink::test::TempDir dir;
        const fs::path path = dir.path() / "vtparams.sqlite";
        c.damage(path);
        const fs::file_type kind = fs::symlink_status(path).type();

        testing::internal::CaptureStderr();
        VTPersistentParameters store(path.string());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("moved to " + path.string() + ".unreadable"), std::string::npos) << log;
        EXPECT_EQ(fs::symlink_status(dir.path() / "vtparams.sqlite.unreadable").type(), kind);

        EXPECT_TRUE(store.setParamValue("1", kProgressKey));
        EXPECT_EQ(store.getParamValueForKey(kProgressKey), "1");
        EXPECT_TRUE(store.setParamObject(resultFor(1), kResultKey, "1"));
        expectResult(store.getParamObjectForKey(kResultKey, "1"), 1);
        RawDatabase raw(path);
        EXPECT_EQ(raw.texts("pragma integrity_check"), std::vector<std::string>{"ok"});
    }
}

// Damage that comes while the program runs is found by the first call that
// meets it; that call still lands, on a fresh file, and so do the later ones.
TEST_F(PersistentParametersTest, DamageFoundLaterIsNotLeftFailing) {
    ASSERT_TRUE(store().setParamValue("5", kProgressKey));
    tabulink::test::writeFileBytes(dbPath(), std::string(4096, 'x'));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(store().setParamValue("6", kProgressKey));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(".unreadable"), std::string::npos) << log;
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), "6");
    EXPECT_TRUE(store().setParamData(bytes({1, 2}), kResultKey, "3"));
    EXPECT_EQ(store().getParamDataForKey(kResultKey, "3"), bytes({1, 2}));
    auto aside = tabulink::test::readFileBytes(home() / "Library" / "vtparams.sqlite.unreadable");
    EXPECT_EQ(std::string(aside.begin(), aside.end()), std::string(4096, 'x'));
}

TEST_F(PersistentParametersTest, BusyDatabaseFailsAfterTheRetryLimit) {
    RawDatabase holder(dbPath());
    ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE"), SQLITE_OK);

    std::atomic<int> waits{0};
    store().setBusyRetryTimeout(5);
    store().setBusyRetryWait([&] { ++waits; });
    EXPECT_FALSE(store().setParamValue("1", kProgressKey));
    // The transaction's start, given up after its five retries.
    EXPECT_GT(waits.load(), 0);
    EXPECT_LE(waits.load(), 6);
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), std::nullopt);

    ASSERT_EQ(holder.exec("COMMIT"), SQLITE_OK);
    EXPECT_TRUE(store().setParamValue("1", kProgressKey));
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), "1");
}

TEST_F(PersistentParametersTest, BusyDatabaseIsRetriedUntilItIsFree) {
    ASSERT_TRUE(store().setParamValue("old", kProgressKey));
    RawDatabase holder(dbPath());
    ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE"), SQLITE_OK);

    int waits = 0;  // touched on the connection's thread only, read after the call
    store().setBusyRetryTimeout(50);
    store().setBusyRetryWait([&] {
        if (++waits == 3) holder.exec("COMMIT");
    });
    EXPECT_TRUE(store().setParamValue("new", kProgressKey));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(store().getParamValueForKey(kProgressKey), "new");
}

TEST_F(PersistentParametersTest, BusyDatabaseWithoutALimitStillGivesUp) {
    RawDatabase holder(dbPath());
    ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE"), SQLITE_OK);

    std::atomic<long> waits{0};
    store().setBusyRetryWait([&] { ++waits; });  // no real waiting
    EXPECT_EQ(store().busyRetryTimeout(), 0);
    // A write: the store keeps a log, so a reader is not kept waiting by a
    // writer.
    EXPECT_FALSE(store().setParamValue("1", kProgressKey));
    EXPECT_GT(waits.load(), 0);
    EXPECT_LE(waits.load(), SQDatabase::kDefaultBusyRetryLimit + 1);
    holder.exec("ROLLBACK");
}

TEST_F(PersistentParametersTest, CallsFromManyThreadsAllLand) {
    // Each operation on a connection of its own, and, while a hold lives,
    // all of them on the one connection the store keeps.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "while a hold lives" : "without a hold");
        std::optional<VTPersistentParameters::LogCopyHold> hold;
        if (held) hold.emplace();
        constexpr int kThreads = 4;
        constexpr int kPerThread = 15;
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const int id = t * kPerThread + i;
                    if (!store().setParamObject(resultFor(id), kResultKey, std::to_string(id))) ++failures;
                    if (!store().setParamValue(std::to_string(i), "thread" + std::to_string(t))) ++failures;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(failures.load(), 0);
        for (int id = 0; id < kThreads * kPerThread; ++id)
            expectResult(store().getParamObjectForKey(kResultKey, std::to_string(id)), id);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(store().getParamValueForKey("thread" + std::to_string(t)), std::to_string(kPerThread - 1));
        // What they wrote is in the file for any other connection.
        RawDatabase raw(dbPath());
        EXPECT_EQ(raw.texts("select param_value from params where param_key = 'thread0'"),
                  std::vector<std::string>{std::to_string(kPerThread - 1)});
    }
}

}  // namespace
