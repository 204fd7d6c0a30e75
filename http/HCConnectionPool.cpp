/*
 * Hands out and tracks the records that let successive requests to the same scheme, host and port
 * reuse one network connection. claim() picks or makes a record and marks it used, and release()
 * marks it idle with an expiry. drop(), forget(), dropIfUsedBy() and expire() take records out of
 * the pool. Removal collects ids under the pool's mutex and closes the network layer's idle
 * connections only after the lock is released.
 */
#include "http/HCConnectionPool.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/net/ConnectionPool.h"

namespace {

bool sameServer(const HCConnectionPool::Record& record, const pf::net::URL& url, int port) {
    // The port is compared as stored, so a URL naming port 80 and one naming no port count as
    // different servers.
    return record.host == url.host() && record.scheme == url.scheme() && record.port == port;
}

void closeIdle(std::uint64_t id) {
    // Id 0 means no record, as idOf() and removeLocked() return it for an empty slot.
    if (id != 0) pf::net::ConnectionPool::shared().closeIdle(id);
}

}  // namespace

HCConnectionPool& HCConnectionPool::shared() {
    // Never destroyed: requests may still finish while the program exits.
    static auto* pool = new HCConnectionPool;
    return *pool;
}

std::uint64_t HCConnectionPool::claim(Slot& slot, const pf::net::URL& url, std::uint64_t& requestID) {
    std::uint64_t expired = 0;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int port = url.port().value_or(0);
        if (slot) {
            // A record still marked in use, even by this same request, is not kept, nor is one for
            // another server.
            bool keep = sameServer(*slot, url, port) && !slot->request.has_value();
            if (keep && slot->expires && *slot->expires < pf::Clock::now()) {
                keep = false;
                // An expired record leaves the pool here; its connection is closed after the lock
                // is let go.
                expired = removeLocked(slot);
            }
            // Only this slot lets go; a record that is merely for another server or in use stays
            // in the pool.
            if (!keep) slot.reset();
        }
        if (!slot) {
            // The last idle record of the same server wins.
            for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
                if (!(*it)->request && sameServer(**it, url, port)) {
                    slot = *it;
                    break;
                }
            }
        }
        if (!slot) {
            // Ids start at 1 because the counter is incremented before use.
            slot = std::make_shared<Record>(Record{++nextConnectionID_, url.host(), port, url.scheme(), {}, {}});
            records_.push_back(slot);
        }
        if (requestID == 0) requestID = ++nextRequestID_;
        slot->request = requestID;
        // A record in use carries no expiry, so expire() cannot remove it while the try runs.
        slot->expires.reset();
        id = slot->id;
    }
    closeIdle(expired);
    return id;
}

void HCConnectionPool::release(const Slot& slot, double expires) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!slot) return;
    slot->request.reset();
    slot->expires = expires;
}

void HCConnectionPool::drop(const Slot& slot) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = removeLocked(slot);
    }
    closeIdle(id);
}

void HCConnectionPool::dropIfUsedBy(const Slot& slot, std::uint64_t requestID) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The optional compares equal only when it holds this very request id, so an idle record
        // or one taken over by another request is left alone.
        if (slot && slot->request == requestID) id = removeLocked(slot);
    }
    closeIdle(id);
}

void HCConnectionPool::forget(Slot& slot) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = removeLocked(slot);
        slot.reset();
    }
    closeIdle(id);
}

void HCConnectionPool::clear(Slot& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken under the lock because the mutex guards slots as well as records.
    slot.reset();
}

void HCConnectionPool::closeIdleConnection(const Slot& slot) { closeIdle(idOf(slot)); }

std::uint64_t HCConnectionPool::idOf(const Slot& slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot ? slot->id : 0;
}

std::uint64_t HCConnectionPool::removeLocked(const Slot& slot) {
    if (!slot) return 0;
    slot->request.reset();
    // The slot's shared pointer keeps the record alive after it leaves the vector, so its id can
    // still be read.
    records_.erase(std::remove(records_.begin(), records_.end(), slot), records_.end());
    return slot->id;
}

void HCConnectionPool::expire() {
    std::vector<std::uint64_t> expired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const double now = pf::Clock::now();
        for (auto it = records_.begin(); it != records_.end();) {
            const Record& record = **it;
            // Only idle records whose expiry is at or before now go; records in use are never
            // removed here.
            if (!record.request && record.expires && *record.expires <= now) {
                expired.push_back(record.id);
                it = records_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::uint64_t id : expired) closeIdle(id);
}

std::vector<HCConnectionPool::Record> HCConnectionPool::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Record> copy;
    // Each copy is taken under the lock, so it shows one consistent state of its record.
    for (const Slot& record : records_) copy.push_back(*record);
    return copy;
}
