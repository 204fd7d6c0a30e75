#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

// Facts about one file, as lstat reports them (a symbolic link is described
// itself, not its target).
struct FileAttributes {
    std::uint64_t size = 0;
    Date modificationDate;
    bool isDirectory = false;
    bool isSymbolicLink = false;
};

// File operations with the platform's rules. Failures give false (or nullopt)
// and, when `error` is given, a POSIX-domain error naming the operation and
// the path. Stateless; safe from any thread.
class FileManager {
public:
    // True when something is at `path` (a dangling symbolic link counts).
    static bool fileExists(const std::filesystem::path& path);
    // True when `path` is a folder, following symbolic links.
    static bool isDirectory(const std::filesystem::path& path);

    // Makes the folder; with `intermediates` also its missing parents, and
    // an existing folder is then no error.
    static bool createDirectory(const std::filesystem::path& path, bool intermediates, Error* error = nullptr);

    // Names of the entries of a folder (without "." and ".."), sorted by byte.
    static std::optional<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& path,
                                                                       Error* error = nullptr);

    // Copies a file or a folder tree (symbolic links are copied as links).
    // Fails with EEXIST when anything is already at `to`; nothing there is
    // touched. A copy that fails half-way is removed.
    [[nodiscard]] static bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                                       Error* error = nullptr);

    // Renames, or copies and removes across file systems. Fails with EEXIST
    // when anything is already at `to`.
    [[nodiscard]] static bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to,
                                       Error* error = nullptr);

    // Removes a file, a symbolic link (never its target) or a folder with
    // everything inside. Symbolic links inside the tree are removed as links;
    // the walk never enters a folder through one.
    static bool removeItem(const std::filesystem::path& path, Error* error = nullptr);

    // Replaces the file's contents all at once: the bytes go to a temporary
    // file in the same folder, which is flushed to disk and then renamed over
    // the target. A failure at any step leaves the old file as it was and no
    // temporary file behind. A new file gets mode 0644, a replaced one keeps
    // its mode.
    [[nodiscard]] static bool writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              Error* error = nullptr);

    // What readFile does with a symbolic link in the file's place.
    enum class Links { Follow, Refuse };

    // The whole file. Only a regular file is read: a folder fails with
    // EISDIR, a FIFO or a device with EINVAL (never waiting for a writer, and
    // never reading without end), and with Links::Refuse a symbolic link with
    // ELOOP.
    static std::optional<std::string> readFile(const std::filesystem::path& path, Error* error = nullptr,
                                               Links links = Links::Follow);

    // Sets the file's modification date to the present of the system's own
    // clock: file dates are read by other programs, which know no other.
    static bool setModificationDateToNow(const std::filesystem::path& path, Error* error = nullptr);

    static std::optional<FileAttributes> attributes(const std::filesystem::path& path, Error* error = nullptr);
};

}  // namespace pf
