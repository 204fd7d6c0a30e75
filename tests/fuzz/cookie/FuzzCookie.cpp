// Reads arbitrary "Set-Cookie" lines as a reply from a URL would set them:
// the input's first line is the URL (a fixed one when it is none), each
// further line one cookie. A cookie taken is well formed and within its
// bounds, the store stays within its own, and a request's "Cookie" value
// within the header limit.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Cookie.h"
#include "platform/net/CookieStorage.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using pf::net::Cookie;
using pf::net::CookieStorage;
using pf::net::URL;

constexpr double kNow = 1'700'000'000;

bool hasControl(std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && u != '\t') || u == 127) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    auto parsed = URL::parse(input.substr(0, newline));
    const URL url = parsed && !parsed->host().empty() ? *parsed : *URL::parse("http://www.h.example/a/b");

    CookieStorage storage;
    std::vector<Cookie> cookies;
    while (newline != std::string_view::npos) {
        const std::size_t start = newline + 1;
        newline = input.find('\n', start);
        const std::string_view line = input.substr(start, newline == std::string_view::npos ? newline : newline - start);
        (void)Cookie::parseDate(line);
        auto cookie = Cookie::parseSetCookie(line, url, kNow);
        if (!cookie) continue;
        FUZZ_CHECK(!cookie->name.empty());
        FUZZ_CHECK(pf::net::HTTPHeaderFields::isValidName(cookie->name));
        FUZZ_CHECK(!hasControl(cookie->value));
        FUZZ_CHECK(cookie->byteSize() <= Cookie::kMaxCookieBytes);
        FUZZ_CHECK(!cookie->domain.empty());
        FUZZ_CHECK(!cookie->path.empty() && cookie->path[0] == '/');
        // A cookie goes back to the URL that set it when its path covers it.
        const std::string path = url.path().empty() ? "/" : url.path();
        if (!cookie->secure && path.rfind(cookie->path, 0) == 0 &&
            (path.size() == cookie->path.size() || cookie->path.back() == '/' || path[cookie->path.size()] == '/'))
            FUZZ_CHECK(cookie->matches(url));
        cookies.push_back(*cookie);
    }
    // Many of them, under many names, fill the store past its bounds.
    for (int round = 0; round < 4 && !cookies.empty(); ++round) {
        std::vector<Cookie> batch = cookies;
        for (std::size_t i = 0; i < batch.size(); ++i) batch[i].name += "_" + std::to_string(round * 1000 + static_cast<int>(i));
        storage.setCookies(batch);
    }
    const auto all = storage.allCookies();
    FUZZ_CHECK(all.size() <= CookieStorage::kMaxCookies);
    std::map<std::string, std::size_t> perDomain;
    for (const Cookie& c : all) FUZZ_CHECK(++perDomain[c.domain] <= CookieStorage::kMaxCookiesPerDomain);
    const std::string header = Cookie::requestHeaderValue(storage.cookiesForURL(url));
    FUZZ_CHECK(header.size() <= Cookie::kMaxRequestHeaderBytes);
    FUZZ_CHECK(pf::net::HTTPHeaderFields::isValidValue(header));
    return 0;
}
