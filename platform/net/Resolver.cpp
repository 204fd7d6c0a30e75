/*
 * Builds socket addresses from numeric host text and formats them back. It also keeps the
 * process-wide resolver in a mutex-guarded slot that starts out holding a SystemResolver.
 */
#include "platform/net/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>

#include "platform/net/SystemResolver.h"

namespace pf::net {

// IPv4 text is tried first, then IPv6. Text that is neither leaves length 0, and text() of such an
// address gives "?" because its family stays zero.
SocketAddress SocketAddress::numeric(const std::string& host, int port) {
    SocketAddress a;
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&a.storage, &v4, sizeof v4);
        a.length = sizeof v4;
        return a;
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&a.storage, &v6, sizeof v6);
        a.length = sizeof v6;
    }
    return a;
}

std::string SocketAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
        return std::string(buf) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
        return "[" + std::string(buf) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return "?";
}

namespace {
std::mutex gResolverMutex;
std::shared_ptr<Resolver>& sharedResolverSlot() {
    static auto* slot = new std::shared_ptr<Resolver>(std::make_shared<SystemResolver>());
    return *slot;
}
}  // namespace

// Returns a copy of the pointer, so a resolver in use stays alive after setShared replaces it.
std::shared_ptr<Resolver> Resolver::shared() {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    return sharedResolverSlot();
}

void Resolver::setShared(std::shared_ptr<Resolver> resolver) {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    // nullptr installs a fresh SystemResolver, so the slot is never empty.
    sharedResolverSlot() = resolver ? std::move(resolver) : std::make_shared<SystemResolver>();
}

}  // namespace pf::net
