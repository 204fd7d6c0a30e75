/*
 * Runs a scripted HTTP/1.1 server for tests on a detached thread with its own run loop, listening
 * on a loopback port the kernel picks. Each accepted socket becomes a ServerConnection that moves
 * through reading a request, waiting, writing the reply and closing, driven by fd events and
 * timers on that loop. Requests are recorded and matched against routes in the shared State under
 * its mutex. Public methods on other threads read or change that State and wait on its condition,
 * while only the server thread touches the connection map, so closeIdleConnections posts its work
 * to the loop. The constructor returns once the loop exists, and stop waits until the thread has
 * torn everything down.
 */
#include "tests/support/net/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/HTTPBodyDecoder.h"
#include "platform/net/HTTPHeadParser.h"
#include "tests/support/net/TestSocket.h"

namespace tabulink::test {

using pf::net::HTTPBodyDecoder;
using pf::net::HTTPHeadParser;
using pf::net::HTTPMessage;

namespace {

// Reason phrases for the statuses tests use; any other code gets the placeholder "Status", which
// TestReply::reason can override.
const char* reasonFor(int status) {
    switch (status) {
    case 100: return "Continue";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Compresses in one deflate call with Z_FINISH; windowBits 31 (15 plus 16) makes zlib write a gzip
// header and trailer instead of a zlib one. The buffer is deflateBound plus slack, so one call is
// meant to finish the stream, and it is then cut to total_out.
std::string gzipBytes(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Names match in any case, so a scripted "content-length" suppresses the generated one.
bool hasHeader(const TestReply& r, const char* name) {
    for (const auto& [n, v] : r.headers)
        if (pf::equalsIgnoringCase(n, name)) return true;
    return false;
}

// The reply's bytes, and how many of them are the final head (interim
// replies included).
std::pair<std::string, std::size_t> serialize(const TestReply& r, const std::string& method) {
    // Raw bytes go out untouched; because the whole string counts as head, closeAfterHead ends the
    // connection only after all of it.
    if (!r.raw.empty()) return {r.raw, r.raw.size()};
    std::string out;
    // Each interim status is a bare status line plus a blank line, written before the final head.
    for (int code : r.interim) out += "HTTP/1.1 " + std::to_string(code) + " " + reasonFor(code) + "\r\n\r\n";
    std::string body = r.gzip ? gzipBytes(r.body) : r.body;
    // A final 204, 304 or 1xx carries no body, so neither a framing header nor a body is written
    // for it.
    const bool noBody = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
    out += "HTTP/1.1 " + std::to_string(r.status) + " " + (r.reason.empty() ? reasonFor(r.status) : r.reason) + "\r\n";
    for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
    if (r.gzip && !hasHeader(r, "Content-Encoding")) out += "Content-Encoding: gzip\r\n";
    if (!noBody) {
        if (r.chunked) {
            out += "Transfer-Encoding: chunked\r\n";
        } else if (!r.omitContentLength && !hasHeader(r, "Content-Length")) {
            out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
    }
    // With no length and no chunking, the client finds the body's end only when the connection
    // closes, so the reply announces the close.
    if (!r.keepAlive || r.omitContentLength) out += "Connection: close\r\n";
    out += "\r\n";
    // headLength covers the interim replies and the final head; closeAfterHead uses it as the byte
    // limit.
    std::size_t headLength = out.size();
    // A HEAD reply keeps the Content-Length of the body it would have had but sends no body.
    if (noBody || pf::equalsIgnoringCase(method, "HEAD")) return {out, headLength};
    if (r.chunked) {
        // Example: a 10-byte body with chunkSize 4 gives chunks of 4, 4 and 2 bytes, each with its
        // hex size line, then the zero chunk. An empty body gives only the zero chunk. step is at
        // least 1, so the loop advances.
        std::size_t step = r.chunkSize ? r.chunkSize : std::max<std::size_t>(body.size(), 1);
        for (std::size_t i = 0; i < body.size(); i += step) {
            std::string piece = body.substr(i, step);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        out += body;
    }
    return {out, headLength};
}

}  // namespace

// The content type is the first header; headers the caller appends later follow it.
TestReply TestReply::text(int status, std::string body) {
    TestReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return r;
}

TestReply TestReply::redirect(int status, std::string location) {
    TestReply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (pf::equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

// Example: "/a/b?x=1" gives "/a/b"; with no "?" find returns npos and the whole target is kept.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

// Everything scripted for one exact path; handleRequest tries sequence first, then handler, then
// reply.
struct Route {
    std::optional<TestReply> reply;
    std::deque<TestReply> sequence;
    TestServer::Handler handler;
};

// The owning TestServer and the server thread both hold this through shared_ptr, so it outlives
// whichever ends first.
struct TestServer::State {
    std::mutex mutex;  // guards everything below
    pf::Condition changed;
    // Keyed by path without query; an entry stays once created, even after its sequence runs out.
    std::map<std::string, Route> routes;
    std::vector<std::pair<std::string, TestServer::Handler>> below;  // by path prefix, in order
    Hook hook;
    std::vector<RecordedRequest> records;
    std::shared_ptr<pf::RunLoop> loop;
    // Every connection accepted so far, also the source of connection ids; never decremented.
    int connections = 0;
    // Lowered in ServerConnection::close and zeroed at teardown.
    int openConnections = 0;
    // Set by the server thread as its last step; stop waits for it.
    bool finished = false;
    // Lets only the first stop call shut the loop down.
    bool stopped = false;

    // Server thread only.
    pf::UniqueFd listenFd;
    std::function<int()> closeIdle;  // ends the connections that wait for a request; how many
    // Set only when a certificate is given; freed by the server thread at teardown.
    ssl_ctx_st* tls = nullptr;
};

namespace {

using State = TestServer::State;

// One accepted socket on the server thread. Mode goes Reading, then Waiting once a reply is chosen
// (during a delay, or for good when silent), Writing while bytes go out, then back to Reading on
// keep-alive or on to Closed. The owner map holds the lasting strong reference; callbacks capture
// weak pointers, so an fd source or timer does not keep a closed connection alive.
struct ServerConnection : std::enable_shared_from_this<ServerConnection> {
    enum class Mode { Reading, Waiting, Writing, Closed };

    std::shared_ptr<State> state;
    std::unique_ptr<TestSocket> socket;
    std::shared_ptr<pf::FdSource> source;
    std::shared_ptr<pf::Timer> timer;
    // The server thread's map of live connections; close erases this connection's entry.
    std::map<int, std::shared_ptr<ServerConnection>>* owner = nullptr;
    int id = 0;
    int peerPort = 0;
    int requests = 0;
    // False until socket->accept reports Done; until then events only drive the handshake.
    bool handshaken = false;
    Mode mode = Mode::Reading;
    // Set when a read reports Closed or Failed; no more requests can arrive, but a reply already
    // being written still goes out.
    bool peerClosed = false;

    HTTPHeadParser parser{HTTPHeadParser::Kind::Request};
    std::optional<HTTPMessage> head;
    // The exact bytes the parser took for the current head, recorded as rawHead.
    std::string rawHead;
    HTTPBodyDecoder decoder;
    std::string in;
    std::string body;

    TestReply reply;
    std::string pending;  // reply bytes not yet handed to `out` (trickle)
    std::string out;      // bytes to write now
    // Bytes of this reply written so far, checked against limit.
    std::size_t sent = 0;
    std::size_t limit = std::string::npos;  // end the connection after this many bytes

    // During the handshake it waits for whichever direction the socket needs; afterwards it always
    // reads and also writes while bytes are queued. The fd source is created once and only updated
    // after that.
    void watch() {
        if (mode == Mode::Closed) return;
        short events = POLLIN;
        if (!handshaken) events = socket->waitsForRead() ? POLLIN : POLLOUT;
        else if (!out.empty()) events = POLLOUT | POLLIN;
        // A closed peer stays readable for ever: watching it would spin this
        // thread (and hold the virtual clock still) while a reply trickles.
        if (peerClosed) events &= ~POLLIN;
        if (!source) {
            std::weak_ptr<ServerConnection> weak = weak_from_this();
            source = pf::RunLoop::current().addFdSource(socket->fd(), events, [weak](pf::FdSource&, short) {
                if (auto self = weak.lock()) self->onEvent();
            });
        } else if (source->events() != events) {
            source->setEvents(events);
        }
    }

    // Runs once; reset makes the socket send a TCP reset instead of an orderly shutdown. The fd
    // source and timer go first so no callback runs on a closed connection, then the count drops
    // and waiters wake, and only then is the map entry erased.
    void close(bool reset = false) {
        if (mode == Mode::Closed) return;
        mode = Mode::Closed;
        if (source) source->remove();
        source.reset();
        if (timer) timer->invalidate();
        timer.reset();
        if (reset) {
            socket->resetNow();
        } else if (socket->fd() >= 0) {
            // The peer must see the end before anyone hears the connection is
            // gone: the descriptor itself is closed only when this object goes.
            ::shutdown(socket->fd(), SHUT_RDWR);
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->openConnections--;
        }
        state->changed.notifyAll();
        // Erasing the map entry may drop the last other reference; keep holds this object until
        // the method returns.
        auto keep = shared_from_this();
        owner->erase(id);  // destroys the socket once `keep` goes
    }

    void onEvent() {
        // Any step below may call close, which erases this connection from the map; keep stops it
        // from being destroyed mid-call.
        auto keep = shared_from_this();
        if (!handshaken) {
            TestSocket::IO io = socket->accept();
            if (io == TestSocket::IO::Failed) return close();
            // Wait re-arms the source for the direction the handshake needs and returns.
            if (io == TestSocket::IO::Wait) return watch();
            handshaken = true;
        }
        // Queued reply bytes are written before reading, so a writable event makes progress.
        if (!out.empty()) flush();
        if (mode == Mode::Closed) return;
        readAll();
        if (mode == Mode::Closed) return;
        if (mode == Mode::Reading) process();
        if (mode == Mode::Closed) return;
        // A peer that left while the server reads or waits (a delay or a silent reply) is closed
        // here; while Writing, the reply is still sent.
        if (peerClosed && mode != Mode::Writing) return close();
        watch();
    }

    // Drains the socket until it reports anything but Done, appending to in. Only Closed or Failed
    // mark the peer closed; other results just end this round of reading.
    void readAll() {
        char buf[16384];
        for (;;) {
            std::size_t n = 0;
            TestSocket::IO io = socket->read(buf, sizeof buf, &n);
            if (io == TestSocket::IO::Done) {
                in.append(buf, n);
                continue;
            }
            if (io == TestSocket::IO::Closed || io == TestSocket::IO::Failed) peerClosed = true;
            return;
        }
    }

    // Handles as many whole requests as the buffered bytes hold, one after another, so pipelined
    // requests work. It stops when the bytes run out, on an error, or when a request leaves
    // Reading.
    void process() {
        while (mode == Mode::Reading && !in.empty()) {
            if (!head) {
                std::size_t before = in.size();
                // feed returns how many bytes it took; they are kept in rawHead and removed from
                // in.
                std::size_t used = parser.feed(in);
                rawHead += in.substr(0, used);
                in.erase(0, used);
                (void)before;
                if (parser.state() == HTTPHeadParser::State::Error) {
                    // A malformed head gets a fixed 400; limit equals its length, so flush closes
                    // the connection once it is all written.
                    out = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    limit = out.size();
                    mode = Mode::Writing;
                    return flush();
                }
                if (parser.state() != HTTPHeadParser::State::Complete) return;
                head = parser.takeMessage();
                parser.reset();
                std::string why;
                // forRequest decides the body framing from the head; a null result means framing
                // it rejects, also answered with 400.
                auto d = HTTPBodyDecoder::forRequest(*head, &why);
                if (!d) {
                    out = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    limit = out.size();
                    mode = Mode::Writing;
                    return flush();
                }
                decoder = *d;
            }
            std::size_t used = decoder.decode(in, body);
            in.erase(0, used);
            // A body framing error ends the connection without a reply.
            if (decoder.hasError()) return close();
            if (!decoder.isComplete()) return;
            handleRequest();
        }
        // The loop runs only while bytes are unread; this handles a parsed head whose body is
        // already complete when process starts with nothing left in in.
        if (mode == Mode::Reading && head && decoder.isComplete()) handleRequest();
    }

    // Records the request, picks its reply and starts sending it. An idle timer left by the
    // previous reply is dropped first, because a request has arrived.
    void handleRequest() {
        if (timer) {
            timer->invalidate();
            timer.reset();
        }
        RecordedRequest r;
        r.connectionId = id;
        r.peerPort = peerPort;
        r.tlsResumed = socket->resumedSession();
        // Per-connection counter: 1 for the first request.
        r.indexOnConnection = ++requests;
        r.method = head->method();
        r.target = head->target();
        r.version = head->version();
        r.headers = head->headers().fields();
        r.rawHead = rawHead;
        r.body = body;
        r.receivedAt = pf::Clock::now();
        // The per-request buffers are cleared so the next pipelined request starts empty.
        head.reset();
        rawHead.clear();
        body.clear();

        TestServer::Hook hook;
        TestServer::Handler handler;
        std::optional<TestReply> chosen;
        {
            // Recording and route lookup happen under the lock. Hook and handler are copied and
            // run after it is released, so they can call the server's own methods without
            // deadlocking on this non-recursive mutex.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->records.push_back(r);
            hook = state->hook;
            auto it = state->routes.find(r.path());
            if (it != state->routes.end()) {
                // Example: onSequence("/a", {r1, r2}) plus on("/a", r3) gives r1, r2, then r3 for
                // every later request. A path that has an entry but nothing left in it yields no
                // reply and so 404.
                if (!it->second.sequence.empty()) {
                    chosen = it->second.sequence.front();
                    it->second.sequence.pop_front();
                } else if (it->second.handler) {
                    handler = it->second.handler;
                } else {
                    chosen = it->second.reply;
                }
            } else {
                // Prefix handlers are tried only when the exact path has no entry at all; the
                // first one registered wins.
                for (const auto& [prefix, h] : state->below)
                    if (r.path().rfind(prefix, 0) == 0) {
                        handler = h;
                        break;
                    }
            }
        }
        // Wakes waitForRequests callers.
        state->changed.notifyAll();
        if (hook) hook(r);
        if (!chosen && handler) chosen = handler(r);
        reply = chosen ? *chosen : TestReply::text(404, "no such path: " + r.path());
        if (reply.reset) return close(true);
        if (reply.closeWithoutReply) return close();
        // A silent reply stays Waiting: process skips it, and the connection closes only when the
        // peer leaves or the server stops.
        if (reply.silent) {
            mode = Mode::Waiting;
            return;
        }
        auto [bytes, headLength] = serialize(reply, r.method);
        sent = 0;
        limit = std::string::npos;
        // Example: with a 90-byte head and truncateAt 40, limit is 40, so flush closes the
        // connection after 40 bytes.
        if (reply.closeAfterHead) limit = headLength;
        if (reply.truncateAt) limit = std::min(limit, *reply.truncateAt);
        pending = std::move(bytes);
        // Waiting holds until startWriting, even with no delay, so bytes read in the meantime do
        // not start a new request.
        mode = Mode::Waiting;
        std::weak_ptr<ServerConnection> weak = weak_from_this();
        // The delay is measured on the run loop's clock; the weak capture skips a connection
        // closed meanwhile.
        if (reply.delay > 0) {
            timer = pf::RunLoop::current().performAfter(reply.delay, [weak] {
                if (auto self = weak.lock()) self->startWriting();
            });
        } else {
            startWriting();
        }
    }

    // Moves reply bytes from pending to out, either all at once or trickleBytes at a time on a
    // timer, then writes what it can.
    void startWriting() {
        mode = Mode::Writing;
        if (reply.trickleBytes > 0 && reply.trickleInterval > 0) {
            std::weak_ptr<ServerConnection> weak = weak_from_this();
            feedTrickle();
            // The first slice was fed just above; the timer adds one more per interval and
            // invalidates itself once the connection is no longer Writing.
            timer = pf::Timer::create(reply.trickleInterval, true, [weak](pf::Timer& t) {
                auto self = weak.lock();
                if (!self || self->mode != Mode::Writing) return t.invalidate();
                self->feedTrickle();
                self->flush();
                if (self->mode != Mode::Closed) self->watch();
            });
            pf::RunLoop::current().addTimer(timer);
        } else {
            out += pending;
            pending.clear();
        }
        flush();
        if (mode != Mode::Closed) watch();
    }

    // Example: trickleBytes 5 with 12 pending bytes feeds 5, then 5, then 2.
    void feedTrickle() {
        std::size_t n = std::min(reply.trickleBytes, pending.size());
        out += pending.substr(0, n);
        pending.erase(0, n);
    }

    // Writes out up to limit and stops on Wait until the next writable event; a failed write
    // closes. Once the whole reply is out, it decides whether the connection stays open for
    // another request.
    void flush() {
        while (!out.empty()) {
            // Example: limit 50, sent 30 and 100 bytes in out give room 20; once sent reaches
            // limit, room is 0 and the loop stops.
            std::size_t room = limit == std::string::npos ? out.size() : std::min(out.size(), limit - sent);
            if (room == 0) break;
            std::size_t n = 0;
            TestSocket::IO io = socket->write(out.data(), room, &n);
            if (io == TestSocket::IO::Wait) return;
            if (io != TestSocket::IO::Done) return close();
            out.erase(0, n);
            sent += n;
        }
        if (limit != std::string::npos && sent >= limit) return close();
        // The reply is unfinished while either buffer holds bytes or the mode is not Writing.
        if (!out.empty() || !pending.empty() || mode != Mode::Writing) return;
        // The whole reply went out.
        if (timer) {
            timer->invalidate();
            timer.reset();
        }
        // A reply that announced a close, one sent without a length, or a peer that left ends the
        // connection.
        if (!reply.keepAlive || reply.omitContentLength || peerClosed) return close();
        if (reply.idleCloseAfter == 0) return close();
        mode = Mode::Reading;
        // The timer closes only if the connection is still Reading with no head and no unread
        // bytes; a new request cancels it in handleRequest.
        if (reply.idleCloseAfter > 0) {
            std::weak_ptr<ServerConnection> weak = weak_from_this();
            timer = pf::RunLoop::current().performAfter(reply.idleCloseAfter, [weak] {
                if (auto self = weak.lock())
                    if (self->mode == Mode::Reading && !self->head && self->in.empty()) self->close();
            });
        }
        // Requests pipelined behind this one may already be in in; process handles them now rather
        // than waiting for another read event.
        process();
    }
};

}  // namespace

TestServer::TestServer() : TestServer(Options{}) {}

// Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back.
// Any failure here throws before the thread starts.
TestServer::TestServer(Options options) : state_(std::make_shared<State>()) {
    pf::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 64) != 0)
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    state_->listenFd = std::move(fd);
    if (!options.certificateFile.empty()) {
        tls_ = true;
        state_->tls = TestSocket::newServerContext(options.certificateFile, options.privateKeyFile);
        if (!state_->tls) throw std::runtime_error("test server: cannot load " + options.certificateFile);
    }

    std::shared_ptr<State> state = state_;
    // The thread captures state by shared_ptr, so the state stays alive after the TestServer is
    // gone.
    pf::detachNewThread(
        [state] {
            auto connections = std::make_shared<std::map<int, std::shared_ptr<ServerConnection>>>();
            auto loop = pf::RunLoop::currentShared();
            auto listener = loop->addFdSource(state->listenFd.get(), POLLIN, [state, connections](pf::FdSource&, short) {
                // Accepts until accept4 fails, which ends this batch. Each connection is
                // registered and gets onEvent at once, to start its handshake or read.
                for (;;) {
                    int c = ::accept4(state->listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c < 0) return;
                    auto conn = std::make_shared<ServerConnection>();
                    conn->state = state;
                    conn->socket = std::make_unique<TestSocket>(c, state->tls);
                    conn->owner = connections.get();
                    conn->peerPort = conn->socket->peerPort();
                    {
                        std::lock_guard<std::mutex> lock(state->mutex);
                        conn->id = ++state->connections;
                        state->openConnections++;
                    }
                    (*connections)[conn->id] = conn;
                    conn->onEvent();
                }
            });
            // Runs only on the server thread, the one thread that touches the connection map.
            // Candidates are gathered first because close erases from the map.
            state->closeIdle = [connections] {
                std::vector<std::shared_ptr<ServerConnection>> idle;
                for (auto& [id, c] : *connections)
                    if (c->handshaken && c->mode == ServerConnection::Mode::Reading && c->in.empty() && !c->head)
                        idle.push_back(c);
                for (auto& c : idle) c->close();
                return static_cast<int>(idle.size());
            };
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->loop = loop;
            }
            state->changed.notifyAll();
            // Blocks until stop stops the loop; everything after this is teardown on this thread.
            loop->run();
            listener->remove();
            state->closeIdle = nullptr;
            // Sources and timers are removed and each connection is marked Closed without calling
            // close, so nothing erases from the map during the loop. Sockets go when the map is
            // cleared, and openConnections is zeroed below instead.
            std::map<int, std::shared_ptr<ServerConnection>> all;
            all.swap(*connections);
            for (auto& [id, c] : all) {
                if (c->source) c->source->remove();
                if (c->timer) c->timer->invalidate();
                c->mode = ServerConnection::Mode::Closed;
            }
            all.clear();
            state->listenFd.reset();
            if (state->tls) TestSocket::freeContext(state->tls);
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->openConnections = 0;
                state->loop.reset();
                state->finished = true;
            }
            state->changed.notifyAll();
        },
        "test.server");
    // Returns only once the thread has published its loop, so stop and closeIdleConnections can
    // reach it.
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->loop != nullptr; });
}

TestServer::~TestServer() { stop(); }

// The stopped flag, set under the lock, lets only the first call stop the loop; every call then
// waits until the thread reports finished.
void TestServer::stop() {
    std::shared_ptr<pf::RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopped) return;
        state_->stopped = true;
        loop = state_->loop;
    }
    if (loop) loop->stop();
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->finished; });
}

std::string TestServer::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void TestServer::on(const std::string& path, TestReply reply) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces an earlier fixed reply; the path's sequence and handler stay.
    state_->routes[path].reply = std::move(reply);
}

void TestServer::onSequence(const std::string& path, std::vector<TestReply> replies) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Appends to any sequence still queued for the path.
    for (auto& r : replies) state_->routes[path].sequence.push_back(std::move(r));
}

void TestServer::onRequest(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->routes[path].handler = std::move(handler);
}

void TestServer::onRequestBelow(const std::string& prefix, Handler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Appended, so an earlier prefix wins over a later overlapping one.
    state_->below.emplace_back(prefix, std::move(handler));
}

void TestServer::setRequestHook(Hook hook) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->hook = std::move(hook);
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->records;
}

std::size_t TestServer::requestCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->records.size();
}

bool TestServer::waitForRequests(std::size_t count, double limitSeconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.waitFor(lock, limitSeconds, [&] { return state_->records.size() >= count; });
}

// Counts every accepted connection, closed ones included.
int TestServer::connectionCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connections;
}

// The connection map belongs to the server thread, so the work is posted to its loop and this
// thread blocks for the answer. Answer is held by shared_ptr, so the posted task still owns it
// after this call returns.
int TestServer::closeIdleConnections() {
    std::shared_ptr<pf::RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        loop = state_->loop;
    }
    // 0 once the thread has finished and dropped its loop.
    if (!loop) return 0;
    struct Answer {
        std::mutex mutex;
        pf::Condition done;
        std::optional<int> closed;
    };
    auto answer = std::make_shared<Answer>();
    loop->post([state = state_, answer] {
        const int closed = state->closeIdle ? state->closeIdle() : 0;
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->closed = closed;
        answer->done.notifyAll();
    });
    std::unique_lock<std::mutex> lock(answer->mutex);
    answer->done.wait(lock, [&] { return answer->closed.has_value(); });
    return *answer->closed;
}

int TestServer::openConnectionCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->openConnections;
}

}  // namespace tabulink::test
