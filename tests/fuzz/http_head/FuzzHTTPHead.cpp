// Reads arbitrary bytes as the head of a reply (or, when the first byte is
// odd, of a request) and the framing of the body that follows. The head
// reads the same whole or byte by byte, stays within its bounds, and a head
// that was read writes itself out as one that reads to the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/HTTPBodyDecoder.h"
#include "platform/net/HTTPHeadParser.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using pf::net::HTTPHeadParser;
using pf::net::HTTPMessage;

void checkSameFields(const HTTPMessage& a, const HTTPMessage& b) {
    FUZZ_CHECK(a.headers().fields() == b.headers().fields());
    FUZZ_CHECK(a.statusCode() == b.statusCode());
    FUZZ_CHECK(a.version() == b.version());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const HTTPHeadParser::Kind kind = (data[0] & 1) ? HTTPHeadParser::Kind::Request : HTTPHeadParser::Kind::Response;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    HTTPHeadParser whole(kind);
    const std::size_t taken = whole.feed(input);
    FUZZ_CHECK(taken <= input.size());

    HTTPHeadParser bytewise(kind);
    std::size_t takenBytewise = 0;
    for (std::size_t i = 0; i < input.size() && bytewise.state() == HTTPHeadParser::State::NeedMore; ++i)
        takenBytewise += bytewise.feed(input.substr(i, 1));
    FUZZ_CHECK(bytewise.state() == whole.state());
    if (whole.state() != HTTPHeadParser::State::Complete) return 0;
    FUZZ_CHECK(takenBytewise == taken);

    const HTTPMessage& head = whole.message();
    checkSameFields(head, bytewise.message());
    FUZZ_CHECK(head.isHeaderComplete());
    FUZZ_CHECK(head.headers().size() <= HTTPHeadParser::kMaxFields);
    for (const auto& [name, value] : head.headers().fields()) {
        FUZZ_CHECK(pf::net::HTTPHeaderFields::isValidName(name));
        FUZZ_CHECK(pf::net::HTTPHeaderFields::isValidValue(value));
    }

    if (kind == HTTPHeadParser::Kind::Response) {
        FUZZ_CHECK(head.statusCode() >= 100 && head.statusCode() <= 599);
        // Written out again, it reads back the same.
        HTTPHeadParser again(kind);
        const std::string written = head.serializedResponseHead();
        FUZZ_CHECK(again.feed(written) == written.size());
        FUZZ_CHECK(again.state() == HTTPHeadParser::State::Complete);
        checkSameFields(head, again.message());
        FUZZ_CHECK(again.message().statusLine() == head.statusLine());

        // The body's framing follows from the head without fault, and a body
        // decoder takes no more than it is given.
        for (const char* method : {"GET", "HEAD", "CONNECT"}) {
            std::string why;
            auto decoder = pf::net::HTTPBodyDecoder::forResponse(method, head, &why);
            FUZZ_CHECK(decoder.has_value() || !why.empty());
            if (!decoder) continue;
            std::string body;
            const std::string_view rest = input.substr(taken);
            FUZZ_CHECK(decoder->decode(rest, body) <= rest.size());
            FUZZ_CHECK(body.size() <= rest.size());
        }
    } else {
        std::string why;
        auto decoder = pf::net::HTTPBodyDecoder::forRequest(head, &why);
        FUZZ_CHECK(decoder.has_value() || !why.empty());
    }
    return 0;
}
