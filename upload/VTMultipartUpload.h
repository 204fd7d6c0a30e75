#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reads a multipart/form-data body as it arrives, in chunks of any size, and
// hands on the first part that carries a file: its file name as sent, then
// its bytes, then its end. Other parts (form fields before or after it) are
// skipped; the names of later file parts are kept, so the reply can say
// they were not taken. Memory stays bounded: part headers may take at most
// kMaxPartHeaderBytes (they may be split across chunks), the text before the
// first part kMaxPreambleBytes, and the search for the delimiter that ends a
// part holds back only the delimiter's length.
//
// Not thread-safe; one reader per body.
class VTMultipartUpload {
public:
    static constexpr std::size_t kMaxPartHeaderBytes = 16 * 1024;
    static constexpr std::size_t kMaxPreambleBytes = 16 * 1024;

    enum class State {
        Preamble,        // waiting for the first delimiter
        PartHeaders,     // gathering a part's header block
        PartData,        // passing a part's bytes on (or skipping them)
        AfterDelimiter,  // waiting for "--" (the end) or CR LF (another part)
        Epilogue,        // the closing delimiter was read: complete
        Failed,          // malformed or over a bound; stays here
    };

    // The file part begins: its file name (possibly empty), as
    // fileNameFromContentDisposition reads it; false skips its bytes.
    std::function<bool(const std::string& fileName)> onFileStart;
    // Bytes of the file part, in order; false stops passing them on.
    std::function<bool(std::string_view bytes)> onFileData;
    // The file part ended at its delimiter.
    std::function<void()> onFileEnd;

    explicit VTMultipartUpload(std::string boundary);

    // The boundary parameter of a "multipart/form-data" content type;
    // nullopt for another type or a boundary that is missing or too long.
    static std::optional<std::string> boundaryFromContentType(std::string_view contentType);
    // The file name parameter of a Content-Disposition value: a quoted
    // string (which may hold ";", and "\"" or "\\" for a quote or a
    // backslash) or a bare token, with the quote, carriage return and line
    // feed that browsers send as "%22", "%0D" and "%0A" turned back; nullopt
    // when there is none.
    static std::optional<std::string> fileNameFromContentDisposition(std::string_view value);

    void feed(std::string_view chunk);

    State state() const { return state_; }
    bool isComplete() const { return state_ == State::Epilogue; }
    // Why the body was refused, in the user's language ("" unless Failed).
    const std::string& failure() const { return failure_; }
    // A part with a file name was found, and whether its end was seen.
    bool sawFilePart() const { return sawFilePart_; }
    bool fileEnded() const { return fileEnded_; }
    // Parts with a file name after the first file part (one file per body):
    // how many, and the first one's name as sent.
    std::size_t skippedFileCount() const { return skippedFileCount_; }
    const std::string& firstSkippedFileName() const { return firstSkippedFileName_; }

private:
    void fail(std::string why);
    void partHeadersComplete(std::string_view headers);

    const std::string delimiter_;  // CR LF "--" boundary
    State state_ = State::Preamble;
    std::string pending_;  // bytes taken but not yet dealt with
    std::size_t preambleSeen_ = 0;
    bool inFilePart_ = false;   // the current part is the file part
    bool passing_ = false;      // its bytes go to onFileData
    bool sawFilePart_ = false;
    bool fileEnded_ = false;
    std::size_t skippedFileCount_ = 0;
    std::string firstSkippedFileName_;
    std::string failure_;
};
