/*
 * A non-blocking loopback client for tests, plus a parser that cuts its received bytes into whole
 * HTTP responses. The constructor starts a connect and registers the socket on the main run loop,
 * whose events land in onEvent. onEvent finishes a pending connect, drains outgoing_ into the
 * kernel, applies a requested write shutdown, and appends everything readable to received_. send
 * and shutdownWriting call onEvent directly, so bytes leave at once when the kernel takes them,
 * and updateEvents then sets what the loop watches. The wait methods turn the loop until
 * parseResponses or closed_ shows enough.
 */
#include "tests/upload/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net/HTTPHeadParser.h"

namespace tabulink::test {

// Each response gets a fresh parser, and the loop stops at the first incomplete head or body, so a
// partial tail is left out. Only non-1xx replies advance finalReplies, the index headReplies uses.
// For example, with {0}, the bytes 100, then a 200 to HEAD, then a 200 with Content-Length 3 give:
// the HEAD reply (index 0) no body, and the last one (index 1) 3 bytes.
std::vector<ParsedResponse> parseResponses(std::string_view bytes, const std::set<std::size_t>& headReplies) {
    std::vector<ParsedResponse> out;
    std::size_t finalReplies = 0;
    while (!bytes.empty()) {
        pf::net::HTTPHeadParser parser(pf::net::HTTPHeadParser::Kind::Response);
        const std::size_t used = parser.feed(bytes);
        if (parser.state() != pf::net::HTTPHeadParser::State::Complete) break;
        ParsedResponse r;
        r.status = parser.message().statusCode();
        r.headers = parser.message().headers();
        std::size_t length = 0;
        const bool interim = r.status >= 100 && r.status < 200;
        if (!interim && !headReplies.count(finalReplies))
            length = static_cast<std::size_t>(std::stoull(r.headers.value("Content-Length").value_or("0")));
        // If the body has not all arrived, its head is dropped too, so callers see only whole
        // responses.
        if (bytes.size() < used + length) break;
        r.body = std::string(bytes.substr(used, length));
        bytes.remove_prefix(used + length);
        if (!interim) ++finalReplies;
        out.push_back(std::move(r));
    }
    return out;
}

LoopbackClient::LoopbackClient(std::uint16_t port, bool ipv6) {
    fd_.reset(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int rc;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Any failure other than EINPROGRESS ends the client as reset with no run-loop source, so the
    // waits see it closed at once.
    if (rc != 0 && errno != EINPROGRESS) {
        closed_ = reset_ = true;
        return;
    }
    // connected_ stays false while the connect is in progress; onEvent then reads SO_ERROR on the
    // first writable or error event.
    connected_ = rc == 0;
    // The callback captures this, so close, run by the destructor, removes the source before the
    // object goes.
    source_ = pf::RunLoop::main().addFdSource(fd_.get(), POLLIN | POLLOUT,
                                              [this](pf::FdSource&, short revents) { onEvent(revents); });
}

LoopbackClient::~LoopbackClient() { close(); }

void LoopbackClient::close() {
    if (source_) source_->remove();
    source_.reset();
    fd_.reset();
}

void LoopbackClient::reset() {
    if (fd_) {
        // Linger on with a zero time makes the close below send RST instead of FIN.
        const struct linger abrupt {1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    }
    close();
}

void LoopbackClient::send(std::string_view bytes) {
    outgoing_.append(bytes);
    onEvent(POLLOUT);
}

void LoopbackClient::shutdownWriting() {
    // The shutdown waits until outgoing_ drains, so queued bytes go out before the FIN.
    shutdownPending_ = true;
    onEvent(POLLOUT);
}

void LoopbackClient::updateEvents() {
    if (!source_) return;
    short events = POLLIN;
    // POLLOUT is watched only while connecting or holding unsent bytes, so an idle socket does not
    // wake the loop every turn; a closed client watches nothing.
    if (!connected_ || !outgoing_.empty()) events |= POLLOUT;
    source_->setEvents(closed_ ? 0 : events);
}

void LoopbackClient::onEvent(short revents) {
    if (!fd_ || closed_) return;
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        if (!connected_) {
            int err = 0;
            socklen_t length = sizeof err;
            ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &length);
            if (err) {
                closed_ = reset_ = true;
                updateEvents();
                return;
            }
            connected_ = true;
        }
        while (!outgoing_.empty()) {
            const ssize_t n = ::send(fd_.get(), outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                outgoing_.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN leaves the rest queued for a later POLLOUT.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            outgoing_.clear();  // the server went away
            break;
        }
        if (outgoing_.empty() && shutdownPending_) {
            ::shutdown(fd_.get(), SHUT_WR);
            shutdownPending_ = false;
        }
    }
    if (revents & (POLLIN | POLLERR | POLLHUP)) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // recv returning 0 is the peer's orderly close; an error such as ECONNRESET marks a
            // reset.
            closed_ = true;
            reset_ = n < 0;
            break;
        }
    }
    updateEvents();
}

bool LoopbackClient::waitForResponses(std::size_t count, double limit, const std::set<std::size_t>& headReplies) {
    return pf::RunLoop::main().runUntil(
        [&] {
            std::size_t finals = 0;
            // received_ is parsed whole on every check, and a close also ends the wait.
            for (const auto& r : parseResponses(received_, headReplies))
                if (r.status >= 200) ++finals;
            return finals >= count || closed_;
        },
        limit);
}

bool LoopbackClient::waitForClose(double limit) {
    return pf::RunLoop::main().runUntil([&] { return closed_; }, limit);
}

}  // namespace tabulink::test
