/*
 * Sends one HTTP request and exposes the response body as a readable stream, with all work driven
 * from a run loop. open() picks the endpoint, proxy and TLS use; scheduleInRunLoop and kick() post
 * drive(). drive() takes a pooled connection or resolves and connects, then runs the phases in
 * turn: SOCKS greeting and connect, proxy CONNECT, TLS handshake, an optional gate, and the
 * exchange. Each step returns Again, Wait or Stop, and updateSource() turns the phase into poll
 * events on an fd source that calls drive() again. Outgoing bytes queue as Segments in output_;
 * incoming bytes pass from input_ through the head parser and body decoder into body_, which
 * read() drains. Client events are coalesced and posted to the loop, or held in pendingEvents_
 * while the stream is not scheduled.
 */
#include "platform/net/HTTPReadStream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Strings.h"
#include "platform/net/Connection.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/NetErrors.h"

namespace pf::net {
namespace {

// Size of the stack buffer for one socket read; readInput does at most 16 such reads per call, up
// to 256 KiB.
constexpr std::size_t kReadChunk = 16 * 1024;
// Largest piece pulled from the BodySource by one fillBody call; it also caps how much body waits
// in output_ at once.
constexpr std::size_t kBodyChunk = 64 * 1024;
// A body of at most this many bytes is written together with its head.
constexpr std::uint64_t kJoinedBodyMost = 8 * 1024;
// Idle time handed to the pool when the response has no Keep-Alive field, or one without a timeout
// parameter.
constexpr double kDefaultIdleSeconds = 60;

// Seconds the server keeps an idle connection open, from "Keep-Alive:
// timeout=N"; the default when it says nothing.
double keepAliveSeconds(const HTTPMessage& response) {
    // Example: "Timeout=5, max=100" splits into "Timeout=5" and " max=100", and the first
    // lowercases to "timeout=5", giving 5. The first timeout part wins, and a value of zero or
    // below gives 0.
    std::optional<std::string> ka = response.headerField("Keep-Alive");
    if (!ka) return kDefaultIdleSeconds;
    for (const std::string& part : split(*ka, ",")) {
        std::string p = lowercase(trim(part));
        if (p.rfind("timeout=", 0) == 0) {
            int t = intValue(p.substr(8));
            return t > 0 ? t : 0;
        }
    }
    return kDefaultIdleSeconds;
}

// Treats the field as a comma-separated list, trims each part and compares it ignoring case, so
// "Keep-Alive, Close" matches "close". A missing field matches nothing.
bool headerHasToken(const HTTPMessage& m, const char* name, const char* token) {
    std::optional<std::string> v = m.headerField(name);
    if (!v) return false;
    for (const std::string& part : split(*v, ","))
        if (equalsIgnoringCase(trim(part), token)) return true;
    return false;
}

}  // namespace

// The stream must live in a shared_ptr, because weak_from_this and shared_from_this are used in
// every loop callback.
std::shared_ptr<HTTPReadStream> HTTPReadStream::create(HTTPMessage request, std::shared_ptr<BodySource> body) {
    return std::make_shared<HTTPReadStream>(Token{}, std::move(request), std::move(body));
}

HTTPReadStream::HTTPReadStream(Token, HTTPMessage request, std::shared_ptr<BodySource> body)
    : request_(std::move(request)), bodySource_(std::move(body)) {}

// Removes the fd source so the loop stops watching the socket; posted callbacks hold only weak
// references and do nothing once the stream is gone.
HTTPReadStream::~HTTPReadStream() {
    if (source_) source_->remove();
}

// A null client also zeroes the event mask, so deliver() refuses every event. The client is kept
// in a shared_ptr so that deliver() can hold its own copy while the call runs, even if the client
// replaces or drops itself.
void HTTPReadStream::setClient(unsigned events, Client client) {
    clientEvents_ = client ? events : 0;
    client_ = client ? std::make_shared<Client>(std::move(client)) : nullptr;
}

// Adding a mode that is already held does nothing. Otherwise the source is rebuilt so it is
// registered under the new mode list.
void HTTPReadStream::scheduleInRunLoop(const std::shared_ptr<RunLoop>& loop, const std::string& mode) {
    assert(loop);
    assert(!loop_ || loop_ == loop);  // one loop at a time
    loop_ = loop;
    if (std::find(modes_.begin(), modes_.end(), mode) != modes_.end()) return;
    modes_.push_back(mode);
    if (source_) {
        source_->remove();
        source_.reset();
    }
    updateSource();
    // Events raised while unscheduled are replayed now, in a fixed order: open, bytes, error, end.
    if (pendingEvents_) {
        unsigned pending = std::exchange(pendingEvents_, 0);
        for (unsigned e : {kStreamEventOpenCompleted, kStreamEventHasBytesAvailable, kStreamEventErrorOccurred,
                           kStreamEventEndEncountered})
            if (pending & e) postEvent(static_cast<StreamEvent>(e));
    }
    // Starts the work if open() came before scheduling.
    kick();
}

// Ignores a loop or mode this stream is not scheduled on. When the last mode goes, kickPosted_ is
// cleared so a later kick can post again; a kick already posted checks isScheduled before it
// drives.
void HTTPReadStream::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, const std::string& mode) {
    if (loop_ != loop) return;
    auto it = std::find(modes_.begin(), modes_.end(), mode);
    if (it == modes_.end()) return;
    modes_.erase(it);
    if (source_) {
        source_->remove();
        source_.reset();
    }
    if (modes_.empty()) {
        loop_.reset();
        kickPosted_ = false;
    } else {
        updateSource();
    }
}

// --- opening ---------------------------------------------------------------

bool HTTPReadStream::open() {
    // open() succeeds only once, from NotOpen.
    if (status_ != StreamStatus::NotOpen) return false;
    const URL& url = request_.url();
    // A URL that is not http(s) with a host, or a message that is not a request, moves the stream
    // straight to Error and returns false without posting any event.
    if ((url.scheme() != "http" && url.scheme() != "https") || url.host().empty() || !request_.isRequest()) {
        status_ = StreamStatus::Error;
        phase_ = Phase::Failed;
        error_ = networkError(kURLErrorUnsupportedURL, url.absoluteString());
        return false;
    }
    useTLS_ = url.scheme() == "https";
    connectHost_ = url.host();
    connectPort_ = url.effectivePort();
    // An HTTP proxy sends plain http as an absolute-form request to the proxy, and tunnels https
    // through CONNECT. A proxy with an empty host or a port of zero or less is ignored, and the
    // stream connects directly.
    if (proxy_.type == Proxy::Type::HTTP && !proxy_.host.empty() && proxy_.port > 0) {
        connectHost_ = proxy_.host;
        connectPort_ = proxy_.port;
        absoluteForm_ = !useTLS_;
        tunnel_ = useTLS_;
    } else if (proxy_.type == Proxy::Type::SOCKS && !proxy_.host.empty() && proxy_.port > 0) {
        connectHost_ = proxy_.host;
        connectPort_ = proxy_.port;
        socks_ = true;
    }
    if (!resolver_) resolver_ = Resolver::shared();
    status_ = StreamStatus::Opening;
    // The open event means opening has begun, not that a connection exists; postEvent sends it at
    // most once.
    if (clientEvents_ & kStreamEventOpenCompleted) postEvent(kStreamEventOpenCompleted);
    // Nothing is connected here: the posted drive() calls start() on the loop.
    kick();
    return true;
}

std::string HTTPReadStream::endpointKey() const {
    const URL& url = request_.url();
    std::string key = url.scheme() + "://" + lowercase(url.host()) + ":" + std::to_string(url.effectivePort());
    if (proxy_.type != Proxy::Type::None)
        key += " via " + std::to_string(static_cast<int>(proxy_.type)) + ":" + lowercase(proxy_.host) + ":" +
               std::to_string(proxy_.port);
    if (useTLS_) {
        key += tls_.validatesCertificateChain ? " verified" : " unverified";
        key += " name=" + tls_.peerName;
        if (tls_.clientIdentity) key += " identity=" + std::to_string(std::hash<std::string>{}(tls_.clientIdentity->certificatePEM));
    }
    return key;
}

// Runs once, from the first drive(). A pooled connection is asked for only when persistence is on
// and there is a connection ID; when adopt finds none, a fresh connection is resolved.
void HTTPReadStream::start() {
    started_ = true;
    if (attemptPersistent_ && connectionID_ != 0) {
        connection_ = ConnectionPool::shared().adopt(connectionID_, endpointKey());
        if (connection_) {
            reused_ = true;
            localPort_ = connection_->localPort();
            startExchange();
            return;
        }
    }
    startResolve();
}

// A numeric host skips the resolver. Otherwise the answer is posted back onto the loop and modes
// captured now, and the weak pointer skips a stream that no longer exists.
void HTTPReadStream::startResolve() {
    phase_ = Phase::Resolving;
    SocketAddress numeric = SocketAddress::numeric(connectHost_, connectPort_);
    if (numeric.length) {
        addresses_ = {numeric};
        addressIndex_ = 0;
        connectNext();
        return;
    }
    std::weak_ptr<HTTPReadStream> weak = weak_from_this();
    std::shared_ptr<RunLoop> loop = loop_;
    ModeList modes = modes_;
    resolver_->resolve(connectHost_, connectPort_,
                       [weak, loop, modes](std::vector<SocketAddress> addresses, Error error) {
                           loop->post(
                               [weak, addresses = std::move(addresses), error = std::move(error)]() mutable {
                                   if (auto self = weak.lock()) self->resolved(std::move(addresses), std::move(error));
                               },
                               modes);
                       });
}

// An answer that arrives after the phase has moved on, for example after a failure or close, is
// dropped.
void HTTPReadStream::resolved(std::vector<SocketAddress> addresses, Error error) {
    if (phase_ != Phase::Resolving) return;
    if (addresses.empty()) {
        // An empty list with no error of its own is reported as a host that cannot be found.
        if (!error) error = networkError(kURLErrorCannotFindHost, connectHost_);
        fail(std::move(error));
        return;
    }
    addresses_ = std::move(addresses);
    addressIndex_ = 0;
    connectNext();
}

// Tries the addresses in order from addressIndex_. The first socket that connects at once, or is
// in progress, is kept; a failing socket() or connect() moves on to the next. lastErrno starts as
// ECONNREFUSED and takes the errno of each call in this loop that fails.
void HTTPReadStream::connectNext() {
    phase_ = Phase::Connecting;
    int lastErrno = ECONNREFUSED;
    while (addressIndex_ < addresses_.size()) {
        const SocketAddress& a = addresses_[addressIndex_];
        UniqueFd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) {
            lastErrno = errno;
            ++addressIndex_;
            continue;
        }
        // Turns off Nagle so small writes such as the head and chunk framing go out at once; the
        // result is not checked.
        int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length);
        // With a nonblocking socket, EINPROGRESS means the connect goes on: updateSource watches
        // pendingFd_ for POLLOUT, and stepConnecting reads the outcome.
        if (rc == 0 || errno == EINPROGRESS) {
            pendingFd_ = std::move(fd);
            if (rc == 0) {
                connected();
            } else {
                updateSource();
            }
            return;
        }
        lastErrno = errno;
        ++addressIndex_;
    }
    // The error code tells a direct connection apart from a proxy connection, and the text carries
    // host, port and the last errno's text.
    Error e = networkError(proxy_.type == Proxy::Type::None ? kURLErrorCannotConnectToHost
                                                            : kHTTPErrorProxyConnectionFailure,
                           connectHost_ + ":" + std::to_string(connectPort_) + " (" + std::strerror(lastErrno) + ")");
    e.userInfo[kErrorKeyPOSIXCode] = Value(static_cast<long long>(platformPOSIXCode(lastErrno)));
    fail(std::move(e));
}

// Polls with a zero timeout, since drive() is already running from the fd source; not yet writable
// means Wait. SO_ERROR gives the connect result. On failure the source watching the old fd is
// removed and the next address is tried.
HTTPReadStream::Step HTTPReadStream::stepConnecting() {
    pollfd p{pendingFd_.get(), POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) return Step::Wait;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(pendingFd_.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) {
        connected();
        return Step::Again;
    }
    if (source_) {
        source_->remove();
        source_.reset();
    }
    pendingFd_.reset();
    ++addressIndex_;
    errno = err;
    connectNext();
    return phase_ == Phase::Failed ? Step::Stop : Step::Again;
}

// The source watched pendingFd_ for POLLOUT, so it goes before the Connection takes ownership of
// the fd.
void HTTPReadStream::connected() {
    if (source_) {
        source_->remove();
        source_.reset();
    }
    connection_ = std::make_unique<Connection>(std::move(pendingFd_));
    localPort_ = connection_->localPort();
    if (socks_) {
        // Version 5, one method: no authentication.
        phase_ = Phase::SocksGreeting;
        output_.push_back(Segment{std::string("\x05\x01\x00", 3), 0, 0});
        // The greeting reply is two bytes: version and chosen method.
        socksReplyNeeded_ = 2;
        updateSource();
        return;
    }
    startTunnelOrTLS();
}

// CONNECT names the target as host:port, with an IPv6 host in brackets, for example host "::1" on
// port 443 gives "[::1]:443". Only Proxy-Authorization and User-Agent are copied from the request,
// and processInput parses the proxy's reply.
void HTTPReadStream::startTunnelOrTLS() {
    if (tunnel_) {
        const URL& url = request_.url();
        std::string authority = (url.hostIsIPv6() ? "[" + url.host() + "]" : url.host()) + ":" +
                                std::to_string(url.effectivePort());
        std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        for (const char* name : {"Proxy-Authorization", "User-Agent"})
            if (auto v = request_.headerField(name)) head += std::string(name) + ": " + *v + "\r\n";
        head += "\r\n";
        phase_ = Phase::ProxyConnect;
        queueHead(std::move(head));
        updateSource();
        return;
    }
    if (useTLS_) {
        startTLS();
        return;
    }
    startExchange();
}

// The TLS server name is the URL's host even through a proxy or tunnel. If the TLS setup fails,
// the stream fails with the connection's error.
void HTTPReadStream::startTLS() {
    Error e;
    if (!connection_->startTLS(request_.url().host(), tls_, &e)) {
        fail(std::move(e));
        return;
    }
    phase_ = Phase::TLSHandshake;
    wantWrite_ = true;  // the client speaks first
    updateSource();
}

void HTTPReadStream::queueHead(std::string head) { output_.push_back(Segment{std::move(head), 0, 0}); }

// Joins only when output_ holds exactly the untouched head. fillBody needs an empty output_, so
// the head is taken out first and put back in front.
void HTTPReadStream::joinSmallBodyToHead() {
    // A small body of a known length goes out in one write with the head:
    // one TLS record and one packet, which the server reads whole at once.
    if (output_.size() != 1 || output_.front().offset != 0 || output_.front().bodyBytes != 0) return;
    // Only a body of declared length with at most 8 KiB still to queue is joined. Example:
    // Content-Length 100 lets fillBody queue all 100 bytes and mark the body done. A source that
    // returns fewer bytes leaves the rest for stepExchange.
    if (bodyDone_ || chunkedBody_ || !declaredLength_ || *declaredLength_ - bodyBytesQueued_ > kJoinedBodyMost) return;
    Segment head = std::move(output_.front());
    output_.pop_front();
    fillBody();
    if (phase_ == Phase::Failed) return;  // the body could not be read
    // Summing bodyBytes keeps flushOutput's count of written body bytes correct for the merged
    // segment.
    for (Segment& s : output_) {
        head.data += s.data;
        head.bodyBytes += s.bodyBytes;
    }
    output_.clear();
    output_.push_back(std::move(head));
}

void HTTPReadStream::startExchange() {
    // Put together as soon as there is a connection: behind a gate, its
    // go-ahead then only has the request written. One put together for a
    // kept connection that closed before any of it was written goes as it
    // stands.
    if (requestQueued_) {
        // Restores the segments reconnectUnsent saved, so body bytes already pulled from the
        // source are not read twice.
        output_ = std::move(unsentRequest_);
        unsentRequest_.clear();
    } else {
        queueRequest();
        if (phase_ == Phase::Failed) return;
    }
    // While awaiting the gate only reads are watched. The decision is posted back onto the loop
    // and reaches gateDecided.
    if (gate_) {
        // Connected; nothing of the request is written before the go-ahead.
        phase_ = Phase::AwaitingGate;
        std::weak_ptr<HTTPReadStream> weak = weak_from_this();
        gate_->whenDecided([weak, loop = loop_, modes = modes_](const Error& refusal) {
            loop->post(
                [weak, refusal] {
                    if (auto self = weak.lock()) self->gateDecided(refusal);
                },
                modes);
        });
        updateSource();
        return;
    }
    enterExchange();
}

// The stream reports Open only once the request may be written.
void HTTPReadStream::enterExchange() {
    phase_ = Phase::Exchange;
    status_ = StreamStatus::Open;
    updateSource();
}

// Works on a copy so request_ keeps Proxy-Authorization for the CONNECT head.
void HTTPReadStream::queueRequest() {
    HTTPMessage wire = request_;
    // Proxy credentials are for the proxy alone.
    if (!absoluteForm_) wire.headers().remove("Proxy-Authorization");
    bodyDone_ = true;
    // Framing order: a Content-Length field wins; then any Transfer-Encoding field means chunked;
    // then the source's own length is added as Content-Length; otherwise chunked is added. With no
    // body source the body counts as done and no framing field is added.
    if (bodySource_) {
        bodyDone_ = false;
        std::optional<std::string> cl = wire.headerField("Content-Length");
        if (cl) {
            declaredLength_ = static_cast<std::uint64_t>(integerValue(*cl));
        } else if (wire.headerField("Transfer-Encoding")) {
            chunkedBody_ = true;
        } else if (auto length = bodySource_->length()) {
            declaredLength_ = *length;
            wire.setHeaderField("Content-Length", std::to_string(*length));
        } else {
            chunkedBody_ = true;
            wire.setHeaderField("Transfer-Encoding", "chunked");
        }
        // A declared length of zero needs no body reads.
        if (declaredLength_ && *declaredLength_ == 0) bodyDone_ = true;
    }
    queueHead(wire.serializedRequestHead(absoluteForm_));
    joinSmallBodyToHead();
    requestQueued_ = true;
}

// The queued segments move to unsentRequest_, and requestQueued_ stays set, so startExchange sends
// them as they are on the new connection. The new connection comes from resolving again, not from
// the pool.
bool HTTPReadStream::reconnectUnsent() {
    // Only once, and only while nothing of the request has been written:
    // then the server cannot have seen any of it, whatever its method. A
    // server may close a connection it finds idle at any moment: one kept
    // from an earlier exchange, or one that waits for its request behind a
    // gate.
    if (reconnected_ || requestBytesOut_ > 0 || !connection_) return false;
    reconnected_ = true;
    reused_ = false;
    unsentRequest_ = std::move(output_);
    output_.clear();
    if (source_) {
        source_->remove();
        source_.reset();
    }
    connection_.reset();
    wantWrite_ = false;
    wantReadForWrite_ = false;
    input_.clear();
    status_ = StreamStatus::Opening;
    startResolve();
    return true;
}

// A decision that arrives after the phase has moved on is ignored; a refusal ends the stream with
// that error.
void HTTPReadStream::gateDecided(const Error& refusal) {
    if (phase_ != Phase::AwaitingGate) return;
    if (refusal) {
        fail(refusal);
        return;
    }
    // The server may have closed the idle connection a moment ago, its end
    // not yet read: the request then goes on a new one.
    if (!connection_->isAlive() && reconnectUnsent()) return;
    enterExchange();
    // The socket takes the request now: no turn of the loop in between.
    if (phase_ == Phase::Exchange && isScheduled()) drive();
}

// --- the engine ------------------------------------------------------------

void HTTPReadStream::kick() {
    // At most one drive is posted at a time. Before start, only an opened stream is driven.
    if (!isScheduled() || kickPosted_) return;
    if (!started_ && status_ != StreamStatus::Opening) return;
    kickPosted_ = true;
    std::weak_ptr<HTTPReadStream> weak = weak_from_this();
    loop_->post(
        [weak] {
            if (auto self = weak.lock()) {
                self->kickPosted_ = false;
                if (self->isScheduled()) self->drive();
            }
        },
        modes_);
}

// keepAlive holds the stream for the whole call. Steps repeat while they return Again, at most 64
// times, so a stream that keeps finding work gives the loop a turn. Phases without a step, such as
// Resolving, Finished or Failed, stop at once. updateSource then sets the poll events for wherever
// the phase ended.
void HTTPReadStream::drive() {
    auto keepAlive = shared_from_this();
    if (!started_) {
        if (status_ != StreamStatus::Opening) return;
        start();
    }
    for (int guard = 0; guard < 64; ++guard) {
        Step step = Step::Stop;
        switch (phase_) {
        case Phase::Connecting: step = stepConnecting(); break;
        case Phase::SocksGreeting:
        case Phase::SocksConnect: step = stepSocks(); break;
        case Phase::ProxyConnect: step = stepProxyConnect(); break;
        case Phase::TLSHandshake: step = stepHandshake(); break;
        case Phase::AwaitingGate: step = stepAwaitingGate(); break;
        case Phase::Exchange: step = stepExchange(); break;
        default: step = Step::Stop; break;
        }
        if (step != Step::Again) break;
    }
    updateSource();
}

// Maps the phase to poll events. Connecting waits for POLLOUT on the pending fd. Handshake and
// gate wait for whichever direction TLS asked for. Other phases want POLLOUT for pending output,
// unless TLS must read first, or when TLS asked to write. They want POLLIN unless, during the
// exchange, body_ is full: read() turns it back on. Any other phase has no source.
void HTTPReadStream::updateSource() {
    if (!isScheduled()) return;
    int fd = -1;
    short events = 0;
    if (phase_ == Phase::Connecting && pendingFd_) {
        fd = pendingFd_.get();
        events = POLLOUT;
    } else if (connection_ && (phase_ == Phase::SocksGreeting || phase_ == Phase::SocksConnect ||
                               phase_ == Phase::ProxyConnect || phase_ == Phase::TLSHandshake ||
                               phase_ == Phase::AwaitingGate || phase_ == Phase::Exchange)) {
        fd = connection_->fd();
        bool outputPending = !output_.empty() && !sendingStopped_;
        if (phase_ == Phase::TLSHandshake || phase_ == Phase::AwaitingGate) {
            events = wantWrite_ ? POLLOUT : POLLIN;
        } else {
            if (outputPending && !wantReadForWrite_) events |= POLLOUT;
            if (wantWrite_) events |= POLLOUT;
            bool roomForBody = body_.size() < kMaxBufferedBody;
            if (roomForBody || phase_ != Phase::Exchange) events |= POLLIN;
        }
    }
    if (fd < 0) {
        if (source_) {
            source_->remove();
            source_.reset();
        }
        return;
    }
    // A new fd, for example after reconnecting, needs a new source.
    if (source_ && source_->fd() != fd) {
        source_->remove();
        source_.reset();
    }
    if (!source_) {
        std::weak_ptr<HTTPReadStream> weak = weak_from_this();
        source_ = loop_->addFdSource(
            fd, events,
            [weak](FdSource&, short) {
                if (auto self = weak.lock()) self->drive();
            },
            modes_);
    } else if (source_->events() != events) {
        source_->setEvents(events);
    }
}

// Writes front segments until output_ is empty or the connection would block; returns false only
// after the stream has failed.
bool HTTPReadStream::flushOutput() {
    wantWrite_ = false;
    wantReadForWrite_ = false;
    while (!output_.empty()) {
        Segment& s = output_.front();
        std::size_t n = 0;
        Error e;
        Connection::IO io = connection_->write(s.data.data() + s.offset, s.data.size() - s.offset, &n, &e);
        if (io == Connection::IO::WantWrite) {
            wantWrite_ = true;
            return true;
        }
        if (io == Connection::IO::WantRead) {
            wantReadForWrite_ = true;
            return true;
        }
        if (io != Connection::IO::Done) {
            if (phase_ == Phase::Exchange && response_) {
                // The server answered and stopped reading: keep reading its reply.
                sendingStopped_ = true;
                output_.clear();
                return true;
            }
            // A connection that turns out closed before the request's first
            // byte: the request goes on a new one.
            if (phase_ == Phase::Exchange && reconnectUnsent()) return true;
            connectionLost(connection_->lastErrno(), "writing the request");
            return false;
        }
        // Only exchange bytes count, so CONNECT or SOCKS bytes do not stop reconnectUnsent.
        if (phase_ == Phase::Exchange) requestBytesOut_ += n;
        // Body bytes sit at the end of a segment. Example: a 110-byte segment whose last 100 are
        // body, offset 0, and n=50 gives bodyStart 10, so 40 body bytes are counted; a next write
        // of 60 counts 60.
        const std::size_t bodyStart = s.data.size() - s.bodyBytes;
        if (s.offset + n > bodyStart) bodyBytesWritten_ += s.offset + n - std::max(s.offset, bodyStart);
        s.offset += n;
        if (s.offset == s.data.size()) output_.pop_front();
    }
    return true;
}

// Pulls at most one chunk per call, and only when output_ is empty, so the source is read no
// faster than the socket drains.
void HTTPReadStream::fillBody() {
    if (bodyDone_ || !output_.empty() || sendingStopped_) return;
    std::string chunk(kBodyChunk, '\0');
    std::size_t want = kBodyChunk;
    // Never asks for more than the declared length still owed.
    if (declaredLength_) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *declaredLength_ - bodyBytesQueued_));
    long n = bodySource_->read(reinterpret_cast<std::uint8_t*>(chunk.data()), want);
    // A read error keeps the source's error, or else gets a generic one.
    if (n < 0) {
        Error e = bodySource_->error();
        if (!e) e = networkError(kHTTPErrorParseFailure, "the request body could not be read");
        fail(std::move(e));
        return;
    }
    if (n == 0) {
        if (declaredLength_ && bodyBytesQueued_ < *declaredLength_) {
            fail(networkError(kHTTPErrorParseFailure, "the request body is shorter than its Content-Length"));
            return;
        }
        // "0\r\n\r\n" is the terminating chunk of a chunked body.
        if (chunkedBody_) output_.push_back(Segment{"0\r\n\r\n", 0, 0});
        bodyDone_ = true;
        return;
    }
    chunk.resize(static_cast<std::size_t>(n));
    bodyBytesQueued_ += static_cast<std::uint64_t>(n);
    if (chunkedBody_) {
        char size[32];
        // The chunk size is written in hex: 4096 bytes give "1000\r\n", then the data, then CRLF.
        std::snprintf(size, sizeof size, "%lx\r\n", static_cast<unsigned long>(n));
        output_.push_back(Segment{size, 0, 0});
        output_.push_back(Segment{std::move(chunk), 0, static_cast<std::size_t>(n)});
        output_.push_back(Segment{"\r\n", 0, 0});
    } else {
        output_.push_back(Segment{std::move(chunk), 0, static_cast<std::size_t>(n)});
    }
    // A source longer than its declared length stops at that length: the
    // rest would read as a request of its own on the server.
    if (declaredLength_ && bodyBytesQueued_ >= *declaredLength_) bodyDone_ = true;
}

// Returns false only after a failure. Each read is handed to processInput at once, and reading
// stops once the phase leaves the reading phases. For example, after a 2xx reply to CONNECT the
// phase is TLSHandshake, so later bytes stay in the socket for the handshake.
bool HTTPReadStream::readInput() {
    char buf[kReadChunk];
    for (int i = 0; i < 16; ++i) {
        // Stops reading while the body buffer is full.
        if (phase_ == Phase::Exchange && body_.size() >= kMaxBufferedBody) return true;
        std::size_t n = 0;
        Error e;
        Connection::IO io = connection_->read(buf, sizeof buf, &n, &e);
        if (io == Connection::IO::Done) {
            input_.append(buf, n);
            if (phase_ == Phase::Exchange) responseBytes_ += n;
            processInput();
            if (phase_ != Phase::Exchange && phase_ != Phase::ProxyConnect && phase_ != Phase::SocksGreeting &&
                phase_ != Phase::SocksConnect)
                return phase_ != Phase::Failed;
            continue;
        }
        if (io == Connection::IO::WantRead || io == Connection::IO::WantWrite) return true;
        // A close is not an error yet: processInput decides whether the data so far is complete.
        if (io == Connection::IO::Closed) {
            peerClosed_ = true;
            processInput();
            return phase_ != Phase::Failed;
        }
        if (phase_ == Phase::Exchange || phase_ == Phase::ProxyConnect || phase_ == Phase::SocksGreeting ||
            phase_ == Phase::SocksConnect) {
            // TLS errors keep their own error; other read errors during these phases count as a
            // lost connection. In other phases the connection's error is used as it is.
            if (isTLSError(e)) {
                fail(std::move(e));
            } else {
                connectionLost(connection_->lastErrno(), "reading the reply");
            }
        } else {
            fail(std::move(e));
        }
        return false;
    }
    return true;
}

// Writes pending output first, then reads until socksReplyNeeded_ bytes are buffered; a close or
// read error is a proxy failure.
HTTPReadStream::Step HTTPReadStream::stepSocks() {
    if (!flushOutput()) return Step::Stop;
    if (!output_.empty()) return Step::Wait;
    char buf[512];
    while (input_.size() < socksReplyNeeded_) {
        std::size_t n = 0;
        Error e;
        Connection::IO io = connection_->read(buf, sizeof buf, &n, &e);
        if (io == Connection::IO::Done) {
            input_.append(buf, n);
            continue;
        }
        if (io == Connection::IO::WantRead || io == Connection::IO::WantWrite) return Step::Wait;
        fail(networkError(kHTTPErrorProxyConnectionFailure, "the SOCKS proxy closed the connection"));
        return Step::Stop;
    }
    if (phase_ == Phase::SocksGreeting) {
        if (input_[0] != 0x05) {
            fail(networkError(kSOCKSErrorUnsupportedServerVersion));
            return Step::Stop;
        }
        if (input_[1] != 0x00) {
            fail(networkError(kSOCKS5ErrorNoAcceptableMethod));
            return Step::Stop;
        }
        input_.erase(0, 2);
        const URL& url = request_.url();
        // Connect request: version 5, command 1 (connect), a reserved 0, then the address type: 1
        // for IPv4, 4 for IPv6, 3 for a name with a length byte.
        std::string req("\x05\x01\x00", 3);
        SocketAddress numeric = SocketAddress::numeric(url.host(), url.effectivePort());
        if (numeric.length && numeric.storage.ss_family == AF_INET) {
            req.push_back('\x01');
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&numeric.storage);
            req.append(reinterpret_cast<const char*>(&v4->sin_addr), 4);
        } else if (numeric.length) {
            req.push_back('\x04');
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&numeric.storage);
            req.append(reinterpret_cast<const char*>(&v6->sin6_addr), 16);
        } else {
            if (url.host().size() > 255) {
                fail(networkError(kURLErrorBadURL, "host name too long for SOCKS"));
                return Step::Stop;
            }
            req.push_back('\x03');
            req.push_back(static_cast<char>(url.host().size()));
            req += url.host();
        }
        // The port is big-endian, for example 443 gives 0x01 0xBB.
        int port = url.effectivePort();
        req.push_back(static_cast<char>((port >> 8) & 0xff));
        req.push_back(static_cast<char>(port & 0xff));
        output_.push_back(Segment{std::move(req), 0, 0});
        phase_ = Phase::SocksConnect;
        socksReplyNeeded_ = 5;  // enough to know the address length
        return Step::Again;
    }
    // SocksConnect: VER REP RSV ATYP ADDR PORT.
    if (input_[0] != 0x05) {
        fail(networkError(kSOCKS5ErrorBadResponseAddr));
        return Step::Stop;
    }
    if (input_[1] != 0x00) {
        Error e = networkError(kSOCKS5ErrorBadState, "reply code " + std::to_string(static_cast<unsigned char>(input_[1])));
        e.userInfo["SOCKSReply"] = Value(static_cast<int>(static_cast<unsigned char>(input_[1])));
        fail(std::move(e));
        return Step::Stop;
    }
    // Address length follows from the type. Example: type 1 gives a reply of 4+4+2=10 bytes; a
    // name of length 2 gives 4+3+2=9.
    std::size_t addressLength = 0;
    switch (input_[3]) {
    case 0x01: addressLength = 4; break;
    case 0x04: addressLength = 16; break;
    case 0x03: addressLength = 1 + static_cast<unsigned char>(input_[4]); break;
    default: fail(networkError(kSOCKS5ErrorBadResponseAddr)); return Step::Stop;
    }
    std::size_t total = 4 + addressLength + 2;
    if (input_.size() < total) {
        socksReplyNeeded_ = total;
        // Again with a larger target makes the read loop above fetch the rest.
        return Step::Again;
    }
    input_.erase(0, total);
    // The reply may have been read past its end; any extra bytes arrived before the request or
    // handshake and fail the stream.
    if (!input_.empty()) {
        fail(networkError(kSOCKS5ErrorBadResponseAddr, "bytes after the SOCKS reply"));
        return Step::Stop;
    }
    if (useTLS_) {
        startTLS();
    } else {
        startExchange();
    }
    return phase_ == Phase::Failed ? Step::Stop : Step::Again;
}

// Once processInput has moved the phase, to TLSHandshake or to Exchange for a refusal, Again lets
// drive() run the next step.
HTTPReadStream::Step HTTPReadStream::stepProxyConnect() {
    if (!flushOutput()) return Step::Stop;
    if (!readInput()) return Step::Stop;
    if (phase_ != Phase::ProxyConnect) return Step::Again;
    return Step::Wait;
}

// wantWrite_ is cleared first so that only the last handshake result decides the poll direction.
HTTPReadStream::Step HTTPReadStream::stepHandshake() {
    Error e;
    wantWrite_ = false;
    Connection::IO io = connection_->handshake(&e);
    if (io == Connection::IO::Done) {
        // Again lets drive() go on into the gate or the exchange in the same call.
        startExchange();
        return Step::Again;
    }
    if (io == Connection::IO::WantRead) return Step::Wait;
    if (io == Connection::IO::WantWrite) {
        wantWrite_ = true;
        return Step::Wait;
    }
    fail(std::move(e));
    return Step::Stop;
}

HTTPReadStream::Step HTTPReadStream::stepAwaitingGate() {
    // Before its go-ahead the request only listens: what TLS sends after its
    // handshake (session tickets) is taken. The server closing the
    // connection meanwhile (an idle limit) has the request wait on a new
    // one, once; anything else, or a second close, ends the request with
    // nothing of it written, so that it is known not to have been sent.
    wantWrite_ = false;
    char scratch[512];
    std::size_t n = 0;
    Error e;
    Connection::IO io = connection_->read(scratch, sizeof scratch, &n, &e);
    if (io == Connection::IO::WantRead) return Step::Wait;
    if (io == Connection::IO::WantWrite) {
        wantWrite_ = true;
        return Step::Wait;
    }
    // Any byte before the request counts as a protocol error.
    if (io == Connection::IO::Done) {
        fail(networkError(kURLErrorBadServerResponse, "the server sent data before the request"));
    } else if (reconnectUnsent()) {
        // The server closed the connection as idle: the request waits on a
        // new one.
        return Step::Again;
    } else if (io == Connection::IO::Closed) {
        connectionLost(0, "waiting to send the request");
    } else {
        fail(e ? std::move(e) : networkError(kURLErrorNetworkConnectionLost, "waiting to send the request"));
    }
    return Step::Stop;
}

// Reading happens even before the body is fully written, so an early response is seen. Returns
// Wait unless the stream failed or left the exchange.
HTTPReadStream::Step HTTPReadStream::stepExchange() {
    // Write what the socket takes, pulling the body as it drains.
    for (int i = 0; i < 64 && !sendingStopped_; ++i) {
        if (!flushOutput()) return Step::Stop;
        if (phase_ != Phase::Exchange) return Step::Stop;
        if (!output_.empty()) break;
        if (bodyDone_) {
            // Set only when every queued byte, including the chunked terminator, has been written.
            requestSent_ = true;
            break;
        }
        fillBody();
        if (phase_ != Phase::Exchange) return Step::Stop;
    }
    if (output_.empty() && bodyDone_ && !sendingStopped_) requestSent_ = true;
    if (!readInput()) return Step::Stop;
    return Step::Wait;
}

// Two stages. While the phase is ProxyConnect, the reply to CONNECT is parsed. After that,
// response heads and then the body are parsed in the exchange.
void HTTPReadStream::processInput() {
    if (phase_ == Phase::ProxyConnect) {
        if (!response_) {
            std::size_t used = headParser_.feed(input_);
            input_.erase(0, used);
            if (headParser_.state() == HTTPHeadParser::State::Error) {
                fail(networkError(kHTTPErrorProxyConnectionFailure, headParser_.errorText()));
                return;
            }
            if (headParser_.state() != HTTPHeadParser::State::Complete) {
                if (peerClosed_) fail(networkError(kHTTPErrorProxyConnectionFailure, "the proxy closed the connection"));
                return;
            }
            HTTPMessage reply = headParser_.takeMessage();
            headParser_.reset();
            int code = reply.statusCode();
            // Interim replies to CONNECT are skipped, counting toward the same limit as the
            // exchange's.
            if (code >= 100 && code < 200) {
                if (!takeInterimReply()) return;
                return processInput();
            }
            // After a 2xx reply the tunnel is open; bytes already after the reply cannot belong to
            // the TLS handshake.
            if (code >= 200 && code < 300) {
                if (!input_.empty()) {
                    fail(networkError(kHTTPErrorProxyConnectionFailure, "bytes after the proxy's reply to CONNECT"));
                    return;
                }
                startTLS();
                return;
            }
            // The proxy refused: its reply is this stream's reply.
            connectRefused_ = true;
            phase_ = Phase::Exchange;
            status_ = StreamStatus::Open;
            requestSent_ = false;
            // A nonzero count makes a later connection loss report as a loss while reading the
            // reply.
            responseBytes_ = 1;
            std::string why;
            // The proxy's refusal body is framed as a reply to GET, since the request itself was
            // never sent.
            std::optional<HTTPBodyDecoder> d = HTTPBodyDecoder::forResponse("GET", reply, &why);
            if (!d) {
                fail(networkError(kURLErrorBadServerResponse, why));
                return;
            }
            decoder_ = *d;
            response_ = std::move(reply);
            sendingStopped_ = true;
            output_.clear();
        } else {
            return;
        }
    }
    if (phase_ != Phase::Exchange) return;

    // Loops so that interim replies in the same buffer are skipped before the final head.
    while (!response_) {
        if (input_.empty()) {
            if (peerClosed_) {
                connectionLost(0, "waiting for the reply");
            }
            return;
        }
        std::size_t used = headParser_.feed(input_);
        input_.erase(0, used);
        if (headParser_.state() == HTTPHeadParser::State::Error) {
            fail(networkError(kURLErrorBadServerResponse, headParser_.errorText()));
            return;
        }
        if (headParser_.state() != HTTPHeadParser::State::Complete) {
            if (peerClosed_) connectionLost(0, "reading the reply's head");
            return;
        }
        HTTPMessage reply = headParser_.takeMessage();
        headParser_.reset();
        int code = reply.statusCode();
        if (code == 101) {
            fail(networkError(kURLErrorBadServerResponse, "the server switched protocols unasked"));
            return;
        }
        if (code >= 100 && code < 200) {  // interim reply
            if (!takeInterimReply()) return;
            continue;
        }
        std::string why;
        // The framing depends on both the request method and the reply.
        std::optional<HTTPBodyDecoder> d = HTTPBodyDecoder::forResponse(request_.method(), reply, &why);
        if (!d) {
            fail(networkError(kURLErrorBadServerResponse, why));
            return;
        }
        decoder_ = *d;
        response_ = std::move(reply);
        status_ = StreamStatus::Reading;
    }

    std::size_t before = body_.size();
    if (!decoder_.isComplete()) {
        std::size_t used = decoder_.decode(input_, body_);
        input_.erase(0, used);
        if (decoder_.hasError()) {
            fail(networkError(kURLErrorBadServerResponse, decoder_.errorText()));
            return;
        }
        // A close lets the decoder end a body delimited by the close, or report a truncated one.
        if (!decoder_.isComplete() && peerClosed_) {
            decoder_.peerClosed();
            if (decoder_.hasError()) {
                connectionLost(0, decoder_.errorText());
                return;
            }
        }
    }
    // Bytes-available is posted only when new body bytes arrived.
    if (body_.size() > before) postEvent(kStreamEventHasBytesAvailable);
    if (decoder_.isComplete()) responseComplete();
}

// One counter covers all interim replies, from the proxy and from the server.
bool HTTPReadStream::takeInterimReply() {
    if (++interimReplies_ <= kMaxInterimReplies) return true;
    fail(networkError(phase_ == Phase::ProxyConnect ? kHTTPErrorProxyConnectionFailure : kURLErrorBadServerResponse,
                      "more than " + std::to_string(kMaxInterimReplies) + " interim replies"));
    return false;
}

// The connection goes back to the pool only when persistence is on, the request was fully sent,
// nothing was cut short or left unread, the body did not end at close, and neither side asked to
// close.
void HTTPReadStream::responseComplete() {
    const HTTPMessage& r = *response_;
    bool keep = attemptPersistent_ && connectionID_ != 0 && requestSent_ && !sendingStopped_ && !connectRefused_ &&
                !peerClosed_ && input_.empty() && decoder_.framing() != HTTPBodyDecoder::Framing::UntilClose &&
                !headerHasToken(r, "Connection", "close") && !headerHasToken(request_, "Connection", "close");
    // An HTTP/1.0 reply must ask for keep-alive explicitly.
    if (keep && r.version() == kHTTPVersion1_0) keep = headerHasToken(r, "Connection", "keep-alive");
    if (source_) {
        source_->remove();
        source_.reset();
    }
    if (keep) {
        connection_->exchanges++;
        ConnectionPool::shared().giveBack(connectionID_, endpointKey(), std::move(connection_), keepAliveSeconds(r));
    }
    // Without pooling the connection is simply dropped.
    connection_.reset();
    phase_ = Phase::Finished;
    // With body bytes still buffered, read() reports the end once they are drained.
    if (body_.empty()) {
        status_ = StreamStatus::AtEnd;
        postEvent(kStreamEventEndEncountered);
    }
}

// --- failures ----------------------------------------------------------------

void HTTPReadStream::connectionLost(int linuxErrno, const std::string& what) {
    // Maps a lost connection to an error. Response bytes seen, or a request fully written on a
    // fresh connection, give kHTTPErrorConnectionLost. Example: a reused connection closed with
    // errno 0 before any reply byte gives kURLErrorNetworkConnectionLost.
    Error e;
    if (responseBytes_ > 0 || (requestSent_ && !reused_)) {
        e = networkError(kHTTPErrorConnectionLost, what);
    } else if (reused_ && (linuxErrno == EPIPE || linuxErrno == ENOTCONN)) {
        e = posixSocketError(linuxErrno, what);
    } else if (reused_ || linuxErrno == 0 || linuxErrno == ECONNRESET) {
        e = networkError(kURLErrorNetworkConnectionLost, what);
    } else {
        e = posixSocketError(linuxErrno, what);
    }
    if (linuxErrno) e.userInfo[kErrorKeyPOSIXCode] = Value(static_cast<long long>(platformPOSIXCode(linuxErrno)));
    fail(std::move(e));
}

// The first failure wins; later ones, and any after close, are ignored. The error records whether
// the request was fully sent and whether the connection was reused.
void HTTPReadStream::fail(Error error) {
    if (phase_ == Phase::Failed || phase_ == Phase::Closed) return;
    error.userInfo[kErrorKeyRequestSent] = Value(requestSent_);
    error.userInfo[kErrorKeyReusedConnection] = Value(reused_);
    error_ = std::move(error);
    phase_ = Phase::Failed;
    status_ = StreamStatus::Error;
    if (source_) {
        source_->remove();
        source_.reset();
    }
    connection_.reset();
    pendingFd_.reset();
    postEvent(kStreamEventErrorOccurred);
}

// --- the client's side -------------------------------------------------------

long HTTPReadStream::read(std::uint8_t* buffer, std::size_t max) {
    // Returns -1 after an error or close, and 0 when nothing is buffered; the status tells whether
    // the end was reached.
    if (status_ == StreamStatus::Error) return -1;
    if (status_ == StreamStatus::Closed) return -1;
    std::size_t n = std::min(max, body_.size());
    if (n == 0) return 0;
    const bool wasFull = body_.size() >= kMaxBufferedBody;
    std::memcpy(buffer, body_.data(), n);
    body_.erase(0, n);
    // Posts bytes-available again while data remains, and the end event once the buffer empties
    // after the response is finished.
    if (!body_.empty()) {
        postEvent(kStreamEventHasBytesAvailable);
    } else if (phase_ == Phase::Finished) {
        status_ = StreamStatus::AtEnd;
        postEvent(kStreamEventEndEncountered);
    }
    // Only a read that takes body_ below its limit needs to turn reading back on.
    if (wasFull && phase_ == Phase::Exchange) {
        updateSource();
        kick();  // bytes may wait inside TLS, where poll cannot see them
    }
    return static_cast<long>(n);
}

// Calling close twice does nothing. It drops the connection without pooling it and drops the
// client; deliveries already posted check for Closed.
void HTTPReadStream::close() {
    if (status_ == StreamStatus::Closed) return;
    status_ = StreamStatus::Closed;
    phase_ = Phase::Closed;
    if (source_) {
        source_->remove();
        source_.reset();
    }
    connection_.reset();
    pendingFd_.reset();
    body_.clear();
    client_.reset();
    clientEvents_ = 0;
}

// Open and end are each posted at most once per stream. While unscheduled, events gather in
// pendingEvents_. Each event kind has at most one delivery posted at a time.
void HTTPReadStream::postEvent(StreamEvent event) {
    if (event == kStreamEventEndEncountered) {
        if (endSent_) return;
        endSent_ = true;
    }
    if (event == kStreamEventOpenCompleted) {
        if (openEventSent_) return;
        openEventSent_ = true;
    }
    if (!isScheduled()) {
        pendingEvents_ |= event;
        return;
    }
    if (postedEvents_ & event) return;
    postedEvents_ |= event;
    std::weak_ptr<HTTPReadStream> weak = weak_from_this();
    loop_->post(
        [weak, event] {
            if (auto self = weak.lock()) self->deliver(event);
        },
        modes_);
}

// The posted bit is cleared first, so the handler can post the same event again.
void HTTPReadStream::deliver(StreamEvent event) {
    postedEvents_ &= ~static_cast<unsigned>(event);
    if (status_ == StreamStatus::Closed) return;
    if (!isScheduled()) {
        pendingEvents_ |= event;
        return;
    }
    // Drops stale events: bytes-available with an empty buffer, or anything but the error after a
    // failure.
    if (event == kStreamEventHasBytesAvailable && body_.empty()) return;
    if (event != kStreamEventErrorOccurred && status_ == StreamStatus::Error) return;
    if (!(clientEvents_ & event) || !client_) return;
    // Holds the stream and the client for the call, since the client may close or release the
    // stream, or replace itself.
    auto keepAlive = shared_from_this();
    std::shared_ptr<Client> client = client_;
    (*client)(*this, event);
}

}  // namespace pf::net
