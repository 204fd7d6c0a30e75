// Crashes in children that enabled the crash reporter: each leaves one
// report that decodes, names the signal, walks the crashed thread through
// the child's marker functions and lists the images with their build-ids.
// Then the program's next start turns such a report into the crash log.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReportTextFormatter.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;

namespace {

// Built from child/CrashChild.cpp without sanitizers.
const fs::path kChild = TLCRASH_CHILD;
// The library it loads with dlopen (child/CrashPlugin.cpp).
const fs::path kPlugin = TLCRASH_PLUGIN;

class CrashChildTest : public testing::Test {
protected:
    void SetUp() override {
#if TABULINK_TSAN_BUILD
        GTEST_SKIP() << "the children run in the other builds";
#endif
    }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path reportPath() const {
        return home() / "Library" / "Caches" / "org.tabulink.crashreporter.data" / "Tabulink" / "live_report.tlcrash";
    }
    fs::path out() const { return dir_.path() / "out.txt"; }

    // Runs the child; `pid` gets its process id.
    ProgramRun::Ended runChild(const std::string& mode, pid_t* pid = nullptr) {
        ProgramRun::Options options;
        options.program = kChild;
        options.arguments = {home().string(), mode, out().string()};
        options.log = dir_.path() / ("child-" + mode + ".log");
        options.secondsLimit = 60;
        ProgramRun run(options);
        if (pid) *pid = run.pid();
        run.start();
        return run.wait();
    }

    std::optional<TLCrashReport> report() const {
        const auto bytes = tabulink::test::readFileBytes(reportPath());
        pf::Error error;
        std::optional<TLCrashReport> decoded =
            TLCrashReport::create(pf::Data{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}, &error);
        EXPECT_TRUE(decoded) << error.localizedDescription;
        return decoded;
    }

    std::string text(const fs::path& path) const {
        const auto bytes = tabulink::test::readFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    tabulink::test::TempDir dir_;
};

// The functions eu-addr2line names for `pcs` (return addresses: looked up
// one byte back) in the image at `base` in `file`.
std::vector<std::string> functionNames(const std::string& file, std::uint64_t base,
                                       const std::vector<std::uint64_t>& pcs, bool firstIsExact) {
    std::ostringstream command;
    command << "eu-addr2line -f -e '" << file << "'";
    for (std::size_t i = 0; i < pcs.size(); ++i)
        command << " 0x" << std::hex << (pcs[i] - base - ((i == 0 && firstIsExact) ? 0 : 1));
    const tabulink::test::CommandOutcome outcome = tabulink::test::runCommand(command.str());
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    std::vector<std::string> names;
    std::istringstream lines(outcome.output);
    std::string name, where;
    while (std::getline(lines, name) && std::getline(lines, where)) names.push_back(name);
    return names;
}

// The child program's image in the report, checked against the file's own
// build-id as elfutils reads it.
const TLCrashReportBinaryImageInfo* childImage(const TLCrashReport& report) {
    const TLCrashReportBinaryImageInfo* found = nullptr;
    for (const TLCrashReportBinaryImageInfo& image : report.images())
        if (image.imageName() == fs::canonical(kChild).string()) found = &image;
    if (!found) return nullptr;
    const tabulink::test::CommandOutcome notes = tabulink::test::runCommand("eu-readelf -n '" + kChild.string() + "'");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(notes.output, match, std::regex("Build ID: ([0-9a-f]+)"))) << notes.output;
    EXPECT_EQ(found->imageUUID(), match[1].str());
    return found;
}

// The marker functions among `names`, in the order they appear.
std::vector<std::string> markers(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names)
        if (name.rfind("tlcrash_marker_", 0) == 0 && (found.empty() || found.back() != name)) found.push_back(name);
    return found;
}

bool inImage(const TLCrashReportBinaryImageInfo& image, std::uint64_t pc) {
    return pc >= image.imageBaseAddress() && pc - image.imageBaseAddress() < image.imageSize();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How many frames `frame` says were left out where it stands; -1 when it is
// an ordinary frame.
long long leftOut(const TLCrashReportStackFrameInfo& frame) {
    if (frame.instructionPointer() != 0 || !frame.symbolInfo()) return -1;
    std::smatch match;
    const std::string& name = frame.symbolInfo()->symbolName();
    if (!std::regex_match(name, match, std::regex("\\(([0-9]+) frames left out\\)"))) return -1;
    return std::stoll(match[1].str());
}

// The functions that `thread`'s frames [first, last) inside the child are
// in, as elfutils names them.
std::vector<std::string> childFunctions(const TLCrashReportThreadInfo& thread, const TLCrashReportBinaryImageInfo& child,
                                        std::size_t first = 0, std::size_t last = SIZE_MAX) {
    std::vector<std::uint64_t> pcs;
    bool firstIsExact = false;
    for (std::size_t i = first; i < last && i < thread.stackFrames().size(); ++i) {
        const std::uint64_t pc = thread.stackFrames()[i].instructionPointer();
        if (!inImage(child, pc)) continue;
        if (i == 0) firstIsExact = true;
        pcs.push_back(pc);
    }
    if (pcs.empty()) return {};
    return functionNames(kChild.string(), child.imageBaseAddress(), pcs, firstIsExact);
}

TEST_F(CrashChildTest, EachCrashLeavesAReportOfIt) {
    const std::vector<std::string> markersInOrder{"tlcrash_marker_inner", "tlcrash_marker_middle",
                                                  "tlcrash_marker_outer"};
    const struct {
        const char* mode;
        int signal;
        const char* signalName;
        std::vector<std::string> codes;  // any of them
    } cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR"}},
        {"abort", SIGABRT, "SIGABRT", {"SI_TKILL"}},
        {"trap", SIGILL, "SIGILL", {"ILL_ILLOPN"}},
        {"divide", SIGFPE, "SIGFPE", {"FPE_INTDIV"}},
        {"exception", SIGABRT, "SIGABRT", {"SI_TKILL"}},
        {"overflow", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR"}},
        // On workers of the thread layer (detached work, a concurrent
        // queue) that it started before enable: they took a signal stack
        // before their next task.
        {"overflow-worker-before", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR"}},
        {"overflow-queue-before", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR"}},
        // A call through a null function pointer: frame 0 is 0, the caller
        // follows.
        {"null-call", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(home());
        pid_t pid = 0;
        const ProgramRun::Ended ended = runChild(c.mode, &pid);
        EXPECT_FALSE(ended.exited) << ended.output;
        EXPECT_EQ(ended.signal, c.signal) << ended.output;
        ASSERT_TRUE(fs::exists(reportPath())) << ended.output;
        EXPECT_FALSE(fs::exists(reportPath().string() + ".partial"));
        std::optional<TLCrashReport> decoded = report();
        ASSERT_TRUE(decoded);

        EXPECT_EQ(decoded->signalInfo().name(), c.signalName);
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), decoded->signalInfo().code()), c.codes.end())
            << decoded->signalInfo().code();
        // A sent signal has no fault address (the field holds the sender's
        // pid); the null dereference's is 0 too; the trap's is where it was.
        if (c.signal == SIGABRT || std::string(c.mode) == "segv" || std::string(c.mode) == "null-call") {
            EXPECT_EQ(decoded->signalInfo().address(), 0u);
        } else if (std::string(c.mode) == "trap") {
            EXPECT_NE(decoded->signalInfo().address(), 0u);
        }
        EXPECT_EQ(decoded->applicationInfo().applicationIdentifier(), "Tabulink");
        ASSERT_TRUE(decoded->hasProcessInfo());
        EXPECT_EQ(decoded->processInfo()->processID(), static_cast<std::uint64_t>(pid));

        const TLCrashReportThreadInfo* crashed = nullptr;
        for (const TLCrashReportThreadInfo& thread : decoded->threads())
            if (thread.crashed()) crashed = &thread;
        ASSERT_TRUE(crashed);
        EXPECT_EQ(crashed->registers().size(), 18u);
        ASSERT_FALSE(crashed->stackFrames().empty());
        EXPECT_LE(crashed->stackFrames().size(), 513u);  // 512 and the frame that stands for those left out

        // The images: the child with its build-id, and the C library.
        const TLCrashReportBinaryImageInfo* child = childImage(*decoded);
        ASSERT_TRUE(child);
        EXPECT_TRUE(std::any_of(decoded->images().begin(), decoded->images().end(), [](const auto& image) {
            return image.imageName().find("libc.so") != std::string::npos && image.hasImageUUID();
        }));

        // The crashed thread's frames inside the child, named by elfutils.
        std::vector<std::uint64_t> pcs;
        bool first = true, firstIsExact = false;
        for (const TLCrashReportStackFrameInfo& frame : crashed->stackFrames()) {
            const std::uint64_t pc = frame.instructionPointer();
            if (pc >= child->imageBaseAddress() && pc - child->imageBaseAddress() < child->imageSize()) {
                if (first) firstIsExact = true;
                pcs.push_back(pc);
            }
            first = false;
        }
        const std::vector<std::string> names =
            functionNames(kChild.string(), child->imageBaseAddress(), pcs, firstIsExact);
        if (std::string(c.mode).rfind("overflow", 0) == 0) {
            // Deeper than the 512 frames a report keeps: the innermost 448,
            // all of them the recursion, a frame that says how many were
            // left out, and the outermost 64, where the recursion began.
            ASSERT_EQ(crashed->stackFrames().size(), 513u);
            EXPECT_GT(leftOut(crashed->stackFrames()[448]), 1000);
            const std::vector<std::string> inner = childFunctions(*crashed, *child, 0, 448);
            EXPECT_EQ(inner.size(), 448u);
            EXPECT_EQ(std::count(inner.begin(), inner.end(), "tlcrash_marker_recurse"), static_cast<long>(inner.size()));
            EXPECT_EQ(markers(childFunctions(*crashed, *child, 449, 513)),
                      (std::vector<std::string>{"tlcrash_marker_recurse", "tlcrash_marker_inner", "tlcrash_marker_middle",
                                                "tlcrash_marker_outer"}));
        } else {
            EXPECT_EQ(markers(names), markersInOrder) << testing::PrintToString(names);
        }

        if (std::string(c.mode) == "null-call") {
            ASSERT_GE(crashed->stackFrames().size(), 2u);
            EXPECT_EQ(crashed->stackFrames()[0].instructionPointer(), 0u);
            const std::uint64_t caller = crashed->stackFrames()[1].instructionPointer();
            ASSERT_TRUE(inImage(*child, caller)) << std::hex << caller;
            EXPECT_EQ(functionNames(kChild.string(), child->imageBaseAddress(), {caller}, false),
                      std::vector<std::string>{"tlcrash_marker_inner"});
        }

        if (std::string(c.mode) == "exception") {
            ASSERT_TRUE(decoded->hasExceptionInfo());
            EXPECT_EQ(decoded->exceptionInfo()->exceptionName(), "std::runtime_error");
            EXPECT_EQ(decoded->exceptionInfo()->exceptionReason(), "the marker's reason");
            ASSERT_TRUE(decoded->exceptionInfo()->stackFrames());
            // It begins where the exception was thrown, not in the runtime's
            // terminate or the reporter's handler.
            ASSERT_FALSE(decoded->exceptionInfo()->stackFrames()->empty());
            const std::uint64_t thrower = decoded->exceptionInfo()->stackFrames()->front().instructionPointer();
            ASSERT_TRUE(inImage(*child, thrower)) << std::hex << thrower;
            EXPECT_EQ(functionNames(kChild.string(), child->imageBaseAddress(), {thrower}, false),
                      std::vector<std::string>{"tlcrash_marker_inner"});
            std::vector<std::uint64_t> thrown;
            for (const auto& frame : *decoded->exceptionInfo()->stackFrames()) {
                const std::uint64_t pc = frame.instructionPointer();
                if (pc >= child->imageBaseAddress() && pc - child->imageBaseAddress() < child->imageSize())
                    thrown.push_back(pc);
            }
            EXPECT_EQ(markers(functionNames(kChild.string(), child->imageBaseAddress(), thrown, false)),
                      markersInOrder);
        } else {
            EXPECT_FALSE(decoded->hasExceptionInfo());
        }
    }
}

// Two crashes in one process: the first is the one reported, whole, and the
// process ends by its signal; the other thread is listed where it crashed.
TEST_F(CrashChildTest, TheFirstOfTwoCrashesIsReportedWhole) {
    const struct {
        const char* mode;
        int runs;
    } cases[] = {
        // Both after a barrier: either may come first.
        {"two-threads", 5},
        // The second once the first one's report has begun.
        {"fault-while-writing", 2},
    };
    for (const auto& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.mode) + " run " + std::to_string(run));
            fs::remove_all(home());
            const ProgramRun::Ended ended = runChild(c.mode);
            EXPECT_FALSE(ended.exited) << ended.output;
            ASSERT_TRUE(fs::exists(reportPath())) << ended.output;
            EXPECT_FALSE(fs::exists(reportPath().string() + ".partial"));
            std::optional<TLCrashReport> decoded = report();
            ASSERT_TRUE(decoded);
            const TLCrashReportBinaryImageInfo* child = childImage(*decoded);
            ASSERT_TRUE(child);

            // The first crash: the trap on the marker path, or the null
            // write of the second thread.
            const std::string signal = decoded->signalInfo().name();
            const bool trapFirst = signal == "SIGILL";
            if (std::string(c.mode) == "fault-while-writing") {
                EXPECT_TRUE(trapFirst) << signal;
            }
            if (!trapFirst) {
                EXPECT_EQ(signal, "SIGSEGV");
            }
            EXPECT_EQ(ended.signal, trapFirst ? SIGILL : SIGSEGV) << ended.output;

            const TLCrashReportThreadInfo* crashed = nullptr;
            const TLCrashReportThreadInfo* other = nullptr;
            for (const TLCrashReportThreadInfo& thread : decoded->threads()) {
                const std::vector<std::string> names = childFunctions(thread, *child);
                const bool firstPath = contains(names, "tlcrash_marker_inner");
                const bool secondPath = contains(names, "tlcrash_marker_second");
                if (thread.crashed()) {
                    EXPECT_EQ(crashed, nullptr);
                    crashed = &thread;
                    EXPECT_TRUE(trapFirst ? firstPath : secondPath) << testing::PrintToString(names);
                    EXPECT_EQ(thread.registers().size(), 18u);
                } else {
                    EXPECT_EQ(other, nullptr);
                    other = &thread;
                    EXPECT_FALSE(thread.stackFrames().empty());
                    // After the barrier the other thread may still be on its
                    // way to its fault when the threads are stopped; once
                    // the report has begun, it is sure to have crashed.
                    if (std::string(c.mode) == "fault-while-writing") {
                        EXPECT_TRUE(secondPath) << "the second thread is not listed where it crashed: "
                                                << testing::PrintToString(names);
                    }
                }
            }
            EXPECT_TRUE(crashed);
            EXPECT_TRUE(other);
        }
    }
}

TEST_F(CrashChildTest, ACrashInALibraryLoadedAfterEnableNamesItsFrame) {
    const ProgramRun::Ended ended = runChild("dlopen-thread");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    std::optional<TLCrashReport> decoded = report();
    ASSERT_TRUE(decoded);
    const TLCrashReportBinaryImageInfo* plugin = nullptr;
    for (const TLCrashReportBinaryImageInfo& image : decoded->images())
        if (image.imageName() == kPlugin.string()) plugin = &image;
    ASSERT_TRUE(plugin) << "the library is not among the binary images";
    const tabulink::test::CommandOutcome notes = tabulink::test::runCommand("eu-readelf -n '" + kPlugin.string() + "'");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(notes.output, match, std::regex("Build ID: ([0-9a-f]+)"))) << notes.output;
    EXPECT_EQ(plugin->imageUUID(), match[1].str());

    // The crashed thread's first frame, as the log prints it, named with the
    // README's command: the decimal offset in hex, with -C.
    const std::string log = TLCrashReportTextFormatter::stringValueForCrashReport(*decoded, 0);
    const std::string label = fs::path(kPlugin).filename().string();
    std::smatch line;
    ASSERT_TRUE(std::regex_search(log, line, std::regex("Thread [0-9]+ Crashed:\n0   " + label +
                                                        " +0x[0-9a-f]+ 0x[0-9a-f]+ \\+ ([0-9]+)\n")))
        << log;
    const unsigned long long offset = std::stoull(line[1].str());
    std::ostringstream command;
    command << "eu-addr2line -C -f -e '" << kPlugin.string() << "' $(printf '%#x' " << offset << ")";
    const tabulink::test::CommandOutcome named = tabulink::test::runCommand(command.str());
    EXPECT_EQ(named.status, 0) << named.output;
    EXPECT_EQ(named.output.substr(0, named.output.find('\n')), "tlcrash_plugin_fault") << named.output;
}

TEST_F(CrashChildTest, ALibraryUnloadedBeforeTheCrashIsNotListed) {
    const ProgramRun::Ended ended = runChild("dlclose");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    std::optional<TLCrashReport> decoded = report();
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(childImage(*decoded));
    for (const TLCrashReportBinaryImageInfo& image : decoded->images())
        EXPECT_NE(image.imageName(), kPlugin.string());
}

TEST_F(CrashChildTest, AThreadThatCannotAnswerIsListedWithoutFrames) {
    const ProgramRun::Ended ended = runChild("silent-thread");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    std::optional<TLCrashReport> decoded = report();
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->threads().size(), 2u);
    int silent = 0;
    for (const TLCrashReportThreadInfo& thread : decoded->threads()) {
        if (thread.crashed()) continue;
        ++silent;
        EXPECT_TRUE(thread.stackFrames().empty());
        EXPECT_TRUE(thread.registers().empty());
    }
    EXPECT_EQ(silent, 1);
}

TEST_F(CrashChildTest, AHandlerInstalledBeforeStillRuns) {
    const ProgramRun::Ended ended = runChild("previous-handler");
    EXPECT_TRUE(ended.exited) << ended.output;
    EXPECT_EQ(ended.status, 42);
    EXPECT_EQ(text(out()), "previous handler\n");
    std::optional<TLCrashReport> decoded = report();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->signalInfo().name(), "SIGSEGV");
}

// More than a report holds (256 KiB): the signal, the crashed thread and the
// images are kept whole, and what is cut is the other threads' frames, or
// the exception's reason.
TEST_F(CrashChildTest, AReportAtItsSizeLimitKeepsTheCrashedThreadAndTheImages) {
    const struct {
        const char* mode;
        int signal;
    } cases[] = {
        // 60 threads parked 600 frames deep, then a fault on the main thread.
        {"deep-threads", SIGSEGV},
        // An uncaught exception whose message is 300 KiB long.
        {"huge-exception", SIGABRT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(home());
        const ProgramRun::Ended ended = runChild(c.mode);
        EXPECT_EQ(ended.signal, c.signal) << ended.output;
        ASSERT_TRUE(fs::exists(reportPath())) << ended.output;
        EXPECT_LE(fs::file_size(reportPath()), 256u * 1024);
        std::optional<TLCrashReport> decoded = report();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->signalInfo().name(), std::string(c.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT"));

        const TLCrashReportBinaryImageInfo* child = childImage(*decoded);
        ASSERT_TRUE(child);
        EXPECT_TRUE(std::any_of(decoded->images().begin(), decoded->images().end(),
                                [](const auto& image) { return image.imageName().find("libc.so") != std::string::npos; }));
        const TLCrashReportThreadInfo* crashed = nullptr;
        for (const TLCrashReportThreadInfo& thread : decoded->threads())
            if (thread.crashed()) crashed = &thread;
        ASSERT_TRUE(crashed);
        EXPECT_EQ(crashed->registers().size(), 18u);
        EXPECT_EQ(markers(childFunctions(*crashed, *child)),
                  (std::vector<std::string>{"tlcrash_marker_inner", "tlcrash_marker_middle", "tlcrash_marker_outer"}));

        if (std::string(c.mode) == "deep-threads") {
            // Every thread is listed; those the room did not suffice for
            // end with the frame that says how many were left out (for
            // some, the only frame), and at least one did not.
            EXPECT_EQ(decoded->threads().size(), 61u);
            int cut = 0, whole = 0;
            for (const TLCrashReportThreadInfo& thread : decoded->threads()) {
                if (&thread == crashed) continue;
                if (!thread.stackFrames().empty() && leftOut(thread.stackFrames().back()) > 0) {
                    ++cut;
                } else {
                    ++whole;
                    // Its own frames as far as they go: parked in the
                    // recursion, over 512 frames, so with both ends kept.
                    const std::vector<std::string> names = childFunctions(thread, *child);
                    EXPECT_TRUE(contains(names, "tlcrash_marker_park")) << testing::PrintToString(names);
                    EXPECT_EQ(thread.stackFrames().size(), 513u);
                }
            }
            EXPECT_GT(cut, 0);
            EXPECT_GT(whole, 0);
        } else {
            ASSERT_TRUE(decoded->hasExceptionInfo());
            EXPECT_EQ(decoded->exceptionInfo()->exceptionName(), "std::runtime_error");
            const std::string& reason = decoded->exceptionInfo()->exceptionReason();
            EXPECT_GT(reason.size(), 100u * 1024);
            EXPECT_LT(reason.size(), 300u * 1024);
            EXPECT_EQ(reason, std::string(reason.size(), 'x'));
        }
    }
}

// A crash whose report cannot be written says so on standard error, in one
// line; the report of the crash before stays.
TEST_F(CrashChildTest, AReportThatCannotBeWrittenIsSaidAndTheOneBeforeStays) {
    ASSERT_EQ(runChild("segv").signal, SIGSEGV);
    const auto before = tabulink::test::readFileBytes(reportPath());
    ASSERT_FALSE(before.empty());

    // Its file is one where every write fails for want of room.
    const ProgramRun::Ended ended = runChild("full");
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    EXPECT_NE(ended.output.find("crash reporter: the crash report could not be written to " + reportPath().string() +
                                " (ENOSPC)\n"),
              std::string::npos)
        << ended.output;
    EXPECT_EQ(tabulink::test::readFileBytes(reportPath()), before);
    EXPECT_FALSE(fs::exists(reportPath().string() + ".partial"));
}

TEST_F(CrashChildTest, AFolderTheReportCannotBeWrittenIntoIsSaidAtEnable) {
    const fs::path folder = reportPath().parent_path();
    fs::create_directories(folder / "queued_reports");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The child gives up the superuser's right to write anywhere.
    const ProgramRun::Ended ended = runChild("unwritable");
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
    EXPECT_NE(ended.output.find("crash reporter: a crash report cannot be written to " + folder.string() +
                                ": Permission denied\n"),
              std::string::npos)
        << ended.output;
    EXPECT_NE(ended.output.find("crash reporter: the crash report could not be written to " + reportPath().string() +
                                " (EACCES)\n"),
              std::string::npos)
        << ended.output;
    EXPECT_FALSE(fs::exists(reportPath()));
}

// Enabling the reporter, and starting threads afterwards, interrupt no wait
// of a thread that other code started: it wakes for what it waits for.
TEST_F(CrashChildTest, EnablingInterruptsNoOtherThreadsWait) {
    const ProgramRun::Ended ended = runChild("wait-across-enable");
    EXPECT_TRUE(ended.exited) << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_NE(ended.output.find("poll woken by the byte\n"), std::string::npos) << ended.output;
}

TEST_F(CrashChildTest, EnablingIsOncePerProcess) {
    ProgramRun::Ended ended = runChild("enable-twice");
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_NE(ended.output.find("0 3 A TLCrashReporter instance has already been enabled"), std::string::npos)
        << ended.output;

    ended = runChild("callbacks-after-enable");
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_NE(ended.output.find("The crash reporter has alread been enabled"), std::string::npos) << ended.output;

    // Asking for names at crash time is refused, and the process can still
    // enable a reporter that does not.
    ended = runChild("symbolicate");
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_NE(ended.output.find("0 0 Symbolication at crash time is not available on this system\n1\n"),
              std::string::npos)
        << ended.output;

    // Enabling makes the folders, and a clean exit leaves no report; what a
    // write that died halfway left is removed.
    fs::create_directories(reportPath().parent_path());
    tabulink::test::writeFileBytes(reportPath().string() + ".partial", "");
    ended = runChild("exit");
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_TRUE(fs::is_directory(reportPath().parent_path() / "queued_reports"));
    EXPECT_FALSE(fs::exists(reportPath()));
    EXPECT_FALSE(fs::exists(reportPath().string() + ".partial"));
}

TEST_F(CrashChildTest, TheSignalStackHasRoomToSpare) {
    // stack-use: the crashed thread waits there while the writer thread
    // writes; stack-use-forked: in a forked child, which has no writer
    // thread, the crashed thread writes the report there itself.
    for (const char* mode : {"stack-use", "stack-use-forked"}) {
        SCOPED_TRACE(mode);
        fs::remove_all(home());
        fs::remove(out());
        const ProgramRun::Ended ended = runChild(mode);
        EXPECT_EQ(ended.signal, SIGSEGV) << ended.output;
        std::istringstream numbers(text(out()));
        std::size_t used = 0, size = 0;
        ASSERT_TRUE(numbers >> used >> size) << text(out());
        EXPECT_GT(used, 0u);
        // The writer, its stack walker and the handler's chain use less than a
        // quarter of it.
        EXPECT_LT(used, size / 4) << used << " of " << size;
        std::optional<TLCrashReport> decoded = report();
        ASSERT_TRUE(decoded);
        const TLCrashReportBinaryImageInfo* child = childImage(*decoded);
        ASSERT_TRUE(child);
        ASSERT_EQ(decoded->threads().size(), 1u);
        EXPECT_EQ(markers(childFunctions(decoded->threads()[0], *child)),
                  (std::vector<std::string>{"tlcrash_marker_inner", "tlcrash_marker_middle", "tlcrash_marker_outer"}));
    }
}

TEST_F(CrashChildTest, TheNextStartOffersTheReportAndWritesTheCrashLog) {
    // writer-fault: the writing thread faults once the report is written,
    // before it is put in place; the report is kept all the same.
    for (const char* mode : {"segv", "writer-fault"}) {
        SCOPED_TRACE(mode);
        fs::remove_all(home());
        const ProgramRun::Ended crashed = runChild(mode);
        ASSERT_EQ(crashed.signal, SIGSEGV) << crashed.output;
        const fs::path partial = reportPath().string() + ".partial";
        if (std::string(mode) == "writer-fault") {
            ASSERT_FALSE(fs::exists(reportPath()));
            ASSERT_TRUE(fs::exists(partial));
        } else {
            ASSERT_TRUE(fs::exists(reportPath()));
        }
        const fs::path script = dir_.path() / "start.txt";
        tabulink::test::writeFileBytes(script, "expect \"The app was crashed due to an exception last time.\"\n"
                                               "alert \"Cancel\"\n"
                                               "expect \"Tabs: *Files* Contacts Settings\"\n");
        ProgramRun::Options options;
        options.arguments = ProgramRun::scriptArguments(home(), script);
        options.log = dir_.path() / "program.log";
        const ProgramRun::Ended started = ProgramRun::run(options);
        ASSERT_TRUE(started.exited) << started.output;
        EXPECT_EQ(started.status, 0) << started.output;
        EXPECT_EQ(started.output.find("Could not enable crash reporter"), std::string::npos) << started.output;
        EXPECT_EQ(started.output.find("crash reporter:"), std::string::npos) << started.output;

        // Offered once: the report is purged, the log stays in the library.
        EXPECT_FALSE(fs::exists(reportPath()));
        EXPECT_FALSE(fs::exists(partial));
        const std::string log = text(home() / "Library" / "Tabulink.crash");
        for (const char* line : {"Identifier:      Tabulink\n", "Code Type:       X86-64\n", "Exception Type:  SIGSEGV\n",
                                 "Exception Codes: SEGV_MAPERR at 0x0\n", "Crashed Thread:  0\n", "OS Version:      Linux ",
                                 "Thread 0 crashed with X86-64 Thread State:\n", "   rip: 0x", "Binary Images:\n",
                                 "+tlcrash_child x86_64  <"}) {
            SCOPED_TRACE(line);
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
    }
}

TEST_F(CrashChildTest, TheProgramPrintsAReportFileAsACrashLog) {
    ASSERT_EQ(runChild("abort").signal, SIGABRT);
    ProgramRun::Options options;
    options.arguments = {"--crash-log", reportPath().string()};
    options.log = dir_.path() / "print.log";
    ProgramRun::Ended printed = ProgramRun::run(options);
    EXPECT_EQ(printed.status, 0) << printed.output;
    EXPECT_NE(printed.output.find("Exception Type:  SIGABRT\nException Codes: SI_TKILL at 0x"), std::string::npos)
        << printed.output;

    const fs::path foreign = dir_.path() / "foreign.tlcrash";
    tabulink::test::writeFileBytes(foreign, "not a crash report at all");
    options.arguments = {"--crash-log", foreign.string()};
    printed = ProgramRun::run(options);
    EXPECT_EQ(printed.status, 1);
    EXPECT_NE(printed.output.find("is not a crash report: Could not decode invalid crash log header"),
              std::string::npos)
        << printed.output;

    options.arguments = {"--crash-log", (dir_.path() / "missing").string()};
    printed = ProgramRun::run(options);
    EXPECT_EQ(printed.status, 1);
    EXPECT_NE(printed.output.find("cannot read the crash report"), std::string::npos) << printed.output;
}

}  // namespace
