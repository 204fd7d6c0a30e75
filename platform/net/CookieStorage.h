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
// Thread safety: every member from any thread.
class CookieStorage {
public:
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
