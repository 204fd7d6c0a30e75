// Inflates arbitrary bytes as a gzip or zlib stream, whole and in pieces,
// under a small cap. Both give the same bytes or both fail; nothing passes
// the cap; and what came out compresses and inflates back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "http/HCDataCompressor.h"
#include "http/HCDataDecompressor.h"
#include "http/HCError.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

constexpr std::uint64_t kCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    pf::Error wholeError;
    const pf::Data input{{stream, stream + length}};
    const std::optional<pf::Data> whole = HCDataDecompressor::uncompressData(input, kCap, &wholeError);
    if (whole) FUZZ_CHECK(whole->bytes.size() <= kCap);
    if (wholeError) {
        FUZZ_CHECK(!whole);
        FUZZ_CHECK(wholeError.code == HCErrorCompression);
    }

    auto d = HCDataDecompressor::decompressor();
    d->setMaximumInflatedLength(kCap);
    pf::Data pieces;
    pf::Error piecesError;
    for (std::size_t at = 0; at < length && !piecesError; at += piece) {
        auto out = d->uncompressBytes(stream + at, std::min(piece, length - at), &piecesError);
        if (out) pieces.bytes.insert(pieces.bytes.end(), out->bytes.begin(), out->bytes.end());
        FUZZ_CHECK(pieces.bytes.size() <= kCap);
    }
    // The same stream gives the same bytes however it arrives.
    FUZZ_CHECK(static_cast<bool>(piecesError) == static_cast<bool>(wholeError));
    if (!wholeError && whole) FUZZ_CHECK(pieces == *whole);

    if (whole && !whole->bytes.empty()) {
        pf::Error error;
        auto compressed = HCDataCompressor::compressData(*whole, &error);
        FUZZ_CHECK(compressed.has_value());
        auto back = HCDataDecompressor::uncompressData(*compressed, kCap, &error);
        FUZZ_CHECK(back.has_value() && *back == *whole);
    }
    return 0;
}
