/*
 * Reads and writes the program's stored files under the sandbox home, refusing to go through
 * folders that are symbolic links, and deals with unreadable files by moving or copying them to
 * "<path>.unreadable[-N]". loadPropertyList is the main path: it clears leftovers of interrupted
 * atomic saves, then checks the file's type, the folders on its way, its size, whether it parses
 * and its root kind. Any failure other than absence, a folder in the file's place or a linked
 * folder on the way moves the file aside so a fresh one can be started. Each move or copy aside is
 * logged and may be added to a mutex-guarded list, with a notification posted; takeSetAside hands
 * that list over and empties it.
 */
#include "platform/foundation/StoredFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// The message reads "<doing> <path>: <why>", in the POSIX error domain.
Error refusal(int err, const std::string& doing, const fs::path& path, const std::string& why) {
    return Error{kPOSIXErrorDomain, err, doing + " " + path.string() + ": " + why, {}};
}

// Returns false so that callers can return its result directly; `error` may be null.
bool failWith(Error* error, Error e) {
    if (error) *error = std::move(e);
    return false;
}

// Words for the root-kind message, for example "it holds an array where a dictionary belongs".
const char* kindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Null: return "nothing";
        case Value::Kind::String: return "a text";
        case Value::Kind::Integer: return "an integer";
        case Value::Kind::Real: return "a real";
        case Value::Kind::Boolean: return "a boolean";
        case Value::Kind::Date: return "a date";
        case Value::Kind::Data: return "data";
        case Value::Kind::Array: return "an array";
        case Value::Kind::Dictionary: return "a dictionary";
    }
    return "something";
}

std::mutex gSetAsideMutex;
std::vector<StoredFile::SetAside> gSetAside;  // guarded by gSetAsideMutex

void recordSetAside(StoredFile::SetAside entry) {
    // Both paths are kept in lexically normal form, so "a/./b" is stored as "a/b".
    entry.path = entry.path.lexically_normal();
    entry.aside = entry.aside.lexically_normal();
    {
        std::lock_guard<std::mutex> lock(gSetAsideMutex);
        gSetAside.push_back(std::move(entry));
    }
    // Posted after the lock is released, so an observer that calls takeSetAside while the
    // notification is delivered does not wait on the same mutex.
    NotificationCenter::defaultCenter().post(StoredFile::kSetAsideNotification);
}

// The first free "<path>.unreadable[-N]" for n = 1, 2, ...
fs::path asideName(const fs::path& path, int n) {
    fs::path aside = path;
    // For "prefs.plist", n = 1 gives "prefs.plist.unreadable" and n = 3 gives
    // "prefs.plist.unreadable-3".
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    return aside;
}

bool isTemporaryNameOf(const std::string& entry, const std::string& name) {
    // "." + name + "." + XXXXXX, the pattern writeAtomically hands mkostemp.
    const std::string prefix = "." + name + ".";
    // For the name "prefs.plist" the prefix ".prefs.plist." has 13 characters, so a match has
    // exactly 19: ".prefs.plist.a1B2c3" matches, but ".prefs.plist.tmp" does not.
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

std::vector<StoredFile::SetAside> StoredFile::takeSetAside() {
    std::lock_guard<std::mutex> lock(gSetAsideMutex);
    // Each recorded entry is handed out once; the list starts empty again.
    return std::exchange(gSetAside, {});
}

bool StoredFile::foldersOnTheWayArePlain(const fs::path& path) {
    const fs::path home = Sandbox::home().lexically_normal();
    const fs::path documents = Sandbox::documents().lexically_normal();
    const fs::path target = path.lexically_normal();
    const fs::path relative = target.lexically_relative(home);
    // Paths outside the home, such as "../etc/x" relative to it, are not checked here.
    if (relative.empty() || *relative.begin() == "..") return true;
    fs::path folder = home;
    // The last component is the file itself and is not checked; write and loadPropertyList look at
    // it themselves. For /h/Documents/a/b.plist the checks cover /h/Documents and /h/Documents/a.
    fs::path::iterator last = std::prev(relative.end());
    for (auto it = relative.begin(); it != relative.end() && it != last; ++it) {
        if (it->empty() || *it == ".") continue;
        folder /= *it;
        struct stat st;
        // A missing folder means nothing deeper exists either, so the rest of the walk is skipped.
        if (::lstat(folder.c_str(), &st) != 0) return true;  // missing: nothing to follow
        if (S_ISLNK(st.st_mode)) {
            // The user may keep the documents elsewhere: every documents
            // operation goes there alike.
            if (folder == documents && FileManager::isDirectory(folder)) continue;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) return true;  // a file in the way: opening fails by itself
    }
    return true;
}

std::optional<std::string> StoredFile::read(const fs::path& path, Error* error) {
    if (!foldersOnTheWayArePlain(path)) {
        failWith(error, refusal(ELOOP, "read", path, "a folder on the way is a symbolic link"));
        return std::nullopt;
    }
    // Links::Refuse asks readFile to refuse a link in the file's own place as well.
    return FileManager::readFile(path, error, FileManager::Links::Refuse);
}

bool StoredFile::write(const fs::path& path, std::string_view bytes, Error* error) {
    if (!foldersOnTheWayArePlain(path))
        return failWith(error, refusal(ELOOP, "write", path, "a folder on the way is a symbolic link"));
    struct stat st;
    // When lstat fails, for example because the file does not exist yet, the write goes ahead and
    // creates it.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return failWith(error, refusal(EINVAL, "write", path,
                                   S_ISLNK(st.st_mode) ? "a symbolic link is in the file's place"
                                                       : "something other than a regular file is in its place"));
    return FileManager::writeAtomically(path, bytes, error);
}

bool StoredFile::writePropertyList(const fs::path& path, const Value& value, Error* error) {
    // When conversion fails, xmlFromValue has already filled `error`.
    auto xml = PropertyList::xmlFromValue(value, error);
    if (!xml) return false;
    return write(path, *xml, error);
}

std::optional<Value> StoredFile::loadPropertyList(const fs::path& path, Value::Kind rootKind, std::string_view what) {
    // Runs first, even when the file itself turns out to be absent.
    removeInterruptedSaves(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOENT only means nothing was saved yet and is quiet; any other lstat error is logged,
        // and the file is left where it is.
        if (errno != ENOENT) log(LogLevel::Error, std::string(what) + " " + path.string() + " not read: " +
                                                      posixError(errno, "look at", path.string()).localizedDescription);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder may hold anything of the user's: it is refused, not moved;
        // saves are refused the same way and say so.
        log(LogLevel::Error, std::string(what) + " " + path.string() + " not read: a folder is in the file's place");
        return std::nullopt;
    }
    if (!foldersOnTheWayArePlain(path)) {
        // Moving the file would work through the link: leave all as it is;
        // saves are refused the same way and say so.
        log(LogLevel::Error, std::string(what) + " " + path.string() +
                                 " not read: a folder on the way is a symbolic link");
        return std::nullopt;
    }
    // Only regular files are measured. A link in the file's place is not, so its read below is
    // refused and it is moved aside. The size shown is rounded down: 5,500,000 bytes shows as 5
    // MB.
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kMaxPropertyListBytes) {
        moveAside(path, what,
                  format("it is %ld MB, larger than any file of the program's own settings",
                         static_cast<long>(st.st_size >> 20)));
        return std::nullopt;
    }
    Error error;
    std::optional<std::string> bytes = read(path, &error);
    if (!bytes) {
        moveAside(path, what, error.localizedDescription);
        return std::nullopt;
    }
    std::optional<Value> value = PropertyList::valueFromXml(*bytes, &error);
    if (!value) {
        moveAside(path, what, error.localizedDescription);
        return std::nullopt;
    }
    // A file that parses but has the wrong root kind is still moved aside.
    if (value->kind() != rootKind) {
        moveAside(path, what,
                  std::string("it holds ") + kindName(value->kind()) + " where " + kindName(rootKind) + " belongs");
        return std::nullopt;
    }
    return value;
}

std::optional<fs::path> StoredFile::moveAside(const fs::path& path, std::string_view what, std::string_view why,
                                              Notice notice) {
    Error moveError;
    // Only EEXIST moves on to the next number; any other failure ends the loop. Once every name is
    // taken, the last error is logged.
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const fs::path aside = asideName(path, n);
        // moveItem never replaces: an earlier unreadable copy stays too.
        if (FileManager::moveItem(path, aside, &moveError)) {
            log(LogLevel::Error, std::string(what) + " " + path.string() + " could not be read (" + std::string(why) +
                                     "); moved to " + aside.string() + ", starting afresh");
            // Only Notice::List adds the move to the set-aside list; other notices leave it at the
            // log line.
            if (notice == Notice::List) recordSetAside(SetAside{std::string(what), path, aside, false});
            return aside;
        }
        if (moveError.code != EEXIST) break;
    }
    log(LogLevel::Error, std::string(what) + " " + path.string() + " could not be read (" + std::string(why) +
                             ") and not moved aside: " + moveError.localizedDescription);
    return std::nullopt;
}

std::optional<fs::path> StoredFile::copyAside(const fs::path& path, std::string_view what, std::string_view why) {
    Error error;
    // The original stays in place. When it cannot be read, no copy is tried and the read error is
    // what gets logged.
    const std::optional<std::string> bytes = read(path, &error);
    if (bytes) {
        for (int n = 1; n <= kMaxAsideNames; ++n) {
            const fs::path aside = asideName(path, n);
            if (FileManager::fileExists(aside)) {
                // Told at an earlier start: the same copy is not made again.
                if (FileManager::readFile(aside, nullptr, FileManager::Links::Refuse) == bytes) return aside;
                continue;
            }
            // A new file only (O_EXCL in copyItem): never an earlier copy replaced.
            if (FileManager::copyItem(path, aside, &error)) {
                log(LogLevel::Error, std::string(what) + " " + path.string() + " holds entries that cannot be read (" +
                                         std::string(why) + "); the whole file was copied to " + aside.string());
                recordSetAside(SetAside{std::string(what), path, aside, true});
                return aside;
            }
            // As in moveAside, only an existing name moves on to the next number.
            if (error.code != EEXIST) break;
        }
    }
    log(LogLevel::Error, std::string(what) + " " + path.string() + " holds entries that cannot be read (" +
                             std::string(why) + ") and could not be copied aside: " + error.localizedDescription);
    return std::nullopt;
}

int StoredFile::removeInterruptedSaves(const fs::path& path) {
    fs::path folder = path.parent_path();
    // A bare file name is looked for in the current directory.
    if (folder.empty()) folder = ".";
    const std::string name = path.filename().string();
    auto entries = FileManager::contentsOfDirectory(folder);
    // A folder that cannot be listed removes nothing and returns 0.
    if (!entries) return 0;
    int removed = 0;
    for (const std::string& entry : *entries) {
        if (!isTemporaryNameOf(entry, name)) continue;
        const fs::path leftover = folder / entry;
        struct stat st;
        // Only regular files are removed; a link or a folder with a matching name is kept.
        if (::lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // An unlink that fails is skipped and not counted.
        if (::unlink(leftover.c_str()) == 0) ++removed;
    }
    if (removed > 0)
        log(LogLevel::Info, "removed " + std::to_string(removed) + " unfinished save(s) of " + path.string());
    return removed;
}

}  // namespace pf
