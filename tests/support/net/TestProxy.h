#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/net/TestServer.h"

namespace tabulink::test {

// A small forward proxy on 127.0.0.1 for tests: HTTP requests in absolute
// form are passed to their server (with "Connection: close"), CONNECT opens a
// tunnel, and a connection that starts with the SOCKS5 greeting gets a SOCKS5
// tunnel (no authentication). Only numeric hosts and "localhost" are reached.
// With a user and password set it answers every HTTP request and CONNECT
// without the matching Basic "Proxy-Authorization" with 407 and ends the
// connection. It records every request it read (a SOCKS connection as method
// "SOCKS" with target host:port).
//
// Thread safety: every member from any thread.
class TestProxy {
public:
    struct Options {
        std::string user;      // with password: require Basic proxy authentication
        std::string password;
    };

    TestProxy();
    explicit TestProxy(Options options);
    ~TestProxy();  // stop()
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    int port() const { return port_; }
    std::vector<RecordedRequest> requests() const;
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace tabulink::test
