#pragma once

#include "platform/net/Resolver.h"

namespace pf::net {

// The system's resolver: getaddrinfo(3) on a pf thread per lookup.
class SystemResolver : public Resolver {
public:
    void resolve(const std::string& host, int port, Done done) override;
};

}  // namespace pf::net
