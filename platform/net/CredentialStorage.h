#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pf::net {

// Where credentials apply: a server (or proxy) and realm.
struct ProtectionSpace {
    std::string host;  // lower case
    int port = 0;
    std::string protocol;              // "http", "https"; for a proxy its type ("http", "socks")
    std::string realm;
    std::string authenticationMethod;  // "Basic", "Digest", "Default"
    bool isProxy = false;

    friend auto operator<=>(const ProtectionSpace&, const ProtectionSpace&) = default;
};

struct Credential {
    enum class Persistence { None, ForSession, Permanent };
    std::string user;
    std::string password;
    Persistence persistence = Persistence::ForSession;

    friend bool operator==(const Credential&, const Credential&) = default;
};

// Credentials by protection space, in memory for the life of the process.
// "Permanent" credentials are kept no longer than the others: a secret is
// never written anywhere by this layer (the keychain stores secrets).
//
// Thread safety: every member from any thread.
class CredentialStorage {
public:
    static CredentialStorage& shared();

    // Stores `credential` (replacing the same user's) and makes it the
    // space's default. Persistence None stores nothing.
    void setDefaultCredential(const Credential& credential, const ProtectionSpace& space);
    std::optional<Credential> defaultCredential(const ProtectionSpace& space) const;
    // Every credential of the space, by user name.
    std::map<std::string, Credential> credentials(const ProtectionSpace& space) const;
    void removeCredential(const Credential& credential, const ProtectionSpace& space);
    std::vector<ProtectionSpace> spaces() const;
    void removeAll();

private:
    struct Entry {
        std::map<std::string, Credential> byUser;
        std::string defaultUser;
    };
    mutable std::mutex mutex_;  // guards entries_
    std::map<ProtectionSpace, Entry> entries_;
};

}  // namespace pf::net
