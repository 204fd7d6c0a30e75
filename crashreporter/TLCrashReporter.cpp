#include "crashreporter/TLCrashReporter.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "crashreporter/TLCrashAsync.h"
#include "crashreporter/TLCrashAsyncFile.h"
#include "crashreporter/TLCrashFrameCursor.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashLogWriter.h"
#include "crashreporter/TLCrashReporterError.h"
#include "crashreporter/TLCrashSignalHandler.h"
#include "crashreporter/TLCrashThreadState.h"
#include "platform/crash/MachineContext.h"
#include "platform/crash/SignalStack.h"
#include "platform/crash/ThreadSuspender.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"

namespace {

constexpr const char* kDataDirectoryName = "org.tabulink.crashreporter.data";
constexpr const char* kQueuedDirectoryName = "queued_reports";
constexpr const char* kPartialSuffix = ".partial";

// The fatal signals, in the order they are registered.
constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

// What the signal handler uses: prepared at enable, never freed, read
// without a lock.
struct CrashTime {
    TLCrashLogWriter writer;
    TLCrashImageList images;
    char reportPath[PATH_MAX] = {};
    char partialPath[PATH_MAX] = {};  // written there first, renamed when whole
    TLCrashReporterCallbacks callbacks;
    // The thread writing a crash report; 0 when none is.
    std::atomic<int> writingThread{0};
    std::terminate_handler previousTerminate = nullptr;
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

// Writes the report to the side file and renames it over the pending one
// only when all of it was written: a report that did not fit, or failed,
// leaves no cut file behind. Async-signal-safe.
bool writeReport(CrashTime& state, pid_t crashedThread, const TLCrashThreadState* threadState,
                 const TLCrashSignalRecord& signal) {
    const int fd = ::open(state.partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    TLCrashAsyncFile file(fd, TLCrashReporter::kReportSizeLimit);
    const int written = state.writer.write(crashedThread, &state.images, &file, threadState, signal);
    const bool closed = state.writer.close() == 0 && file.close();
    if (written != tlcrash::kSuccess || !closed || ::rename(state.partialPath, state.reportPath) != 0) {
        ::unlink(state.partialPath);
        return false;
    }
    return true;
}

void resetFatalSignals() {
    for (int signal : kFatalSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// The chain's first callback for a fatal signal: write the report, then
// pass the signal on to whatever handled it before.
bool onFatalSignal(int signal, siginfo_t* info, void* ucontext, void*, const TLCrashSignalHandlerNext* next) {
    CrashTime* state = gCrashTime.load(std::memory_order_acquire);
    if (!state) return TLCrashSignalHandler::callNext(next, signal, info, ucontext);

    const pid_t self = tlcrash::currentThread();
    int writer = 0;
    if (!state->writingThread.compare_exchange_strong(writer, self)) {
        // This thread's report is written (the chain holds this callback
        // once per signal registered), or another thread is writing its
        // own: let that write end before this crash ends the process.
        if (writer != self) {
            for (int turns = 0; turns < 100 && state->writingThread.load() != 0; ++turns) {
                timespec timeout{0, 100'000'000};
                const int current = state->writingThread.load();
                if (current != 0)
                    ::syscall(SYS_futex, reinterpret_cast<int*>(&state->writingThread), FUTEX_WAIT_PRIVATE, current,
                              &timeout, nullptr, 0);
            }
        }
        return TLCrashSignalHandler::callNext(next, signal, info, ucontext);
    }

    // A second fault inside the writer must end the process, not loop.
    resetFatalSignals();
    const TLCrashThreadState threadState = TLCrashThreadState::fromSignalContext(ucontext);
    TLCrashSignalRecord record;
    record.signal = signal;
    record.code = info ? info->si_code : 0;
    // Only a fault the kernel raised has an address; for a signal sent by
    // kill, tgkill or abort the same field holds the sender's pid and uid.
    record.address = info && info->si_code > 0 ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
    const bool written = writeReport(*state, self, &threadState, record);
    if (written && state->callbacks.handleSignal)
        state->callbacks.handleSignal(info, ucontext, state->callbacks.context);

    // The previous action still runs (a sanitizer's report, a runtime's
    // handler); the rest of the chain sees this thread as the writer and
    // writes nothing again.
    const bool handled = TLCrashSignalHandler::callNext(next, signal, info, ucontext);
    state->writingThread.store(0, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<int*>(&state->writingThread), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
              nullptr, 0);
    return handled;
}

// The return addresses of the calling thread's stack, innermost first.
std::vector<std::uint64_t> callStack(const TLCrashImageList* images) {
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
            while (w->frames.size() < static_cast<std::size_t>(TLCrashLogWriter::kMaxFrames) &&
                   cursor.next() == TLCrashFrameSuccess) {
                std::uint64_t pc = 0;
                if (cursor.getRegister(state.pcRegister(), &pc) != TLCrashFrameSuccess) break;
                w->frames.push_back(pc);
            }
            w->images->setReading(false);
            return 0;
        },
        &walk);
    return walk.frames;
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
        state.writer.setException(name, reason, callStack(&state.images));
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

bool TLCrashReporter::hasPendingCrashReport() const { return pf::FileManager::fileExists(crashReportPath()); }

std::optional<pf::Data> TLCrashReporter::loadPendingCrashReportData(pf::Error* error) const {
    std::optional<std::string> bytes = pf::FileManager::readFile(crashReportPath(), error);
    if (!bytes) return std::nullopt;
    return pf::Data{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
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
    state.writer.initialize(applicationIdentifier_, applicationVersion_,
                            mapToAsyncSymbolicationStrategy(config_.symbolicationStrategy()), false);
    state.images.refresh();

    if (config_.signalHandlerType() == TLCrashReporterConfig::SignalHandlerTypeBSD) {
        if (!pf::crash::ThreadSuspender::install()) {
            if (error) *error = tlCrashPosixError("Failed to register signal handler", errno);
            return false;
        }
        gCrashTime.store(&state, std::memory_order_release);
        // Every thread the thread layer starts from now on gets a signal
        // stack of its own, and a look at newly loaded images.
        pf::setThreadStartHook(onThreadStart);
        for (int signal : kFatalSignals) {
            if (!TLCrashSignalHandler::sharedHandler().registerHandlerForSignal(signal, onFatalSignal, &state.writer,
                                                                                error))
                return false;
        }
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
