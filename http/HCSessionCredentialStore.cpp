#include "http/HCSessionCredentialStore.h"

#include <algorithm>

namespace {

using Entry = HCSessionCredentialStore::Entry;

void storeIn(std::vector<Entry>& entries, Entry entry) {
    if (!entry.credentials) return;
    std::erase_if(entries, [&](const Entry& e) { return e.credentials == entry.credentials; });
    entries.push_back(std::move(entry));
}

bool sameCredentials(const HCSessionCredentialStore::Credentials& a, const HCSessionCredentialStore::Credentials& b) {
    return a.username == b.username && a.password == b.password && a.domain == b.domain;
}

// An entry of the same account for the same server and realm as `entry`.
bool sameAccountAndServer(const Entry& a, const Entry& b) {
    return a.credentials && b.credentials && sameCredentials(*a.credentials, *b.credentials) &&
           a.url.scheme() == b.url.scheme() && a.url.host() == b.url.host() && a.url.port() == b.url.port() &&
           a.authenticationRealm == b.authenticationRealm;
}

void removeFrom(std::vector<Entry>& entries, const HCSessionCredentialStore::CredentialsRef& credentials) {
    if (!credentials) return;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.credentials == credentials; });
    if (it != entries.end()) entries.erase(it);
}

// Realms that are both known and differ: the entry answers another challenge.
bool otherRealm(const std::string& wanted, const std::string& stored) {
    return !wanted.empty() && !stored.empty() && stored != wanted;
}

}  // namespace

HCSessionCredentialStore& HCSessionCredentialStore::shared() {
    // Never destroyed: requests may still ask while the program exits.
    static auto* store = new HCSessionCredentialStore;
    return *store;
}

std::optional<Entry> HCSessionCredentialStore::findForServer(const pf::net::URL& url, const std::string& realm,
                                                             const std::string& username,
                                                             const std::string& password) const {
    // Credentials belong to an account: a request that names none (another
    // service on the same origin, one whose login travels in its form) gets
    // none of the accounts' stored there.
    if (username.empty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Entry> close;
    for (const Entry& entry : servers_) {
        const bool exact = entry.url == url;
        if (!exact) {
            if (close) continue;
            if (entry.url.host() != url.host() || entry.url.scheme() != url.scheme()) continue;
            if (entry.url.port() != url.port()) continue;
        }
        if (otherRealm(realm, entry.authenticationRealm)) continue;
        // A request is its account's: another account's entry never serves
        // it, even when its password is missing.
        if (entry.credentials->username != username || entry.credentials->password != password) continue;
        if (exact) return entry;
        close = entry;
    }
    return close;
}

std::optional<Entry> HCSessionCredentialStore::findForProxy(const std::string& host, int port,
                                                            const std::string& realm) const {
    if (host.empty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : proxies_) {
        if (entry.host != host || entry.port != port) continue;
        // A proxy's credentials answer that proxy's realm, never a server's.
        if (otherRealm(realm, entry.authenticationRealm)) continue;
        return entry;
    }
    return std::nullopt;
}

void HCSessionCredentialStore::storeForServer(Entry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every request that sends an account's credentials before it is asked
    // stores them again: the newest takes the place of the one before, so
    // the store does not grow with each message sent.
    if (entry.credentials) std::erase_if(servers_, [&](const Entry& e) { return sameAccountAndServer(e, entry); });
    storeIn(servers_, std::move(entry));
}

void HCSessionCredentialStore::storeForProxy(Entry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    storeIn(proxies_, std::move(entry));
}

void HCSessionCredentialStore::removeForServer(const CredentialsRef& credentials) {
    std::lock_guard<std::mutex> lock(mutex_);
    removeFrom(servers_, credentials);
}

void HCSessionCredentialStore::removeForProxy(const CredentialsRef& credentials) {
    std::lock_guard<std::mutex> lock(mutex_);
    removeFrom(proxies_, credentials);
}

void HCSessionCredentialStore::clearServers() {
    std::lock_guard<std::mutex> lock(mutex_);
    servers_.clear();
}

std::vector<Entry> HCSessionCredentialStore::serverEntries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return servers_;
}

std::vector<Entry> HCSessionCredentialStore::proxyEntries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proxies_;
}
