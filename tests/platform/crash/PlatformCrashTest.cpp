// What the crash reporter needs of the kernel: reads that cannot fault,
// signal stacks, the thread list, stopping threads, process and host facts.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/crash/HostFacts.h"
#include "platform/crash/LoadedImages.h"
#include "platform/crash/ProcessFacts.h"
#include "platform/crash/SignalStack.h"
#include "platform/crash/TaskMemory.h"
#include "platform/crash/ThreadList.h"
#include "platform/crash/ThreadSuspender.h"

namespace {

using pf::crash::MemoryRead;

// A two-page mapping whose second page is then unmapped puts a known byte right at the edge of a
// hole. With a 4096-byte page, the "across" case starts at at+4092 and asks for 8 bytes: 4 mapped
// and 4 not. That case must still give NotMapped, so a partly mapped range counts as not mapped.
// "A range that wraps" runs from UINT64_MAX-3 past zero. A zero length at address 0 is Ok because
// nothing is read.
TEST(TaskMemory, ReadsWhatIsMappedAndAnswersForWhatIsNot) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // Both pages come from one mapping, so after the munmap the hole lies directly after the first
    // page and no other mapping can sit there.
    auto* two = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(two, MAP_FAILED);
    // The last byte of the first page holds the only known value; the one-byte Ok case reads it
    // back.
    two[page - 1] = 'a';
    ::munmap(two + page, page);  // the second page goes
    // The base is held as an integer so the cases can add page offsets to it.
    const auto at = reinterpret_cast<std::uint64_t>(two);
    const struct {
        const char* name;
        std::uint64_t address;
        std::size_t length;
        MemoryRead expected;
    } cases[] = {
        {"inside the page", at + page - 1, 1, MemoryRead::Ok},
        {"nothing at all", 0, 0, MemoryRead::Ok},
        {"the null page", 0, 8, MemoryRead::NotMapped},
        {"across into the unmapped page", at + page - 4, 8, MemoryRead::NotMapped},
        {"the unmapped page", at + page, 8, MemoryRead::NotMapped},
        {"a range that wraps", UINT64_MAX - 3, 8, MemoryRead::NotMapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is zeroed on each pass and sized for the longest case, 8 bytes, so no read
        // can overrun it.
        char buffer[8] = {};
        EXPECT_EQ(pf::crash::readTaskMemory(c.address, buffer, c.length), c.expected);
        // Only the one-byte Ok case reads a byte whose value is known.
        if (c.expected == MemoryRead::Ok && c.length == 1) {
            EXPECT_EQ(buffer[0], 'a');
        }
        // The same with the process id given once.
        EXPECT_EQ(pf::crash::readTaskMemory(pf::crash::currentProcessId(), c.address, buffer, c.length), c.expected);
    }
    ::munmap(two, page);
}

// A fresh stack reports zero bytes used. Its base is readable while the byte just below it is not,
// which is the guard page. Usage is counted down from the top to the lowest nonzero byte: writing
// at offset 100 of a 65536-byte stack gives 65536 - 100 = 65436.
TEST(SignalStack, AGuardPageBelowAndOnePerThread) {
    std::unique_ptr<pf::crash::SignalStack> stack = pf::crash::SignalStack::create(64 * 1024);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->size(), 64u * 1024);
    EXPECT_EQ(stack->bytesUsed(), 0u);
    char byte = 0;
    const auto base = reinterpret_cast<std::uint64_t>(stack->base());
    EXPECT_EQ(pf::crash::readTaskMemory(base, &byte, 1), MemoryRead::Ok);
    EXPECT_EQ(pf::crash::readTaskMemory(base - 1, &byte, 1), MemoryRead::NotMapped);  // the guard page
    static_cast<char*>(stack->base())[100] = 1;
    EXPECT_EQ(stack->bytesUsed(), 64u * 1024 - 100);

    // The new thread starts with no stack of its own. After installing one, sigaltstack reports
    // that stack's base and kDefaultSize. A second install keeps the same object.
    std::thread([] {
        EXPECT_FALSE(pf::crash::SignalStack::currentThreadStack());
        ASSERT_TRUE(pf::crash::SignalStack::installForThisThread());
        const pf::crash::SignalStack* mine = pf::crash::SignalStack::currentThreadStack();
        ASSERT_TRUE(mine);
        stack_t current{};
        ASSERT_EQ(::sigaltstack(nullptr, &current), 0);
        EXPECT_EQ(current.ss_sp, mine->base());
        EXPECT_EQ(current.ss_size, pf::crash::SignalStack::kDefaultSize);
        EXPECT_TRUE(pf::crash::SignalStack::installForThisThread());  // kept, not made again
        EXPECT_EQ(pf::crash::SignalStack::currentThreadStack(), mine);
    }).join();
}

// listThreads fills the array with thread ids, writing no more entries than its capacity, and
// returns the count. The count taken while the helper runs must exceed the first by exactly one.
TEST(ThreadList, ListsThisProcesssThreads) {
    pid_t threads[64];
    const std::size_t before = pf::crash::listThreads(threads, 64);
    ASSERT_GE(before, 1u);
    EXPECT_NE(std::find(threads, threads + before, pf::crash::currentThreadId()), threads + before);

    std::mutex mutex;
    std::condition_variable changed;
    pid_t other = 0;
    bool done = false;
    // The helper publishes its id under the mutex, then blocks until done is set. This keeps it
    // alive while the main thread counts.
    std::thread thread([&] {
        std::unique_lock<std::mutex> lock(mutex);
        other = pf::crash::currentThreadId();
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The main thread waits until the helper's id is set, so the helper exists before the
        // second count is taken.
        changed.wait(lock, [&] { return other != 0; });
    }
    const std::size_t during = pf::crash::listThreads(threads, 64);
    EXPECT_EQ(during, before + 1);
    EXPECT_NE(std::find(threads, threads + during, other), threads + during);
    EXPECT_EQ(pf::crash::listThreads(threads, 1), 1u);  // at most the capacity
    {
        std::lock_guard<std::mutex> lock(mutex);
        // done is set under the mutex so the helper's wait predicate cannot miss it; the helper
        // then ends and is joined.
        done = true;
    }
    changed.notify_all();
    thread.join();
}

// The answering thread spins on a counter. The silent thread blocks every signal, so it cannot
// answer the suspender. suspend skips the entry that matches the caller's own id, and it must have
// copied the answering thread's registers into the array before resume.
TEST(ThreadSuspender, StoppedThreadsHandOverTheirRegistersAndGoOn) {
    ASSERT_TRUE(pf::crash::ThreadSuspender::install());
    std::atomic<pid_t> quiet{0}, blocking{0};
    std::atomic<bool> stop{false};
    std::atomic<long> spins{0};
    // One thread that answers, one that blocks every signal and cannot.
    std::thread answering([&] {
        // Each worker publishes its id only once it is set up. The main thread spins until both
        // are nonzero, so the silent thread's mask is already in place when suspend runs.
        quiet = pf::crash::currentThreadId();
        while (!stop) spins.fetch_add(1, std::memory_order_relaxed);
    });
    std::thread silent([&] {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        blocking = pf::crash::currentThreadId();
        while (!stop) std::this_thread::yield();
    });
    while (quiet == 0 || blocking == 0) std::this_thread::yield();

    const pid_t self = pf::crash::currentThreadId();
    pf::crash::SuspendedThread threads[3];
    threads[0].tid = self;
    threads[1].tid = quiet;
    threads[2].tid = blocking;
    // The caller passes its own id as the one to leave running; its entry must stay unanswered.
    pf::crash::ThreadSuspender::suspend(threads, 3, self, 200);
    // While it is stopped the answering thread does not move.
    const long stopped = spins.load();
    const long stillStopped = spins.load();
    pf::crash::ThreadSuspender::resume();
    EXPECT_EQ(stopped, stillStopped);
    EXPECT_FALSE(threads[0].answered);  // the caller is never asked
    EXPECT_TRUE(threads[1].answered);
    // Nonzero instruction and stack pointers show that real registers were captured, not left at
    // zero.
    EXPECT_NE(threads[1].registers.values[pf::crash::X86_64Registers::kRip], 0u);
    EXPECT_NE(threads[1].registers.values[pf::crash::X86_64Registers::kRsp], 0u);
    EXPECT_FALSE(threads[2].answered);

    // Resumed, it goes on.
    const long after = spins.load();
    while (spins.load() == after) std::this_thread::yield();
    // stop is set only after the counter has moved again, so resume is proven before both loops
    // exit and are joined.
    stop = true;
    answering.join();
    silent.join();
}

// The name is checked against the first line of /proc/self/comm. The start time must lie within
// the last day and not in the future. The parent process must also give facts, while both the
// large id and 0 must give none.
TEST(ProcessFacts, ThisProcessItsParentAndNone) {
    std::optional<pf::crash::ProcessFacts> self = pf::crash::processFacts(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parentProcessID, ::getppid());
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(self->name, name);
    EXPECT_FALSE(self->traced);
    EXPECT_LE(self->startSeconds, static_cast<std::int64_t>(std::time(nullptr)));
    EXPECT_GT(self->startSeconds, static_cast<std::int64_t>(std::time(nullptr)) - 24 * 3600);
    EXPECT_TRUE(pf::crash::processFacts(::getppid()));
    EXPECT_FALSE(pf::crash::processFacts(0x7ffffff0));
    EXPECT_FALSE(pf::crash::processFacts(0));
}

// The release and machine must match uname, and the system name must be "Linux". Logical
// processors are at least the physical ones, and there is at least one physical processor.
TEST(HostFacts, TheKernelsNames) {
    std::optional<pf::crash::HostFacts> host = pf::crash::hostFacts();
    ASSERT_TRUE(host);
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(host->systemName, "Linux");
    EXPECT_EQ(host->release, names.release);
    EXPECT_EQ(host->machine, names.machine);
    EXPECT_GE(host->logicalProcessors, host->physicalProcessors);
    EXPECT_GE(host->physicalProcessors, 1u);
}

// The callback collects the name of each image. There must be at least two, with the program's own
// path first. The loader's add counter must cover at least every image seen.
TEST(LoadedImages, TheProgramComesFirstUnderItsOwnPath) {
    std::vector<std::string> names;
    pf::crash::forEachLoadedImage([&](const pf::crash::LoadedImage& image) { names.push_back(image.name); });
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], pf::crash::executablePath());
    const pf::crash::LoaderCounters counters = pf::crash::loaderCounters();
    EXPECT_GE(counters.adds, names.size());
}

}  // namespace
