/*
 * Looks each host up in the fixed table and calls `done` at once; every asked name is logged under
 * the mutex for lookups().
 */
#include "tests/support/net/StaticResolver.h"

#include "platform/net/NetErrors.h"

namespace tabulink::test {

void StaticResolver::resolve(const std::string& host, int port, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lookups_.push_back(host);
    }
    auto it = table_.find(host);
    // A name missing from the table fails as cannot-find-host; a listed one yields one address per
    // entry, all on `port`.
    if (it == table_.end()) {
        done({}, pf::net::networkError(pf::net::kURLErrorCannotFindHost, host));
        return;
    }
    std::vector<pf::net::SocketAddress> out;
    for (const std::string& a : it->second) out.push_back(pf::net::SocketAddress::numeric(a, port));
    done(std::move(out), {});
}

std::vector<std::string> StaticResolver::lookups() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookups_;
}

}  // namespace tabulink::test
