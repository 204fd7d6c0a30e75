#include "platform/foundation/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NonBlockingWriter.h"
#include "platform/foundation/UniqueFd.h"

namespace pf {
namespace {

std::atomic<LogLevel> gThreshold{LogLevel::Info};

// Made on first use and never destroyed: threads still log while the
// program's statics go.
struct Sink {
    std::mutex mutex;  // keeps lines from two threads apart; guards the fields below
    UniqueFd file;     // the log file, or none
    std::filesystem::path path;    // the log file's, while there is one
    std::uintmax_t fileBytes = 0;  // what the log file holds
    LogLevel standardErrorLevel = LogLevel::Debug;  // what standard error still takes beside the file
    std::string text;  // the line being written, kept from line to line so a busy log allocates nothing
    // Standard error, written without waiting for it.
    std::optional<NonBlockingWriter> standardError;
    std::string unfinished;        // the end of a line standard error took only in part
    std::uint64_t notShown = 0;    // lines standard error could not take, not said yet
};

// A line longer than this is cut: no single line may carry the file past
// its bound.
constexpr std::size_t kMaxLineBytes = 16 * 1024;

Sink& sink() {
    static Sink* s = new Sink;
    return *s;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

// "2024-05-01T09:30:12.345Z ": when the line was logged, in UTC.
void appendTimeStamp(std::string& out) {
    const double now = Clock::now();
    const auto seconds = static_cast<std::time_t>(std::floor(now));
    const int millis = static_cast<int>((now - std::floor(now)) * 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + n, sizeof text - n, ".%03dZ ", millis);
    out += text;
}

void writeLogText(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk costs log lines, never the program
        done += static_cast<std::size_t>(n);
    }
}

// Opens `file` to append to it: a regular file (not a link, not a pipe put in
// its place), the user's alone. `bytes` is what it holds already.
UniqueFd openLogFile(const std::filesystem::path& file, std::uintmax_t& bytes, Error* error) {
    // Not following a link, and not waiting on a pipe put in its place.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0) {
        if (error) *error = posixError(errno, "open the log file", file.string());
        return UniqueFd();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = Error{kPOSIXErrorDomain, EINVAL, "the log file " + file.string() + " is not a regular file", {}};
        return UniqueFd();
    }
    ::fcntl(fd.get(), F_SETFL, O_WRONLY | O_APPEND);
    // The user's own, whatever the umask or an older file said.
    ::fchmod(fd.get(), 0600);
    bytes = static_cast<std::uintmax_t>(st.st_size);
    return fd;
}

// The file is full: it becomes "<file>.1" (replacing the one before) and a
// new file takes the lines. When that cannot be done the file is let go and
// standard error takes every line, as without a file. `out` is locked.
void rotate(Sink& out) {
    const std::filesystem::path previous = out.path.string() + ".1";
    UniqueFd fresh;
    if (::rename(out.path.c_str(), previous.c_str()) == 0) fresh = openLogFile(out.path, out.fileBytes, nullptr);
    if (fresh.get() >= 0) {
        out.file = std::move(fresh);
        return;
    }
    out.file.reset();
    out.path.clear();
    out.fileBytes = 0;
    out.standardErrorLevel = LogLevel::Debug;
}

// Writes what standard error takes at once, never waiting for it: a terminal
// stopped with Ctrl-S or a reader that pauses must not hold up the thread
// that logs, nor the others waiting for the lock. The end of a line taken in
// part goes out first, so lines never run into each other; a line that
// cannot go out whole after it is not shown but counted, and the count is
// said once standard error takes text again. `out` is locked.
void showOnStandardError(Sink& out, std::string_view line) {
    if (!out.standardError || !out.standardError->stillWritesTo(STDERR_FILENO))
        out.standardError.emplace(STDERR_FILENO);
    NonBlockingWriter& writer = *out.standardError;
    // What is not taken of `text` is kept to be finished first; false when
    // nothing of it went.
    auto put = [&](std::string_view text) {
        const ssize_t n = writer.write(text);
        if (n <= 0) return false;
        if (static_cast<std::size_t>(n) < text.size()) out.unfinished.assign(text.substr(static_cast<std::size_t>(n)));
        return true;
    };
    const bool counted = !line.empty();  // a line to show, rather than a look whether the terminal takes text again
    if (!out.unfinished.empty()) {
        const std::string rest = std::move(out.unfinished);
        out.unfinished.clear();
        if (!put(rest)) out.unfinished = rest;
        if (!out.unfinished.empty()) {
            if (counted) ++out.notShown;
            return;
        }
    }
    if (out.notShown > 0) {
        std::string note = "tabulink[warning]: " + std::to_string(out.notShown);
        const bool warningsOnly = out.file.get() >= 0 && out.standardErrorLevel >= LogLevel::Warning;
        if (warningsOnly) note += out.notShown == 1 ? " warning" : " warnings";
        else note += out.notShown == 1 ? " log line" : " log lines";
        note += " not shown (the terminal did not take them)";
        note += out.file.get() >= 0 ? "; see the log " + out.path.string() + "\n" : "\n";
        if (!put(note)) {
            if (counted) ++out.notShown;
            return;
        }
        out.notShown = 0;
        if (!out.unfinished.empty()) {
            if (counted) ++out.notShown;
            return;
        }
    }
    if (counted && !put(line)) ++out.notShown;
}

}  // namespace

void log(LogLevel level, const std::string& message) {
    if (level < gThreshold.load()) return;
    Sink& out = sink();
    std::lock_guard<std::mutex> lock(out.mutex);
    std::string& text = out.text;  // text[lineStart, end) is the line without its time
    text.clear();
    if (out.file.get() >= 0) appendTimeStamp(text);
    const std::size_t lineStart = text.size();
    text += "tabulink[";
    text += levelName(level);
    text += "]: ";
    if (message.size() > kMaxLineBytes) {
        std::size_t cut = kMaxLineBytes;
        while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        text.append(message, 0, cut);
        text += " [cut]";
    } else {
        text += message;
    }
    text += '\n';
    if (out.file.get() >= 0) {
        // Bounded while the program runs: the file never grows past its
        // bound, and one earlier file is kept beside it.
        if (out.fileBytes > 0 && out.fileBytes + text.size() > kLogFileKeptBytes) rotate(out);
        if (out.file.get() >= 0) {
            writeLogText(out.file.get(), text);
            out.fileBytes += text.size();
        }
    }
    if (out.file.get() < 0 || level >= out.standardErrorLevel) {
        showOnStandardError(out, std::string_view(text).substr(lineStart));
    } else if (out.notShown > 0 || !out.unfinished.empty()) {
        // The terminal may take again what it could not: say so as soon as
        // it does.
        showOnStandardError(out, {});
    }
}

void setLogThreshold(LogLevel level) { gThreshold.store(level); }

bool setLogFile(const std::filesystem::path& file, LogLevel standardErrorLevel, Error* error) {
    if (file.empty()) {
        Sink& out = sink();
        std::lock_guard<std::mutex> lock(out.mutex);
        out.file.reset();
        out.path.clear();
        out.fileBytes = 0;
        out.standardErrorLevel = LogLevel::Debug;
        return true;
    }
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) > kLogFileKeptBytes)
        ::rename(file.c_str(), (file.string() + ".1").c_str());
    std::uintmax_t bytes = 0;
    UniqueFd fd = openLogFile(file, bytes, error);
    if (fd.get() < 0) return false;
    Sink& out = sink();
    std::lock_guard<std::mutex> lock(out.mutex);
    out.file = std::move(fd);
    out.path = file;
    out.fileBytes = bytes;
    out.standardErrorLevel = standardErrorLevel;
    return true;
}

}  // namespace pf
