#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/HTTPHeaderFields.h"

namespace tabulink::test {

// One HTTP response as a client reads it.
struct ParsedResponse {
    int status = 0;
    pf::net::HTTPHeaderFields headers;
    std::string body;
};

// The whole responses at the start of `bytes`, framed by Content-Length
// (interim 1xx responses and the replies to HEAD requests, by their index
// in `headReplies`, carry no body).
std::vector<ParsedResponse> parseResponses(std::string_view bytes, const std::set<std::size_t>& headReplies = {});

// A client on the main run loop: connects to the loopback address without
// blocking, sends what it is given as the peer takes it, and keeps what
// arrives, so a case drives a server on the same loop without threads.
// Thread safety: main thread only.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port, bool ipv6 = false);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void send(std::string_view bytes);
    void shutdownWriting();
    void close();
    // Ends the connection with a reset (RST), as a peer that goes away
    // abruptly does.
    void reset();

    const std::string& received() const { return received_; }
    // The server closed (or reset) the connection.
    bool closed() const { return closed_; }
    bool wasReset() const { return reset_; }
    std::vector<ParsedResponse> responses(const std::set<std::size_t>& headReplies = {}) const {
        return parseResponses(received_, headReplies);
    }

    // Serves the main loop until `count` whole responses came, or until
    // the connection closed (false after `limit` seconds of clock time).
    bool waitForResponses(std::size_t count, double limit = 20, const std::set<std::size_t>& headReplies = {});
    bool waitForClose(double limit = 20);

private:
    void onEvent(short revents);
    void updateEvents();

    pf::UniqueFd fd_;
    std::shared_ptr<pf::FdSource> source_;
    std::string outgoing_;  // not yet taken by the kernel
    std::string received_;
    bool connected_ = false;
    bool closed_ = false;
    bool reset_ = false;
    bool shutdownPending_ = false;
};

}  // namespace tabulink::test
