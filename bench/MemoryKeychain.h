#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/security/Keychain.h"

namespace tabulink::bench {

// A keychain that keeps the accounts' passwords in memory: a benchmark
// reaches no keyring and writes no secret file.
class MemoryKeychain : public pf::security::SecretStore {
public:
    std::string description() const override { return "memory"; }
    std::optional<pf::security::GenericPassword> find(const std::string& account, const std::string& group,
                                                      pf::Error* error) override;
    bool save(const pf::security::GenericPassword& item, pf::Error*) override;
    bool remove(const std::string&, const std::string&, pf::Error*) override { return true; }

private:
    std::vector<pf::security::GenericPassword> items_;
};

}  // namespace tabulink::bench
