#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/storage/SQTransactionRunner.h"
#include "platform/foundation/Error.h"

class SQDatabase;

namespace pf {
class SerialQueue;
}

// One database connection served by its own thread: every block given to the
// queue runs there, one at a time, while the calling thread waits for it.
// So any number of threads can use one connection without meeting. The
// thread is named "sqdb." and the low 40 bits of the queue's address in hex
// (the 15 bytes the kernel keeps), and its waits go through pf::Clock.
//
// Thread safety: every member may be called from any thread, except from
// inside a block the queue is running: such a call would wait for itself, so
// it is refused (logged, the block not run). An exception thrown by a block
// reaches the caller. A queue must not be destroyed from inside one of its
// own blocks.
class SQDatabaseQueue {
public:
    // Opens the database at `path` (nullopt: a private in-memory database).
    // Null, after "Could not create database queue for path ...", when it
    // cannot be opened.
    static std::shared_ptr<SQDatabaseQueue> databaseQueueWithPath(std::optional<std::string> path);
    ~SQDatabaseQueue();  // closes, then ends the thread
    SQDatabaseQueue(const SQDatabaseQueue&) = delete;
    SQDatabaseQueue& operator=(const SQDatabaseQueue&) = delete;

    // Closes the database; the next block opens it again.
    void close();

    // Runs `block` with the queue's database, reopened first when it was
    // closed; the database is null when that failed. Result sets left open by
    // the block are reported in the log.
    void inDatabase(const std::function<void(SQDatabase* db)>& block);
    // Run `block` inside an exclusive or deferred transaction (see
    // sqRunInTransaction); true when its work was committed.
    bool inTransaction(const SQTransactionBlock& block);
    bool inDeferredTransaction(const SQTransactionBlock& block);
    // Runs `block` inside a save point "savePoint<n>" (see sqRunInSavePoint).
    pf::Error inSavePoint(const SQTransactionBlock& block);

    const std::optional<std::string>& path() const { return path_; }
    // "sqdb.<SQDatabaseQueue: 0x...>"
    const std::string& queueName() const { return queueName_; }
    std::string description() const;

private:
    SQDatabaseQueue(std::optional<std::string> path, std::shared_ptr<SQDatabase> db);
    // Runs `fn` on the queue's thread and waits for it. False, without
    // running it, when called from that thread.
    bool runSync(const std::function<void()>& fn, const char* operation);
    // The open database, or null; on the queue's thread only.
    SQDatabase* database();
    bool runTransaction(bool deferred, const SQTransactionBlock& block);

    std::optional<std::string> path_;
    std::string queueName_;
    std::shared_ptr<SQDatabase> db_;  // on the queue's thread only, once it runs
    pf::Error openError_;             // why database() last gave null; queue's thread only
    std::unique_ptr<pf::SerialQueue> queue_;  // its worker is "the queue's thread"
};
