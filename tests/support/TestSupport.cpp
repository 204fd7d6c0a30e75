/*
 * Helpers shared by the test programs: throwaway folders and per-case homes, paths read from
 * environment variables that the test main sets (with relative fallbacks), whole-file reads and
 * writes, shell commands and an external workbook reader, counting helpers, and two scoped guards.
 * Each guard saves what it changes in its constructor and puts it back in its destructor, so it
 * must outlive the code it constrains; PermissionsObeyed acts on the calling thread only, so it
 * should be made and destroyed on the thread whose access it limits.
 */
#include "tests/support/TestSupport.h"

#include <linux/capability.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicode/unorm2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/StringsFile.h"
#include "platform/foundation/Unicode.h"

namespace tabulink::test {

TempDir::TempDir() {
    // mkdtemp overwrites the trailing six X's in place, so the pattern is kept in a mutable string
    // whose buffer becomes the new folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tabulink-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    // Throwing here means no TempDir exists without a real folder, and the destructor never runs
    // on an empty path.
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without a report.
    std::filesystem::remove_all(path_, ec);
}

void TempHomeTest::SetUp() {
    // The home member is built before SetUp runs, so the sandbox is pointed at a folder that
    // already exists; ASSERT stops the case if setHome refuses it.
    ASSERT_TRUE(pf::Sandbox::setHome(home_.path()));
    // What an earlier case set aside is no concern of this one's.
    pf::StoredFile::takeSetAside();
}

std::filesystem::path fixturePath(const std::string& relative) {
    const char* root = std::getenv("TABULINK_FIXTURES");
    // Falls back to a path relative to the working directory when the variable is missing, as when
    // a test runs without the test main.
    return std::filesystem::path(root ? root : "tests/fixtures") / relative;
}

std::filesystem::path resourcesPath() {
    const char* root = std::getenv("TABULINK_RESOURCES");
    return std::filesystem::path(root ? root : "resources");
}

std::string nfd(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* form = unorm2_getNFDInstance(&status);
    const std::u16string units = pf::utf8ToUtf16(text);
    // Four UTF-16 units per input unit plus 16 leaves room for decomposition: "é" (one unit) gets
    // a 20-unit buffer and comes back as two units, "e" and a combining acute; if ICU needs more,
    // status fails.
    std::u16string out(units.size() * 4 + 16, u'\0');
    const int32_t n = unorm2_normalize(form, units.data(), static_cast<int32_t>(units.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // On failure the result is empty, and the EXPECT above has already marked the case failed.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
    return pf::utf16ToUtf8(out);
}

std::map<std::string, std::string> shippedStrings(const std::string& language) {
    auto bytes = pf::FileManager::readFile(resourcesPath() / (language + ".lproj") / "Localizable.strings");
    if (!bytes) return {};
    // A file that does not parse also gives an empty map, so callers cannot tell a missing file
    // from a malformed one.
    return pf::StringsFile::parse(*bytes).value_or(std::map<std::string, std::string>{});
}

std::vector<unsigned char> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields an empty range, so a missing file reads as no bytes
    // rather than an error.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readFileText(const std::filesystem::path& path) {
    const std::vector<unsigned char> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    // trunc replaces any earlier content; a failed open or write is not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path programPath() {
    if (const char* p = std::getenv("TABULINK_PROGRAM")) return p;
    return std::filesystem::path(TABULINK_BINARY_ROOT) / "tabulink";
}

CommandOutcome runCommand(const std::string& command) {
    CommandOutcome r;
    // popen runs the command through the shell, and the appended 2>&1 merges standard error into
    // the captured output.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) r.output.append(buf, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal reports -1, the same as a failed popen.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

XlrdSheet readWithXlrd(const std::filesystem::path& file) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    // Runs the source tree's script with the system python3, both paths single-quoted for the
    // shell.
    const auto run = runCommand("/usr/bin/python3 '" + std::string(source ? source : ".") +
                                "/tests/core/model/xlrd_rows.py' '" + file.string() + "'");
    XlrdSheet sheet;
    sheet.exitCode = run.status;
    // The reader's complaints go to the same stream; the JSON is the last line.
    const auto start = run.output.rfind("{\"nrows\"");
    if (start == std::string::npos) return sheet;
    // Parsing without exceptions turns malformed JSON into a discarded value, leaving cells empty
    // while exitCode still reports the run.
    auto json = nlohmann::json::parse(run.output.substr(start), nullptr, false);
    if (!json.is_discarded() && json.contains("rows"))
        sheet.cells = json["rows"].get<std::vector<std::vector<std::string>>>();
    return sheet;
}

std::size_t utf16UnitsOf(const std::string& utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        // Lead bytes count and continuation bytes do not: "é" (0xC3 0xA9) gives 1 unit; a
        // four-byte character (lead 0xF0 or above) gives 2, a surrogate pair.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlaps: "aa" in "aaa" counts 2; an empty `what` matches
    // at every position, counting text.size() + 1.
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string readUntilQuiet(int fd, int quietMilliseconds) {
    std::string all;
    char buf[65536];
    for (;;) {
        struct pollfd p {fd, POLLIN, 0};
        // A timeout with no data, or a poll error, ends the read.
        if (::poll(&p, 1, quietMilliseconds) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read of 0 (the writer closed) or an error ends the read too.
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

FileSizeCap::FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // fail the write instead of ending the process
    rlimit cap = saved_;
    // Only the soft limit changes; ok_ is false when setrlimit refuses, for example a value above
    // the hard limit.
    cap.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
}

FileSizeCap::~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
}

namespace {

// The superuser's rights past a file's permission bits.
constexpr std::uint32_t kPermissionOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capability sets (the raw calls act on one thread).
bool threadCapabilities(__user_cap_data_struct (&data)[2]) {
    // Version 3 takes two data words; pid 0 means the calling thread. Both override capabilities
    // are below 32, so they sit in data[0].
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setThreadCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsObeyed::PermissionsObeyed() {
    __user_cap_data_struct data[2] = {};
    if (!threadCapabilities(data)) return;
    savedEffective_ = data[0].effective;
    // With neither override in effect there is nothing to drop, and ok_ is set without a capset
    // call.
    if ((data[0].effective & kPermissionOverrides) == 0) {
        ok_ = true;  // held to them already
        return;
    }
    // Only the effective set changes; the permitted set keeps both bits, which is what lets the
    // destructor raise them again.
    data[0].effective &= ~kPermissionOverrides;
    ok_ = setThreadCapabilities(data);
}

PermissionsObeyed::~PermissionsObeyed() {
    // Nothing to give back when the drop failed or nothing was dropped.
    if (!ok_ || (savedEffective_ & kPermissionOverrides) == 0) return;
    __user_cap_data_struct data[2] = {};
    // The current sets are read again so only the effective word is rewritten, leaving the other
    // sets as they are now.
    if (!threadCapabilities(data)) return;
    data[0].effective = savedEffective_;
    (void)setThreadCapabilities(data);
}

}  // namespace tabulink::test
