#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Unpacking an .xlsx package (or any zip archive) into a private work folder
// and finding parts inside it. Nothing here ever reads or writes outside the
// folder it is given.

// Caps on what one package may unpack to. A package that goes past any is
// refused whole: a zip bomb or a flood of entries must not fill the disk.
struct UnzipLimits {
    std::uint64_t maxEntries = 10000;
    std::uint64_t maxTotalBytes = std::uint64_t(512) << 20;  // summed over all entries
    // Unpacked bytes per packed byte of one entry. Worksheets pack about 20
    // to 1; an entry past this ratio is a bomb, not a sheet. Entries of up to
    // ratioFloor bytes are not held to it.
    std::uint64_t maxCompressionRatio = 100;
    std::uint64_t ratioFloor = std::uint64_t(1) << 20;
};

// Unpacks every entry of the zip archive at `archivePath` below `folder`
// (which ends in "/"), making sub-folders as needed. Returns 0, or -1 when the
// archive cannot be read, an entry cannot be written, or an entry is refused:
// a name that could leave the folder ("..", a leading "/", a backslash, a
// drive letter), a name longer than 1023 bytes or holding a NUL, a method
// other than stored or deflated, data that does not match the sizes and the
// checksum the archive's directory declares, or a package past `limits`.
// Unpacking stops as soon as an entry grows past its declared size or its
// compression ratio, so a lying entry writes no more than it claimed. Files
// are created without following symbolic links.
[[nodiscard]] int UnzipToDirectory(const std::string& archivePath, const std::string& folder,
                                   const UnzipLimits& limits = {});

// Resolves a relationship target against the folder of the part that names
// it (`baseFolder`, package-relative, empty or ending in "/"). A target that
// starts with "/" counts from the package root. Returns the package-relative
// part name, or nothing when the target would leave the package (through
// "..", a URL or a drive letter), holds a backslash, or names no part.
// True for an entry name that stays inside the folder it is joined to: not
// empty, no leading "/", no backslash, no drive letter, no ".." between
// slashes.
bool IsSafeEntryName(const std::string& name);

// Unpacks the entry that the open archive `zip` (a minizip unzFile) stands on
// into the file `fd`, with the checks UnzipToDirectory makes: a method other
// than stored or deflated, an encrypted entry, and data that does not match
// the declared sizes and checksum or that passes `limits` are refused, and
// writing stops as soon as the entry grows past what it declared. `total`
// counts the bytes unpacked from the whole archive so far. False on any
// failure; the file may then hold part of the entry.
[[nodiscard]] bool UnzipCurrentEntryToFile(void* zip, int fd, std::uint64_t& total, const UnzipLimits& limits);

std::optional<std::string> ResolvePartName(const std::string& baseFolder, const std::string& target);

// The text up to and including the last "/" (empty when there is none).
std::string FolderPart(const std::string& path);

// The text after the last "/" or backslash.
std::string FileNamePart(const std::string& path);
