#include "tests/support/net/TestProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/HTTPBodyDecoder.h"
#include "platform/net/HTTPHeadParser.h"
#include "platform/net/Resolver.h"
#include "platform/net/URL.h"

namespace tabulink::test {

using pf::net::HTTPBodyDecoder;
using pf::net::HTTPHeadParser;

// Shared by the test thread and the proxy thread; the thread holds its own shared_ptr so the state
// outlives the TestProxy while it finishes.
struct TestProxy::State {
    std::mutex mutex;  // guards the fields up to `finished`
    pf::Condition changed;
    std::vector<RecordedRequest> records;
    // Set by the proxy thread once its loop exists and cleared when it ends; stop() copies it
    // under the mutex.
    std::shared_ptr<pf::RunLoop> loop;
    bool finished = false;
    bool stopped = false;
    int connections = 0;

    // Proxy thread only.
    pf::UniqueFd listenFd;
    std::string user, password;
};

namespace {

using ProxyState = TestProxy::State;

// Without Nagle: bytes held back for a delayed ACK would stay in flight past
// the virtual clock's settle time, and time would leap.
void noDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void sendAll(int fd, const std::string& data) {
    // Blocking hand-over: the peers read on other threads.
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
            continue;
        }
        // A full buffer or an interrupt waits up to a second for room and retries; any other
        // failure, or zero bytes sent, gives up silently with the rest unsent.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        return;
    }
}

// A blocking connect to a numeric host or "localhost"; none when it fails.
pf::UniqueFd connectTo(const std::string& host, int port) {
    // Only "localhost" is translated; a name that is not numeric leaves a zero-length address and
    // no socket.
    std::string h = host == "localhost" ? "127.0.0.1" : host;
    pf::net::SocketAddress a = pf::net::SocketAddress::numeric(h, port);
    if (!a.length) return {};
    pf::UniqueFd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) return {};
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    noDelay(fd.get());
    return fd;
}

// One accepted client and, once relaying, its upstream socket. It lives in the proxy thread's map
// keyed by id; fd callbacks hold only weak pointers, so erasing the map entry ends it.
struct ProxyConnection : std::enable_shared_from_this<ProxyConnection> {
    // Start until the first bytes arrive, then Http or the two SOCKS steps, then Relay once
    // upstream is connected; Closed is final.
    enum class Mode { Start, Http, SocksGreeting, SocksRequest, Relay, Closed };

    std::shared_ptr<ProxyState> state;
    std::map<int, std::shared_ptr<ProxyConnection>>* owner = nullptr;
    int id = 0;
    pf::UniqueFd client;
    pf::UniqueFd server;
    std::shared_ptr<pf::FdSource> clientSource, serverSource;
    Mode mode = Mode::Start;
    std::string in;
    HTTPHeadParser parser{HTTPHeadParser::Kind::Request};
    std::string rawHead;
    std::optional<pf::net::HTTPMessage> head;
    HTTPBodyDecoder decoder;
    std::string body;

    void close() {
        if (mode == Mode::Closed) return;
        mode = Mode::Closed;
        if (clientSource) clientSource->remove();
        if (serverSource) serverSource->remove();
        client.reset();
        server.reset();
        // Erasing the map entry may drop the last owning pointer; this copy keeps the object alive
        // until close() returns.
        auto keep = shared_from_this();
        owner->erase(id);
    }

    void record(const std::string& method, const std::string& target) {
        RecordedRequest r;
        r.connectionId = id;
        r.method = method;
        r.target = target;
        // SOCKS requests have no HTTP head, so their record holds only method, target and
        // connection id.
        if (head) {
            r.version = head->version();
            r.headers = head->headers().fields();
        }
        r.rawHead = rawHead;
        r.body = body;
        r.receivedAt = pf::Clock::now();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->records.push_back(std::move(r));
        }
        state->changed.notifyAll();
    }

    void onClient() {
        // Held for the whole call because handlers below may call close(), which could otherwise
        // free this object mid-method.
        auto keep = shared_from_this();
        char buf[16384];
        for (;;) {
            ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
            if (n > 0) {
                if (mode == Mode::Relay) {
                    sendAll(server.get(), std::string(buf, static_cast<std::size_t>(n)));
                } else {
                    in.append(buf, static_cast<std::size_t>(n));
                }
                continue;
            }
            // EOF or a real error closes both sides; EAGAIN means the socket is drained.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) return close();
            break;
        }
        // A first byte of 0x05 is taken as a SOCKS version 5 greeting, anything else as HTTP.
        if (mode == Mode::Start && !in.empty()) mode = in[0] == 0x05 ? Mode::SocksGreeting : Mode::Http;
        if (mode == Mode::Http) handleHttp();
        if (mode == Mode::SocksGreeting || mode == Mode::SocksRequest) handleSocks();
    }

    void onServer() {
        auto keep = shared_from_this();
        char buf[16384];
        for (;;) {
            ssize_t n = ::recv(server.get(), buf, sizeof buf, 0);
            if (n > 0) {
                sendAll(client.get(), std::string(buf, static_cast<std::size_t>(n)));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) return close();
            return;
        }
    }

    void startRelay(pf::UniqueFd fd) {
        server = std::move(fd);
        mode = Mode::Relay;
        // Captured weakly: a strong capture would let the connection's own fd source keep it alive
        // forever.
        std::weak_ptr<ProxyConnection> weak = weak_from_this();
        serverSource = pf::RunLoop::current().addFdSource(server.get(), POLLIN, [weak](pf::FdSource&, short) {
            if (auto self = weak.lock()) self->onServer();
        });
        // Bytes the client sent right behind the CONNECT or SOCKS request, such as a TLS hello, go
        // upstream before relaying starts.
        if (!in.empty()) {
            sendAll(server.get(), in);
            in.clear();
        }
    }

    bool authorized() const {
        // With no user set everything passes; otherwise the header must equal "Basic " plus base64
        // of "user:password" exactly, e.g. user u, password p gives "Basic dTpw".
        if (state->user.empty()) return true;
        std::string pair = state->user + ":" + state->password;
        std::string expected =
            "Basic " + pf::base64Encode(pf::Data{std::vector<std::uint8_t>(pair.begin(), pair.end())});
        auto v = head->headerField("Proxy-Authorization");
        return v && *v == expected;
    }

    void refuse(int status, const char* reason, bool challenge) {
        std::string text = std::string("HTTP/1.1 ") + std::to_string(status) + " " + reason + "\r\n";
        if (challenge) text += "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n";
        text += "Content-Type: text/plain\r\nContent-Length: 7\r\nConnection: close\r\n\r\nrefused";
        sendAll(client.get(), text);
        close();
    }

    void handleHttp() {
        // The head is parsed incrementally across reads; bytes past it stay in `in` for the body
        // decoder.
        if (!head) {
            std::size_t used = parser.feed(in);
            rawHead += in.substr(0, used);
            in.erase(0, used);
            if (parser.state() == HTTPHeadParser::State::Error) return refuse(400, "Bad Request", false);
            if (parser.state() != HTTPHeadParser::State::Complete) return;
            head = parser.takeMessage();
            if (head->method() != "CONNECT") {
                std::string why;
                auto d = HTTPBodyDecoder::forRequest(*head, &why);
                if (!d) return refuse(400, "Bad Request", false);
                decoder = *d;
            }
        }
        if (head->method() == "CONNECT") {
            // Recorded before the credential check, so refused attempts still show up in
            // requests().
            record("CONNECT", head->target());
            if (!authorized()) return refuse(407, "Proxy Authentication Required", true);
            std::string target = head->target();
            // The last colon splits host from port: "[::1]:443" gives host "::1" once the brackets
            // are stripped, and port 443; a target without a colon gets 502.
            std::size_t colon = target.rfind(':');
            std::string host = target.substr(0, colon);
            if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
            pf::UniqueFd fd;
            if (colon != std::string::npos) fd = connectTo(host, pf::intValue(target.substr(colon + 1)));
            if (!fd) return refuse(502, "Bad Gateway", false);
            sendAll(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n");
            startRelay(std::move(fd));
            return;
        }
        std::size_t used = decoder.decode(in, body);
        in.erase(0, used);
        // The request is recorded and forwarded only once the whole body has arrived.
        if (!decoder.isComplete()) return;
        record(head->method(), head->target());
        if (!authorized()) return refuse(407, "Proxy Authentication Required", true);
        std::optional<pf::net::URL> url = pf::net::URL::parse(head->target());
        // A plain proxied request must carry an absolute http URL; anything else, https included,
        // is refused.
        if (!url || url->scheme() != "http") return refuse(400, "Bad Request", false);
        pf::UniqueFd fd = connectTo(url->host(), url->effectivePort());
        if (!fd) return refuse(502, "Bad Gateway", false);
        std::string forward = head->method() + " " + url->requestTarget() + " " + head->version() + "\r\n";
        // Proxy credentials, Connection and the original framing headers are dropped; the decoded
        // body gets a fresh Content-Length and Connection: close ends the relay when the server
        // closes.
        for (const auto& [n, v] : head->headers().fields()) {
            if (pf::equalsIgnoringCase(n, "Proxy-Authorization") || pf::equalsIgnoringCase(n, "Connection") ||
                pf::equalsIgnoringCase(n, "Transfer-Encoding") || pf::equalsIgnoringCase(n, "Content-Length"))
                continue;
            forward += n + ": " + v + "\r\n";
        }
        if (!body.empty()) forward += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        forward += "Connection: close\r\n\r\n" + body;
        // Cleared first, since startRelay would otherwise send leftover client bytes upstream
        // ahead of the rebuilt request.
        in.clear();
        startRelay(std::move(fd));
        sendAll(server.get(), forward);
    }

    void handleSocks() {
        if (mode == Mode::SocksGreeting) {
            // Waits for the version byte, the method count and every listed method; only method 0,
            // no authentication, is accepted, e.g. a greeting of 05 01 00.
            if (in.size() < 2 || in.size() < 2u + static_cast<unsigned char>(in[1])) return;
            bool noAuth = false;
            for (std::size_t i = 0; i < static_cast<unsigned char>(in[1]); ++i)
                if (in[2 + i] == 0) noAuth = true;
            in.erase(0, 2 + static_cast<unsigned char>(in[1]));
            if (!noAuth) {
                sendAll(client.get(), std::string("\x05\xff", 2));
                return close();
            }
            sendAll(client.get(), std::string("\x05\x00", 2));
            mode = Mode::SocksRequest;
        }
        // Five bytes are needed before the address type and, for a name, its length byte can be
        // read.
        if (in.size() < 5) return;
        // Type 1 carries 4 address bytes, type 4 carries 16, any other a length byte and a name.
        // E.g. "a.test" for port 443 gives addressLength 7, needs 13 bytes, takes host from
        // in[5..10] and port 0x01BB = 443.
        std::size_t addressLength = in[3] == 1 ? 4 : in[3] == 4 ? 16 : 1 + static_cast<unsigned char>(in[4]);
        if (in.size() < 4 + addressLength + 2) return;
        std::string host;
        if (in[3] == 1) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, in.data() + 4, text, sizeof text);
            host = text;
        } else if (in[3] == 4) {
            char text[INET6_ADDRSTRLEN];
            ::inet_ntop(AF_INET6, in.data() + 4, text, sizeof text);
            host = text;
        } else {
            host = in.substr(5, addressLength - 1);
        }
        int port = (static_cast<unsigned char>(in[4 + addressLength]) << 8) | static_cast<unsigned char>(in[5 + addressLength]);
        in.erase(0, 4 + addressLength + 2);
        record("SOCKS", host + ":" + std::to_string(port));
        pf::UniqueFd fd = connectTo(host, port);
        if (!fd) {
            sendAll(client.get(), std::string("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            return close();
        }
        sendAll(client.get(), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
        startRelay(std::move(fd));
    }
};

}  // namespace

TestProxy::TestProxy() : TestProxy(Options{}) {}

TestProxy::TestProxy(Options options) : state_(std::make_shared<State>()) {
    pf::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Port 0 in the zeroed address lets the kernel pick a free loopback port, read back by
    // getsockname into port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 64) != 0)
        throw std::runtime_error("test proxy: cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    state_->listenFd = std::move(fd);
    state_->user = options.user;
    state_->password = options.password;

    std::shared_ptr<ProxyState> state = state_;
    pf::detachNewThread(
        [state] {
            // Connections live only on this thread; the map is reached from each connection
            // through its raw owner pointer.
            auto connections = std::make_shared<std::map<int, std::shared_ptr<ProxyConnection>>>();
            auto loop = pf::RunLoop::currentShared();
            auto listener = loop->addFdSource(state->listenFd.get(), POLLIN, [state, connections](pf::FdSource&, short) {
                // Accepts until accept4 fails, which on the non-blocking listener includes having
                // no more pending clients.
                for (;;) {
                    int c = ::accept4(state->listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c < 0) return;
                    noDelay(c);
                    auto conn = std::make_shared<ProxyConnection>();
                    conn->state = state;
                    conn->owner = connections.get();
                    conn->client.reset(c);
                    // Ids count from 1 in accept order and become RecordedRequest::connectionId.
                    conn->id = ++state->connections;
                    (*connections)[conn->id] = conn;
                    std::weak_ptr<ProxyConnection> weak = conn;
                    conn->clientSource = pf::RunLoop::current().addFdSource(c, POLLIN, [weak](pf::FdSource&, short) {
                        if (auto self = weak.lock()) self->onClient();
                    });
                }
            });
            {
                // Publishing the loop wakes the constructor, which waits for it before returning,
                // so stop() finds a loop to stop.
                std::lock_guard<std::mutex> lock(state->mutex);
                state->loop = loop;
            }
            state->changed.notifyAll();
            loop->run();
            listener->remove();
            // Tears down every connection left when the loop stops: sources removed, sockets
            // closed and mode set to Closed so a later close() does nothing; `all` drops them at
            // scope end.
            std::map<int, std::shared_ptr<ProxyConnection>> all;
            all.swap(*connections);
            for (auto& [id, c] : all) {
                if (c->clientSource) c->clientSource->remove();
                if (c->serverSource) c->serverSource->remove();
                c->client.reset();
                c->server.reset();
                c->mode = ProxyConnection::Mode::Closed;
            }
            state->listenFd.reset();
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->loop.reset();
                // stop() waits for this flag, set only after every socket, the listener included,
                // is closed.
                state->finished = true;
            }
            state->changed.notifyAll();
        },
        "test.proxy");
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->loop != nullptr; });
}

TestProxy::~TestProxy() { stop(); }

void TestProxy::stop() {
    std::shared_ptr<pf::RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A second stop(), such as the destructor's after an explicit call, returns at once.
        if (state_->stopped) return;
        state_->stopped = true;
        loop = state_->loop;
    }
    if (loop) loop->stop();
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->finished; });
}

// A snapshot taken under the mutex; requests recorded later are not in it.
std::vector<RecordedRequest> TestProxy::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->records;
}

}  // namespace tabulink::test
