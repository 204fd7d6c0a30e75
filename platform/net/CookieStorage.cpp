#include "platform/net/CookieStorage.h"

#include <algorithm>

#include "platform/foundation/Clock.h"

namespace pf::net {

CookieStorage& CookieStorage::shared() {
    static auto* storage = new CookieStorage;
    return *storage;
}

void CookieStorage::setCookies(const std::vector<Cookie>& cookies) {
    const double now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Cookie& c : cookies) {
        auto same = [&](const Cookie& o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; };
        auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
        double created = c.created;
        if (it != cookies_.end()) {
            created = it->created;  // a replaced cookie keeps its place in the order
            cookies_.erase(it);
        }
        if (c.isExpired(now)) continue;
        Cookie stored = c;
        stored.created = created;
        cookies_.push_back(std::move(stored));
    }
}

std::vector<Cookie> CookieStorage::cookiesForURL(const URL& url) const {
    const double now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(cookies_, [&](const Cookie& c) { return c.isExpired(now); });
    std::vector<Cookie> out;
    for (const Cookie& c : cookies_)
        if (c.matches(url)) out.push_back(c);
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
