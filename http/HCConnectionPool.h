#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/URL.h"

// The records of the persistent connections that requests share: which
// server each is for, which request uses it now, and until when an idle one
// may be taken again. A request's read stream carries its record's id, and
// streams of the same id share one connection of the network layer
// (pf::net::ConnectionPool), which keeps it idle between requests. The
// request class reaches the one shared pool; requests that never reuse a
// connection ("POST", "PUT") take no record.
//
// A request holds its record through a slot (a std::shared_ptr it owns); the
// pool's lock guards the records, their fields and every slot, so a request
// and the pool's other users on other threads never see a record half
// changed. Times are pf::Clock seconds.
//
// Thread safety: every member from any thread.
class HCConnectionPool {
public:
    struct Record {
        std::uint64_t id = 0;  // from 1
        std::string host;
        int port = 0;  // the URL's port; 0 when it names none
        std::string scheme;
        std::optional<std::uint64_t> request;  // the request id using it; none while idle
        std::optional<double> expires;         // clock time after which an idle record goes
    };
    using Slot = std::shared_ptr<Record>;

    static HCConnectionPool& shared();

    HCConnectionPool(const HCConnectionPool&) = delete;
    HCConnectionPool& operator=(const HCConnectionPool&) = delete;

    // The record a try of `requestID` to `url` goes out on, now marked as
    // used by it: the slot's own when it is idle, unexpired and for the same
    // server; else the last idle record for that server; else a new one. A
    // `requestID` of 0 is given the next id first. Returns the record's id.
    std::uint64_t claim(Slot& slot, const pf::net::URL& url, std::uint64_t& requestID);
    // The try is over and its connection may serve another request: the
    // slot's record is idle until `expires`. Nothing when the slot is empty.
    void release(const Slot& slot, double expires);
    // The slot's record leaves the pool and the network layer's idle
    // connection of it is closed; the slot still points at it.
    void drop(const Slot& slot);
    // drop(), only while the record is still used by `requestID`: for a
    // request going away, whose record another may have taken over since.
    void dropIfUsedBy(const Slot& slot, std::uint64_t requestID);
    // drop(), then the slot is emptied: the next try takes another record.
    void forget(Slot& slot);
    // Empties the slot; the record stays in the pool.
    void clear(Slot& slot);
    // Closes the network layer's idle connection of the slot's record (the
    // connection is not to be used again); the record stays.
    void closeIdleConnection(const Slot& slot);
    // The id of the slot's record; 0 when the slot is empty.
    std::uint64_t idOf(const Slot& slot) const;

    // Drops idle records whose time has come, closing their connections.
    void expire();
    // The records (copies), for inspection.
    std::vector<Record> records() const;

private:
    HCConnectionPool() = default;

    // Takes the record out of records_; its id, for the idle connection to
    // be closed once the lock is let go (the network layer has a lock of its
    // own, never taken inside this one). 0 when the slot is empty.
    std::uint64_t removeLocked(const Slot& slot);

    mutable std::mutex mutex_;  // guards every field below, every record and every slot
    std::vector<Slot> records_;
    std::uint64_t nextConnectionID_ = 0;
    std::uint64_t nextRequestID_ = 0;
};
