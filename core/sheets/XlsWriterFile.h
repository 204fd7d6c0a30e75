#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/UniqueFd.h"

// One file the workbook writer fills front to back through a buffer, with a
// few earlier bytes patched in place later. The first failing system call is
// kept (as an errno value) and every later call answers false, so a caller may
// check once, at the end, and still never report a short file as written.
//
// Owns its descriptor; move-free and copy-free. Not thread-safe.
class XlsWriterFile {
public:
    XlsWriterFile() = default;
    ~XlsWriterFile();
    XlsWriterFile(const XlsWriterFile&) = delete;
    XlsWriterFile& operator=(const XlsWriterFile&) = delete;

    // How many random characters createUnique adds to a name.
    static constexpr std::size_t kUniqueSuffixLength = 8;

    // Creates a new file whose name is `base` followed by
    // kUniqueSuffixLength random characters, for reading and writing (mode
    // 0666 less the umask). A file that already exists is never opened,
    // emptied or followed as a link.
    bool createUnique(const std::string& base);
    // Whether `text` is what createUnique adds to a name.
    static bool isUniqueSuffix(std::string_view text);

    // Gives the file `mode` (permission bits), as a file it replaces had.
    bool setMode(unsigned mode);

    bool append(std::string_view bytes);
    bool appendZeros(uint64_t count);
    // Appends everything written to `other` so far.
    bool appendContentsOf(XlsWriterFile& other);
    // Overwrites bytes at `offset`, which must already have been appended.
    bool patch(uint64_t offset, std::string_view bytes);

    // Writes the buffer out, makes the contents durable and closes the file;
    // false when any of it failed (a full disk shows up here at the latest).
    bool syncAndClose();
    // Closes (when open) and removes the file made by create(); failures are
    // ignored, as this only tidies up after another failure or after the
    // contents were copied elsewhere.
    void discard();

    bool isOpen() const { return fd_.valid(); }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    // Bytes appended so far, buffered ones included.
    uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    bool flush();
    bool fail(int err);
    void closeQuietly();

    pf::UniqueFd fd_;
    int error_ = 0;  // first errno seen; 0 while all went well
    bool created_ = false;  // path_ was made (or emptied) by create()
    std::string path_;
    std::string buffer_;    // bytes [size_ - buffer_.size(), size_) not yet written
    uint64_t size_ = 0;
};
