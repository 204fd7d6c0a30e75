/*
 * Tests SQDatabasePool, which hands out SQDatabase connections to one file. db() checks a
 * connection out, reusing one that is checked in or opening a new one up to the maximum, and
 * pushDatabaseBackInPool checks it back in. SetUp runs inDatabase once to create table t, so each
 * test starts with one connection checked in. The block helpers check a connection out around the
 * block and give it back, also when the block throws, and rows() counts t through the same path.
 */
#include "core/storage/SQDatabasePool.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/SQDatabase.h"
#include "tests/core/storage/SQTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using sqtest::LogCapture;
using sqtest::scalar;

class SQDatabasePoolTest : public testing::Test {
protected:
    void SetUp() override {
        // SetUp's block leaves exactly one connection checked in, which the counts in the first
        // test rely on.
        pool_ = SQDatabasePool::databasePoolWithPath(path_);
        pool_->inDatabase([](SQDatabase* db) {
            ASSERT_NE(db, nullptr);
            ASSERT_TRUE(db->executeUpdate("create table t (a)"));
        });
    }

    long long rows() {
        long long n = -1;
        pool_->inDatabase([&](SQDatabase* db) { n = scalar(*db, "select count(*) from t"); });
        return n;
    }

    tabulink::test::TempDir dir_;
    // Declared after dir_, so dir_ already exists when this path is built from it; members are
    // initialized in declaration order.
    std::string path_ = (dir_.path() / "pool.sqlite").string();
    std::shared_ptr<SQDatabasePool> pool_;
};

TEST_F(SQDatabasePoolTest, ReusesDatabasesThatWereCheckedIn) {
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 1u);
    auto first = pool_->db();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->checkedOut());
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 0u);
    EXPECT_EQ(pool_->countOfCheckedOutDatabases(), 1u);

    auto second = pool_->db();
    ASSERT_NE(second, nullptr);
    // The first connection is still checked out, so the pool must open a second one, bringing the
    // count of open connections to 2.
    EXPECT_NE(second, first);
    EXPECT_EQ(pool_->countOfOpenDatabases(), 2u);

    pool_->pushDatabaseBackInPool(first);
    EXPECT_FALSE(first->checkedOut());
    // A connection that is checked in is handed out again instead of opening a third.
    EXPECT_EQ(pool_->db(), first);

    EXPECT_EQ(pool_->queueName(), "sqdb." + pool_->description());
    EXPECT_EQ(pool_->path(), path_);
}

TEST_F(SQDatabasePoolTest, HandsOutNoMoreThanTheMaximum) {
    pool_->setMaximumNumberOfDatabasesToCreate(2);
    EXPECT_EQ(pool_->maximumNumberOfDatabasesToCreate(), 2u);
    auto a = pool_->db();
    auto b = pool_->db();
    ASSERT_TRUE(a && b);
    {
        LogCapture log;
        // With two connections out and a maximum of 2, db() returns null and logs the limit. Once
        // b is returned, it is handed out again.
        EXPECT_EQ(pool_->db(), nullptr);
        EXPECT_NE(log.text().find("Maximum number of databases (2) has already been reached!"), std::string::npos)
            << log.text();
    }
    pool_->pushDatabaseBackInPool(b);
    EXPECT_EQ(pool_->db(), b);
}

TEST_F(SQDatabasePoolTest, ADatabaseCheckedInTwiceIsCountedOnce) {
    auto db = pool_->db();
    pool_->pushDatabaseBackInPool(db);
    LogCapture log;
    // A second check-in of the same connection is logged and ignored, so both counts stay at 1.
    pool_->pushDatabaseBackInPool(db);
    EXPECT_NE(log.text().find("The SQDatabase being put back into the pool is already present in the pool"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 1u);
    EXPECT_EQ(pool_->countOfOpenDatabases(), 1u);
}

TEST_F(SQDatabasePoolTest, ADatabaseClosedByItsUserIsOpenedAgain) {
    // The block closes its own connection; rows() returning 0 rather than -1 shows that the pool
    // reopened it.
    pool_->inDatabase([](SQDatabase* db) { db->close(); });
    EXPECT_EQ(rows(), 0);
}

TEST_F(SQDatabasePoolTest, WithoutADatabaseNothingRuns) {
    // The folder does not exist, so no connection can open and every helper must run without a
    // database.
    auto pool = SQDatabasePool::databasePoolWithPath((dir_.path() / "missing" / "p.sqlite").string());
    bool ran = false;
    // Starts from a non-null value, so the check below proves that the block ran and received null
    // rather than never ran.
    SQDatabase* given = reinterpret_cast<SQDatabase*>(1);
    LogCapture log;
    EXPECT_EQ(pool->db(), nullptr);
    pool->inDatabase([&](SQDatabase* db) { given = db; });
    EXPECT_EQ(given, nullptr);
    // inTransaction reports false, while inSavePoint's result tests true, the same way the queue
    // returns an error; neither runs its block.
    EXPECT_FALSE(pool->inTransaction([&](SQDatabase*, bool&) { ran = true; }));
    EXPECT_TRUE(pool->inSavePoint([&](SQDatabase*, bool&) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
    EXPECT_NE(log.text().find("Could not open up the database at path"), std::string::npos) << log.text();
}

TEST_F(SQDatabasePoolTest, BlocksGiveTheirDatabaseBackEvenWhenTheyThrow) {
    EXPECT_THROW(pool_->inDatabase([](SQDatabase*) { throw std::runtime_error("stop"); }), std::runtime_error);
    // The insert happens inside the transaction before the throw, so rows() being 0 proves a
    // rollback and not merely a skipped insert.
    EXPECT_THROW(pool_->inTransaction([](SQDatabase* db, bool&) {
        ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(pool_->countOfCheckedOutDatabases(), 0u);
    EXPECT_EQ(pool_->countOfCheckedInDatabases(), 1u);
    EXPECT_EQ(rows(), 0);
}

TEST_F(SQDatabasePoolTest, TransactionsAndSavePoints) {
    EXPECT_TRUE(pool_->inTransaction([](SQDatabase* db, bool&) { EXPECT_TRUE(db->executeUpdate("insert into t values (1)")); }));
    // Both a deferred transaction and a savepoint return false when the block asks for rollback,
    // leaving only the first insert: 1 row.
    EXPECT_FALSE(pool_->inDeferredTransaction([](SQDatabase* db, bool& rollback) {
        EXPECT_TRUE(db->executeUpdate("insert into t values (2)"));
        rollback = true;
    }));
    EXPECT_FALSE(pool_->inSavePoint([](SQDatabase* db, bool& rollback) {
        EXPECT_TRUE(db->executeUpdate("insert into t values (3)"));
        rollback = true;
    }));
    EXPECT_EQ(rows(), 1);
}

TEST_F(SQDatabasePoolTest, ThreadsWorkOnTheirOwnConnections) {
    constexpr int kThreads = 4;
    constexpr int kRows = 25;
    // The maximum matches the thread count, so all four connections can be opened up front and
    // configured.
    pool_->setMaximumNumberOfDatabasesToCreate(kThreads);
    // Open every connection up front, each told to wait for the others'
    // write locks by yielding (and, generously bounded, never forever).
    std::vector<std::shared_ptr<SQDatabase>> dbs;
    for (int i = 0; i < kThreads; ++i) dbs.push_back(pool_->db());
    for (auto& db : dbs) {
        ASSERT_NE(db, nullptr);
        // A long busy timeout whose waits only yield lets the four writers take turns at the
        // file's write lock instead of failing.
        db->setBusyRetryTimeout(10'000'000);
        db->setBusyRetryWait([] { std::this_thread::yield(); });
        ASSERT_TRUE(db->executeUpdate("pragma synchronous = off"));
        // Checked back in, so the threads' inTransaction calls get these configured connections.
        pool_->pushDatabaseBackInPool(db);
    }
    dbs.clear();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            EXPECT_TRUE(pool_->inTransaction([&](SQDatabase* db, bool&) {
                for (int i = 0; i < kRows; ++i) EXPECT_TRUE(db->executeUpdate("insert into t values (?)", t));
            }));
        });
    for (auto& thread : threads) thread.join();

    // 4 threads × 25 rows = 100 rows, all committed.
    EXPECT_EQ(rows(), kThreads * kRows);
    EXPECT_LE(pool_->countOfOpenDatabases(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(pool_->countOfCheckedOutDatabases(), 0u);

    // releaseAllDatabases closes every connection, so the open count drops to 0.
    pool_->releaseAllDatabases();
    EXPECT_EQ(pool_->countOfOpenDatabases(), 0u);
}

}  // namespace
