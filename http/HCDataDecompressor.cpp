/*
 * Wraps one zlib inflate stream per object, accepting zlib or gzip input. uncompressBytes() feeds
 * each chunk through inflate into a growing buffer. It stops with an error once the stream's total
 * output passes maximumInflatedLength_, which starts at the request's maximum response length.
 * uncompressData() and uncompressDataFromFile() make a fresh object per call; the file form lifts
 * the cap and drives the object through the shared file loop with callbacks that wrap these
 * members.
 */
#include "http/HCDataDecompressor.h"

#include <zlib.h>

#include <algorithm>

#include "http/HCError.h"
#include "http/HCHTTPRequest.h"
#include "http/HCZlibFileLoop.h"
#include "platform/foundation/Format.h"

namespace {

// 15-bit window; +32 recognises a zlib or a gzip header by itself.
constexpr int kWindowBitsAnyHeader = 15 + 32;
// The output buffer grows by half the input, but never by less: a chunk of
// one byte must still make room.
constexpr std::size_t kMinimumInflateGrowth = 1024;

void setInflateError(pf::Error* out, pf::Error error) {
    if (out) *out = std::move(error);
}

}  // namespace

HCDataDecompressor::HCDataDecompressor()
    : zStream_(std::make_unique<z_stream>()), maximumInflatedLength_(HCHTTPRequest::kMaximumResponseLength) {
    // The set-up error is dropped; with streamReady() false, each later uncompressBytes() with
    // input fails with Z_STREAM_ERROR.
    setupStream();
}

HCDataDecompressor::~HCDataDecompressor() {
    if (streamReady_) closeStream();
}

std::shared_ptr<HCDataDecompressor> HCDataDecompressor::decompressor() {
    return std::make_shared<HCDataDecompressor>();
}

pf::Error HCDataDecompressor::setupStream() {
    if (streamReady_) return {};
    *zStream_ = z_stream{};  // no input, zlib's own allocator
    int status = inflateInit2(zStream_.get(), kWindowBitsAnyHeader);
    if (status != Z_OK) return inflateErrorWithCode(status);
    streamReady_ = true;
    return {};
}

pf::Error HCDataDecompressor::closeStream() {
    if (!streamReady_) return {};
    // Cleared before inflateEnd, so a failed end is not tried again by the destructor.
    streamReady_ = false;
    int status = inflateEnd(zStream_.get());
    if (status != Z_OK) return inflateErrorWithCode(status);
    return {};
}

std::optional<pf::Data> HCDataDecompressor::uncompressBytes(const std::uint8_t* bytes, std::size_t length,
                                                            pf::Error* error) {
    // No input gives nullopt without touching error.
    if (length == 0) return std::nullopt;
    if (!streamReady_) {
        setInflateError(error, inflateErrorWithCode(Z_STREAM_ERROR));
        return std::nullopt;
    }
    z_stream& zs = *zStream_;
    const std::size_t growth = std::max(length / 2, kMinimumInflateGrowth);
    pf::Data out;
    // Starts with room for half again the input. Example: a 1000-byte chunk gets 1500 bytes, then
    // grows by 1024, since half of 1000 is under the minimum.
    out.bytes.resize(length + length / 2);
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = static_cast<uInt>(length);
    zs.avail_out = 0;
    // total_out runs over the whole stream, so this chunk's output is measured from here.
    const uLong start = zs.total_out;

    // Go on while input remains, and also after a call that filled the
    // buffer: inflate may have taken all the input and still owe output.
    while (zs.avail_in > 0 || zs.avail_out == 0) {
        std::size_t produced = zs.total_out - start;
        if (produced >= out.bytes.size()) out.bytes.resize(out.bytes.size() + growth);
        zs.next_out = out.bytes.data() + produced;
        zs.avail_out = static_cast<uInt>(out.bytes.size() - produced);
        int status = inflate(&zs, Z_NO_FLUSH);
        // The cap is checked against total_out, which sums every chunk this object has inflated,
        // not just this chunk's output.
        if (zs.total_out > maximumInflatedLength_) {
            setInflateError(error, hcError(HCErrorCompression,
                                    pf::format("Decompression of data failed because it inflates to more than %llu "
                                               "bytes",
                                               static_cast<unsigned long long>(maximumInflatedLength_))));
            return std::nullopt;
        }
        // Bytes after the end of the compressed stream stay in avail_in and are not read.
        if (status == Z_STREAM_END) break;
        // No progress is possible: the input is used up and nothing is owed.
        if (status == Z_BUF_ERROR) break;
        if (status != Z_OK) {
            setInflateError(error, inflateErrorWithCode(status));
            return std::nullopt;
        }
    }
    // Trims the buffer to what this chunk produced.
    out.bytes.resize(zs.total_out - start);
    return out;
}

std::optional<pf::Data> HCDataDecompressor::uncompressData(const pf::Data& data, pf::Error* error) {
    // The cap defaults to the request's maximum response length.
    return uncompressData(data, HCHTTPRequest::kMaximumResponseLength, error);
}

std::optional<pf::Data> HCDataDecompressor::uncompressData(const pf::Data& data, std::uint64_t maximumLength,
                                                           pf::Error* error) {
    auto decompressor = HCDataDecompressor::decompressor();
    // Set before the only call, so it caps this buffer's whole output.
    decompressor->maximumInflatedLength_ = maximumLength;
    pf::Error chunkError;
    auto out = decompressor->uncompressBytes(data.bytes.data(), data.bytes.size(), &chunkError);
    if (chunkError) {
        setInflateError(error, std::move(chunkError));
        return std::nullopt;
    }
    return out;
}

bool HCDataDecompressor::uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                                pf::Error* error) {
    auto d = HCDataDecompressor::decompressor();
    d->maximumInflatedLength_ = UINT64_MAX;  // the output goes to disk, chunk by chunk
    // The finish callback returns nothing because inflate ends the stream itself when it reaches
    // the end; the last-chunk flag is ignored for the same reason.
    HCZlibFileCoder coder{
        [&] { return d->streamReady(); },
        [&](const std::uint8_t* bytes, std::size_t length, bool, pf::Error* e) {
            return d->uncompressBytes(bytes, length, e);
        },
        [](pf::Error*) { return std::optional<pf::Data>(); },
        [&] { return d->closeStream(); },
    };
    return hcZlibCodeFile(sourcePath, destinationPath, "Decompression", coder, error);
}

pf::Error HCDataDecompressor::inflateErrorWithCode(int code) {
    return hcError(HCErrorCompression, pf::format("Decompression of data failed with code %d", code));
}
