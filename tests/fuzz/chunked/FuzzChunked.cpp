// Takes the chunk framing off arbitrary bytes, whole and in pieces, and puts
// arbitrary bytes into chunk framing and takes it off again. The decoder
// reads the same however the bytes arrive, hands out no more than it takes,
// and gives back exactly what was framed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/net/HTTPBodyDecoder.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using pf::net::HTTPBodyDecoder;

struct Decoded {
    std::string body;
    std::size_t taken = 0;
    bool complete = false;
    bool error = false;
};

// Feeds `in` in pieces of `piece` bytes (all at once for 0).
Decoded decode(std::string_view in, std::size_t piece) {
    HTTPBodyDecoder d(HTTPBodyDecoder::Framing::Chunked, 0);
    Decoded out;
    if (piece == 0) piece = in.size() + 1;
    for (std::size_t at = 0; at < in.size() && !d.isComplete() && !d.hasError(); at += piece) {
        const std::string_view part = in.substr(at, piece);
        const std::size_t used = d.decode(part, out.body);
        FUZZ_CHECK(used <= part.size());
        out.taken += used;
        if (used < part.size()) break;  // the end (or an error) came inside this piece
    }
    out.complete = d.isComplete();
    out.error = d.hasError();
    FUZZ_CHECK(d.bodyBytes() == out.body.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 8;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    // Framing read from the input itself.
    const Decoded whole = decode(input, 0);
    const Decoded pieces = decode(input, piece);
    FUZZ_CHECK(whole.body.size() <= input.size());
    FUZZ_CHECK(pieces.complete == whole.complete && pieces.error == whole.error);
    if (!whole.error) {
        FUZZ_CHECK(pieces.body == whole.body);
        FUZZ_CHECK(pieces.taken == whole.taken);
    }
    if (whole.complete) {
        // The framing is valid: its size lines read on their own.
        FUZZ_CHECK(whole.taken <= input.size());
    }

    // The input as a body, framed in chunks of sizes taken from its bytes,
    // some with extensions: it comes back whole.
    std::string framed;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 97;
        const std::size_t n = std::min(length, input.size() - at);
        char line[64];
        std::snprintf(line, sizeof line, (n % 3 == 0) ? "%zx;ext=\"v\"\r\n" : "%zX\r\n", n);
        framed += line;
        framed.append(input.substr(at, n));
        framed += "\r\n";
        at += n;
    }
    framed += "0\r\nTrailer: x\r\n\r\n";
    const Decoded back = decode(framed, piece);
    FUZZ_CHECK(back.complete && !back.error);
    FUZZ_CHECK(back.body == input);
    FUZZ_CHECK(back.taken == framed.size());
    return 0;
}
