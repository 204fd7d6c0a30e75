#pragma once

#include <memory>
#include <string>

#include "core/sheets/XlsxPackage.h"
#include "core/util/ZipPackerDelegate.h"
#include "platform/foundation/Value.h"

// Writes a zip archive file by file, and unpacks a whole archive into a
// folder, over minizip.
//
// Unpacking never writes outside its folder, and checks the whole archive
// before it writes anything: an entry whose name could leave the folder
// ("..", a leading "/", a drive letter; backslashes count as slashes), a
// file entry whose name names no file ("." or ending in "/."), an entry
// that is a symbolic link, an encrypted entry, a method other than stored
// or deflated, more entries or more unpacked bytes than the limits allow,
// or an entry that declares a bomb's compression ratio makes the whole
// archive refused, with a message to the delegate naming the entry. While
// unpacking, an entry that grows past what it declared, or whose data does
// not match its checksum, stops the walk (its partial file is removed), and
// so does one that cannot be written (a file where its folder should be, a
// folder where its file should be), with a message naming it. Folders on
// the way are entered without following symbolic links, and files are
// never written through one.
//
// Passwords: archives with a password (traditional zip encryption) are not
// supported. The minizip this system is built with neither writes entries
// that other programs can decrypt nor reads the ones they write, so an
// archive is never created with a password and one is never opened with a
// password: both are refused with a message to the delegate, and nothing is
// written. An empty password means none.
//
// One object holds at most one archive for writing and one for reading.
// Destroying it finishes an archive still open for writing and closes one
// open for reading.
//
// Thread safety: one thread at a time; the delegate is called on it.
class ZipPacker {
public:
    // The delegate's message when a password is given.
    static constexpr const char* kPasswordRefused = "Archives with a password are not supported.";

    ZipPacker() = default;
    ~ZipPacker() = default;
    ZipPacker(const ZipPacker&) = delete;
    ZipPacker& operator=(const ZipPacker&) = delete;

    // Creates a new archive at `zipFile` (an archive still open for writing
    // is finished first). False when it could not be created.
    bool CreateZipFile2(const std::string& zipFile);
    // Refused (false, nothing created) unless `password` is empty.
    bool CreateZipFile2(const std::string& zipFile, const std::string& password);
    // Adds the whole file at `file` as one deflated entry named `newname`
    // (UTF-8), dated with the file's modification time in the local time
    // zone. False, with no entry added, when no archive is open for writing
    // or the file cannot be opened as a regular file; false as well when a
    // read or a write fails part-way (the archive is then not to be used).
    bool addFileToZip(const std::string& file, const std::string& newname);
    // Writes the archive's directory and closes it. False when none was
    // open or minizip could not finish it.
    bool CloseZipFile2();

    // Opens the archive at `zipFile` for reading (one still open is closed
    // first) and logs how many entries it has. False when it is no archive.
    bool UnzipOpenFile(const std::string& zipFile);
    // Refused (false, nothing opened) unless `password` is empty.
    bool UnzipOpenFile(const std::string& zipFile, const std::string& password);
    // Unpacks every entry below the folder `path` (made when missing), in
    // archive order. An existing file is replaced when `overwrite` is set,
    // else when the delegate's OverWriteOperation allows it (an entry it
    // declines is skipped, and that is no failure). True when every entry
    // was written or so skipped; false when the archive was refused (see
    // above) or an entry could not be read or written.
    bool UnzipFileTo(const std::string& path, bool overwrite);
    // Closes the archive open for reading. True when none was open or it
    // closed.
    bool UnzipCloseFile();
    // Whether an entry of the archive open for reading is encrypted.
    bool UnzipIsEncrypted();

    // 1 January 1980, midnight in the local time zone: the earliest date a
    // zip entry can carry.
    static pf::Date Date1980();

    std::shared_ptr<ZipPackerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZipPackerDelegate> delegate) { delegate_ = std::move(delegate); }

    // What one archive may unpack to; the defaults suit attachments.
    const UnzipLimits& limits() const { return limits_; }
    void setLimits(const UnzipLimits& limits) { limits_ = limits; }

private:
    // Tells the delegate, if it is still there.
    void errorMessage(const std::string& message) const;
    // Checks every entry of the archive open for reading; the reason it is
    // refused, or "" when it may be unpacked.
    std::string refusal();

    // minizip's handles, closed without a comment (writer) when dropped.
    struct CloseWriter {
        void operator()(void* zip) const;
    };
    struct CloseReader {
        void operator()(void* zip) const;
    };

    std::unique_ptr<void, CloseWriter> writer_;  // zipFile open for writing
    std::unique_ptr<void, CloseReader> reader_;  // unzFile open for reading
    std::weak_ptr<ZipPackerDelegate> delegate_;  // never owned
    UnzipLimits limits_;
};
