#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

struct z_stream_s;

// Inflates a gzip or zlib stream (the header is recognised by itself), fed
// chunk by chunk to one object, or whole from a buffer or a file. The running
// output total carries over chunks, so one object inflates one stream over
// any number of calls.
//
// Output kept in memory is capped over the object's life, at the cap of a
// response body in memory (HCHTTPRequest::kMaximumResponseLength) unless
// the object is given another: a body that inflates past it fails with a
// compression error instead of exhausting memory. Inflating file to file
// works in bounded memory and has no cap.
//
// Errors are code 11 of kHCHTTPRequestErrorDomain.
//
// Thread safety: one thread at a time per object; the class operations keep
// no shared state.
class HCDataDecompressor {
public:
    // Sets the stream up; a failure leaves streamReady() false.
    HCDataDecompressor();
    // Ends the stream when it is still ready.
    ~HCDataDecompressor();
    HCDataDecompressor(const HCDataDecompressor&) = delete;
    HCDataDecompressor& operator=(const HCDataDecompressor&) = delete;

    // A new object with its stream set up; a failure of the set-up shows
    // only as streamReady() false.
    static std::shared_ptr<HCDataDecompressor> decompressor();

    // No error, or the error zlib gave while setting up. Does nothing when
    // the stream is ready already.
    pf::Error setupStream();
    // No error, or the error zlib gave while ending. Does nothing when the
    // stream is not ready.
    pf::Error closeStream();
    bool streamReady() const { return streamReady_; }

    // The most bytes this object inflates to; UINT64_MAX for no cap.
    std::uint64_t maximumInflatedLength() const { return maximumInflatedLength_; }
    void setMaximumInflatedLength(std::uint64_t bytes) { maximumInflatedLength_ = bytes; }

    // The bytes this chunk inflates to. nullopt, without an error, for no
    // input; nullopt with `error` set (when given) for a broken stream or
    // output past the cap. A stream cut short gives what it inflated so far;
    // bytes after the end of the stream are ignored.
    std::optional<pf::Data> uncompressBytes(const std::uint8_t* bytes, std::size_t length, pf::Error* error);

    // The whole buffer inflated, as one chunk of a new object, under the
    // default cap or `maximumLength`.
    static std::optional<pf::Data> uncompressData(const pf::Data& data, pf::Error* error);
    static std::optional<pf::Data> uncompressData(const pf::Data& data, std::uint64_t maximumLength,
                                                  pf::Error* error);
    // Inflates the file at `sourcePath` into a new file at `destinationPath`.
    static bool uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                       pf::Error* error);

    // "Decompression of data failed with code %d".
    static pf::Error inflateErrorWithCode(int code);

private:
    bool streamReady_ = false;
    std::unique_ptr<z_stream_s> zStream_;
    std::uint64_t maximumInflatedLength_;
};
