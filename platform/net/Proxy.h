#pragma once

#include <string>

namespace pf::net {

// Where a stream's connection goes first.
struct Proxy {
    enum class Type {
        None,   // straight to the server
        HTTP,   // an HTTP proxy: "http" URLs in absolute form, "https" through CONNECT
        SOCKS,  // a SOCKS5 proxy without authentication
        AutoConfigurationURL,  // a script names the proxy (see ProxySettings)
    };
    Type type = Type::None;
    std::string host;
    int port = 0;
    std::string autoConfigurationURL;  // for AutoConfigurationURL only

    friend bool operator==(const Proxy&, const Proxy&) = default;
};

}  // namespace pf::net
