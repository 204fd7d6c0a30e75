#include "core/storage/SQDatabaseQueue.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sqlite3.h>

#include "core/storage/SQDatabase.h"
#include "platform/foundation/Log.h"

// A thread that runs posted work in order. The thread keeps the state alive
// on its own, so it can finish safely even when the queue is destroyed from a
// block it runs.
class SQDatabaseQueue::SerialQueue {
public:
    explicit SerialQueue(std::string threadName) : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, threadName = std::move(threadName)] {
            // The kernel keeps 15 bytes of a thread's name.
            pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
            run(*state);
        });
    }

    ~SerialQueue() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        if (isCurrent())
            thread_.detach();  // ends after the block that destroyed us
        else
            thread_.join();
    }

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs `fn` on the thread and waits; its exception is rethrown here.
    void sync(const std::function<void()>& fn) {
        std::packaged_task<void()> task(fn);
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->work.push_back([&task] { task(); });
        }
        state_->wake.notify_one();
        done.get();
    }

private:
    struct State {
        std::mutex mutex;  // guards work and stopping
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };

    static void run(State& state) {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(state.mutex);
                state.wake.wait(lock, [&] { return state.stopping || !state.work.empty(); });
                if (state.work.empty()) return;  // stopping, and nothing left
                next = std::move(state.work.front());
                state.work.pop_front();
            }
            next();
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

std::shared_ptr<SQDatabaseQueue> SQDatabaseQueue::databaseQueueWithPath(std::optional<std::string> path) {
    auto db = SQDatabase::databaseWithPath(path);
    if (!db->open()) {
        pf::log(pf::LogLevel::Error, "Could not create database queue for path " + (path ? *path : "(null)"));
        return nullptr;
    }
    return std::shared_ptr<SQDatabaseQueue>(new SQDatabaseQueue(std::move(path), std::move(db)));
}

SQDatabaseQueue::SQDatabaseQueue(std::optional<std::string> path, std::shared_ptr<SQDatabase> db)
    : path_(std::move(path)), queueName_("sqdb." + description()), db_(std::move(db)) {
    char threadName[32];
    std::snprintf(threadName, sizeof threadName, "sqdb.%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this) & 0xffffffffffULL));
    // Started last: the thread sees db_ complete.
    queue_ = std::make_unique<SerialQueue>(threadName);
}

SQDatabaseQueue::~SQDatabaseQueue() {
    if (queue_->isCurrent()) {
        // Destroyed by its own block: this is the queue's thread already.
        if (db_) db_->close();
        db_.reset();
    } else {
        close();
    }
    queue_.reset();
}

std::string SQDatabaseQueue::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<SQDatabaseQueue: %p>", static_cast<const void*>(this));
    return text;
}

bool SQDatabaseQueue::runSync(const std::function<void()>& fn, const char* operation) {
    if (queue_->isCurrent()) {
        pf::log(pf::LogLevel::Error, std::string("SQDatabaseQueue ") + operation +
                                         " called from a block of the same queue; it would wait for itself, "
                                         "so the block is not run");
        return false;
    }
    queue_->sync(fn);
    return true;
}

SQDatabase* SQDatabaseQueue::database() {
    if (!db_) db_ = SQDatabase::databaseWithPath(path_);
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
    pf::Error error{kSQDatabaseErrorDomain, SQLITE_MISUSE, "called from a block of the same queue", {}};
    runSync(
        [&] {
            SQDatabase* db = database();
            error = db ? sqRunInSavePoint(*db, "savePoint", block) : openError_;
        },
        "inSavePoint");
    return error;
}
