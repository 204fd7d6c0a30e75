/*
 * Codes one file into another through the coder's four callbacks. It creates or empties the
 * destination, checks that the source exists and opens it, then reads the source in chunks of
 * kHCZlibFileChunkLength bytes while streamReady() holds, hands each chunk to code() and writes
 * any output. It then calls finish() if the stream is still ready, and closes the stream with
 * closeStream(). Every failure after the existence check closes the stream before it reports the
 * error.
 */
#include "http/HCZlibFileLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "http/HCError.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UniqueFd.h"

namespace {

// Fills `buffer` unless the file ends first: a short read means the end, so
// a read the kernel cut short must not pass for one. -1 on error (errno set).
long readFully(int fd, std::uint8_t* buffer, std::size_t length) {
    // Loops because a single read may return fewer bytes than asked without the file having ended.
    // For example, a 300000-byte file gives 262144 on the first call and 37856 on the second.
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(fd, buffer + got, length - got);
        if (n < 0) {
            // A read interrupted by a signal is retried, not treated as a failure.
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file: the count gathered so far is returned, which is 0 when the file was already
        // at its end.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

bool writeFully(int fd, const std::uint8_t* bytes, std::size_t length) {
    // A write may accept only part of the bytes, so the pointer advances by what was taken until
    // nothing is left.
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// A null `out` means the caller does not want the error; the failure is still reported through the
// false return.
void setLoopError(pf::Error* out, pf::Error error) {
    if (out) *out = std::move(error);
}

}  // namespace

bool hcZlibCodeFile(const std::string& sourcePath, const std::string& destinationPath, const char* verb,
                    const HCZlibFileCoder& coder, pf::Error* error) {
    const std::string v = verb;
    // The destination is created and truncated before the source is checked, so a missing source
    // still leaves an empty destination file.
    pf::UniqueFd out(::open(destinationPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        setLoopError(error, hcError(HCErrorCompression,
                                pf::format(v + " of %@ failed because we were to create a file at %@", sourcePath,
                                           destinationPath)));
        return false;
    }
    struct stat st {};
    // Used only to learn whether the source exists; nothing from `st` is read.
    if (::stat(sourcePath.c_str(), &st) != 0) {
        setLoopError(error, hcError(HCErrorCompression, pf::format(v + " of %@ failed the file does not exist", sourcePath)));
        return false;
    }

    // Receives errno from the failing call and wraps it as the cause. It returns false so that
    // callers can `return readFailure(...)` directly.
    auto readFailure = [&](int err) {
        const pf::Error cause = pf::posixError(err, "read", sourcePath);
        coder.closeStream();
        setLoopError(error, hcError(HCErrorCompression,
                                pf::format(v + " of %@ failed because we were unable to read from the source data file",
                                           sourcePath),
                                &cause));
        return false;
    };
    auto writeOut = [&](const pf::Data& data) {
        if (writeFully(out.get(), data.bytes.data(), data.bytes.size())) return true;
        // errno is read right after writeFully() returns false, so it still holds the failing
        // write's code.
        const pf::Error cause = pf::posixError(errno, "write", destinationPath);
        coder.closeStream();
        setLoopError(error, hcError(HCErrorCompression,
                                pf::format(v + " of %@ failed because we were unable to write to the destination "
                                               "data file at %@",
                                           sourcePath, destinationPath),
                                &cause));
        return false;
    };

    pf::UniqueFd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return readFailure(errno);

    std::vector<std::uint8_t> buffer(kHCZlibFileChunkLength);
    // Once the coder reports its stream ended, the loop stops even if source bytes remain unread.
    while (coder.streamReady()) {
        long n = readFully(in.get(), buffer.data(), buffer.size());
        if (n < 0) return readFailure(errno);
        // The source ended on a chunk boundary, or was empty, so no chunk went out marked as last;
        // finish() below delivers what is still owed.
        if (n == 0) break;
        pf::Error chunkError;
        // A short chunk is the last one. A 262144-byte file gives one full chunk with lastChunk
        // false, then a read of 0, so finish() runs.
        auto output = coder.code(buffer.data(), static_cast<std::size_t>(n),
                                 static_cast<std::size_t>(n) < kHCZlibFileChunkLength, &chunkError);
        if (chunkError) {
            coder.closeStream();
            setLoopError(error, std::move(chunkError));
            return false;
        }
        // An empty optional means this chunk produced nothing to write.
        if (output && !writeOut(*output)) return false;
    }
    // Skipped when the coder ended its stream while handling a last short chunk.
    if (coder.streamReady()) {
        pf::Error finishError;
        auto output = coder.finish(&finishError);
        if (finishError) {
            coder.closeStream();
            setLoopError(error, std::move(finishError));
            return false;
        }
        if (output && !writeOut(*output)) return false;
    }
    // Even with all output written, success depends on the stream closing without an error.
    pf::Error closeError = coder.closeStream();
    if (closeError) {
        setLoopError(error, std::move(closeError));
        return false;
    }
    return true;
}
