#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

struct z_stream_s;

// Deflates bytes into the gzip format (header, deflate data, trailer), fed
// chunk by chunk to one object, or whole from a buffer or a file. The running
// output total carries over chunks, so one object writes one gzip stream;
// the chunk marked last finishes it.
//
// Errors are code 11 of kHCHTTPRequestErrorDomain.
//
// Thread safety: one thread at a time per object; the class operations keep
// no shared state.
class HCDataCompressor {
public:
    // Sets the stream up; a failure leaves streamReady() false.
    HCDataCompressor();
    // Ends the stream when it is still ready.
    ~HCDataCompressor();
    HCDataCompressor(const HCDataCompressor&) = delete;
    HCDataCompressor& operator=(const HCDataCompressor&) = delete;

    // A new object with its stream set up; a failure of the set-up shows
    // only as streamReady() false.
    static std::shared_ptr<HCDataCompressor> compressor();

    // No error, or the error zlib gave while setting up. Does nothing when
    // the stream is ready already.
    pf::Error setupStream();
    // No error, or the error zlib gave while ending (a stream that was never
    // finished is one). Does nothing when the stream is not ready.
    pf::Error closeStream();
    bool streamReady() const { return streamReady_; }

    // The compressed bytes of this chunk; with `shouldFinish` also the end of
    // the stream. nullopt, without an error, for no input; nullopt with
    // `error` set (when given) when zlib fails.
    std::optional<pf::Data> compressBytes(const std::uint8_t* bytes, std::size_t length, pf::Error* error,
                                          bool shouldFinish);

    // The gzip form of the whole buffer; nullopt for an empty one.
    static std::optional<pf::Data> compressData(const pf::Data& data, pf::Error* error);
    // Compresses the file at `sourcePath` into a new file at
    // `destinationPath`, which always ends up holding a complete gzip stream
    // (an empty source gives the gzip form of nothing).
    static bool compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                     pf::Error* error);

    // "Compression of data failed with code %d".
    static pf::Error deflateErrorWithCode(int code);

private:
    // Runs deflate over the input set up by the caller until it is taken
    // (and, with `finish`, the stream ended); appends to `out`.
    bool deflateInto(pf::Data& out, std::size_t growth, bool finish, pf::Error* error);
    // Ends a stream whose last chunk was not marked last.
    std::optional<pf::Data> finishStream(pf::Error* error);

    bool streamReady_ = false;
    bool finished_ = false;  // the gzip trailer has been written
    std::unique_ptr<z_stream_s> zStream_;
};
