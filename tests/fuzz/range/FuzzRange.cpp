// Reads arbitrary bytes as the Range field of a request for a body of some
// length, as the upload server does before it answers. The first eight
// bytes give the body's length (a small one most of the time), the rest is
// the field's value. Ranges the server takes lie inside the body, are not
// empty and do not overlap, and each one is what a piece of the field asked
// for; a field it refuses leaves the body to go whole. An input whose first
// byte is 0x01 is instead a list of ranges, written out as a field that the
// server must take exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "upload/HSConnection.h"
#include "upload/RLSocket.h"

namespace {

std::uint64_t take64(std::string_view& input) {
    std::uint64_t value = 0;
    const std::size_t n = std::min<std::size_t>(8, input.size());
    std::memcpy(&value, input.data(), n);
    input.remove_prefix(n);
    return value;
}

// A length as a body might have: mostly small, sometimes near the top.
std::uint64_t lengthFrom(std::uint64_t raw) {
    switch (raw & 3) {
    case 0: return (raw >> 2) % 2000;
    case 1: return (raw >> 2) % 20;
    case 2: return raw >> 2;
    default: return UINT64_MAX - ((raw >> 2) % 3);
    }
}

std::shared_ptr<HSConnection> makeConnection() {
    // The range reader touches neither the socket nor the server.
    return std::make_shared<HSConnection>(std::shared_ptr<RLSocket>(), std::weak_ptr<HSServer>());
}

void checkTaken(const std::vector<HSRange>& ranges, std::uint64_t length) {
    FUZZ_CHECK(!ranges.empty());
    std::vector<HSRange> sorted = ranges;
    std::sort(sorted.begin(), sorted.end(), [](const HSRange& a, const HSRange& b) { return a.location < b.location; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        FUZZ_CHECK(sorted[i].length > 0);
        FUZZ_CHECK(sorted[i].location < length);
        FUZZ_CHECK(sorted[i].length <= length - sorted[i].location);
        if (i > 0) FUZZ_CHECK(sorted[i - 1].location + sorted[i - 1].length <= sorted[i].location);
    }
}

void checkAnyField(std::string_view input) {
    const std::uint64_t length = lengthFrom(take64(input));
    const std::string field(input);
    auto connection = makeConnection();
    if (!connection->parseRangeRequest(field, length)) return;
    checkTaken(connection->ranges(), length);
    // Without an "=" there is no range request at all, and nothing is taken
    // from a body that has no bytes.
    FUZZ_CHECK(field.find('=') != std::string::npos);
    FUZZ_CHECK(length > 0);
    // One range per piece of the field, in its order.
    const std::size_t pieces = static_cast<std::size_t>(std::count(field.begin(), field.end(), ',')) + 1;
    FUZZ_CHECK(connection->ranges().size() == pieces);
}

// Ranges written the ways a client writes them; those that can be served
// come back as they were asked.
void checkWrittenRanges(std::string_view input) {
    const std::uint64_t length = 1 + take64(input) % 100000;
    std::string field = "bytes=";
    std::vector<HSRange> asked;
    while (input.size() >= 9) {
        const unsigned form = static_cast<unsigned char>(input[0]) % 3;
        input.remove_prefix(1);
        const std::uint64_t a = take64(input) % (length + 10);
        std::uint64_t last = a + (a % 7) * 13;
        if (!asked.empty() || field.size() > 6) field += static_cast<unsigned char>(a) & 1 ? ", " : ",";
        if (form == 0) {
            field += std::to_string(a) + "-" + std::to_string(last);
            if (a < length) asked.push_back({a, std::min(last, length - 1) - a + 1});
            else asked.push_back({0, 0});  // cannot be served
        } else if (form == 1) {
            field += std::to_string(a) + "-";
            if (a < length) asked.push_back({a, length - a});
            else asked.push_back({0, 0});
        } else {
            field += "-" + std::to_string(a);
            if (a > 0 && a <= length) asked.push_back({length - a, a});
            else asked.push_back({0, 0});
        }
    }
    if (asked.empty()) return;
    bool servable = true;
    for (const HSRange& r : asked) servable = servable && r.length > 0;
    for (std::size_t i = 0; servable && i < asked.size(); ++i)
        for (std::size_t j = i + 1; j < asked.size(); ++j) {
            const HSRange overlap = HSIntersectionRange(asked[i], asked[j]);
            servable = servable && overlap.length == 0;
        }
    auto connection = makeConnection();
    const bool taken = connection->parseRangeRequest(field, length);
    FUZZ_CHECK(taken == servable);
    if (!taken) return;
    checkTaken(connection->ranges(), length);
    FUZZ_CHECK(connection->ranges().size() == asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        FUZZ_CHECK(connection->ranges()[i].location == asked[i].location);
        FUZZ_CHECK(connection->ranges()[i].length == asked[i].length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '\x01') {
        input.remove_prefix(1);
        checkWrittenRanges(input);
        return 0;
    }
    checkAnyField(input);
    return 0;
}
