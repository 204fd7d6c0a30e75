#include "crashreporter/TLCrashReporter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "crashreporter/TLCrashAsync.h"
#include "crashreporter/TLCrashAsyncFile.h"
#include "crashreporter/TLCrashFrameCursor.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashLogWriter.h"
#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReporterError.h"
#include "crashreporter/TLCrashSignalHandler.h"
#include "crashreporter/TLCrashThreadState.h"
#include "platform/crash/MachineContext.h"
#include "platform/crash/SignalStack.h"
#include "platform/crash/TaskMemory.h"
#include "platform/crash/ThreadSuspender.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"

namespace {

constexpr const char* kDataDirectoryName = "org.tabulink.crashreporter.data";
constexpr const char* kQueuedDirectoryName = "queued_reports";
constexpr const char* kPartialSuffix = ".partial";

// The fatal signals, in the order they are registered.
constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

// Longest a crashed thread waits for the writer thread: a report takes well
// under a second, so only a writer that is stuck takes this long; the crash
// then goes on to end the process without its report.
constexpr long kLongestWriteMilliseconds = 60'000;
// Longest a thread that crashed while another crash was reported waits, once
// that report is on disk, for the other crash to end the process. Past it,
// the other crash was taken by a handler that never returned (a jump out of
// it); this one goes on, unreported.
constexpr long kLongestEndMilliseconds = 2'000;

// The writer thread's work: Idle -> Asked (by a crashed thread) -> Done (by
// the writer) -> Idle (by the crashed thread, once it has read the outcome).
enum Request : int { kIdle = 0, kAsked = 1, kDone = 2 };

// A thread that crashed while another crash was being reported, waiting in
// the handler: the report lists it with the registers of its own fault.
struct WaitingThread {
    std::atomic<pid_t> thread{0};  // 0: free; -1: being taken
    std::atomic<const void*> context{nullptr};
};
constexpr std::size_t kMaxWaitingThreads = 64;

// What the signal handler uses: prepared at enable, never freed, read
// without a lock.
struct CrashTime {
    TLCrashLogWriter writer;
    TLCrashImageList images;
    char reportPath[PATH_MAX] = {};
    char partialPath[PATH_MAX] = {};  // written there first, renamed when whole
    // What a crash whose report could not be written says on standard
    // error, the reason's name after it.
    char notWritten[PATH_MAX + 64] = {};
    TLCrashReporterCallbacks callbacks;
    std::terminate_handler previousTerminate = nullptr;

    // The thread whose crash is being reported, from its fault until the
    // process ends (or its handlers took the signal and it goes on); 0 when
    // none. The first crash takes it; every other waits.
    std::atomic<int> crashedThread{0};
    // The crashed thread whose report is finished (written or not).
    std::atomic<int> reportedThread{0};
    // Changes whenever a report is finished or a crash let go: what the
    // waiting threads wait on.
    std::atomic<int> progress{0};
    // The thread writing a report at this moment; 0 when none is.
    std::atomic<int> writingThread{0};
    WaitingThread waiting[kMaxWaitingThreads];

    // The thread kept for writing reports, and the process it belongs to (a
    // fork's child has none: there the crashed thread writes).
    std::atomic<int> writerThread{0};
    pid_t writerProcess = 0;
    // The report asked of it: the fields are set before `request` turns
    // kAsked and read by the crashed thread after it turns kDone.
    std::atomic<int> request{kIdle};
    pid_t requestThread = 0;
    const void* requestContext = nullptr;
    TLCrashSignalRecord requestRecord;
    bool requestWritten = false;
    int requestError = 0;  // why it was not written (an errno value), when known
};

CrashTime& crashTime() {
    static auto* state = new CrashTime;
    return *state;
}
std::atomic<CrashTime*> gCrashTime{nullptr};  // set once enable has prepared it

std::mutex& enableLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
bool gEnabled = false;  // guarded by enableLock(); never cleared

std::string localized(const char* text) { return pf::Bundle::main().localizedString(text, ""); }

long monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// Waits while `word` holds `expected`, at most `milliseconds` (none: no
// limit). Async-signal-safe.
void futexWait(std::atomic<int>& word, int expected, long milliseconds) {
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected,
              milliseconds < 0 ? nullptr : &timeout, nullptr, 0);
}

void futexWakeAll(std::atomic<int>& word) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waits until `done()` or `milliseconds` have passed, waking whenever `word`
// changes; answers done().
template <typename Done>
bool waitUntil(std::atomic<int>& word, long milliseconds, const Done& done) {
    const long start = monotonicMilliseconds();
    for (;;) {
        const int seen = word.load(std::memory_order_acquire);
        if (done()) return true;
        const long waited = monotonicMilliseconds() - start;
        if (waited >= milliseconds) return false;
        futexWait(word, seen, milliseconds - waited);
    }
}

const void* waitingContext(pid_t thread, const void* data) {
    const auto* state = static_cast<const CrashTime*>(data);
    for (const WaitingThread& waiting : state->waiting)
        if (waiting.thread.load(std::memory_order_acquire) == thread)
            return waiting.context.load(std::memory_order_acquire);
    return nullptr;
}

// Writes the report to the side file and renames it over the pending one
// only when all of it was written: a report whose writing failed leaves no
// cut file behind. On failure `*error` is the errno that says why (0 when
// none does). Async-signal-safe.
bool writeReport(CrashTime& state, pid_t crashedThread, const TLCrashThreadState* threadState,
                 const TLCrashSignalRecord& signal, int* error) {
    *error = 0;
    const int fd = ::open(state.partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    TLCrashAsyncFile file(fd, TLCrashReporter::kReportSizeLimit);
    const TLCrashWaitingThreads waiting{waitingContext, &state};
    const int written = state.writer.write(crashedThread, &state.images, &file, threadState, signal, waiting);
    const bool closed = state.writer.close() == 0 && file.close();
    bool renamed = false;
    if (written == tlcrash::kSuccess && closed) {
        renamed = ::rename(state.partialPath, state.reportPath) == 0;
        if (!renamed) *error = errno;
    } else {
        *error = file.error();
    }
    if (!renamed) {
        ::unlink(state.partialPath);
        return false;
    }
    return true;
}

// The one line a crash without a report leaves on standard error.
// Async-signal-safe.
void sayNotWritten(const CrashTime& state, int error) {
    char line[sizeof state.notWritten + 32];
    std::size_t length = 0;
    for (const char* c = state.notWritten; *c && length < sizeof line - 32; ++c) line[length++] = *c;
    if (const char* name = error != 0 ? ::strerrorname_np(error) : nullptr) {
        line[length++] = ' ';
        line[length++] = '(';
        for (const char* c = name; *c && length < sizeof line - 3; ++c) line[length++] = *c;
        line[length++] = ')';
    }
    line[length++] = '\n';
    tlcrash::writeAll(STDERR_FILENO, line, length);
}

// The writer thread: started at enable, it waits for a crash and writes its
// report on a stack of its own while the crashed thread waits. All signals
// stay blocked here: a signal sent to the process goes to one of its own
// threads, and a fault of this thread ends the process at once.
void* writerMain(void* data) {
    auto* state = static_cast<CrashTime*>(data);
    const pid_t self = tlcrash::currentThread();
    state->writerThread.store(self, std::memory_order_release);
    futexWakeAll(state->writerThread);
    for (;;) {
        const int request = state->request.load(std::memory_order_acquire);
        if (request != kAsked) {
            futexWait(state->request, request, -1);
            continue;
        }
        state->writingThread.store(self, std::memory_order_release);
        const TLCrashThreadState threadState = TLCrashThreadState::fromSignalContext(state->requestContext);
        state->requestWritten =
            writeReport(*state, state->requestThread, &threadState, state->requestRecord, &state->requestError);
        state->writingThread.store(0, std::memory_order_release);
        state->request.store(kDone, std::memory_order_release);
        futexWakeAll(state->request);
    }
    return nullptr;
}

bool startWriterThread(CrashTime& state) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The writer walks stacks with some tens of KiB of its own.
    ::pthread_attr_setstacksize(&attributes, 1024 * 1024);
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);  // the new thread starts with every signal blocked
    pthread_t thread;
    const int created = ::pthread_create(&thread, &attributes, writerMain, &state);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (created != 0) return false;
    ::pthread_setname_np(thread, "tlcrash.writer");
    state.writerProcess = ::getpid();
    waitUntil(state.writerThread, kLongestWriteMilliseconds,
              [&] { return state.writerThread.load(std::memory_order_acquire) != 0; });
    return true;
}

// Has the report of the crash of `crashedThread` written, by the writer
// thread when this process has one and it is free, else on this thread.
// On failure `*error` is why, when known (an errno value, else 0).
bool reportCrash(CrashTime& state, pid_t crashedThread, const void* ucontext, const TLCrashSignalRecord& record,
                 int* error) {
    *error = 0;
    if (state.writerThread.load(std::memory_order_acquire) != 0 &&
        state.writerProcess == pf::crash::currentProcessId() &&
        state.request.load(std::memory_order_acquire) == kIdle) {
        state.requestThread = crashedThread;
        state.requestContext = ucontext;
        state.requestRecord = record;
        state.requestWritten = false;
        state.request.store(kAsked, std::memory_order_release);
        futexWakeAll(state.request);
        if (!waitUntil(state.request, kLongestWriteMilliseconds,
                       [&] { return state.request.load(std::memory_order_acquire) == kDone; }))
            return false;  // left Asked: no second report is asked of a writer that is stuck
        const bool written = state.requestWritten;
        *error = state.requestError;
        state.request.store(kIdle, std::memory_order_release);
        return written;
    }
    state.writingThread.store(crashedThread, std::memory_order_release);
    const TLCrashThreadState threadState = TLCrashThreadState::fromSignalContext(ucontext);
    const bool written = writeReport(state, crashedThread, &threadState, record, error);
    state.writingThread.store(0, std::memory_order_release);
    return written;
}

// Waits in the handler while the crash of `claimant` is reported, listed in
// the table so the report shows this thread where it faulted. Answers once
// that report is on disk and the other crash has had its time to end the
// process, or when it was let go.
void waitForOtherCrash(CrashTime& state, pid_t self, const void* ucontext, pid_t claimant) {
    WaitingThread* slot = nullptr;
    for (WaitingThread& waiting : state.waiting) {
        pid_t free = 0;
        if (waiting.thread.load(std::memory_order_relaxed) != 0) continue;
        if (!waiting.thread.compare_exchange_strong(free, -1, std::memory_order_acq_rel)) continue;
        waiting.context.store(ucontext, std::memory_order_release);
        waiting.thread.store(self, std::memory_order_release);
        slot = &waiting;
        break;
    }
    const auto letGo = [&] { return state.crashedThread.load(std::memory_order_acquire) != claimant; };
    waitUntil(state.progress, kLongestWriteMilliseconds,
              [&] { return letGo() || state.reportedThread.load(std::memory_order_acquire) == claimant; });
    waitUntil(state.progress, kLongestEndMilliseconds, letGo);
    if (slot) {
        slot->context.store(nullptr, std::memory_order_release);
        slot->thread.store(0, std::memory_order_release);
    }
}

// The chain's first callback for a fatal signal: report the first crash,
// then pass the signal on to whatever handled it before.
bool onFatalSignal(int signal, siginfo_t* info, void* ucontext, void*, const TLCrashSignalHandlerNext* next) {
    CrashTime* state = gCrashTime.load(std::memory_order_acquire);
    if (!state) return TLCrashSignalHandler::callNext(next, signal, info, ucontext);

    const pid_t self = tlcrash::currentThread();
    // A fault of the thread that writes a report ends the process at once:
    // it holds the other threads stopped, and its report cannot be finished.
    // Not handled: the signal's default action takes it.
    if (state->writingThread.load(std::memory_order_acquire) == self) return false;

    for (;;) {
        int claimant = 0;
        if (state->crashedThread.compare_exchange_strong(claimant, self, std::memory_order_acq_rel)) break;
        // This thread's crash is reported already: the chain holds this
        // callback once per signal registered.
        if (claimant == self) return TLCrashSignalHandler::callNext(next, signal, info, ucontext);
        // Another thread's crash is the one reported; this one waits.
        waitForOtherCrash(*state, self, ucontext, claimant);
        if (state->crashedThread.load(std::memory_order_acquire) != 0)
            return TLCrashSignalHandler::callNext(next, signal, info, ucontext);
        // That crash was taken by its handlers and the process goes on: this
        // one is the crash to report now.
    }

    TLCrashSignalRecord record;
    record.signal = signal;
    record.code = info ? info->si_code : 0;
    // Only a fault the kernel raised has an address; for a signal sent by
    // kill, tgkill or abort the same field holds the sender's pid and uid.
    record.address = info && info->si_code > 0 ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
    int error = 0;
    const bool written = reportCrash(*state, self, ucontext, record, &error);
    if (!written) sayNotWritten(*state, error);
    state->reportedThread.store(self, std::memory_order_release);
    state->progress.fetch_add(1, std::memory_order_acq_rel);
    futexWakeAll(state->progress);
    if (written && state->callbacks.handleSignal)
        state->callbacks.handleSignal(info, ucontext, state->callbacks.context);

    // The previous action still runs (a sanitizer's report, a runtime's
    // handler); the rest of the chain sees this thread as the crashed one
    // and writes nothing again.
    const bool handled = TLCrashSignalHandler::callNext(next, signal, info, ucontext);
    if (handled) {
        // The process goes on: a later crash is reported afresh. Unhandled,
        // the claim stays until the default action ends the process, so no
        // thread that crashes meanwhile reports over this crash.
        state->reportedThread.store(0, std::memory_order_release);
        state->crashedThread.store(0, std::memory_order_release);
        state->progress.fetch_add(1, std::memory_order_acq_rel);
        futexWakeAll(state->progress);
    }
    return handled;
}

// Whether `pc`, a return address, lies in the C++ runtime's function that
// throws or rethrows (or in a wrapper of it by that name): the frame above it
// is the one that threw.
bool returnsIntoThrow(std::uint64_t pc) {
    Dl_info info{};
    if (pc == 0 || ::dladdr(reinterpret_cast<void*>(pc - 1), &info) == 0 || !info.dli_sname) return false;
    const std::string_view name = info.dli_sname;
    for (const std::string_view thrower :
         {std::string_view("__cxa_throw"), std::string_view("__cxa_rethrow"),
          std::string_view("_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE")}) {
        if (name.size() >= thrower.size() && name.substr(name.size() - thrower.size()) == thrower) return true;
    }
    return false;
}

// The return addresses of the stack an uncaught exception was thrown from,
// innermost first: from the function that threw, without the runtime's
// terminate machinery and this handler. Called from onTerminate only.
__attribute__((noinline)) std::vector<std::uint64_t> thrownFromStack(const TLCrashImageList* images) {
    struct Walk {
        const TLCrashImageList* images;
        std::vector<std::uint64_t> frames;
    } walk{images, {}};
    walk.frames.reserve(TLCrashLogWriter::kMaxFrames);
    pf::crash::captureCallingThread(
        [](const pf::crash::X86_64Registers& registers, void* context) {
            auto* w = static_cast<Walk*>(context);
            const TLCrashThreadState state = TLCrashThreadState::fromRegisters(registers);
            w->images->setReading(true);
            TLCrashFrameCursor cursor(w->images, state);
            // Room for the frames dropped below, so the thrower's stack
            // keeps as many frames as a crashed thread's.
            while (w->frames.size() < static_cast<std::size_t>(2 * TLCrashLogWriter::kMaxFrames) &&
                   cursor.next() == TLCrashFrameSuccess) {
                std::uint64_t pc = 0;
                if (cursor.getRegister(state.pcRegister(), &pc) != TLCrashFrameSuccess) break;
                w->frames.push_back(pc);
            }
            w->images->setReading(false);
            return 0;
        },
        &walk);
    std::vector<std::uint64_t>& frames = walk.frames;
    // Frame 0 lies in this function and frame 1 in onTerminate, which calls
    // it; then come the runtime's terminate and, when the exception was
    // thrown (not, say, a noexcept function's end), the throw itself.
    std::size_t first = std::min<std::size_t>(2, frames.size());
    for (std::size_t i = frames.size(); i-- > first;) {
        if (returnsIntoThrow(frames[i])) {
            first = i + 1;
            break;
        }
    }
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
    if (frames.size() > static_cast<std::size_t>(TLCrashLogWriter::kMaxFrames)) frames.resize(TLCrashLogWriter::kMaxFrames);
    return frames;
}

// An exception that nobody catches: its type, its message and where it was
// thrown go into the report, then the process aborts, which writes it.
[[noreturn]] void onTerminate() {
    CrashTime& state = crashTime();
    if (std::exception_ptr current = std::current_exception(); current && !state.writer.hasException()) {
        std::string name = "unknown exception";
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            int status = 0;
            std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                               std::free);
            name = status == 0 && demangled ? demangled.get() : type->name();
        }
        std::string reason;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        state.images.refresh();
        state.writer.setException(name, reason, thrownFromStack(&state.images));
    }
    // The usual message on standard error first, then the abort that writes
    // the report.
    if (state.previousTerminate) state.previousTerminate();
    std::abort();
}

void onThreadStart() {
    pf::crash::SignalStack::installForThisThread();
    if (CrashTime* state = gCrashTime.load(std::memory_order_acquire)) state->images.refresh();
}

bool copyPath(const std::string& path, char* out) {
    if (path.size() + 1 > PATH_MAX) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// The bytes of a report file. The writer never writes more than its limit,
// so a larger file is no report of its: it is refused unread.
std::optional<pf::Data> readReportFile(const std::string& path, pf::Error* error) {
    const auto tooLarge = [&](std::uint64_t size) {
        if (error)
            *error = tlCrashError(TLCrashReporterErrorCrashReportInvalid,
                                  pf::format("%@ is no crash report: %@ bytes, more than a report ever holds (%@)",
                                             path, std::to_string(size),
                                             std::to_string(TLCrashReporter::kReportSizeLimit)));
        return std::nullopt;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > TLCrashReporter::kReportSizeLimit)
        return tooLarge(static_cast<std::uint64_t>(info.st_size));
    std::optional<std::string> bytes = pf::FileManager::readFile(path, error);
    if (!bytes) return std::nullopt;
    if (bytes->size() > TLCrashReporter::kReportSizeLimit) return tooLarge(bytes->size());  // it grew meanwhile
    return pf::Data{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
}

// What a report's writing left when the writer itself died before it could
// rename its file (a fault on the writing thread): a report still when it
// is whole and decodes, and then kept as the pending one (it is the latest
// crash's); otherwise removed. Only before this process enables a reporter:
// from then on the file is its own writer's.
void takeOverPartialReport(const std::string& reportPath) {
    const std::string partial = reportPath + kPartialSuffix;
    struct stat info {};
    if (::lstat(partial.c_str(), &info) != 0) return;
    pf::Error error;
    std::optional<pf::Data> data;
    if (S_ISREG(info.st_mode))
        data = readReportFile(partial, &error);
    else
        error = pf::Error{pf::kPOSIXErrorDomain, EINVAL, partial + ": not a regular file", {}};
    if (data && TLCrashReport::create(*data, &error)) {
        if (::rename(partial.c_str(), reportPath.c_str()) == 0) {
            pf::log(pf::LogLevel::Info,
                    "crash reporter: kept " + partial + " as the pending report (its writer died before renaming it)");
            return;
        }
        error = pf::posixError(errno, "rename", partial);
    }
    pf::log(pf::LogLevel::Info, "crash reporter: removed " + partial + ", no report: " + error.localizedDescription);
    ::unlink(partial.c_str());
}

// Whether a crash report can be written into its folder: the report's side
// file, `partialPath`, is made, written and removed. Empty when it can, else
// why not.
std::string reportFolderProblem(const std::string& partialPath) {
    const int fd = ::open(partialPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    static const char kMagic[] = {'t', 'l', 'c', 'r', 'a', 's', 'h', 1};
    std::string problem;
    if (tlcrash::writeAll(fd, kMagic, sizeof kMagic) < 0) problem = std::strerror(errno);
    if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
    if (::unlink(partialPath.c_str()) != 0 && problem.empty()) problem = std::strerror(errno);
    return problem;
}

}  // namespace

TLCrashReporter& TLCrashReporter::sharedReporter() {
    static auto* reporter = new TLCrashReporter();
    return *reporter;
}

TLCrashReporter::TLCrashReporter() : TLCrashReporter(TLCrashReporterConfig::defaultConfiguration()) {}

TLCrashReporter::TLCrashReporter(const TLCrashReporterConfig& configuration) : config_(configuration) {
    std::string identifier = pf::Bundle::identifier();
    if (identifier.empty()) {
        const char* processName = program_invocation_short_name;
        if (!processName || !*processName)
            throw TLCrashReporterException("Can not determine process identifier or process name");
        identifier = processName;
        pf::log(pf::LogLevel::Warning,
                std::string("[TLCrashReporter] Warning -- bundle identifier, using process name ") + processName);
    }
    std::string version = pf::Bundle::infoDictionary()["CFBundleVersion"].stringValue();
    if (version.empty()) pf::log(pf::LogLevel::Warning, "[TLCrashReporter] Warning -- bundle version unavailable");
    setIdentity(std::move(identifier), std::move(version));
}

TLCrashReporter::TLCrashReporter(std::string applicationIdentifier, std::string applicationVersion,
                                 const TLCrashReporterConfig& configuration)
    : config_(configuration) {
    setIdentity(std::move(applicationIdentifier), std::move(applicationVersion));
}

void TLCrashReporter::setIdentity(std::string applicationIdentifier, std::string applicationVersion) {
    applicationIdentifier_ = std::move(applicationIdentifier);
    applicationVersion_ = std::move(applicationVersion);
    std::string component = applicationIdentifier_;
    for (char& c : component)
        if (c == '/') c = '_';
    crashReportDirectory_ = (pf::Sandbox::caches() / kDataDirectoryName / component).string();
}

std::string TLCrashReporter::queuedCrashReportDirectory() const {
    return (std::filesystem::path(crashReportDirectory_) / kQueuedDirectoryName).string();
}

std::string TLCrashReporter::crashReportPath() const {
    return (std::filesystem::path(crashReportDirectory_) / kReportFileName).string();
}

bool TLCrashReporter::hasPendingCrashReport() const {
    {
        std::lock_guard<std::mutex> lock(enableLock());
        if (!gEnabled) takeOverPartialReport(crashReportPath());
    }
    return pf::FileManager::fileExists(crashReportPath());
}

std::optional<pf::Data> TLCrashReporter::loadPendingCrashReportData(pf::Error* error) const {
    return readReportFile(crashReportPath(), error);
}

bool TLCrashReporter::purgePendingCrashReport(pf::Error* error) const {
    if (!pf::FileManager::fileExists(crashReportPath())) {
        if (error) *error = pf::posixError(ENOENT, "remove", crashReportPath());
        return false;
    }
    return pf::FileManager::removeItem(crashReportPath(), error);
}

bool TLCrashReporter::populateCrashReportDirectory(pf::Error* error) const {
    for (const std::string& folder : {crashReportDirectory_, queuedCrashReportDirectory()}) {
        if (pf::FileManager::isDirectory(folder)) continue;
        if (!pf::FileManager::createDirectory(folder, true, error)) return false;
    }
    return true;
}

std::uint32_t TLCrashReporter::mapToAsyncSymbolicationStrategy(std::uint64_t strategy) {
    return static_cast<std::uint32_t>(strategy & (TLCrashReporterConfig::SymbolicationStrategySymbolTable |
                                                   TLCrashReporterConfig::SymbolicationStrategyObjC));
}

void TLCrashReporter::setCrashCallbacks(const TLCrashReporterCallbacks& callbacks) {
    if (enabled_) throw TLCrashReporterException("The crash reporter has alread been enabled");
    assert(callbacks.version == 0 && "callbacks->version == 0");
    if (callbacks.version != 0) std::abort();
    crashTime().callbacks = callbacks;
}

bool TLCrashReporter::enableCrashReporter(pf::Error* error) {
    {
        std::lock_guard<std::mutex> lock(enableLock());
        if (gEnabled) {
            if (error)
                *error = tlCrashError(TLCrashReporterErrorResourceBusy,
                                      "A TLCrashReporter instance has already been enabled");
            return false;
        }
        // Frames are written as addresses only (the log names their images
        // and offsets): a configuration that asks for names is refused
        // before the one enable of the process is spent on it.
        if (mapToAsyncSymbolicationStrategy(config_.symbolicationStrategy()) != 0) {
            if (error)
                *error = tlCrashError(TLCrashReporterErrorUnknown,
                                      "Symbolication at crash time is not available on this system");
            return false;
        }
        gEnabled = true;
    }
    if (enabled_) throw TLCrashReporterException("The crash reporter has alread been enabled");

    if (!populateCrashReportDirectory(error)) return false;

    CrashTime& state = crashTime();
    if (!copyPath(crashReportPath(), state.reportPath) ||
        !copyPath(crashReportPath() + kPartialSuffix, state.partialPath)) {
        if (error) *error = tlCrashPosixError("The crash report path is too long", ENAMETOOLONG);
        return false;
    }
    // What a write left whose writer died before it was finished: a report
    // still when it decodes.
    takeOverPartialReport(crashReportPath());
    // A folder the report cannot be written into loses every crash: said
    // now, as nothing can be said to the user at the crash.
    if (const std::string problem = reportFolderProblem(state.partialPath); !problem.empty())
        pf::log(pf::LogLevel::Warning, pf::format("crash reporter: a crash report cannot be written to %@: %@",
                                                  crashReportDirectory_, problem));
    const std::string notWritten = "crash reporter: the crash report could not be written to " + crashReportPath();
    std::memcpy(state.notWritten, notWritten.c_str(), std::min(notWritten.size() + 1, sizeof state.notWritten - 1));
    state.writer.initialize(applicationIdentifier_, applicationVersion_,
                            mapToAsyncSymbolicationStrategy(config_.symbolicationStrategy()), false);
    state.images.refresh();

    if (config_.signalHandlerType() == TLCrashReporterConfig::SignalHandlerTypeBSD) {
        if (!pf::crash::ThreadSuspender::install()) {
            if (error) *error = tlCrashPosixError("Failed to register signal handler", errno);
            return false;
        }
        // Without it a crashed thread writes its own report, on its signal
        // stack, and a second crash meanwhile still waits.
        if (!startWriterThread(state))
            pf::log(pf::LogLevel::Warning, "crash reporter: no writer thread; crashes are written where they happen");
        gCrashTime.store(&state, std::memory_order_release);
        // Every thread the thread layer starts from now on gets a signal
        // stack of its own, and a look at newly loaded images.
        pf::setThreadStartHook(onThreadStart);
        for (int signal : kFatalSignals) {
            if (!TLCrashSignalHandler::sharedHandler().registerHandlerForSignal(signal, onFatalSignal, &state.writer,
                                                                                error))
                return false;
        }
        // The thread that enables has a signal stack now (the handler's
        // registration gave it one). Threads the thread layer started
        // before take theirs before their next task; other code's threads
        // are left as they are: a stack can only be lent to a thread by
        // interrupting it.
    } else if (config_.signalHandlerType() == TLCrashReporterConfig::SignalHandlerTypeMach) {
        if (error)
            *error = tlCrashError(TLCrashReporterErrorUnknown,
                                  "Mach exception handling is not available on this system");
        return false;
    }

    state.previousTerminate = std::set_terminate(onTerminate);
    enabled_ = true;
    return true;
}

std::optional<pf::Data> TLCrashReporter::generateLiveReport(pf::Error* error) {
    return generateLiveReportWithThread(tlcrash::currentThread(), error);
}

std::optional<pf::Data> TLCrashReporter::generateLiveReportWithThread(pid_t thread, pf::Error* error) {
    const std::uint64_t returnAddress = reinterpret_cast<std::uint64_t>(__builtin_return_address(0));
    std::string path = (pf::Sandbox::tmp() / "live_crash_report.XXXXXX").string();
    std::vector<char> pathBuffer(path.begin(), path.end());
    pathBuffer.push_back('\0');
    const int fd = ::mkstemp(pathBuffer.data());
    if (fd < 0) {
        if (error) *error = tlCrashPosixError(localized("Failed to create temporary path"), errno);
        return std::nullopt;
    }
    path = pathBuffer.data();

    CrashTime& shared = crashTime();
    shared.images.refresh();
    // The other threads hand over their registers through this signal.
    pf::crash::ThreadSuspender::install();
    TLCrashLogWriter writer;
    writer.initialize(applicationIdentifier_, applicationVersion_,
                      mapToAsyncSymbolicationStrategy(config_.symbolicationStrategy()), true);
    TLCrashAsyncFile file(fd, kReportSizeLimit);
    TLCrashSignalRecord record;
    record.signal = SIGTRAP;
    record.code = TRAP_TRACE;
    record.address = returnAddress;

    int written = tlcrash::kSuccess;
    if (thread == tlcrash::currentThread()) {
        struct Live {
            TLCrashLogWriter* writer;
            TLCrashImageList* images;
            TLCrashAsyncFile* file;
            const TLCrashSignalRecord* record;
        } live{&writer, &shared.images, &file, &record};
        written = pf::crash::captureCallingThread(
            [](const pf::crash::X86_64Registers& registers, void* context) {
                auto* l = static_cast<Live*>(context);
                const TLCrashThreadState state = TLCrashThreadState::fromRegisters(registers);
                return l->writer->write(tlcrash::currentThread(), l->images, l->file, &state, *l->record);
            },
            &live);
    } else {
        written = writer.write(thread, &shared.images, &file, nullptr, record);
    }
    const bool closed = writer.close() == 0 && file.close();

    std::optional<pf::Data> data;
    if (written != tlcrash::kSuccess || !closed) {
        const int code = written != tlcrash::kSuccess ? written : tlcrash::kOutputError;
        pf::log(pf::LogLevel::Warning, std::string("Write failed with error ") + tlcrash::errorText(code));
        if (error) *error = tlCrashError(TLCrashReporterErrorUnknown, localized("Failed to write the crash report to disk"));
    } else if (std::optional<std::string> bytes = pf::FileManager::readFile(path)) {
        data = pf::Data{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
    } else if (error) {
        *error = tlCrashError(TLCrashReporterErrorUnknown, localized("Unable to open live crash report for reading"));
    }
    if (::unlink(path.c_str()) != 0)
        pf::log(pf::LogLevel::Warning, std::string("Failure occured deleting live crash report: ") + std::strerror(errno));
    return data;
}
