/*
 * Keeps two lists of shared SQDatabase connections under one mutex. db() takes a connection from
 * the checked-in list, or opens a new one within the limit, and records it as checked out.
 * pushDatabaseBackInPool() moves it back. The block-running calls wrap that pair in a scope guard,
 * so the connection returns even when the block throws. The block runs with no lock held, so it
 * may itself call the pool. Transactions and save points go to the shared runners of
 * SQTransactionRunner on the checked-out connection.
 */
#include "core/storage/SQDatabasePool.h"

#include <algorithm>
#include <cstdio>

#include <sqlite3.h>

#include "core/storage/SQDatabase.h"
#include "platform/foundation/Log.h"

namespace {

// Puts a checked-out database back when the scope ends, however it ends.
class CheckIn {
public:
    // Takes the result of db() as it is; a null one is kept so that get() reports it and the
    // destructor has nothing to return.
    CheckIn(SQDatabasePool& pool, std::shared_ptr<SQDatabase> db) : pool_(pool), db_(std::move(db)) {}
    ~CheckIn() {
        // Runs during stack unwinding too, which is what puts the connection back when a block
        // throws; pushDatabaseBackInPool takes the mutex itself, so no lock may be held here.
        if (db_) pool_.pushDatabaseBackInPool(db_);
    }
    // A copy would check one connection in twice; the second check-in would only be logged as
    // already present.
    CheckIn(const CheckIn&) = delete;
    CheckIn& operator=(const CheckIn&) = delete;
    SQDatabase* get() const { return db_.get(); }

private:
    SQDatabasePool& pool_;
    std::shared_ptr<SQDatabase> db_;
};

}  // namespace

std::shared_ptr<SQDatabasePool> SQDatabasePool::databasePoolWithPath(std::optional<std::string> path) {
    return std::make_shared<SQDatabasePool>(std::move(path));
}

// description() reads nothing but `this`, so it can be called while the members are still being
// initialised.
SQDatabasePool::SQDatabasePool(std::optional<std::string> path)
    : path_(std::move(path)), queueName_("sqdb." + description()) {}

std::string SQDatabasePool::description() const {
    char text[64];
    // snprintf truncates to the 64 bytes rather than writing past them.
    std::snprintf(text, sizeof text, "<SQDatabasePool: %p>", static_cast<const void*>(this));
    return text;
}

std::shared_ptr<SQDatabase> SQDatabasePool::db() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SQDatabase> db;
    // Last in, first out: the connection returned most recently is handed out first.
    if (!databaseInPool_.empty()) {
        db = std::move(databaseInPool_.back());
        databaseInPool_.pop_back();
    } else {
        // The checked-in list is empty here, so this counts the checked-out ones. With a limit of
        // 3 and 3 out, the fourth caller gets null.
        std::size_t open = databaseInPool_.size() + databaseOutPool_.size();
        if (maximumNumberOfDatabasesToCreate_ > 0 && open >= maximumNumberOfDatabasesToCreate_) {
            pf::log(pf::LogLevel::Error, "Maximum number of databases (" +
                                             std::to_string(maximumNumberOfDatabasesToCreate_) +
                                             ") has already been reached!");
            return nullptr;
        }
        db = SQDatabase::databaseWithPath(path_);
    }
    // A new database, or one a user closed before putting it back.
    if (!db->open()) {
        pf::log(pf::LogLevel::Error, "Could not open up the database at path " + (path_ ? *path_ : "(null)"));
        return nullptr;
    }
    // The mutex is still held, so the flag and the list change together with the pop above.
    db->setCheckedOut(true);
    databaseOutPool_.push_back(db);
    return db;
}

void SQDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<SQDatabase>& db) {
    if (!db) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusing a second return keeps one connection from sitting twice in the checked-in list and
    // being handed to two users at once.
    if (std::find(databaseInPool_.begin(), databaseInPool_.end(), db) != databaseInPool_.end()) {
        pf::log(pf::LogLevel::Error, "The SQDatabase being put back into the pool is already present in the pool");
        pf::log(pf::LogLevel::Error, "Database already in pool");
        return;
    }
    auto out = std::find(databaseOutPool_.begin(), databaseOutPool_.end(), db);
    if (out != databaseOutPool_.end()) databaseOutPool_.erase(out);
    db->setCheckedOut(false);
    databaseInPool_.push_back(db);
}

void SQDatabasePool::inDatabase(const std::function<void(SQDatabase* db)>& block) {
    // The block gets null when db() refused; the guard then has nothing to return.
    CheckIn db(*this, this->db());
    block(db.get());
}

bool SQDatabasePool::runTransaction(bool deferred, const SQTransactionBlock& block) {
    CheckIn db(*this, this->db());
    // Unlike inDatabase, the block is not run at all without a connection.
    if (!db.get()) {
        pf::log(pf::LogLevel::Error, "SQDatabasePool has no database; the transaction block was not run");
        return false;
    }
    return sqRunInTransaction(*db.get(), deferred, block);
}

bool SQDatabasePool::inTransaction(const SQTransactionBlock& block) { return runTransaction(false, block); }

bool SQDatabasePool::inDeferredTransaction(const SQTransactionBlock& block) { return runTransaction(true, block); }

pf::Error SQDatabasePool::inSavePoint(const SQTransactionBlock& block) {
    CheckIn db(*this, this->db());
    // SQLITE_CANTOPEN covers both the limit and a failed open; db() has already logged which one
    // it was.
    if (!db.get())
        return pf::Error{kSQDatabaseErrorDomain, SQLITE_CANTOPEN, "the pool has no database to give", {}};
    return sqRunInSavePoint(*db.get(), "savePoint", block);
}

std::size_t SQDatabasePool::countOfCheckedInDatabases() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return databaseInPool_.size();
}

std::size_t SQDatabasePool::countOfCheckedOutDatabases() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return databaseOutPool_.size();
}

std::size_t SQDatabasePool::countOfOpenDatabases() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both sizes are read under one lock, so the sum belongs to one moment, unlike adding the two
    // other counts.
    return databaseInPool_.size() + databaseOutPool_.size();
}

void SQDatabasePool::releaseAllDatabases() {
    std::vector<std::shared_ptr<SQDatabase>> in, out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties both lists in one locked step, so no caller sees one list emptied and
        // the other not; checked-out connections stay alive through their users' references.
        in.swap(databaseInPool_);
        out.swap(databaseOutPool_);
    }
    // Closed here, outside the lock, as the last references go.
}

std::size_t SQDatabasePool::maximumNumberOfDatabasesToCreate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maximumNumberOfDatabasesToCreate_;
}

void SQDatabasePool::setMaximumNumberOfDatabasesToCreate(std::size_t maximum) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closes nothing. When no connection is checked in, db() stops opening new ones once the
    // checked-in and checked-out counts together reach this value.
    maximumNumberOfDatabasesToCreate_ = maximum;
}
