/*
 * Tests SQDatabaseQueue, which owns one SQDatabase and runs each block given to inDatabase,
 * inTransaction, inDeferredTransaction or inSavePoint on its own thread, one block at a time,
 * while the caller waits. SetUp makes the queue and creates table t on it, and rows() counts t
 * through the queue. The tests cover naming and the thread's name, serial running across threads,
 * refusal of calls made from inside a block, reopening after close, transaction and savepoint
 * outcomes, exceptions carried back to the caller, and busy waits counted by a hook or measured on
 * a virtual clock.
 */
#include "core/storage/SQDatabaseQueue.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "core/storage/SQDatabase.h"
#include "core/storage/SQResultSet.h"
#include "platform/foundation/Clock.h"
#include "tests/core/storage/SQTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using sqtest::CountingWait;
using sqtest::LogCapture;
using sqtest::scalar;

class SQDatabaseQueueTest : public testing::Test {
protected:
    void SetUp() override {
        // The factory returns null when the database cannot open, so the ASSERT stops the test
        // before anything dereferences it.
        queue_ = SQDatabaseQueue::databaseQueueWithPath(path_);
        ASSERT_NE(queue_, nullptr);
        queue_->inDatabase([](SQDatabase* db) {
            ASSERT_TRUE(db->executeUpdate("pragma synchronous = off"));  // quick tests, no power loss to fear
            ASSERT_TRUE(db->executeUpdate("create table t (a)"));
        });
    }

    long long rows() {
        long long n = -1;
        queue_->inDatabase([&](SQDatabase* db) { n = scalar(*db, "select count(*) from t"); });
        return n;
    }

    tabulink::test::TempDir dir_;
    // Declared after dir_ so that dir_ already exists when the path is built.
    std::string path_ = (dir_.path() / "queue.sqlite").string();
    std::shared_ptr<SQDatabaseQueue> queue_;
};

TEST_F(SQDatabaseQueueTest, CannotBeMadeForADatabaseThatWillNotOpen) {
    std::string path = (dir_.path() / "missing" / "q.sqlite").string();
    LogCapture log;
    // A file in a missing folder cannot open, so no queue is made and the path is logged.
    EXPECT_EQ(SQDatabaseQueue::databaseQueueWithPath(path), nullptr);
    EXPECT_NE(log.text().find("Could not create database queue for path " + path), std::string::npos)
        << log.text();
}

TEST_F(SQDatabaseQueueTest, IsNamedAfterItself) {
    EXPECT_EQ(queue_->queueName(), "sqdb." + queue_->description());
    EXPECT_EQ(queue_->queueName().rfind("sqdb.<SQDatabaseQueue: 0x", 0), 0u);
    EXPECT_EQ(queue_->path(), path_);

    // Its thread as a debugger or `top -H` shows it.
    char expected[16];
    // A 16-byte buffer holds "sqdb." plus the address's low 40 bits as at most ten hex digits plus
    // the terminator: 5 + 10 + 1 = 16.
    std::snprintf(expected, sizeof expected, "sqdb.%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(queue_.get()) & 0xffffffffffULL));
    std::string threadName;
    queue_->inDatabase([&](SQDatabase*) {
        char name[16] = {};
        // Read inside a block, so it names the queue's thread, not the caller's.
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
    });
    EXPECT_EQ(threadName, expected);
}

TEST_F(SQDatabaseQueueTest, BlocksRunOnTheQueueThreadOneAtATime) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id runner;
    queue_->inDatabase([&](SQDatabase* db) {
        ASSERT_NE(db, nullptr);
        runner = std::this_thread::get_id();
        ASSERT_TRUE(db->executeUpdate("create table counter (n)"));
        ASSERT_TRUE(db->executeUpdate("insert into counter values (0)"));
    });
    // The block ran on a thread other than the caller's.
    EXPECT_NE(runner, caller);

    // A plain counter: ThreadSanitizer reports it if two blocks ever overlap.
    int plain = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                queue_->inDatabase([&](SQDatabase* db) {
                    ++plain;
                    EXPECT_TRUE(db->executeUpdate("update counter set n = n + 1"));
                });
        });
    for (auto& thread : threads) thread.join();

    // 4 threads × 50 rounds = 200; both the plain counter and the table must reach it.
    EXPECT_EQ(plain, kThreads * kRounds);
    long long n = 0;
    queue_->inDatabase([&](SQDatabase* db) { n = scalar(*db, "select n from counter"); });
    EXPECT_EQ(n, kThreads * kRounds);
}

TEST_F(SQDatabaseQueueTest, ACallFromInsideItsOwnBlockIsRefusedNotDeadlocked) {
    bool innerRan = false;
    bool committed = true;
    pf::Error savePointError;
    LogCapture log;
    // Calls made from inside a block return at once: inDatabase skips its block, inTransaction
    // returns false and inSavePoint returns an error. The outer block still finishes.
    queue_->inDatabase([&](SQDatabase*) {
        queue_->inDatabase([&](SQDatabase*) { innerRan = true; });
        committed = queue_->inTransaction([&](SQDatabase*, bool&) { innerRan = true; });
        savePointError = queue_->inSavePoint([&](SQDatabase*, bool&) { innerRan = true; });
    });
    EXPECT_FALSE(innerRan);
    EXPECT_FALSE(committed);
    EXPECT_TRUE(savePointError);
    EXPECT_NE(log.text().find("SQDatabaseQueue inDatabase called from a block of the same queue"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(rows(), 0);  // still serving
}

TEST_F(SQDatabaseQueueTest, ClosedQueuesOpenAgainOnTheNextBlock) {
    queue_->inDatabase([](SQDatabase* db) { ASSERT_TRUE(db->executeUpdate("insert into t values (1)")); });
    // close() drops the connection; the next block reopens the file and sees the row.
    queue_->close();
    EXPECT_EQ(rows(), 1);

    // Closed by the block itself: reopened as well.
    queue_->inDatabase([](SQDatabase* db) { db->close(); });
    // Reopens after a close made from within a block as well.
    EXPECT_EQ(rows(), 1);
}

TEST_F(SQDatabaseQueueTest, ADatabaseThatCannotReopenGivesNothingToWorkOn) {
    std::filesystem::path folder = dir_.path() / "gone";
    std::filesystem::create_directory(folder);
    auto queue = SQDatabaseQueue::databaseQueueWithPath((folder / "q.sqlite").string());
    ASSERT_NE(queue, nullptr);
    queue->close();
    // The folder is deleted after close, so the next reopen has nowhere to open.
    std::filesystem::remove_all(folder);

    LogCapture log;
    // A non-null start value, so the check proves that the block ran with null.
    SQDatabase* given = reinterpret_cast<SQDatabase*>(1);
    queue->inDatabase([&](SQDatabase* db) { given = db; });
    EXPECT_EQ(given, nullptr);
    EXPECT_NE(log.text().find("SQDatabaseQueue could not reopen database for path " + (folder / "q.sqlite").string()),
              std::string::npos)
        << log.text();

    bool ran = false;
    EXPECT_FALSE(queue->inTransaction([&](SQDatabase*, bool&) { ran = true; }));
    pf::Error error = queue->inSavePoint([&](SQDatabase*, bool&) { ran = true; });
    EXPECT_FALSE(ran);
    // The savepoint's error carries the database domain and SQLite's cannot-open code.
    EXPECT_EQ(error.domain, kSQDatabaseErrorDomain);
    EXPECT_EQ(error.code, SQLITE_CANTOPEN);
}

TEST_F(SQDatabaseQueueTest, AResultSetLeftOpenIsReported) {
    std::shared_ptr<SQResultSet> kept;
    LogCapture log;
    // The result set outlives the block, so the queue logs a warning after running it.
    queue_->inDatabase([&](SQDatabase* db) { kept = db->executeQuery("select a from t"); });
    EXPECT_NE(log.text().find("Warning: there is at least one open result set around after performing "
                              "[SQDatabaseQueue inDatabase:]"),
              std::string::npos)
        << log.text();
    // Let go on the queue's thread, where its database lives.
    queue_->inDatabase([&](SQDatabase*) { kept.reset(); });
}

TEST_F(SQDatabaseQueueTest, TransactionsCommitOrRollBack) {
    // Each case names the kind of transaction, whether the block asks for rollback, the result
    // expected and the rows expected afterwards.
    const struct {
        const char* name;
        bool deferred;
        bool rollback;
        bool committed;
        long long rowsAfter;
    } cases[] = {
        {"exclusive", false, false, true, 1},
        {"exclusive, rolled back", false, true, false, 0},
        {"deferred", true, false, true, 1},
        {"deferred, rolled back", true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is emptied per case, so the rows left depend only on this case.
        queue_->inDatabase([](SQDatabase* db) { ASSERT_TRUE(db->executeUpdate("delete from t")); });
        auto block = [&](SQDatabase* db, bool& rollback) {
            ASSERT_NE(db, nullptr);
            EXPECT_TRUE(db->inTransaction());
            EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
            rollback = c.rollback;
        };
        bool committed = c.deferred ? queue_->inDeferredTransaction(block) : queue_->inTransaction(block);
        EXPECT_EQ(committed, c.committed);
        EXPECT_EQ(rows(), c.rowsAfter);
        // Whether committed or rolled back, no transaction may stay open on the queue's
        // connection.
        queue_->inDatabase([](SQDatabase* db) { EXPECT_FALSE(db->inTransaction()); });
    }
}

TEST_F(SQDatabaseQueueTest, AnExceptionRollsBackAndReachesTheCaller) {
    // The insert is undone and the exception thrown on the queue's thread reaches the caller
    // unchanged.
    EXPECT_THROW(queue_->inTransaction([](SQDatabase* db, bool&) {
        ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_THROW(queue_->inDatabase([](SQDatabase*) { throw std::logic_error("plain"); }), std::logic_error);
    EXPECT_EQ(rows(), 0);
    // After the exception, no transaction is left open on the connection.
    queue_->inDatabase([](SQDatabase* db) { EXPECT_FALSE(db->inTransaction()); });
}

TEST_F(SQDatabaseQueueTest, NoTransactionNoBlock) {
    // A second connection to the same file holds a transaction, so the queue's exclusive begin
    // meets a busy database.
    SQDatabase holder(path_);
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.beginTransaction());

    CountingWait wait;
    queue_->inDatabase([&](SQDatabase* db) {
        // With a retry timeout of 2 and a counting hook, the queue's busy retries become
        // observable.
        db->setBusyRetryTimeout(2);
        db->setBusyRetryWait(wait.hook());
    });
    bool ran = false;
    LogCapture log;
    EXPECT_FALSE(queue_->inTransaction([&](SQDatabase*, bool&) { ran = true; }));
    EXPECT_FALSE(ran);
    // The hook is called three times before the queue gives up and logs that the block was not
    // run.
    EXPECT_EQ(wait.waits, 3);
    EXPECT_NE(log.text().find("the block was not run"), std::string::npos) << log.text();
    ASSERT_TRUE(holder.rollback());
}

TEST_F(SQDatabaseQueueTest, ABusyBlockWaitsOnTheClockWhileItsCallerWaits) {
    // Made after the virtual clock, so no thread waits while the clock changes.
    queue_.reset();
    SQDatabase holder(path_);
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.beginTransaction());

    constexpr double kStart = 1000;
    pf::ScopedVirtualClock clock(kStart);
    auto queue = SQDatabaseQueue::databaseQueueWithPath(path_);
    ASSERT_NE(queue, nullptr);
    // A retry timeout of 5, waited out on the virtual clock rather than in real time.
    queue->inDatabase([](SQDatabase* db) { db->setBusyRetryTimeout(5); });
    bool ran = false;
    LogCapture log;
    // Time leaps only while every thread waits on the clock: the caller in
    // the queue, the queue's thread between its tries.
    EXPECT_FALSE(queue->inTransaction([&](SQDatabase*, bool&) { ran = true; }));
    EXPECT_FALSE(ran);
    // The clock ends 6 × 20e-6 = 0.00012 after kStart, with no real sleep.
    EXPECT_NEAR(pf::Clock::now() - kStart, 6 * 20e-6, 1e-9);
    // The queue and its thread end while the virtual clock still exists, before the holder lets
    // go.
    queue.reset();
    ASSERT_TRUE(holder.rollback());
}

TEST_F(SQDatabaseQueueTest, SavePointsKeepOrUndoTheirWork) {
    const struct {
        const char* name;
        bool rollback;
        long long rows;
    } cases[] = {{"kept", false, 1}, {"undone", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_->inDatabase([](SQDatabase* db) { ASSERT_TRUE(db->executeUpdate("delete from t")); });
        // A savepoint reports no error whether kept or undone; only the row count differs.
        pf::Error error = queue_->inSavePoint([&](SQDatabase* db, bool& rollback) {
            EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
            rollback = c.rollback;
        });
        EXPECT_FALSE(error) << error.localizedDescription;
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(SQDatabaseQueueTest, EveryOperationOnItsOwnQueueLeavesEverythingWritten) {
    // How the parameters store works: a queue per call, closed at once.
    queue_.reset();
    for (int i = 0; i < 5; ++i) {
        // Each pass makes, uses and closes its own queue, so every insert must be on disk before
        // the next queue opens.
        auto queue = SQDatabaseQueue::databaseQueueWithPath(path_);
        ASSERT_NE(queue, nullptr);
        queue->inDatabase([&](SQDatabase* db) { ASSERT_TRUE(db->executeUpdate("insert into t values (?)", i)); });
        queue->close();
    }
    // A separate connection sees all five inserts: 0 + 1 + 2 + 3 + 4 = 10.
    SQDatabase reader(path_);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(scalar(reader, "select sum(a) from t"), 0 + 1 + 2 + 3 + 4);
}

}  // namespace
