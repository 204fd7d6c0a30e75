/*
 * Keeps idle connections in a vector guarded by one mutex. giveBack appends each with an expiry on
 * the clock; adopt or closeIdle removes them. adopt first drops expired entries, then takes the
 * newest match for the id and endpoint and checks it is alive outside the lock.
 */
#include "platform/net/ConnectionPool.h"

#include "platform/foundation/Clock.h"

namespace pf::net {

ConnectionPool& ConnectionPool::shared() {
    // Allocated once and never deleted, so the pool stays usable while other static objects are
    // destroyed at exit.
    static auto* pool = new ConnectionPool;
    return *pool;
}

std::unique_ptr<Connection> ConnectionPool::adopt(std::uint64_t id, const std::string& endpoint) {
    // Declared before the lock, so the connections it holds are destroyed after the lock is
    // released.
    std::vector<std::unique_ptr<Connection>> dropped;  // closed after the lock
    std::unique_ptr<Connection> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const double now = Clock::now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->expires <= now) {
                dropped.push_back(std::move(it->connection));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        // The most recently returned connection first.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->id == id && it->endpoint == endpoint) {
                found = std::move(it->connection);
                // std::next(it).base() is the forward iterator to the same element that the
                // reverse iterator `it` points to.
                entries_.erase(std::next(it).base());
                break;
            }
        }
    }
    if (found && !found->isAlive()) {
        dropped.push_back(std::move(found));
        found.reset();
    }
    return found;
}

void ConnectionPool::giveBack(std::uint64_t id, const std::string& endpoint, std::unique_ptr<Connection> connection,
                              double idleSeconds) {
    // In that case the connection is destroyed when the function returns, which closes it at once.
    if (!connection || idleSeconds <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{id, endpoint, std::move(connection), Clock::now() + idleSeconds});
}

void ConnectionPool::closeIdle(std::uint64_t id) {
    // Declared before the lock, as in adopt, so the removed connections close after unlocking.
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (id == 0 || it->id == id) {
            dropped.push_back(std::move(*it));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// Expired entries are still counted until the next adopt removes them.
std::size_t ConnectionPool::idleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace pf::net
