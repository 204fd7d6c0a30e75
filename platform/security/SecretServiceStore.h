#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/security/SecretStore.h"

namespace pf::security {

// Generic-password items in the desktop Secret Service (gnome-keyring,
// KeePassXC and the like), through libsecret, in the service's default
// collection. Each item carries the attributes "account" and "access-group"
// under the schema "org.tabulink.Keychain"; its label and description are
// attributes as well, so only the secret itself is kept secret.
//
// A locked collection may make the service ask the user to unlock it; a
// service that cannot ask (no display) makes the operation fail.
//
// Thread safety: any thread; libsecret's blocking calls run their own loop.
class SecretServiceStore : public SecretStore {
public:
    // The store when a Secret Service answers on the session bus; null (and
    // why, in `error`) otherwise. No bus is started for the question: without
    // a session bus address there is no answer.
    static std::shared_ptr<SecretServiceStore> connect(Error* error = nullptr);
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    std::string description() const override;
    std::optional<GenericPassword> find(const std::string& account, const std::string& accessGroup,
                                        Error* error = nullptr) override;
    [[nodiscard]] bool save(const GenericPassword& item, Error* error = nullptr) override;
    [[nodiscard]] bool remove(const std::string& account, const std::string& accessGroup,
                              Error* error = nullptr) override;
    std::optional<std::vector<std::string>> accountNames(const std::string& accessGroup,
                                                         Error* error = nullptr) override;

private:
    struct Service;
    explicit SecretServiceStore(std::unique_ptr<Service> service);
    std::unique_ptr<Service> service_;
};

}  // namespace pf::security
