/*
 * Keeps credentials per protection space in a mutex-guarded map; each space holds its credentials
 * by user name plus the name of its default user. Spaces compare on every field, so the same host
 * under another port, realm or method is a separate entry.
 */
#include "platform/net/CredentialStorage.h"

namespace pf::net {

CredentialStorage& CredentialStorage::shared() {
    static auto* storage = new CredentialStorage;
    return *storage;
}

void CredentialStorage::setDefaultCredential(const Credential& credential, const ProtectionSpace& space) {
    // Returns before locking, so nothing is stored or replaced.
    if (credential.persistence == Credential::Persistence::None) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = entries_[space];
    e.byUser[credential.user] = credential;
    e.defaultUser = credential.user;
}

std::optional<Credential> CredentialStorage::defaultCredential(const ProtectionSpace& space) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(space);
    if (it == entries_.end()) return std::nullopt;
    // A space whose default user was removed answers nullopt even while other users remain.
    auto c = it->second.byUser.find(it->second.defaultUser);
    if (c == it->second.byUser.end()) return std::nullopt;
    return c->second;
}

std::map<std::string, Credential> CredentialStorage::credentials(const ProtectionSpace& space) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(space);
    return it == entries_.end() ? std::map<std::string, Credential>{} : it->second.byUser;
}

void CredentialStorage::removeCredential(const Credential& credential, const ProtectionSpace& space) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(space);
    if (it == entries_.end()) return;
    it->second.byUser.erase(credential.user);
    if (it->second.defaultUser == credential.user) it->second.defaultUser.clear();
    // A space left with no users is dropped, so spaces() lists only spaces that still hold
    // credentials.
    if (it->second.byUser.empty()) entries_.erase(it);
}

std::vector<ProtectionSpace> CredentialStorage::spaces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ProtectionSpace> out;
    for (const auto& [space, entry] : entries_) out.push_back(space);
    return out;
}

void CredentialStorage::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

}  // namespace pf::net
