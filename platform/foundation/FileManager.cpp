/*
 * Wraps POSIX file calls behind FileManager. Each operation returns false or nullopt on failure
 * and, when the caller passes an Error pointer, fills it through fail() with a POSIX-domain error
 * naming the path at fault. Removal walks a tree through folder descriptors, and copying walks it
 * by path; both stop past 4096 levels with ELOOP. Writes go through a temporary file that is
 * renamed over the target, and moves fall back to copy-then-remove across file systems.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/foundation/UniqueFd.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// Returns false so callers can write `return fail(...)`. The error pointer may be null, and then
// only the result reports the failure.
bool fail(Error* error, int err, const std::string& doing, const fs::path& path) {
    if (error) *error = posixError(err, doing, path.string());
    return false;
}

// A deleter, so a DIR handle is closed on every return path.
struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

// write may accept fewer bytes than asked, so it loops until all are written and retries on EINTR.
// On another failure errno is left for the caller to read.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Removes what is at `name` inside the folder `dirFd`. Folders are opened
// with O_NOFOLLOW relative to their parent, so a link swapped in for a folder
// during the walk is refused rather than followed. Returns 0 or an errno.
int removeAt(int dirFd, const char* name, int depth) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW: a link is treated as a non-folder and unlinked itself, never its
    // target.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    // Each nesting level keeps a folder descriptor open; past 4096 levels the walk gives up with
    // ELOOP.
    if (depth > 4096) return ELOOP;
    int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    // Once fdopendir succeeds the DIR owns fd and closing it closes fd; on failure fd is closed by
    // hand.
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        int err = errno;
        ::close(fd);
        return err;
    }
    // Collect the names first: removing while reading may skip entries.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    // Children are removed relative to this folder's descriptor, so their paths are never resolved
    // again from the top. ENOENT is ignored because an entry that vanished on its own is already
    // removed.
    for (const auto& n : names) {
        int err = removeAt(::dirfd(dir.get()), n.c_str(), depth + 1);
        if (err && err != ENOENT) return err;
    }
    // The folder is closed before it is removed from its parent.
    dir.reset();
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Copies one regular file into a new file that must not exist yet.
int copyFile(const fs::path& from, const fs::path& to, mode_t mode) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    // O_EXCL makes the open fail with EEXIST if `to` already exists, so no file is overwritten.
    // The mask keeps the permission, setuid, setgid and sticky bits only.
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    if (out.get() < 0) return errno;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::unlink(to.c_str());
            return err;
        }
        if (n == 0) break;
        if (!writeAll(out.get(), std::string_view(buf, static_cast<std::size_t>(n)))) {
            int err = errno;
            ::unlink(to.c_str());
            return err;
        }
    }
    // The descriptor is released and closed explicitly so that an error reported by close is
    // caught and the copy discarded.
    if (::close(out.release()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

// Copies a file, link or tree to `to`, which must not exist. On failure the
// caller removes what was made. Returns 0 or an errno, with the failing path.
int copyTree(const fs::path& from, const fs::path& to, fs::path& failedPath, int depth) {
    struct stat st;
    // failedPath is updated before each step so the caller's message names the path that actually
    // failed.
    failedPath = from;
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
        // readlink does not add a terminator; the returned length n bounds the target instead.
        std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        failedPath = to;
        return ::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) == 0 ? 0
                                                                                                          : errno;
    }
    if (S_ISREG(st.st_mode)) {
        int err = copyFile(from, to, st.st_mode);
        // EEXIST means the destination was taken, so the destination is blamed; any other error is
        // blamed on the source.
        if (err) failedPath = err == EEXIST ? to : from;
        return err;
    }
    // FIFOs, sockets and device files are refused with ENOTSUP.
    if (!S_ISDIR(st.st_mode)) return ENOTSUP;
    if (depth > 4096) return ELOOP;
    failedPath = to;
    // S_IRWXU is added so children can be written even into a copy of a read-only folder. For
    // example, a 0555 source is made 0755, and the chmod after the children restores 0555.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return errno;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path().filename());
    if (ec) {
        failedPath = from;
        return ec.value();
    }
    for (const auto& name : entries) {
        int err = copyTree(from / name, to / name, failedPath, depth + 1);
        if (err) return err;
    }
    ::chmod(to.c_str(), st.st_mode & 07777);
    return 0;
}

}  // namespace

// lstat, so a dangling symbolic link still counts as existing.
bool FileManager::fileExists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const fs::path& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileManager::createDirectory(const fs::path& path, bool intermediates, Error* error) {
    if (!intermediates) {
        if (::mkdir(path.c_str(), 0755) != 0) return fail(error, errno, "create folder", path);
        return true;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(error, ec.value(), "create folder", path);
    // A path that already exists but is not a folder is reported as ENOTDIR.
    if (!isDirectory(path)) return fail(error, ENOTDIR, "create folder", path);
    return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const fs::path& path, Error* error) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) {
        fail(error, errno, "list folder", path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    // readdir order depends on the file system; sorting gives callers a stable order.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileManager::copyItem(const fs::path& from, const fs::path& to, Error* error) {
    // The destination is checked first so that nothing is copied when it is taken; the lstat of
    // the source reports a missing source under its own path.
    if (fileExists(to)) return fail(error, EEXIST, "copy to", to);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return fail(error, errno, "copy", from);
    fs::path failedPath;
    int err = copyTree(from, to, failedPath, 0);
    if (err) {
        // Another writer may have made `to` between the check and the copy;
        // O_EXCL and mkdir refused it then, and it is not ours to remove.
        if (err != EEXIST || failedPath != to) removeItem(to);
        return fail(error, err, "copy", failedPath);
    }
    return true;
}

bool FileManager::moveItem(const fs::path& from, const fs::path& to, Error* error) {
    // RENAME_NOREPLACE makes the no-overwrite check and the rename a single step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot rename without replacing: check, then rename.
        if (fileExists(to)) return fail(error, EEXIST, "move to", to);
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        err = errno;
    }
    if (err == EXDEV) {
        // Across file systems the item is copied, then the source is removed. If the removal
        // fails, the copy stays at `to` and false is returned.
        if (!copyItem(from, to, error)) return false;
        if (!removeItem(from, error)) return false;
        return true;
    }
    // EEXIST blames the destination; other errors blame the source.
    return fail(error, err, "move", err == EEXIST ? to : from);
}

bool FileManager::removeItem(const fs::path& given, Error* error) {
    fs::path path = given;
    // Splits into parent and name so removeAt can work relative to an opened parent. "a/b/" gives
    // parent "a" and name "b"; "file" gives parent ".".
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();  // "dir/" names "dir"
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    fs::path name = path.filename();
    // "/" keeps an empty name after the step above and is refused, as are "." and "..".
    if (name.empty() || name == "." || name == "..") return fail(error, EINVAL, "remove", given);
    UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(error, errno, "remove", path);
    int err = removeAt(dir.get(), name.c_str(), 0);
    if (err) return fail(error, err, "remove", path);
    return true;
}

bool FileManager::writeAtomically(const fs::path& path, std::string_view bytes, Error* error) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file lives in the target's folder, so the rename stays within one file system.
    // Its name is hidden with a leading dot, and mkostemp fills in the XXXXXX.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail(error, errno, "write", path);
    const fs::path temp = pattern;
    auto abandon = [&](int err) {
        ::unlink(temp.c_str());
        return fail(error, err, "write", path);
    };
    struct stat st;
    // An existing file keeps its permission bits; a new one gets 0644.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd.get(), mode) != 0) return abandon(errno);
    if (!writeAll(fd.get(), bytes)) return abandon(errno);
    // Data is synced before the rename, so the name never points at a file whose contents are not
    // yet on disk.
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (::close(fd.release()) != 0) return abandon(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);
    // Make the rename itself durable; the data is already safe either way.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder sync is best effort; its failure does not fail the write.
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

std::optional<std::string> FileManager::readFile(const fs::path& path, Error* error, Links links) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below anyway.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // With O_NOFOLLOW, a symbolic link as the last component makes open fail with ELOOP, which is
    // reported below with its own message.
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ELOOP && links == Links::Refuse) {
            if (error) *error = Error{kPOSIXErrorDomain, err, "read " + path.string() + ": a symbolic link, not a regular file", {}};
        } else {
            fail(error, err, "read", path);
        }
        return std::nullopt;
    }
    struct stat st;
    // fstat checks the file that was actually opened, not whatever the path names by now.
    if (::fstat(fd.get(), &st) != 0) {
        fail(error, errno, "read", path);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        fail(error, EISDIR, "read", path);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = Error{kPOSIXErrorDomain, EINVAL, "read " + path.string() + ": not a regular file", {}};
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    // Reads until end of file instead of trusting st_size, which may change while reading.
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(error, errno, "read", path);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool FileManager::setModificationDateToNow(const fs::path& path, Error* error) {
    // UTIME_NOW: the kernel's present, whatever clock the program runs on.
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(error, errno, "set the date of", path);
    return true;
}

std::optional<FileAttributes> FileManager::attributes(const fs::path& path, Error* error) {
    struct stat st;
    // lstat, so a symbolic link reports its own size and date, and isSymbolicLink can be true.
    if (::lstat(path.c_str(), &st) != 0) {
        fail(error, errno, "read attributes of", path);
        return std::nullopt;
    }
    FileAttributes a;
    a.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds are combined: 1500000000 s and 250000000 ns give 1500000000.25.
    a.modificationDate = Date{static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9};
    a.isDirectory = S_ISDIR(st.st_mode);
    a.isSymbolicLink = S_ISLNK(st.st_mode);
    return a;
}

}  // namespace pf
