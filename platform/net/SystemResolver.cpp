/*
 * Resolves a host name with getaddrinfo on a new detached thread per lookup and calls `done` on
 * that thread.
 */
#include "platform/net/SystemResolver.h"

#include <netdb.h>

#include <cstring>

#include "platform/foundation/Threads.h"
#include "platform/net/NetErrors.h"

namespace pf::net {

void SystemResolver::resolve(const std::string& host, int port, Done done) {
    // getaddrinfo blocks; the worker is a clock participant, so virtual time
    // holds still while it runs.
    detachNewThread(
        [host, port, done = std::move(done)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            // Both address families, stream sockets only, and only families this machine has
            // addresses for; the port goes in as text, so each address comes back with it filled
            // in.
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* list = nullptr;
            int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
            std::vector<SocketAddress> out;
            for (addrinfo* a = list; rc == 0 && a; a = a->ai_next) {
                if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
                SocketAddress s;
                std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
                s.length = a->ai_addrlen;
                out.push_back(s);
            }
            if (list) ::freeaddrinfo(list);
            // An empty result, from a failed lookup or from every entry being skipped, is reported
            // as cannot-find-host with the getaddrinfo message in its text.
            if (out.empty()) {
                done({}, networkError(kURLErrorCannotFindHost, host + " (" + ::gai_strerror(rc) + ")"));
            } else {
                done(std::move(out), {});
            }
        },
        "pf.net.resolve");
}

}  // namespace pf::net
