#pragma once

#include <mutex>
#include <vector>

#include "platform/net/Cookie.h"
#include "platform/net/URL.h"

namespace pf::net {

// The process's cookies, in memory only. A cookie replaces one with the same
// name, domain and path; an expired one removes it. Expiry is judged on the
// clock.
//
// Bounded as browsers bound their stores: at most kMaxCookiesPerDomain
// cookies per domain and kMaxCookies in all; past either, the expired ones
// go first, then the oldest (by the time they were first set).
//
// Thread safety: every member from any thread.
class CookieStorage {
public:
    static constexpr std::size_t kMaxCookiesPerDomain = 50;
    static constexpr std::size_t kMaxCookies = 3000;

    // Drops from `cookies` what is past the bounds above, as the store does
    // (a list kept elsewhere, such as a session's cookies, stays as small).
    static void evictBeyondLimits(std::vector<Cookie>& cookies, double now);

    static CookieStorage& shared();

    // Stores cookies received from `url` (already checked by Cookie's parser).
    void setCookies(const std::vector<Cookie>& cookies);
    // The live cookies a request to `url` carries: longer paths first, then
    // older first.
    std::vector<Cookie> cookiesForURL(const URL& url) const;
    std::vector<Cookie> allCookies() const;
    void deleteCookie(const Cookie& cookie);
    void removeAll();

private:
    mutable std::mutex mutex_;  // guards cookies_
    mutable std::vector<Cookie> cookies_;
};

}  // namespace pf::net
