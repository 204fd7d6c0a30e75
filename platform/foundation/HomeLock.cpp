#include "platform/foundation/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace pf {

namespace {

// Takes `fd` (the open `path` of the home whose library folder is
// `library`) with flock(2), without waiting. When it cannot be had, says why:
// the process that holds it in `holder`, or what failed in `error`.
bool lockNow(int fd, const std::filesystem::path& path, const std::filesystem::path& library, pid_t* holder,
             Error* error) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    const int err = errno;
    if (err == EWOULDBLOCK) {
        if (holder) *holder = HomeLock::holderOf(library);
    } else if (error) {
        *error = posixError(err, "lock", path.string());
    }
    return false;
}

}  // namespace

std::optional<HomeLock> HomeLock::acquire(const std::filesystem::path& library, pid_t* holder, Error* error) {
    if (holder) *holder = 0;
    // The folder first: a program that finds it held creates nothing, not
    // even a lock file that someone deleted. A folder reached through a link
    // is the one the home's files are in, so it is the one held.
    UniqueFd folder(::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (error) *error = posixError(errno, "open", library.string());
        return std::nullopt;
    }
    if (!lockNow(folder.get(), library, library, holder, error)) return std::nullopt;
    const std::filesystem::path path = library / kFileName;
    // Never through a link, and nothing but a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (error) *error = posixError(errno, "open", path.string());
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = posixError(EINVAL, "lock", path.string());
        return std::nullopt;
    }
    if (!lockNow(fd.get(), path, library, holder, error)) return std::nullopt;
    // Ours: say whose it is.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    return HomeLock(std::move(folder), std::move(fd));
}

pid_t HomeLock::holderOf(const std::filesystem::path& library) {
    UniqueFd fd(::open((library / kFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::pread(fd.get(), text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(text, text + n, pid);
    if (ec != std::errc() || pid <= 0 || (end != text + n && *end != '\n')) return 0;
    return static_cast<pid_t>(pid);
}

}  // namespace pf
