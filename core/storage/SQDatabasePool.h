#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/SQTransactionRunner.h"
#include "platform/foundation/Error.h"

class SQDatabase;

// Connections to one database file, handed out one per user: a thread checks
// a database out with db(), uses it alone, and puts it back with
// pushDatabaseBackInPool(). inDatabase() and the transaction calls do both
// around a block. Connections are opened on demand, up to
// maximumNumberOfDatabasesToCreate() (0: no limit), and reused after that.
//
// Thread safety: every member may be called from any thread; a checked-out
// database belongs to the thread that took it until it is put back. Blocks
// run on the calling thread.
class SQDatabasePool {
public:
    static std::shared_ptr<SQDatabasePool> databasePoolWithPath(std::optional<std::string> path);
    explicit SQDatabasePool(std::optional<std::string> path);
    SQDatabasePool(const SQDatabasePool&) = delete;
    SQDatabasePool& operator=(const SQDatabasePool&) = delete;

    // A checked-in database (opened again if it was closed) or a newly opened
    // one; null, with a log line, when the limit is reached or the file cannot
    // be opened.
    std::shared_ptr<SQDatabase> db();
    // Checks `db` back in; a database already checked in is logged and left.
    void pushDatabaseBackInPool(const std::shared_ptr<SQDatabase>& db);

    // Runs `block` with a checked-out database (null when none could be had)
    // and checks it back in afterwards, also when the block throws.
    void inDatabase(const std::function<void(SQDatabase* db)>& block);
    // As SQDatabaseQueue: true when the block's work was committed; the block
    // does not run when no database or no transaction could be had.
    bool inTransaction(const SQTransactionBlock& block);
    bool inDeferredTransaction(const SQTransactionBlock& block);
    pf::Error inSavePoint(const SQTransactionBlock& block);

    std::size_t countOfCheckedInDatabases() const;
    std::size_t countOfCheckedOutDatabases() const;
    std::size_t countOfOpenDatabases() const;
    // Forgets every database; checked-in ones close now, checked-out ones when
    // their users let go of them.
    void releaseAllDatabases();

    std::size_t maximumNumberOfDatabasesToCreate() const;
    void setMaximumNumberOfDatabasesToCreate(std::size_t maximum);
    const std::optional<std::string>& path() const { return path_; }
    // "sqdb.<SQDatabasePool: 0x...>"
    const std::string& queueName() const { return queueName_; }
    std::string description() const;

private:
    bool runTransaction(bool deferred, const SQTransactionBlock& block);

    const std::optional<std::string> path_;
    const std::string queueName_;
    // Serialises the pool's bookkeeping below; never held while a block runs.
    mutable std::mutex mutex_;
    std::size_t maximumNumberOfDatabasesToCreate_ = 0;
    std::vector<std::shared_ptr<SQDatabase>> databaseInPool_;   // checked in
    std::vector<std::shared_ptr<SQDatabase>> databaseOutPool_;  // checked out
};
