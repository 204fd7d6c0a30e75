#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace pf::net {

// A go-ahead that a request waits for before the first byte of it is
// written: the connection, and its TLS handshake, are made meanwhile. The
// gate is decided once: opened, and the request goes out; or refused, and
// the request ends with the refusal without a byte of it sent. A later
// decision changes nothing.
//
// Thread safety: any thread. Waiters run without the lock held.
class RequestGate {
public:
    void open();
    void refuse(Error reason);

    // Runs `then` once the gate is decided (at once, on this thread, when it
    // is already): with no error when it opened, else with the refusal.
    void whenDecided(std::function<void(const Error& refusal)> then);
    // Blocks until the gate is decided; true when it opened.
    bool wait();

private:
    void decide(Error refusal);

    mutable std::mutex mutex_;  // guards the fields below
    Condition decided_;  // a wait the virtual clock knows of
    std::optional<Error> refusal_;  // set once decided: empty Error when opened
    std::vector<std::function<void(const Error&)>> waiters_;
};

}  // namespace pf::net
