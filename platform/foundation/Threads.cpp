#include "platform/foundation/Threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <limits>
#include <list>
#include <map>
#include <utility>

#include "platform/foundation/RunLoop.h"

namespace pf {
namespace {

void nameThisThread(const std::string& name) {
    // The kernel keeps 15 bytes and the terminator.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::atomic<void (*)()> gThreadStartHook{nullptr};
// The hook the calling thread has run last.
thread_local void (*tHookRun)() = nullptr;
std::atomic<std::uint64_t> gThreadsStarted{0};

// For a worker about to take a task: the hook, when one was set since this
// thread last ran it (the worker started before, and is not interrupted to
// run it).
void catchUpThreadStartHook() {
    if (gThreadStartHook.load(std::memory_order_acquire) != tHookRun) runThreadStartHook();
}

// Starts a thread that counts for the virtual clock from before it exists.
std::thread startThread(const std::string& name, std::function<void()> body) {
    detail::reserveParticipant();
    gThreadsStarted.fetch_add(1, std::memory_order_relaxed);
    try {
        return std::thread([name, body = std::move(body)] {
            detail::adoptParticipant();
            nameThisThread(name);
            runThreadStartHook();
            body();
        });
    } catch (...) {
        detail::cancelParticipant();
        throw;
    }
}

// Threads kept for work that would otherwise start a thread of its own:
// detached work and the serial queues' workers. A task goes to an idle
// worker when there is one, else to a new worker; a worker whose task ends
// waits for the next, so work that comes and goes starts no thread once the
// workers it needs exist. Each task runs under its own name. Workers live as
// long as the process, except that idle ones end before a fork
// (retireIdleWorkers): a process forks as it would have without the pool.
class WorkerPool {
public:
    // Runs `fn` under `name`; then `ended` (may be null) once the worker is
    // counted idle again, so work given right after the end finds it.
    void run(std::function<void()> fn, std::string name, std::function<void()> ended = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(Task{std::move(fn), std::move(name), std::move(ended)});
        // Every idle worker will take one task; more tasks than that need a
        // worker more.
        if (tasks_.size() <= static_cast<std::size_t>(idle_)) {
            // The waiter counts as busy for the clock from here on.
            condition_.notifyOne();
            return;
        }
        std::thread worker = startThread("pf.worker", [this] { serve(); });
        const std::thread::id id = worker.get_id();
        workers_.emplace(id, std::move(worker));
    }

    // Ends the idle workers and joins them; the busy ones go on.
    void retireIdleWorkers() {
        std::vector<std::thread> leaving;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            retiring_ = idle_;
            condition_.notifyAll();
            condition_.wait(lock, [&] { return retiring_ == 0; });
            for (const std::thread::id id : left_) {
                leaving.push_back(std::move(workers_.at(id)));
                workers_.erase(id);
            }
            left_.clear();
        }
        for (std::thread& t : leaving) t.join();
    }

private:
    struct Task {
        std::function<void()> fn;
        std::string name;
        std::function<void()> ended;
    };

    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        std::function<void()> ended;  // the last task's, told once this worker is idle again
        for (;;) {
            ++idle_;
            if (ended) {
                ended();
                ended = nullptr;
            }
            condition_.wait(lock, [&] { return !tasks_.empty() || retiring_ > 0; });
            --idle_;
            if (tasks_.empty()) {
                // Asked to end while idle.
                --retiring_;
                left_.push_back(std::this_thread::get_id());
                condition_.notifyAll();
                return;
            }
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            nameThisThread(task.name);
            catchUpThreadStartHook();
            task.fn();
            task.fn = nullptr;  // what the task holds goes before its end is told
            ended = std::move(task.ended);
            nameThisThread("pf.worker");
            lock.lock();
        }
    }

    std::mutex mutex_;  // guards the fields below
    Condition condition_;  // workers wait for tasks or retirement; retireIdleWorkers for the retired
    std::deque<Task> tasks_;
    int idle_ = 0;      // workers waiting for a task
    int retiring_ = 0;  // idle workers still to end
    std::map<std::thread::id, std::thread> workers_;  // every worker, joinable
    std::vector<std::thread::id> left_;               // workers that ended, to be joined
};

// Never destroyed: its workers may be busy when the program ends.
WorkerPool* gPool = nullptr;
// The pool a forked child takes, made before the fork: the child may not
// allocate (another thread may have held the allocator's lock as it forked).
WorkerPool* gChildPool = nullptr;

WorkerPool& pool() {
    static std::once_flag once;
    std::call_once(once, [] {
        gPool = new WorkerPool;
        ::pthread_atfork(
            // Idle workers end first, so they are not threads the child
            // lacks (or that a threaded fork would be refused for).
            [] {
                gPool->retireIdleWorkers();
                if (!gChildPool) gChildPool = new WorkerPool;
            },
            nullptr,
            // The child has none of the busy ones either: it takes a pool of
            // its own, leaving the parent's as it was copied (its lock may be
            // held, its waiters are gone).
            [] { gPool = std::exchange(gChildPool, nullptr); });
    });
    return *gPool;
}

// Detached work handed to the pool, counted until it has ended so it can be
// waited for.
class DetachedThreads {
public:
    void start(std::function<void()> fn, const std::string& name) {
        begin();
        // Counted as ended once its captures are gone and its worker is
        // idle again.
        pool().run(std::move(fn), name, [this] { finish(); });
    }

    // Counts work that runs elsewhere and calls finish() when it ends.
    void begin() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        condition_.notifyAll();
    }

    bool waitAll(double deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.waitUntil(lock, deadline, [&] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    Condition condition_;
    int running_ = 0;  // started and not yet ended
};

DetachedThreads& detached() {
    static auto* threads = new DetachedThreads;
    return *threads;
}

}  // namespace

void setThreadStartHook(void (*hook)()) { gThreadStartHook.store(hook, std::memory_order_release); }

void runThreadStartHook() {
    void (*hook)() = gThreadStartHook.load(std::memory_order_acquire);
    tHookRun = hook;
    if (hook) hook();
}

std::uint64_t threadsStarted() { return gThreadsStarted.load(std::memory_order_relaxed); }

bool isMainThread() {
    // On Linux the main thread's id is the process id.
    static thread_local const bool isMain = ::syscall(SYS_gettid) == ::getpid();
    return isMain;
}

void performOnMain(std::function<void()> fn, bool wait) {
    if (wait && isMainThread()) {
        fn();
        return;
    }
    if (!wait) {
        RunLoop::main().post(std::move(fn));
        return;
    }
    struct Done {
        std::mutex mutex;
        Condition condition;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    RunLoop::main().post([state, &fn] {
        // Set even when fn throws, so the waiting thread is not left behind.
        struct Finish {
            Done& d;
            ~Finish() {
                std::lock_guard<std::mutex> lock(d.mutex);
                d.done = true;
                d.condition.notifyAll();
            }
        } finish{*state};
        fn();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    state->condition.wait(lock, [&] { return state->done; });
}

void detachNewThread(std::function<void()> fn, const std::string& name) {
    detached().start(std::move(fn), name);
}

bool waitForDetachedWork(double limitSeconds) {
    const double deadline = Clock::now() + limitSeconds;
    const ConcurrentQueue::Priority priorities[] = {
        ConcurrentQueue::Priority::High, ConcurrentQueue::Priority::Default, ConcurrentQueue::Priority::Low,
        ConcurrentQueue::Priority::Background};
    for (;;) {
        if (!detached().waitAll(deadline)) return false;
        for (auto p : priorities)
            if (!ConcurrentQueue::global(p).waitUntilIdle(deadline - Clock::now())) return false;
        // Done only when nothing started anew meanwhile: queued work may
        // detach threads and threads may queue work.
        bool quiet = detached().waitAll(-std::numeric_limits<double>::infinity());
        for (auto p : priorities) quiet = quiet && ConcurrentQueue::global(p).waitUntilIdle(0);
        if (quiet) return true;
    }
}

// --- SerialQueue -------------------------------------------------------------

struct SerialQueue::State {
    std::string name;
    std::mutex mutex;  // guards the fields below
    Condition condition;
    std::deque<std::function<void()>> tasks;
    std::thread::id worker;
    bool stopping = false;
    bool finished = false;
    std::function<void()> onFinished;  // set when the queue was let go by its own task
};

namespace {

void serveSerialQueue(const std::shared_ptr<SerialQueue::State>& s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    s->worker = std::this_thread::get_id();
    for (;;) {
        s->condition.wait(lock, [&] { return !s->tasks.empty() || s->stopping; });
        if (s->tasks.empty()) break;
        std::function<void()> task = std::move(s->tasks.front());
        s->tasks.pop_front();
        lock.unlock();
        catchUpThreadStartHook();
        task();
        task = nullptr;  // what it holds goes before the next task starts
        lock.lock();
    }
    // The worker goes back to the pool and may serve others now.
    s->worker = std::thread::id();
}

// Told once the queue's worker is idle in the pool again.
void serialQueueFinished(const std::shared_ptr<SerialQueue::State>& s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    s->finished = true;
    s->condition.notifyAll();
    std::function<void()> onFinished = std::move(s->onFinished);
    lock.unlock();
    if (onFinished) onFinished();
}

}  // namespace

SerialQueue::SerialQueue(std::string name) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    // A worker of the pool serves the queue for its life, then goes back.
    pool().run([s = state_] { serveSerialQueue(s); }, state_->name, [s = state_] { serialQueueFinished(s); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->condition.notifyAll();
    }
    if (isCurrent()) {
        // The last owner let go inside a task: the worker finishes by itself,
        // counted as detached work until it has.
        detached().begin();
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->onFinished = [] { detached().finish(); };
        return;
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->condition.wait(lock, [&] { return state_->finished; });
}

void SerialQueue::async(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    assert(!state_->stopping);
    state_->tasks.push_back(std::move(fn));
    state_->condition.notifyAll();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    assert(!isCurrent());
    bool done = false;
    async([&] {
        struct Finish {
            State& s;
            bool& done;
            ~Finish() {
                std::lock_guard<std::mutex> lock(s.mutex);
                done = true;
                s.condition.notifyAll();
            }
        } finish{*state_, done};
        fn();
    });
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->condition.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->worker == std::this_thread::get_id();
}

const std::string& SerialQueue::name() const { return state_->name; }

// --- ConcurrentQueue ---------------------------------------------------------

ConcurrentQueue& ConcurrentQueue::global(Priority priority) {
    static const int width = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    // Never destroyed: their workers may be busy when the program ends.
    static std::array<ConcurrentQueue*, 4> queues = {
        new ConcurrentQueue("pf.global.high", width), new ConcurrentQueue("pf.global.default", width),
        new ConcurrentQueue("pf.global.low", width), new ConcurrentQueue("pf.global.bg", width)};
    return *queues[static_cast<int>(priority)];
}

ConcurrentQueue::ConcurrentQueue(std::string name, int width) : name_(std::move(name)), width_(std::max(width, 1)) {}

ConcurrentQueue::~ConcurrentQueue() {
    std::vector<std::thread> workers;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        workCondition_.notifyAll();
        idleCondition_.wait(lock, [&] { return alive_ == 0; });
        workers.swap(workers_);
    }
    for (auto& t : workers) {
        assert(t.get_id() != std::this_thread::get_id());
        t.join();
    }
}

void ConcurrentQueue::async(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(!stopping_);
    tasks_.push_back(std::move(fn));
    if (tasks_.size() > static_cast<std::size_t>(idleWorkers_) && static_cast<int>(workers_.size()) < width_) {
        ++alive_;
        workers_.push_back(startThread(name_, [this] { work(); }));
    }
    workCondition_.notifyOne();
}

bool ConcurrentQueue::waitUntilIdle(double limitSeconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idleCondition_.waitFor(lock, limitSeconds, [&] { return tasks_.empty() && running_ == 0; });
}

void ConcurrentQueue::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        workCondition_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
        --idleWorkers_;
        if (tasks_.empty()) break;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        catchUpThreadStartHook();
        task();
        task = nullptr;
        lock.lock();
        --running_;
        if (tasks_.empty() && running_ == 0) idleCondition_.notifyAll();
    }
    --alive_;
    idleCondition_.notifyAll();
}

}  // namespace pf
