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

#include "platform/foundation/Clock.h"
#include "platform/foundation/UniqueFd.h"

namespace pf {
namespace {

std::atomic<LogLevel> gThreshold{LogLevel::Info};

// Made on first use and never destroyed: threads still log while the
// program's statics go.
struct Sink {
    std::mutex mutex;  // keeps lines from two threads apart; guards the two below
    UniqueFd file;     // the log file, or none
    LogLevel standardErrorLevel = LogLevel::Debug;  // what standard error still takes beside the file
};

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
std::string timeStamp() {
    const double now = Clock::now();
    const auto seconds = static_cast<std::time_t>(std::floor(now));
    const int millis = static_cast<int>((now - std::floor(now)) * 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + n, sizeof text - n, ".%03dZ ", millis);
    return text;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk costs log lines, never the program
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void log(LogLevel level, const std::string& message) {
    if (level < gThreshold.load()) return;
    const std::string line = std::string("tabulink[") + levelName(level) + "]: " + message + "\n";
    Sink& out = sink();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.file.get() >= 0) writeAll(out.file.get(), timeStamp() + line);
    if (out.file.get() < 0 || level >= out.standardErrorLevel) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

void setLogThreshold(LogLevel level) { gThreshold.store(level); }

bool setLogFile(const std::filesystem::path& file, LogLevel standardErrorLevel, Error* error) {
    if (file.empty()) {
        Sink& out = sink();
        std::lock_guard<std::mutex> lock(out.mutex);
        out.file.reset();
        out.standardErrorLevel = LogLevel::Debug;
        return true;
    }
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) > kLogFileKeptBytes)
        ::rename(file.c_str(), (file.string() + ".1").c_str());
    // Not following a link, and not waiting on a pipe put in its place.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0) {
        if (error) *error = posixError(errno, "open the log file", file.string());
        return false;
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = Error{kPOSIXErrorDomain, EINVAL, "the log file " + file.string() + " is not a regular file", {}};
        return false;
    }
    ::fcntl(fd.get(), F_SETFL, O_WRONLY | O_APPEND);
    // The user's own, whatever the umask or an older file said.
    ::fchmod(fd.get(), 0600);
    Sink& out = sink();
    std::lock_guard<std::mutex> lock(out.mutex);
    out.file = std::move(fd);
    out.standardErrorLevel = standardErrorLevel;
    return true;
}

}  // namespace pf
