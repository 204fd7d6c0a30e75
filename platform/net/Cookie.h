#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URL.h"

namespace pf::net {

// One HTTP cookie (RFC 6265) as a reply set it. A value type.
struct Cookie {
    // The most bytes of one cookie (name, value, domain and path together),
    // as browsers bound it; a larger one is refused.
    static constexpr std::size_t kMaxCookieBytes = 4096;
    // The most bytes of a "Cookie" value a request carries: what common
    // servers take in one header line. Cookies that would go past it stay
    // out of the header.
    static constexpr std::size_t kMaxRequestHeaderBytes = 8192;

    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading "."
    std::string path;
    std::optional<double> expires;  // clock seconds; none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;  // no Domain attribute: the exact host only
    double created = 0;

    bool isSessionOnly() const { return !expires.has_value(); }
    bool isExpired(double now) const { return expires && *expires <= now; }
    // Whether a request to `url` carries this cookie (domain, path, Secure).
    bool matches(const URL& url) const;

    // One "Set-Cookie" value received from `url` at clock time `now`;
    // nullopt when it is malformed, larger than kMaxCookieBytes, or its
    // Domain does not cover the host (a Domain of another site, a bare
    // top-level name, or any Domain for an IP address other than the address
    // itself).
    static std::optional<Cookie> parseSetCookie(std::string_view line, const URL& url, double now);
    // Every acceptable cookie among a reply's "Set-Cookie" fields.
    static std::vector<Cookie> cookiesFromResponseHeaders(const HTTPHeaderFields& headers, const URL& url);
    // The "Cookie" value for `cookies`: "a=1; b=2" in list order, leaving
    // out each cookie that would make it longer than kMaxRequestHeaderBytes.
    static std::string requestHeaderValue(const std::vector<Cookie>& cookies);
    // name + value + domain + path, in bytes.
    std::size_t byteSize() const { return name.size() + value.size() + domain.size() + path.size(); }
    // A cookie date ("Wed, 09 Jun 2021 10:18:14 GMT" and the other forms RFC
    // 6265 section 5.1.1 reads) as seconds since 1970.
    static std::optional<double> parseDate(std::string_view text);
};

}  // namespace pf::net
