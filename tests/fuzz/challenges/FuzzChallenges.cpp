// Reads arbitrary authentication challenges: each line of the input is one
// "WWW-Authenticate" value of a 401 reply (of a 407 reply's
// "Proxy-Authenticate" when the first byte is odd). The challenges are read
// without fault, an answer to them is a header a request can carry, and a
// server that calls each answer stale is answered only a bounded number of
// times.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HTTPAuthentication.h"
#include "platform/net/HTTPMessage.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using pf::net::HTTPAuthentication;
using pf::net::HTTPMessage;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool proxy = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = input.find('\n', start);
        values.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    const auto challenges = HTTPAuthentication::parseChallenges(values);
    for (const auto& c : challenges) {
        FUZZ_CHECK(!c.scheme.empty());
        for (const auto& [name, value] : c.params)
            for (char ch : name) FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(ch)));
    }
    // Each value read alone gives its own challenges: none is lent a
    // parameter by the value before it.
    std::vector<HTTPAuthentication::Challenge> separately;
    for (const auto& v : values)
        for (auto& c : HTTPAuthentication::parseChallenges({v})) separately.push_back(std::move(c));
    FUZZ_CHECK(separately.size() == challenges.size());
    for (std::size_t i = 0; i < separately.size(); ++i) {
        FUZZ_CHECK(separately[i].scheme == challenges[i].scheme);
        FUZZ_CHECK(separately[i].params == challenges[i].params);
    }

    HTTPMessage reply = HTTPMessage::response(proxy ? 407 : 401, "Unauthorized");
    for (const auto& v : values) reply.headers().add(proxy ? "Proxy-Authenticate" : "WWW-Authenticate", v);
    auto auth = HTTPAuthentication::createFromResponse(reply);
    if (!auth) return 0;
    (void)auth->method();
    (void)auth->realm();
    auto request = HTTPMessage::request("POST", *pf::net::URL::parse("http://h.example/2010-04-01/Messages.json?x=1"));
    FUZZ_CHECK(request.has_value());
    const char* field = proxy ? "Proxy-Authorization" : "Authorization";

    // Answered again and again by a reply that calls the nonce stale: the
    // answers stop after a bounded number.
    HTTPMessage stale = reply;
    stale.headers().add(proxy ? "Proxy-Authenticate" : "WWW-Authenticate",
                        "Digest realm=\"r\", nonce=\"fresh\", qop=\"auth\", stale=true");
    int answers = 0;
    for (int round = 0; round < 2 * HTTPAuthentication::kMaxStaleRenewals + 4; ++round) {
        if (!auth->isValid() || !auth->applyCredentials(*request, "user", "pa:ss")) break;
        ++answers;
        const auto header = request->headerField(field);
        FUZZ_CHECK(header.has_value());
        FUZZ_CHECK(pf::net::HTTPHeaderFields::isValidValue(*header));
        auth->updateFromResponse(stale);
    }
    FUZZ_CHECK(answers <= HTTPAuthentication::kMaxStaleRenewals + 1);
    return 0;
}
