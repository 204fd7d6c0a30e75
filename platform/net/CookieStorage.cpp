/*
 * Keeps the process's cookies in one vector behind a mutex, reached through a single shared
 * instance. setCookies replaces cookies by name, domain and path, keeps the replaced cookie's
 * creation time, then trims the vector through evictBeyondLimits. cookiesForURL first purges
 * expired cookies, then filters with Cookie::matches and orders the result. Every instance member
 * holds the mutex for its whole body.
 */
#include "platform/net/CookieStorage.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/foundation/Clock.h"

namespace pf::net {

CookieStorage& CookieStorage::shared() {
    // Created on first use and never destroyed.
    static auto* storage = new CookieStorage;
    return *storage;
}

void CookieStorage::evictBeyondLimits(std::vector<Cookie>& cookies, double now) {
    std::map<std::string, std::size_t> perDomain;
    for (const Cookie& c : cookies) ++perDomain[c.domain];
    // While both bounds hold, nothing is removed, not even expired cookies.
    bool over = cookies.size() > kMaxCookies;
    for (const auto& [domain, count] : perDomain) over = over || count > kMaxCookiesPerDomain;
    if (!over) return;
    // Expired first, then the oldest; ties keep the list's order.
    std::vector<std::size_t> order(cookies.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool ea = cookies[a].isExpired(now), eb = cookies[b].isExpired(now);
        if (ea != eb) return ea;
        return cookies[a].created < cookies[b].created;
    });
    std::vector<bool> evicted(cookies.size(), false);
    std::size_t total = cookies.size();
    for (std::size_t i : order) {
        std::size_t& inDomain = perDomain[cookies[i].domain];
        // Walking expired-first, then oldest-first, every expired cookie goes, and a live one
        // stays once its domain count and the total are both within bounds. Counts drop as cookies
        // go, so a domain with 52 live cookies loses only its two oldest.
        if (!cookies[i].isExpired(now) && inDomain <= kMaxCookiesPerDomain && total <= kMaxCookies) continue;
        evicted[i] = true;
        --inDomain;
        --total;
    }
    std::vector<Cookie> kept;
    kept.reserve(total);
    for (std::size_t k = 0; k < cookies.size(); ++k)
        if (!evicted[k]) kept.push_back(std::move(cookies[k]));
    cookies = std::move(kept);
}

void CookieStorage::setCookies(const std::vector<Cookie>& cookies) {
    const double now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Cookie& c : cookies) {
        // The same identity that deleteCookie uses.
        auto same = [&](const Cookie& o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; };
        auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
        double created = c.created;
        if (it != cookies_.end()) {
            created = it->created;  // a replaced cookie keeps its place in the order
            cookies_.erase(it);
        }
        // An already-expired cookie only removes the stored one, which is how a server deletes a
        // cookie.
        if (c.isExpired(now)) continue;
        Cookie stored = c;
        stored.created = created;
        cookies_.push_back(std::move(stored));
    }
    evictBeyondLimits(cookies_, now);
}

std::vector<Cookie> CookieStorage::cookiesForURL(const URL& url) const {
    const double now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired cookies are purged on every lookup; this is why cookies_ is mutable.
    std::erase_if(cookies_, [&](const Cookie& c) { return c.isExpired(now); });
    std::vector<Cookie> out;
    for (const Cookie& c : cookies_)
        if (c.matches(url)) out.push_back(c);
    // Longer paths come first, so the more specific cookie leads; equal lengths are ordered by
    // creation time, oldest first.
    std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.created < b.created;
    });
    return out;
}

std::vector<Cookie> CookieStorage::allCookies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookies_;
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(cookies_, [&](const Cookie& o) {
        return o.name == cookie.name && o.domain == cookie.domain && o.path == cookie.path;
    });
}

void CookieStorage::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.clear();
}

}  // namespace pf::net
