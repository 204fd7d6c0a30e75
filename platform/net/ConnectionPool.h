#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Connection.h"

namespace pf::net {

// Idle persistent connections, kept between the end of one reply and the
// next request that carries the same connection id (the stream property the
// request library sets) to the same endpoint. A connection comes here only
// after a clean keep-alive end, and goes out only after it passed
// Connection::isAlive(); idle ones past their time are closed as they are
// met.
//
// Thread safety: every member from any thread.
class ConnectionPool {
public:
    // The process's pool (never destroyed).
    static ConnectionPool& shared();

    // An idle connection for `id` and `endpoint`, checked alive; nullptr when
    // none is. Dead or expired ones met on the way are closed.
    std::unique_ptr<Connection> adopt(std::uint64_t id, const std::string& endpoint);
    // Keeps `connection` idle for at most `idleSeconds` of clock time.
    void giveBack(std::uint64_t id, const std::string& endpoint, std::unique_ptr<Connection> connection,
                  double idleSeconds);
    // Closes the idle connections of `id` (all ids when 0).
    void closeIdle(std::uint64_t id = 0);
    std::size_t idleCount() const;

private:
    struct Entry {
        std::uint64_t id;
        std::string endpoint;
        std::unique_ptr<Connection> connection;
        double expires;
    };
    mutable std::mutex mutex_;  // guards entries_; connections are closed outside it
    std::vector<Entry> entries_;
};

}  // namespace pf::net
