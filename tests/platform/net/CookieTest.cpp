/*
 * Tests cookie parsing, matching and storage. Cookie::parseSetCookie turns one Set-Cookie line
 * into a Cookie, judged against the request URL and a given time. Cookie::parseDate reads the date
 * forms, matches decides whether a cookie goes with a request URL, and requestHeaderValue joins
 * cookies into one Cookie header value. The storage tests send cookies from
 * cookiesFromResponseHeaders into setCookies and read them back with cookiesForURL. They run under
 * a ScopedVirtualClock, so Clock::sleepFor drives Max-Age expiry and oldest-first eviction without
 * real waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/net/CookieStorage.h"
#include "platform/foundation/Clock.h"

using namespace pf::net;

namespace {
constexpr double kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
// Dereferences the parse result without a check, so every URL written in these tests must be one
// that URL::parse accepts.
URL u(const std::string& text) { return *URL::parse(text); }
}  // namespace

// Each row gives whether the line is accepted and, if so, the stored domain and hostOnly flag. The
// "leading dot" row shows ".Example.COM" stored as "example.com", with the dot dropped and the
// case lowered. In "same host", a Domain equal to the host still clears hostOnly. The single-label
// and IP rows keep hostOnly true.
TEST(Cookie, DomainAttributeMustCoverTheHost) {
    const struct {
        const char* name;
        const char* url;
        const char* line;
        bool accepted;
        const char* domain;
        bool hostOnly;
    } cases[] = {
        {"no domain", "http://www.example.com/", "a=1", true, "www.example.com", true},
        {"parent domain", "http://www.example.com/", "a=1; Domain=example.com", true, "example.com", false},
        {"leading dot", "http://www.example.com/", "a=1; Domain=.Example.COM", true, "example.com", false},
        {"same host", "http://www.example.com/", "a=1; Domain=www.example.com", true, "www.example.com", false},
        {"other site", "http://www.example.com/", "a=1; Domain=evil.com", false, "", false},
        {"suffix without dot boundary", "http://www.example.com/", "a=1; Domain=ample.com", false, "", false},
        {"child of host", "http://example.com/", "a=1; Domain=www.example.com", false, "", false},
        {"top-level name", "http://www.example.com/", "a=1; Domain=com", false, "", false},
        {"single-label host itself", "http://localhost/", "a=1; Domain=localhost", true, "localhost", true},
        {"IP with its own address", "http://127.0.0.1/", "a=1; Domain=127.0.0.1", true, "127.0.0.1", true},
        {"IP with a suffix", "http://10.0.0.1/", "a=1; Domain=0.0.1", false, "", false},
        {"empty domain ignored", "http://h.example/", "a=1; Domain=", true, "h.example", true},
        {"no name", "http://h/", "=v", false, "", false},
        {"no equals", "http://h/", "justtext", false, "", false},
        {"control character", "http://h/", "a=1\x01", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cookie = Cookie::parseSetCookie(c.line, u(c.url), kNow);
        // ASSERT rather than EXPECT, because the lines below dereference the result and a refused
        // row would leave nothing to read; SCOPED_TRACE names the row in any failure.
        ASSERT_EQ(cookie.has_value(), c.accepted);
        if (!cookie) continue;
        EXPECT_EQ(cookie->domain, c.domain);
        EXPECT_EQ(cookie->hostOnly, c.hostOnly);
    }
}

TEST(Cookie, AttributesPathsAndExpiry) {
    auto c = Cookie::parseSetCookie(
        "sid=abc123; Path=/app; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=60; Secure; HttpOnly",
        u("https://h.example/app/login"), kNow);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "sid");
    EXPECT_EQ(c->value, "abc123");
    EXPECT_EQ(c->path, "/app");
    // Both attributes are present, and the expiry is Max-Age counted from the kNow passed in; the
    // Expires date plays no part.
    EXPECT_EQ(c->expires, std::optional<double>(kNow + 60));  // Max-Age wins over Expires
    EXPECT_TRUE(c->secure);
    EXPECT_TRUE(c->httpOnly);

    auto dated = Cookie::parseSetCookie("a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", u("http://h/x/y"), kNow);
    // The Expires date lies before kNow, so the cookie is still parsed but is already expired when
    // it is checked.
    EXPECT_EQ(dated->expires, std::optional<double>(1623233894));
    EXPECT_TRUE(dated->isExpired(kNow));
    // Worked: the request path "/x/y" loses its last segment "y", which leaves "/x".
    EXPECT_EQ(dated->path, "/x");  // the default path: the request's folder

    // Max-Age=0 expires the cookie at once.
    auto gone = Cookie::parseSetCookie("a=1; Max-Age=0", u("http://h/"), kNow);
    EXPECT_TRUE(gone->isExpired(kNow));
    // A Max-Age that is not a number is ignored, and with no Expires either the cookie has no
    // expiry and lasts only the session.
    auto session = Cookie::parseSetCookie("a=1; Max-Age=abc", u("http://h/"), kNow);
    EXPECT_TRUE(session->isSessionOnly());
}

// parseDate gives seconds since the epoch, or nullopt. The first four rows write one instant in
// four forms and must all agree. The epoch row returns 0, which shows that 0 is a real result and
// not a failure. A day that does not exist, a missing time and hour 25 are refused rather than
// rolled over.
TEST(Cookie, ReadsTheDateFormsInUse) {
    const struct { const char* text; std::optional<double> seconds; } cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
        {"Wed Jun  9 10:18:14 2021", 1623233894},
        {"09 Jun 2021 10:18:14", 1623233894},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"31 Feb 2021 10:00:00", std::nullopt},
        {"Wed, 09 Jun 2021", std::nullopt},
        {"garbage", std::nullopt},
        {"Wed, 09 Jun 2021 25:00:00 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Cookie::parseDate(c.text), c.seconds);
    }
}

TEST(Cookie, MatchesDomainPathAndScheme) {
    // Stored with Domain=example.com and Path=/api, so it matches the parent domain and any deeper
    // subdomain, and only paths equal to "/api" or under "/api/".
    Cookie c = *Cookie::parseSetCookie("a=1; Domain=example.com; Path=/api; Secure", u("https://www.example.com/api/x"), kNow);
    const struct { const char* url; bool matches; } cases[] = {
        {"https://www.example.com/api", true},
        {"https://example.com/api/v1", true},
        {"https://deep.www.example.com/api/", true},
        {"http://www.example.com/api", false},   // Secure
        {"https://www.example.com/apix", false},  // not a path boundary
        {"https://www.example.com/", false},
        {"https://example.org/api", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.url);
        EXPECT_EQ(c.matches(u(k.url)), k.matches);
    }
}

TEST(CookieStorage, StoresReplacesExpiresAndOrders) {
    // The clock stays fixed at kNow until sleepFor moves it, so expiry depends only on the calls
    // made here.
    pf::ScopedVirtualClock clock(kNow);
    CookieStorage storage;
    HTTPHeaderFields reply;
    reply.add("Set-Cookie", "a=1; Path=/");
    reply.add("Set-Cookie", "b=2; Path=/deep");
    reply.add("Set-Cookie", "short=x; Max-Age=10");
    reply.add("Set-Cookie", "evil=1; Domain=other.example");
    // All four lines are judged against one URL, and only the line naming a foreign domain is
    // refused.
    storage.setCookies(Cookie::cookiesFromResponseHeaders(reply, u("http://h.example/deep/page")));
    EXPECT_EQ(storage.allCookies().size(), 3u);  // the foreign one was refused
    // Longer paths first ("short" took the default path "/deep"), then older first.
    EXPECT_EQ(Cookie::requestHeaderValue(storage.cookiesForURL(u("http://h.example/deep/x"))), "b=2; short=x; a=1");
    // At "/" only the cookie with Path=/ applies.
    EXPECT_EQ(Cookie::requestHeaderValue(storage.cookiesForURL(u("http://h.example/"))), "a=1");
    // Nothing is sent to a host that set no cookies.
    EXPECT_TRUE(storage.cookiesForURL(u("http://other.example/")).empty());

    HTTPHeaderFields update;
    update.add("Set-Cookie", "a=changed; Path=/");
    update.add("Set-Cookie", "b=2; Path=/deep; Max-Age=0");
    // A cookie with the same name, domain and path replaces the stored one, so "a" changes in
    // place. Max-Age=0 on "b" removes it. The explicit Path attributes make these lines match the
    // stored cookies even though they come from "/".
    storage.setCookies(Cookie::cookiesFromResponseHeaders(update, u("http://h.example/")));
    EXPECT_EQ(Cookie::requestHeaderValue(storage.cookiesForURL(u("http://h.example/deep/x"))), "short=x; a=changed");

    // "short" got Max-Age=10 at kNow, so 11 seconds later it has passed its expiry.
    pf::Clock::sleepFor(11);  // virtual: "short" has lived its ten seconds
    EXPECT_EQ(Cookie::requestHeaderValue(storage.cookiesForURL(u("http://h.example/deep/x"))), "a=changed");
    // removeAll clears every cookie, including ones not yet expired.
    storage.removeAll();
    EXPECT_TRUE(storage.allCookies().empty());
}

// A server cannot make the store grow without end: one cookie is at most
// kMaxCookieBytes, a domain holds at most kMaxCookiesPerDomain and the store
// kMaxCookies, the oldest going first.
TEST(CookieStorage, IsBoundedAsBrowsersBoundIt) {
    pf::ScopedVirtualClock clock(kNow);
    const URL page = u("http://h.example/");
    // name + value + domain ("h.example") + path ("/") at the limit, and one past it.
    const std::size_t room = Cookie::kMaxCookieBytes - std::string("h.example").size() - 1 - 1;
    EXPECT_TRUE(Cookie::parseSetCookie("n=" + std::string(room, 'v'), page, kNow));
    EXPECT_FALSE(Cookie::parseSetCookie("n=" + std::string(room + 1, 'v'), page, kNow));
    // A path alone longer than the limit makes the whole cookie too big.
    EXPECT_FALSE(Cookie::parseSetCookie("n=v; Path=/" + std::string(Cookie::kMaxCookieBytes, 'p'), page, kNow));

    CookieStorage storage;
    // Stores count cookies for one host and then moves the clock on one second, so each call's
    // cookies are strictly newer than the last call's and eviction has a clear oldest.
    auto set = [&](const std::string& host, int first, int count) {
        HTTPHeaderFields reply;
        for (int i = first; i < first + count; ++i) reply.add("Set-Cookie", "c" + std::to_string(i) + "=1");
        storage.setCookies(Cookie::cookiesFromResponseHeaders(reply, u("http://" + host + "/")));
        pf::Clock::sleepFor(1);
    };
    for (int i = 0; i < 60; ++i) set("h.example", i, 1);  // 60 for one domain: the 10 oldest go
    auto kept = storage.cookiesForURL(page);
    // Sixty stored and the per-domain limit kept, with c0 to c9 gone and c10 to c59 left.
    ASSERT_EQ(kept.size(), CookieStorage::kMaxCookiesPerDomain);
    std::set<std::string> names;
    for (const auto& c : kept) names.insert(c.name);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(names.count("c" + std::to_string(i))) << i;
    for (int i = 10; i < 60; ++i) EXPECT_TRUE(names.count("c" + std::to_string(i))) << i;
    // A replaced cookie keeps its age: it is not kept in place of a newer one.
    set("h.example", 10, 1);  // c10 is there: replaced, still the oldest
    set("h.example", 60, 1);
    // c10 was rewritten just before c60 arrived, yet it is the one evicted, because replacement
    // kept its original age.
    kept = storage.cookiesForURL(page);
    auto holds = [&](const char* name) {
        return std::any_of(kept.begin(), kept.end(), [&](const Cookie& c) { return c.name == name; });
    };
    EXPECT_FALSE(holds("c10"));
    EXPECT_TRUE(holds("c11"));
    EXPECT_TRUE(holds("c60"));

    // Many domains: the store as a whole stays within its bound, the oldest going.
    const int domains = static_cast<int>(CookieStorage::kMaxCookies / CookieStorage::kMaxCookiesPerDomain) + 2;
    for (int d = 0; d < domains; ++d) set("d" + std::to_string(d) + ".example", 0, 50);
    EXPECT_EQ(storage.allCookies().size(), CookieStorage::kMaxCookies);
    // h.example holds the oldest cookies and goes first, then d0; the newest domain keeps all 50.
    EXPECT_TRUE(storage.cookiesForURL(page).empty());
    EXPECT_TRUE(storage.cookiesForURL(u("http://d0.example/")).empty());
    EXPECT_EQ(storage.cookiesForURL(u("http://d" + std::to_string(domains - 1) + ".example/")).size(), 50u);
}

// However many cookies apply, the "Cookie" value stays within what a server
// takes in one header line; the cookies that fit go, in order.
TEST(Cookie, TheRequestHeaderStaysWithinItsLimit) {
    // Forty cookies with 1000-byte values, far more than one header value may carry.
    std::vector<Cookie> cookies;
    for (int i = 0; i < 40; ++i) {
        Cookie c;
        c.name = "c" + std::to_string(i);
        c.value = std::string(1000, 'v');
        cookies.push_back(c);
    }
    Cookie small;
    small.name = "s";
    small.value = "1";
    cookies.push_back(small);
    const std::string value = Cookie::requestHeaderValue(cookies);
    EXPECT_LE(value.size(), Cookie::kMaxRequestHeaderBytes);
    // The first cookie still leads, so order is kept and the cut falls only on cookies that do not
    // fit.
    EXPECT_EQ(value.rfind("c0=", 0), 0u);
    EXPECT_NE(value.find("; s=1"), std::string::npos);  // a small one after the limit still fits
    // The last large cookie is left out once the limit is reached.
    EXPECT_EQ(value.find("c39="), std::string::npos);

    std::vector<Cookie> one(1);
    one[0].name = "big";
    one[0].value = std::string(Cookie::kMaxRequestHeaderBytes, 'x');
    // A lone cookie whose value alone reaches the limit is left out whole, giving an empty value
    // rather than a cut-off cookie.
    EXPECT_EQ(Cookie::requestHeaderValue(one), "");
}
