/*
 * Parses Set-Cookie header values into Cookie values and decides which stored cookies a request
 * URL carries. parseSetCookie splits a line on ';' and reads name=value, then folds in the
 * attributes. It settles expiry with Max-Age taking precedence over Expires, and reads dates
 * through parseDate. It then checks Domain against the request host before fixing domain, path and
 * the size bound. matches applies the same host, path and Secure rules when a request is made, and
 * requestHeaderValue joins the chosen cookies into one bounded Cookie value.
 */
#include "platform/net/Cookie.h"

#include <arpa/inet.h>

#include <cctype>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Strings.h"

namespace pf::net {
namespace {

// True when the host parses as an IPv4 or IPv6 address; the buffer is sized for the larger,
// 16-byte IPv6 form.
bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.' && !isIPAddress(host);
}

// The request path up to, but not including, its last '/': "/a/b/c" gives "/a/b", "/a" gives "/",
// and an empty or relative path gives "/".
std::string defaultPath(const URL& url) {
    const std::string& p = url.path();
    if (p.empty() || p[0] != '/') return "/";
    std::size_t slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Prefix match on a path boundary: cookie path "/docs" matches "/docs" and "/docs/x" but not
// "/docsx", while "/docs/" matches "/docs/x" through its own trailing slash.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Finds any C0 control byte other than tab, or DEL; a Set-Cookie line holding one is refused
// whole.
bool hasControl(std::string_view s) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 && u != '\t') return true;
        if (u == 127) return true;
    }
    return false;
}

}  // namespace

// Host-only cookies need the lower-cased host to equal domain exactly; others also go to
// subdomains. An empty URL path counts as "/".
bool Cookie::matches(const URL& url) const {
    std::string host = lowercase(url.host());
    if (hostOnly ? host != domain : !domainMatches(host, domain)) return false;
    std::string path = url.path().empty() ? "/" : url.path();
    if (!pathMatches(path, this->path)) return false;
    // Secure cookies go out only when the scheme is exactly "https".
    if (secure && url.scheme() != "https") return false;
    return true;
}

std::optional<double> Cookie::parseDate(std::string_view text) {
    // RFC 6265 5.1.1: tokens between delimiters; the first time, day, month
    // and year found win.
    auto isDelimiter = [](char c) {
        // Delimiters are tab and the ASCII punctuation ranges; digits, letters and ':' are not, so
        // "10:18:14" stays one token.
        unsigned char u = static_cast<unsigned char>(c);
        return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
               (u >= 0x7B && u <= 0x7E);
    };
    // Each field is filled by the first token that fits it and is never overwritten afterwards.
    std::optional<int> hour, minute, second, day, month, year;
    std::size_t i = 0;
    static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isDelimiter(text[i])) ++i;
        std::string token(text.substr(start, i - start));
        // Trailing delimiters yield an empty token; the loop then ends because i has reached the
        // size.
        if (token.empty()) continue;
        // Reads minDigits to maxDigits leading digits. A further digit rejects the token, so
        // "1990" is not a day but passes as a year. A non-digit tail is allowed, as in "9th".
        auto leadingDigits = [&](std::size_t minDigits, std::size_t maxDigits, std::size_t& used) -> std::optional<int> {
            used = 0;
            int v = 0;
            while (used < token.size() && std::isdigit(static_cast<unsigned char>(token[used])) && used < maxDigits)
                v = v * 10 + (token[used++] - '0');
            if (used < minDigits) return std::nullopt;
            if (used < token.size() && std::isdigit(static_cast<unsigned char>(token[used]))) return std::nullopt;
            return v;
        };
        // Time is tried before day; otherwise "10:18:14" would be taken as day 10, because ':'
        // ends the leading digits.
        if (!hour) {
            // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT
            std::vector<std::string> parts = split(token, ":");
            if (parts.size() == 3) {
                bool ok = true;
                int v[3];
                for (int k = 0; k < 3; ++k) {
                    const std::string& p = parts[static_cast<std::size_t>(k)];
                    std::size_t digits = 0;
                    while (digits < p.size() && std::isdigit(static_cast<unsigned char>(p[digits]))) ++digits;
                    // Hours and minutes must be digits only; the seconds part may carry a
                    // non-digit tail, as in "14GMT".
                    if (digits < 1 || digits > 2 || (k < 2 && digits != p.size())) ok = false;
                    v[k] = ok ? std::stoi(p.substr(0, digits)) : 0;
                }
                if (ok) {
                    hour = v[0];
                    minute = v[1];
                    second = v[2];
                    continue;
                }
            }
        }
        std::size_t used = 0;
        if (!day) {
            if (auto d = leadingDigits(1, 2, used)) {
                day = d;
                continue;
            }
        }
        // Only the first three letters decide, so "June" and "JUNE" both give month 6.
        if (!month && token.size() >= 3) {
            std::string m = lowercase(token.substr(0, 3));
            bool found = false;
            for (int k = 0; k < 12; ++k)
                if (m == kMonths[k]) {
                    month = k + 1;
                    found = true;
                }
            if (found) continue;
        }
        if (!year) {
            if (auto y = leadingDigits(2, 4, used)) {
                year = y;
                continue;
            }
        }
    }
    // Tracing "Wed, 09 Jun 2021 10:18:14 GMT": "Wed" and "GMT" fit nothing, "09" is day 9, "Jun"
    // is month 6, "2021" is the year and "10:18:14" is the time.
    if (!hour || !day || !month || !year) return std::nullopt;
    int y = *year;
    // Two-digit years: 70..99 become 1970..1999, and 0..69 become 2000..2069.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    DateComponents c;
    c.year = y;
    c.month = *month;
    c.day = *day;
    c.hour = *hour;
    c.minute = *minute;
    c.second = *second;
    // Round-trips the components through utcComponents; when the day comes back different, that
    // day does not exist in the month and the date is refused.
    DateComponents check = utcComponents(dateFromUtcComponents(c));
    if (check.day != *day) return std::nullopt;  // 31 February
    return dateFromUtcComponents(c).secondsSince1970;
}

std::optional<Cookie> Cookie::parseSetCookie(std::string_view line, const URL& url, double now) {
    if (hasControl(line)) return std::nullopt;
    std::vector<std::string> parts = split(line, ";");
    if (parts.empty()) return std::nullopt;
    // The first '=' splits name from value, so a value may itself hold '='. A first part without
    // any '=' makes the line invalid.
    std::size_t eq = parts[0].find('=');
    if (eq == std::string::npos) return std::nullopt;
    Cookie c;
    c.name = trim(parts[0].substr(0, eq), CharacterSet::Whitespace);
    c.value = trim(parts[0].substr(eq + 1), CharacterSet::Whitespace);
    if (c.name.empty() || !HTTPHeaderFields::isValidName(c.name)) return std::nullopt;
    c.created = now;
    const std::string host = lowercase(url.host());
    std::optional<double> maxAge, expires;
    std::string domainAttr;
    bool hasDomain = false;
    std::string pathAttr;
    // Attribute names are case-insensitive and unknown ones are ignored; when one repeats, the
    // last occurrence wins.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string attr = trim(parts[i], CharacterSet::Whitespace);
        std::size_t e = attr.find('=');
        std::string name = lowercase(trim(attr.substr(0, e), CharacterSet::Whitespace));
        std::string value = e == std::string::npos ? std::string() : trim(attr.substr(e + 1), CharacterSet::Whitespace);
        if (name == "expires") {
            expires = parseDate(value);
        } else if (name == "max-age") {
            if (value.empty()) continue;
            // Only an optional leading '-' followed by digits is taken; "1e3" or "+5" leaves
            // Max-Age unset.
            bool ok = value[0] == '-' || std::isdigit(static_cast<unsigned char>(value[0]));
            for (std::size_t k = 1; ok && k < value.size(); ++k) ok = std::isdigit(static_cast<unsigned char>(value[k]));
            if (!ok) continue;
            double seconds = doubleValue(value);
            // Zero or negative becomes a sentinel below any real duration, which is turned into an
            // instant in the past below.
            maxAge = seconds <= 0 ? -1e300 : seconds;
        } else if (name == "domain") {
            if (value.empty()) continue;
            hasDomain = true;
            // A leading dot is dropped, so ".Example.COM" and "example.com" store the same domain.
            domainAttr = lowercase(value[0] == '.' ? value.substr(1) : value);
        } else if (name == "path") {
            // A Path not starting with '/' is ignored, and the default path applies.
            if (!value.empty() && value[0] == '/') pathAttr = value;
        } else if (name == "secure") {
            c.secure = true;
        } else if (name == "httponly") {
            c.httpOnly = true;
        }
    }
    // Max-Age=3600 at now=1000 gives 4600. Max-Age=0 gives now-1, so isExpired(now) is already
    // true and the store deletes rather than keeps the cookie.
    if (maxAge) {
        c.expires = *maxAge < -1e299 ? now - 1 : now + *maxAge;
    } else if (expires) {
        c.expires = *expires;
    }
    // A Domain that is empty after dropping its dot, as in "Domain=.", is treated as absent.
    if (hasDomain && !domainAttr.empty()) {
        // For an IP host the Domain must name the address itself, and the cookie stays host-only.
        if (isIPAddress(host)) {
            if (domainAttr != host) return std::nullopt;
            c.hostOnly = true;
            c.domain = host;
        } else {
            if (!domainMatches(host, domainAttr)) return std::nullopt;
            // A bare top-level name ("com") would reach every site under it.
            if (domainAttr.find('.') == std::string::npos && domainAttr != host) return std::nullopt;
            // A dotless Domain equal to the host, such as "localhost", stays host-only; any other
            // accepted Domain also reaches subdomains.
            c.hostOnly = domainAttr == host && domainAttr.find('.') == std::string::npos;
            c.domain = domainAttr;
        }
    } else {
        c.hostOnly = true;
        c.domain = host;
    }
    c.path = pathAttr.empty() ? defaultPath(url) : pathAttr;
    // Size is checked only now because byteSize counts the final domain and path.
    if (c.byteSize() > kMaxCookieBytes) return std::nullopt;
    return c;
}

std::vector<Cookie> Cookie::cookiesFromResponseHeaders(const HTTPHeaderFields& headers, const URL& url) {
    std::vector<Cookie> out;
    // One clock reading serves the whole reply, so every cookie in it gets the same created time.
    const double now = Clock::now();
    for (const std::string& line : headers.values("Set-Cookie"))
        if (auto c = parseSetCookie(line, url, now)) out.push_back(std::move(*c));
    return out;
}

std::string Cookie::requestHeaderValue(const std::vector<Cookie>& cookies) {
    std::string out;
    for (const Cookie& c : cookies) {
        const std::size_t adding = (out.empty() ? 0 : 2) + c.name.size() + 1 + c.value.size();
        // A cookie that does not fit is skipped without stopping, since a later, shorter one may
        // still fit. The 2 counts the "; " separator, which the first cookie does not need.
        if (out.size() + adding > kMaxRequestHeaderBytes) continue;
        if (!out.empty()) out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

}  // namespace pf::net
