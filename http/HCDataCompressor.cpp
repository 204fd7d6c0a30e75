/*
 * Wraps one zlib deflate stream in gzip mode per object. compressBytes() hands each chunk to
 * deflateInto(), which grows an output buffer until zlib has nothing more to give, and a chunk
 * marked last ends the stream. finishStream() ends it when no chunk was marked last.
 * compressData() and compressDataFromFile() make a fresh object per call; the file form drives it
 * through the shared file loop with callbacks that wrap these members.
 */
#include "http/HCDataCompressor.h"

#include <zlib.h>

#include <algorithm>

#include "http/HCError.h"
#include "http/HCZlibFileLoop.h"
#include "platform/foundation/Format.h"

namespace {

// 15-bit window; +16 writes a gzip header and trailer.
constexpr int kWindowBitsGzip = 15 + 16;
constexpr int kMemoryLevel = 8;
// The output buffer grows by half the input, but never by less: half of a
// one-byte chunk is nothing, and a buffer that cannot grow never fills.
constexpr std::size_t kMinimumGrowth = 1024;

void setError(pf::Error* out, pf::Error error) {
    if (out) *out = std::move(error);
}

}  // namespace

// The error from setupStream() is dropped: a failed set-up shows only as streamReady() false, and
// each later compressBytes() with input then fails with Z_STREAM_ERROR until setupStream()
// succeeds.
HCDataCompressor::HCDataCompressor() : zStream_(std::make_unique<z_stream>()) { setupStream(); }

HCDataCompressor::~HCDataCompressor() {
    if (streamReady_) closeStream();
}

std::shared_ptr<HCDataCompressor> HCDataCompressor::compressor() { return std::make_shared<HCDataCompressor>(); }

pf::Error HCDataCompressor::setupStream() {
    if (streamReady_) return {};
    *zStream_ = z_stream{};  // no input, zlib's own allocator
    int status = deflateInit2(zStream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBitsGzip, kMemoryLevel,
                              Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return deflateErrorWithCode(status);
    streamReady_ = true;
    finished_ = false;
    return {};
}

pf::Error HCDataCompressor::closeStream() {
    if (!streamReady_) return {};
    // Cleared before deflateEnd, so a failed end still counts as closed and the destructor does
    // not end the stream again.
    streamReady_ = false;
    int status = deflateEnd(zStream_.get());
    if (status != Z_OK) return deflateErrorWithCode(status);
    return {};
}

bool HCDataCompressor::deflateInto(pf::Data& out, std::size_t growth, bool finish, pf::Error* error) {
    z_stream& zs = *zStream_;
    // total_out counts from the start of the whole stream, so this call's output is measured from
    // start and is placed after any bytes out already holds.
    const std::size_t base = out.bytes.size();
    const uLong start = zs.total_out;
    // Zero forces the first pass, which then makes room.
    zs.avail_out = 0;
    // Again while a call filled the buffer: zlib may owe more output.
    while (zs.avail_out == 0) {
        std::size_t produced = base + (zs.total_out - start);
        // Example: an empty out with growth 1024 is resized to 1024 on the first pass; if deflate
        // fills all of it, the next pass grows it to 2048.
        if (produced >= out.bytes.size()) out.bytes.resize(out.bytes.size() + growth);
        zs.next_out = out.bytes.data() + produced;
        zs.avail_out = static_cast<uInt>(out.bytes.size() - produced);
        int status = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            finished_ = true;
            break;
        }
        // No progress is possible: the input is taken and nothing is owed.
        if (status == Z_BUF_ERROR) break;
        if (status != Z_OK) {
            setError(error, deflateErrorWithCode(status));
            return false;
        }
    }
    // Trims the unused tail of the last growth.
    out.bytes.resize(base + (zs.total_out - start));
    return true;
}

std::optional<pf::Data> HCDataCompressor::compressBytes(const std::uint8_t* bytes, std::size_t length,
                                                        pf::Error* error, bool shouldFinish) {
    // A zero-length chunk returns before deflate runs, even with shouldFinish, so it never writes
    // the trailer.
    if (length == 0) return std::nullopt;
    if (!streamReady_) {
        setError(error, deflateErrorWithCode(Z_STREAM_ERROR));
        return std::nullopt;
    }
    z_stream& zs = *zStream_;
    // Example: a 100-byte chunk grows the buffer by 1024, a 10000-byte chunk by 5000.
    const std::size_t growth = std::max(length / 2, kMinimumGrowth);
    pf::Data out;
    // This sets only capacity: the size stays 0, so deflateInto() makes the first room by
    // resizing.
    out.bytes.reserve(length / 2);
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = static_cast<uInt>(length);
    if (!deflateInto(out, growth, shouldFinish, error)) return std::nullopt;
    return out;
}

std::optional<pf::Data> HCDataCompressor::finishStream(pf::Error* error) {
    // Nothing is done once the trailer is written or when the stream never came up.
    if (!streamReady_ || finished_) return std::nullopt;
    z_stream& zs = *zStream_;
    zs.next_in = nullptr;
    zs.avail_in = 0;
    pf::Data out;
    if (!deflateInto(out, kMinimumGrowth, true, error)) return std::nullopt;
    return out;
}

std::optional<pf::Data> HCDataCompressor::compressData(const pf::Data& data, pf::Error* error) {
    auto compressor = HCDataCompressor::compressor();
    pf::Error chunkError;
    // Marked last, so this single call writes the whole gzip stream; the object's destructor then
    // ends it.
    auto out = compressor->compressBytes(data.bytes.data(), data.bytes.size(), &chunkError, true);
    // Empty data gives nullopt with no error, which is passed on as is.
    if (chunkError) {
        setError(error, std::move(chunkError));
        return std::nullopt;
    }
    return out;
}

bool HCDataCompressor::compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                            pf::Error* error) {
    auto c = HCDataCompressor::compressor();
    HCZlibFileCoder coder{
        [&] { return c->streamReady(); },
        [&](const std::uint8_t* bytes, std::size_t length, bool lastChunk, pf::Error* e) {
            return c->compressBytes(bytes, length, e, lastChunk);
        },
        // A source whose length is a whole number of chunks has no short
        // last read; its stream is finished here.
        [&](pf::Error* e) { return c->finishStream(e); },
        [&] { return c->closeStream(); },
    };
    return hcZlibCodeFile(sourcePath, destinationPath, "Compression", coder, error);
}

pf::Error HCDataCompressor::deflateErrorWithCode(int code) {
    return hcError(HCErrorCompression, pf::format("Compression of data failed with code %d", code));
}
