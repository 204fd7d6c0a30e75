#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace pf {

// True on the process's main thread, the one that runs RunLoop::main().
bool isMainThread();

// Runs `fn` on the main thread in a later turn of its loop (common modes).
// With `wait`, blocks until it has run (through the clock, so the caller is
// idle meanwhile); from the main thread itself `wait` runs `fn` at once.
// A waiting caller needs the main thread to serve its loop.
void performOnMain(std::function<void()> fn, bool wait);

// Runs `fn` on a thread of its own named `name` (at most 15 bytes are kept)
// for as long as it runs: a worker kept from earlier work when one is idle,
// else a new one. The thread counts for the virtual clock from this call on.
void detachNewThread(std::function<void()> fn, const std::string& name = "pf.detached");

// Called first thing on every thread this layer starts (detached threads and
// the queues' workers), before its work; for what every thread must have of
// its own (the crash reporter gives each a signal stack). Null for none.
// Safe from any thread. A worker already running when it is set is never
// interrupted for it: it runs the hook before the next task it takes.
void setThreadStartHook(void (*hook)());

// Runs that hook on the calling thread: for a long-lived thread started
// outside this layer (the HTTP client's network thread), so it has what the
// others have.
void runThreadStartHook();

// Threads this layer has started since the process began (detached work's
// workers and the queues' workers): what a feature costs in threads.
std::uint64_t threadsStarted();

// Waits (clock time, at most `limitSeconds`) until all detached work has
// ended (what it held let go) and the global queues have no work; for tests
// and orderly shut-down. Returns false when the limit passed first.
bool waitForDetachedWork(double limitSeconds = 60);

// Tasks run one at a time, in the order given, on the queue's own worker
// thread: a worker kept for detached work, serving this queue for its life.
//
// Thread safety: async and sync from any thread. sync from the queue's own
// worker would wait for itself and is an error (asserted). The destructor
// lets the queued tasks finish first; it may run on the worker itself.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    // Runs `fn` on the worker after what is queued; returns when it has run.
    void sync(const std::function<void()>& fn);
    // True on this queue's worker thread.
    bool isCurrent() const;
    const std::string& name() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Tasks run concurrently on up to `width` worker threads, started as work
// arrives and kept for the queue's life. No order between tasks.
//
// Thread safety: any member from any thread, except that the destructor must
// not run on one of the queue's workers.
class ConcurrentQueue {
public:
    enum class Priority { High, Default, Low, Background };

    // The process-wide queues, one per priority, never destroyed.
    static ConcurrentQueue& global(Priority priority = Priority::Default);

    ConcurrentQueue(std::string name, int width);
    // Lets the queued tasks finish, then ends the workers.
    ~ConcurrentQueue();
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    void async(std::function<void()> fn);
    // Waits (clock time) until no task is queued or running; false when
    // `limitSeconds` passed first.
    bool waitUntilIdle(double limitSeconds = 60);

private:
    void work();

    const std::string name_;
    const int width_;
    std::mutex mutex_;  // guards the fields below
    Condition workCondition_;  // workers wait for tasks or the end
    Condition idleCondition_;  // waitUntilIdle and the destructor wait for quiet
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> workers_;
    int idleWorkers_ = 0;
    int running_ = 0;
    int alive_ = 0;
    bool stopping_ = false;
};

}  // namespace pf
