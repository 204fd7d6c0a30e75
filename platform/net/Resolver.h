#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace pf::net {

// One address a name resolved to, ready for connect(2).
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    // "127.0.0.1" or "::1" with the port; nullopt-like empty length when the
    // text is not a numeric address.
    static SocketAddress numeric(const std::string& host, int port);
    std::string text() const;  // "127.0.0.1:8080", "[::1]:8080"
};

// Turns a host name into addresses, off the run loop's thread. The stream
// asks through the process's resolver (shared()), which tests replace so that
// no test needs DNS.
//
// Thread safety: resolve() from any thread; `done` is called exactly once,
// on any thread (the caller hands the result to its own loop). Numeric hosts
// never reach a resolver: the stream reads them itself.
class Resolver {
public:
    using Done = std::function<void(std::vector<SocketAddress> addresses, Error error)>;
    virtual ~Resolver() = default;

    // Addresses for `host` with `port` filled in, or an error in
    // kCFNetworkErrorDomain (kURLErrorCannotFindHost).
    virtual void resolve(const std::string& host, int port, Done done) = 0;

    // The process's resolver: the system's (getaddrinfo on a worker thread)
    // unless replaced. setShared(nullptr) puts the system's back.
    static std::shared_ptr<Resolver> shared();
    static void setShared(std::shared_ptr<Resolver> resolver);
};

}  // namespace pf::net
