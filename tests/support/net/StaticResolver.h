#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Resolver.h"

namespace tabulink::test {

// A resolver for tests: names map to fixed numeric addresses, anything else
// is not found. No DNS. Answers at once on the calling thread.
class StaticResolver : public pf::net::Resolver {
public:
    explicit StaticResolver(std::map<std::string, std::vector<std::string>> table) : table_(std::move(table)) {}
    void resolve(const std::string& host, int port, Done done) override;
    // Every name asked for, in order.
    std::vector<std::string> lookups() const;

private:
    std::map<std::string, std::vector<std::string>> table_;
    mutable std::mutex mutex_;  // guards lookups_
    std::vector<std::string> lookups_;
};

}  // namespace tabulink::test
