#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/URL.h"

namespace pf::net {
class HTTPAuthentication;
}  // namespace pf::net

// The credentials that worked during this session, for servers and for
// proxies, so that later requests send them before they are asked (or answer
// a challenge without asking the user again). In memory only: never written
// anywhere, never logged. The request class reaches the one shared store
// through its class operations (sessionCredentialsStore, ...).
//
// An entry is found only for the server (scheme, host and port) or the
// proxy (host and port) it was stored for, and a server's only for a request
// of the same account (the same user and password): two logins at one host
// (two accounts of a service) each keep their own, and a request that names
// no user (another service on the same origin) gets none.
//
// Thread safety: every member from any thread, under one lock that is never
// held while anything outside this class is called.
class HCSessionCredentialStore {
public:
    // A user's name and password, and the account domain for schemes that
    // need one. Shared and compared by identity, as the entries keep them.
    struct Credentials {
        std::string username;
        std::string password;
        std::string domain;
    };
    using CredentialsRef = std::shared_ptr<const Credentials>;

    struct Entry {
        CredentialsRef credentials;
        pf::net::URL url;   // a server's entry: the URL the credentials worked for
        std::string host;   // a proxy's entry: the proxy host and port
        int port = 0;
        std::string authenticationScheme;  // "Basic", "Digest"
        // The challenge's object; null for credentials sent before any challenge.
        std::shared_ptr<pf::net::HTTPAuthentication> authentication;
        std::string authenticationRealm;
    };

    static HCSessionCredentialStore& shared();

    HCSessionCredentialStore(const HCSessionCredentialStore&) = delete;
    HCSessionCredentialStore& operator=(const HCSessionCredentialStore&) = delete;

    // The server entry of the account `username` and `password` for `url`:
    // one stored for that very URL, else the first for its scheme, host and
    // port. An entry of another realm is passed over when both realms are
    // known. None when `username` is empty.
    std::optional<Entry> findForServer(const pf::net::URL& url, const std::string& realm, const std::string& username,
                                       const std::string& password) const;
    // The proxy entry for `host` and `port` (none for an empty host); one of
    // another realm is passed over when both realms are known.
    std::optional<Entry> findForProxy(const std::string& host, int port, const std::string& realm) const;

    // Each replaces an entry holding the same credentials object (a server's
    // entry also one of equal credentials for the same server and realm),
    // then appends; an entry without credentials is not kept.
    void storeForServer(Entry entry);
    void storeForProxy(Entry entry);
    void removeForServer(const CredentialsRef& credentials);
    void removeForProxy(const CredentialsRef& credentials);
    // Forgets every server entry (the proxies' stay).
    void clearServers();

    // Copies of the entries, in the order stored.
    std::vector<Entry> serverEntries() const;
    std::vector<Entry> proxyEntries() const;

private:
    HCSessionCredentialStore() = default;

    mutable std::mutex mutex_;  // guards both lists
    std::vector<Entry> servers_;
    std::vector<Entry> proxies_;
};
