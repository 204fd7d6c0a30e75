/*
 * Wraps one SQDatabase behind a pf::SerialQueue. Each public call packs its work into a lambda for
 * runSync(), which runs it on the queue's worker thread and blocks the caller until it ends,
 * carrying any exception back. Once the worker runs, only it touches db_ and openError_.
 * database() there recreates and reopens the connection after close() or a failed open.
 * Transactions and save points go to the shared runners of SQTransactionRunner on that connection.
 */
#include "core/storage/SQDatabaseQueue.h"

#include <cstdint>
#include <cstdio>
#include <exception>

#include <sqlite3.h>

#include "core/storage/SQDatabase.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"

// Opens on the calling thread before any worker exists, so a path that cannot be opened yields
// null instead of a queue whose blocks see no database.
std::shared_ptr<SQDatabaseQueue> SQDatabaseQueue::databaseQueueWithPath(std::optional<std::string> path) {
    auto db = SQDatabase::databaseWithPath(path);
    if (!db->open()) {
        pf::log(pf::LogLevel::Error, "Could not create database queue for path " + (path ? *path : "(null)"));
        return nullptr;
    }
    // The constructor is private, which std::make_shared cannot reach.
    return std::shared_ptr<SQDatabaseQueue>(new SQDatabaseQueue(std::move(path), std::move(db)));
}

SQDatabaseQueue::SQDatabaseQueue(std::optional<std::string> path, std::shared_ptr<SQDatabase> db)
    : path_(std::move(path)), queueName_("sqdb." + description()), db_(std::move(db)) {
    // The kernel keeps 15 bytes of a thread's name: "sqdb." and 40 bits of
    // the address, enough to tell the queues of one process apart.
    char threadName[32];
    // An address such as 0x7f123456789a keeps 0x123456789a, giving "sqdb.123456789a", exactly 15
    // characters.
    std::snprintf(threadName, sizeof threadName, "sqdb.%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this) & 0xffffffffffULL));
    // Started last: the thread sees db_ complete.
    queue_ = std::make_unique<pf::SerialQueue>(threadName);
}

SQDatabaseQueue::~SQDatabaseQueue() {
    // runSync refuses on this thread and would leave the database open, so it is closed directly
    // here.
    if (queue_->isCurrent()) {
        // Destroyed by its own block: this is the queue's thread already.
        if (db_) db_->close();
        db_.reset();
    } else {
        close();
    }
    // Reset only after the close, which still needs the worker to run it.
    queue_.reset();
}

std::string SQDatabaseQueue::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<SQDatabaseQueue: %p>", static_cast<const void*>(this));
    return text;
}

bool SQDatabaseQueue::runSync(const std::function<void()>& fn, const char* operation) {
    // The worker would wait for its own task and never go on, so the call returns at once.
    if (queue_->isCurrent()) {
        pf::log(pf::LogLevel::Error, std::string("SQDatabaseQueue ") + operation +
                                         " called from a block of the same queue; it would wait for itself, "
                                         "so the block is not run");
        return false;
    }
    // An exception must not leave the worker's task: it would end the
    // process. It is carried over and thrown again on the caller's thread.
    std::exception_ptr thrown;
    // sync returns only after the lambda has run, so capturing `thrown` and `fn` by reference
    // outlives no frame.
    queue_->sync([&] {
        try {
            fn();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    if (thrown) std::rethrow_exception(thrown);
    return true;
}

SQDatabase* SQDatabaseQueue::database() {
    // After close() db_ is null, so a fresh object for the same path is made.
    if (!db_) db_ = SQDatabase::databaseWithPath(path_);
    // On failure the error is kept for inSavePoint and db_ is dropped, so the next call starts
    // again from a new object.
    if (!db_->sqliteHandle() && !db_->open()) {
        openError_ = db_->lastError();
        db_.reset();
        pf::log(pf::LogLevel::Error,
                "SQDatabaseQueue could not reopen database for path " + (path_ ? *path_ : "(null)"));
        return nullptr;
    }
    return db_.get();
}

void SQDatabaseQueue::close() {
    runSync(
        [this] {
            if (db_) db_->close();
            db_.reset();
        },
        "close");
}

void SQDatabaseQueue::inDatabase(const std::function<void(SQDatabase* db)>& block) {
    runSync(
        [&] {
            // The block is called even when database() gave null.
            SQDatabase* db = database();
            block(db);
            if (db && db->hasOpenResultSets())
                pf::log(pf::LogLevel::Warning,
                        "Warning: there is at least one open result set around after performing "
                        "[SQDatabaseQueue inDatabase:]");
        },
        "inDatabase");
}

bool SQDatabaseQueue::runTransaction(bool deferred, const SQTransactionBlock& block) {
    // Stays false when runSync refused or no database could be had.
    bool committed = false;
    runSync(
        [&] {
            SQDatabase* db = database();
            if (!db) {
                pf::log(pf::LogLevel::Error, "SQDatabaseQueue has no database; the transaction block was not run");
                return;
            }
            committed = sqRunInTransaction(*db, deferred, block);
        },
        deferred ? "inDeferredTransaction" : "inTransaction");
    return committed;
}

bool SQDatabaseQueue::inTransaction(const SQTransactionBlock& block) { return runTransaction(false, block); }

bool SQDatabaseQueue::inDeferredTransaction(const SQTransactionBlock& block) { return runTransaction(true, block); }

pf::Error SQDatabaseQueue::inSavePoint(const SQTransactionBlock& block) {
    // Kept only when runSync refuses; otherwise the worker overwrites it with the runner's result
    // or the last open error.
    pf::Error error{kSQDatabaseErrorDomain, SQLITE_MISUSE, "called from a block of the same queue", {}};
    runSync(
        [&] {
            SQDatabase* db = database();
            error = db ? sqRunInSavePoint(*db, "savePoint", block) : openError_;
        },
        "inSavePoint");
    return error;
}
