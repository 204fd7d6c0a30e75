/*
 * Runs an asynchronous TCP socket on a run loop, either listening (separate IPv4 and IPv6
 * descriptors sharing one port), accepting peers into new RLSocket objects, or connecting out, and
 * then serving queued reads and writes one at a time over a non-blocking descriptor. Deferred work
 * sits in Scheduled slots (a run-loop timer plus its callback), so it can be cancelled, or moved
 * when the run loop or modes change. Run-loop callbacks hold only weak references, and handlers
 * that call the delegate first take a shared_ptr to themselves, so a delegate dropping its
 * reference cannot destroy the socket mid-method. Reads pass through maybeDequeueRead into
 * doBytesAvailable, which takes held-back bytes in partialReadBuffer_ before the kernel's. Writes
 * pass through maybeDequeueWrite into doSendBytes. closeWithError tells the delegate and then
 * calls close, which tears everything down and posts the disconnect notice for a later turn.
 */
#include "upload/RLSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

namespace {

// Resolution of listening and connecting addresses goes through the system
// resolver one at a time.
std::mutex& resolverMutex() {
    // A function-local static, so every caller shares one mutex, created on first use in a way the
    // language makes thread-safe.
    static std::mutex m;
    return m;
}

// Wraps an errno value with its strerror text in the POSIX domain.
pf::Error errnoError(int err) { return pf::Error{pf::kPOSIXErrorDomain, err, std::strerror(err), {}}; }

pf::Error netdbError(int code) {
    // getaddrinfo codes are not errno values, so they get their own domain, with gai_strerror
    // supplying the text.
    return pf::Error{"kCFStreamErrorDomainNetDB", code, ::gai_strerror(code), {}};
}

// Numeric text and port of a socket address; false for another family.
bool hostAndPort(const sockaddr_storage& address, std::string& host, std::uint16_t& port) {
    // Sized for the longest IPv6 text form, so IPv4 text fits as well; zeroed, so the text is
    // terminated.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return false;
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return false;
        port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    host = text;
    return true;
}

// False for a negative descriptor, so a closed socket answers empty instead of making a system
// call on it.
bool peerAddress(int fd, sockaddr_storage& address) {
    socklen_t length = sizeof address;
    return fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

bool ownAddress(int fd, sockaddr_storage& address) {
    socklen_t length = sizeof address;
    return fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

// The addresses to listen on.
struct ListenAddresses {
    // Either family may be missing when a named interface resolves to one family only.
    std::optional<sockaddr_in> v4;
    std::optional<sockaddr_in6> v6;
};

// An empty interface means any address on both families, and "localhost" or "loopback" means the
// loopback address on both. Any other name is resolved as a passive TCP address, keeping the first
// result of each family. On resolver failure it fills *error and answers nullopt. A successful
// answer can still hold neither family, which the caller checks.
std::optional<ListenAddresses> listenAddresses(const std::string& interface, std::uint16_t port, pf::Error* error) {
    ListenAddresses out;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    if (interface.empty()) {
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        v6.sin6_addr = in6addr_any;
        out.v4 = v4;
        out.v6 = v6;
        return out;
    }
    if (interface == "localhost" || interface == "loopback") {
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v6.sin6_addr = in6addr_loopback;
        out.v4 = v4;
        out.v6 = v6;
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    char service[8];
    // The port as decimal text: at most five digits, so 65535 becomes "65535" plus its NUL, within
    // 8 bytes.
    std::snprintf(service, sizeof service, "%hu", port);
    addrinfo* found = nullptr;
    int rc;
    {
        // The lock covers only the resolver call, not the walk over its results.
        std::lock_guard lock(resolverMutex());
        rc = ::getaddrinfo(interface.c_str(), service, &hints, &found);
    }
    if (rc != 0) {
        if (error) *error = netdbError(rc);
        return std::nullopt;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && !out.v4) out.v4 = *reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (a->ai_family == AF_INET6 && !out.v6) out.v6 = *reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
    }
    ::freeaddrinfo(found);
    return out;
}

// Non-blocking, so accept4 in doAccept answers EAGAIN once the queue is empty instead of blocking.
// SO_REUSEADDR lets a restarted listener bind a port that old connections still hold in TIME_WAIT.
// On socket failure it answers an empty descriptor with errno set.
pf::UniqueFd listeningSocket(int family) {
    pf::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The IPv6 socket takes IPv6 only, so the IPv4 one can share its port.
    if (family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    return fd;
}

// The machine has no IPv6 (or not on that address): listen on IPv4 alone.
bool ipv6Missing(int err) { return err == EAFNOSUPPORT || err == EADDRNOTAVAIL || err == EPROTONOSUPPORT; }

}  // namespace

// Sockets come from here so that a shared_ptr owns them, which shared_from_this and weak_from_this
// below require.
std::shared_ptr<RLSocket> RLSocket::create(std::weak_ptr<RLSocketDelegate> delegate, std::int64_t userData) {
    return std::make_shared<RLSocket>(Token{}, std::move(delegate), userData);
}

RLSocket::RLSocket(Token, std::weak_ptr<RLSocketDelegate> delegate, std::int64_t userData)
    : delegate_(std::move(delegate)), userData_(userData) {}

// notify false keeps close from calling shared_from_this, which cannot succeed once destruction
// has begun.
RLSocket::~RLSocket() { close(false); }

const std::string& RLSocket::CRLFData() {
    static const std::string s("\r\n");
    return s;
}
const std::string& RLSocket::CRData() {
    static const std::string s("\r");
    return s;
}
const std::string& RLSocket::LFData() {
    static const std::string s("\n");
    return s;
}
const std::string& RLSocket::ZeroData() {
    // Built with the count constructor because a "\0" literal would give an empty string.
    static const std::string s(1, '\0');
    return s;
}

// --- Run loop ----------------------------------------------------------------------

pf::RunLoop& RLSocket::loop() const { return runLoop_ ? *runLoop_ : pf::RunLoop::current(); }

// Replaces whatever the slot held. The first scheduling binds the socket to the current thread's
// loop.
void RLSocket::schedule(Scheduled& slot, double delay, std::function<void(RLSocket&)> fn) {
    cancel(slot);
    if (!runLoop_) runLoop_ = pf::RunLoop::currentShared();
    slot.fn = std::move(fn);
    std::weak_ptr<RLSocket> weak = weak_from_this();
    // Safe to use from the timer only after the weak pointer locks, since the slot lives inside
    // the socket.
    Scheduled* at = &slot;  // a member: valid while the socket is
    slot.timer = loop().performAfter(
        delay,
        [weak, at] {
            auto self = weak.lock();
            if (!self) return;
            // The slot is emptied before fn runs, so fn may schedule the same slot again, and a
            // null timer means "nothing pending" to scheduleDequeueRead and
            // maybeScheduleDisconnect.
            auto fn = std::move(at->fn);
            at->fn = nullptr;
            at->timer.reset();
            if (fn) fn(*self);
        },
        modes_);
}

// Invalidating stops the run loop from firing the timer. Clearing fn drops anything its captures
// own.
void RLSocket::cancel(Scheduled& slot) {
    if (slot.timer) slot.timer->invalidate();
    slot.timer.reset();
    slot.fn = nullptr;
}

// The run loop owns the returned source. The handler reaches the socket through a weak pointer, so
// a watched descriptor never keeps the socket alive.
std::shared_ptr<pf::FdSource> RLSocket::watch(int fd, short events, void (RLSocket::*handler)(int, short)) {
    if (!runLoop_) runLoop_ = pf::RunLoop::currentShared();
    std::weak_ptr<RLSocket> weak = weak_from_this();
    return loop().addFdSource(
        fd, events,
        [weak, handler](pf::FdSource& source, short revents) {
            if (auto self = weak.lock()) ((*self).*handler)(source.fd(), revents);
        },
        modes_);
}

// Every fd source is removed and added again on the new loop with the same events and handler.
// Every pending timer is armed again for the time it had left.
void RLSocket::reschedule(std::shared_ptr<pf::RunLoop> loop, pf::ModeList modes) {
    runLoop_ = std::move(loop);
    modes_ = std::move(modes);
    auto rewatch = [this](std::shared_ptr<pf::FdSource>& source, void (RLSocket::*handler)(int, short)) {
        if (!source) return;
        const short events = source->events();
        const int fd = source->fd();
        source->remove();
        source = watch(fd, events, handler);
    };
    rewatch(source4_, &RLSocket::doAccept);
    rewatch(source6_, &RLSocket::doAccept);
    rewatch(streamSource_, &RLSocket::doStreamEvent);
    for (Scheduled* slot : {&acceptPause_, &connectTimer_, &openCall_, &readTimer_, &dequeueRead_, &writeTimer_,
                            &dequeueWrite_, &disconnectCall_, &lingerTimer_}) {
        if (!slot->timer || !slot->timer->isValid()) continue;
        // Overdue timers fire at once: a fire date of 2.0 at clock 2.3 gives max(0, -0.3) = 0.
        const double remaining = std::max(0.0, slot->timer->fireDate() - pf::Clock::now());
        // Copied first, because schedule cancels the slot and clears its fn.
        auto fn = slot->fn;
        schedule(*slot, remaining, std::move(fn));
    }
}

// A null loop means the calling thread's. Moving to the loop already in use does nothing.
bool RLSocket::moveToRunLoop(std::shared_ptr<pf::RunLoop> loop) {
    if (!loop) loop = pf::RunLoop::currentShared();
    if (loop == runLoop_) return true;
    reschedule(std::move(loop), modes_);
    return true;
}

// An empty mode list is refused, since the socket's sources and timers would then never run.
bool RLSocket::setRunLoopModes(pf::ModeList modes) {
    if (modes.empty()) return false;
    if (modes == modes_) return true;
    reschedule(runLoop_ ? runLoop_ : pf::RunLoop::currentShared(), std::move(modes));
    return true;
}

// Poll interest follows state. While connecting, it waits for writability, which signals the
// connect outcome. While lingering, it waits for readability in order to drain. Otherwise it asks
// only for the directions that have a current read or write, so with neither, incoming bytes wait
// in the kernel until a read is queued.
void RLSocket::updateStreamEvents() {
    if (!streamSource_) return;
    short events = 0;
    if (connecting_) {
        events = POLLOUT;
    } else if (lingering_) {
        events = POLLIN;
    } else {
        // A read or write still current has taken all the kernel had or
        // could take; the next event says when to go on.
        if (currentRead_) events |= POLLIN;
        if (currentWrite_) events |= POLLOUT;
    }
    // Touches the source only when the mask changes.
    if (streamSource_->events() != events) streamSource_->setEvents(events);
}

// --- Listening ---------------------------------------------------------------------

bool RLSocket::acceptOnPort(std::uint16_t port, pf::Error* error) { return acceptOnAddress("", port, error); }

// Misuse (no delegate, or already listening or connected) throws. Resolution and bind failures are
// reported through *error and answer false.
bool RLSocket::acceptOnAddress(const std::string& interface, std::uint16_t port, pf::Error* error) {
    if (delegate_.expired()) throw std::logic_error("Attempting to accept without a delegate. Set a delegate first.");
    if (socket4_ || socket6_ || stream_)
        throw std::logic_error("Attempting to accept while connected or accepting connections. Disconnect first.");
    if (!createAcceptSockets(interface, port, error)) return false;
    if (socket4_) source4_ = watch(socket4_.get(), POLLIN, &RLSocket::doAccept);
    if (socket6_) source6_ = watch(socket6_.get(), POLLIN, &RLSocket::doAccept);
    // Marks that the delegate now takes part, so closeWithError will tell it of a failure.
    flags_ |= kDidStartDelegate;
    return true;
}

// Resolves the interface and binds and listens on each family it has. socket4_ and socket6_ are
// set only when every step succeeds.
bool RLSocket::createAcceptSockets(const std::string& interface, std::uint16_t port, pf::Error* error) {
    auto addresses = listenAddresses(interface, port, error);
    if (!addresses) return false;
    if (!addresses->v4 && !addresses->v6) {
        if (error) *error = netdbError(EAI_NONAME);
        return false;
    }
    // With port 0 the IPv6 socket takes the port the system gave IPv4; when
    // another program holds that port on IPv6, try again with another.
    for (int attempt = 0;; ++attempt) {
        // Declared inside the loop, so a retry closes the previous try's descriptors, including
        // the IPv4 one that held the port.
        pf::UniqueFd v4, v6;
        std::uint16_t chosen = port;
        if (addresses->v4) {
            v4 = listeningSocket(AF_INET);
            if (!v4 || ::bind(v4.get(), reinterpret_cast<const sockaddr*>(&*addresses->v4), sizeof(sockaddr_in)) != 0) {
                if (error) *error = errnoError(errno);
                return false;
            }
            sockaddr_storage own{};
            std::string host;
            // Reads the port the kernel gave: asking for port 0 might yield 50123, which the IPv6
            // bind then uses. If getsockname fails, chosen stays as requested.
            if (ownAddress(v4.get(), own)) hostAndPort(own, host, chosen);
        }
        bool retry = false;
        if (addresses->v6) {
            sockaddr_in6 address = *addresses->v6;
            address.sin6_port = htons(chosen);
            v6 = listeningSocket(AF_INET6);
            // errno is captured at once, before later calls can overwrite it.
            int err = v6 ? 0 : errno;
            if (v6 && ::bind(v6.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) err = errno;
            if (err) {
                v6.reset();
                // Without IPv6 support it keeps IPv4 alone. When there is no IPv4 socket, any IPv6
                // failure is returned.
                if (v4 && ipv6Missing(err)) {
                    // IPv4 alone.
                } else if (v4 && port == 0 && err == EADDRINUSE && attempt < 8) {
                    retry = true;
                } else {
                    if (error) *error = errnoError(err);
                    return false;
                }
            }
        }
        if (retry) continue;
        // listen runs only after both binds succeed. On failure the local descriptors close as
        // they go out of scope.
        for (pf::UniqueFd* fd : {&v4, &v6}) {
            if (*fd && ::listen(fd->get(), SOMAXCONN) != 0) {
                if (error) *error = errnoError(errno);
                return false;
            }
        }
        // Members are set only here, so a failed call leaves the socket neither listening nor
        // half-set-up.
        socket4_ = std::move(v4);
        socket6_ = std::move(v6);
        return true;
    }
}

// Each turn takes at most kMaxAcceptsPerTurn peers. The condition rechecks fd on every pass
// because a delegate callback may close this socket and its listeners.
void RLSocket::doAccept(int fd, short) {
    auto self = shared_from_this();
    // One event may stand for many peers; those beyond this turn's share stay
    // queued, and the descriptor readable, for the next turns.
    for (int taken = 0; taken < kMaxAcceptsPerTurn && (socket4_.get() == fd || socket6_.get() == fd);) {
        // No address is asked for here; doStreamOpen later reads the peer with getpeername.
        const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            ++taken;
            acceptFailureSaid_ = false;
            doAcceptWithSocket(pf::UniqueFd(accepted));
            continue;
        }
        const int err = errno;
        // Both are retried at once: an interrupted call, or a peer that left the queue before it
        // was taken.
        if (err == EINTR || err == ECONNABORTED) continue;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // The peer stays queued and the descriptor stays readable: stop
            // looking for a moment rather than spin.
            // Said once until a peer is taken again: the pause below comes
            // back ten times a second while the descriptors are gone.
            if (!std::exchange(acceptFailureSaid_, true))
                pf::log(pf::LogLevel::Warning,
                        pf::format("RLSocket %@ cannot accept: %@", description(), std::strerror(err)));
            // setEvents(0) stops the readable listener waking the loop until the pause below
            // restores POLLIN.
            for (auto& source : {source4_, source6_})
                if (source) source->setEvents(0);
            schedule(acceptPause_, 0.1, [](RLSocket& s) {
                for (auto& source : {s.source4_, s.source6_})
                    if (source) source->setEvents(POLLIN);
            });
        }
        // Ends the loop on EAGAIN (queue empty), on the resource errors above, and on any other
        // error.
        break;
    }
}

// The new socket shares this socket's delegate and modes. The delegate hears of it, then may pick
// its run loop; otherwise this socket's loop, or the current thread's, is used.
void RLSocket::doAcceptWithSocket(pf::UniqueFd fd) {
    auto newSocket = create(delegate_);
    newSocket->modes_ = modes_;
    // Held by the new socket already, so the delegate can see whether the
    // peer has sent anything (it is not watched before it opens).
    newSocket->stream_ = std::move(fd);
    std::shared_ptr<pf::RunLoop> target;
    if (auto d = delegate_.lock()) {
        d->onSocket_didAcceptNewSocket(*this, newSocket);
        target = d->onSocket_wantsRunLoopForNewSocket(*this, newSocket);
    }
    if (!target) target = runLoop_ ? runLoop_ : pf::RunLoop::currentShared();
    newSocket->runLoop_ = target;
    // Taken back out; an empty descriptor here means a callback closed the new socket, and close
    // has already shut the descriptor.
    pf::UniqueFd stream = std::move(newSocket->stream_);
    if (!stream) return;  // the delegate has closed it already
    if (target.get() == &pf::RunLoop::current()) {
        newSocket->prepareStream(std::move(stream));
    } else {
        // The new socket lives on another thread's loop: it starts there.
        const int raw = stream.release();
        // The raw descriptor crosses threads as an int and becomes owned again only inside
        // prepareStream on the target loop.
        target->post([newSocket, raw] { newSocket->prepareStream(pf::UniqueFd(raw)); });
    }
}

// --- Connections -------------------------------------------------------------------

bool RLSocket::prepareStream(pf::UniqueFd fd) {
    // Keeps the socket alive through the delegate call and a possible close.
    auto self = shared_from_this();
    stream_ = std::move(fd);
    connecting_ = false;
    readable_ = writable_ = atEnd_ = lingering_ = false;
    // Registered with no events; updateStreamEvents asks for them once reads or writes exist.
    streamSource_ = watch(stream_.get(), 0, &RLSocket::doStreamEvent);
    // A delegate that refuses gets no disconnect notice, since close(false) posts none.
    if (auto d = delegate_.lock(); d && !d->onSocketWillConnect(*this)) {
        close(false);
        return false;
    }
    flags_ |= kDidStartDelegate;
    // An accepted connection is open at once; the delegate hears of it in
    // a later turn, as of everything else.
    schedule(openCall_, 0, [](RLSocket& s) {
        // Both flags set, so the first read and write try the descriptor directly instead of
        // waiting for a poll event.
        s.readable_ = s.writable_ = true;
        s.doStreamOpen();
    });
    return true;
}

// Reached from openCall_ for accepted sockets and from doStreamEvent once an outgoing connect
// succeeds.
void RLSocket::doStreamOpen() {
    auto self = shared_from_this();
    flags_ |= kDidOpenReadStream | kDidOpenWriteStream;
    sockaddr_storage peer{};
    std::string host;
    std::uint16_t port = 0;
    if (!peerAddress(stream_.get(), peer) || !hostAndPort(peer, host, port)) {
        // errno from getpeername. When it is 0 (hostAndPort refused the family), ENOTCONN stands
        // in for it.
        const int err = errno;
        // A peer that reset the connection before it opened. The delegate
        // hears of it (the server counts what strangers do); one line each
        // would let a peer looping on the port fill the log.
        pf::log(pf::LogLevel::Debug, "RLSocket couldn't determine IP version of socket");
        closeWithError(errnoError(err ? err : ENOTCONN));
        return;
    }
    if (auto d = delegate_.lock()) d->onSocket_didConnectToHost_port(*this, host, port);
    // The delegate may have closed the socket in its callback.
    if (!stream_) return;
    // Reads and writes queued before the connection opened start now.
    endConnectTimeout();
    maybeDequeueRead();
    maybeDequeueWrite();
}

// Uses the first IPv4 or IPv6 result only; later addresses are not tried if that connect fails.
bool RLSocket::connectToHost(const std::string& host, std::uint16_t port, double timeout, pf::Error* error) {
    if (delegate_.expired()) throw std::logic_error("Attempting to connect without a delegate. Set a delegate first.");
    if (socket4_ || socket6_ || stream_)
        throw std::logic_error("Attempting to connect while connected or accepting connections. Disconnect first.");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[8];
    std::snprintf(service, sizeof service, "%hu", port);
    addrinfo* found = nullptr;
    int rc;
    {
        std::lock_guard lock(resolverMutex());
        rc = ::getaddrinfo(host.c_str(), service, &hints, &found);
    }
    if (rc != 0) {
        if (error) *error = netdbError(rc);
        return false;
    }
    sockaddr_storage address{};
    // Zero means nothing found yet and keeps the loop going.
    unsigned length = 0;
    for (const addrinfo* a = found; a && !length; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        length = a->ai_addrlen;
    }
    ::freeaddrinfo(found);
    if (!length) {
        if (error) *error = netdbError(EAI_NONAME);
        return false;
    }
    return connectToSocketAddress(&address, length, timeout, error);
}

// The string carries a raw socket address structure, not text.
bool RLSocket::connectToAddress(const std::string& address, double timeout, pf::Error* error) {
    if (delegate_.expired()) throw std::logic_error("Attempting to connect without a delegate. Set a delegate first.");
    if (socket4_ || socket6_ || stream_)
        throw std::logic_error("Attempting to connect while connected or accepting connections. Disconnect first.");
    return connectToSocketAddress(address.data(), static_cast<unsigned>(address.size()), timeout, error);
}

// Checks that the length and family agree before making a socket: AF_INET needs at least 16 bytes
// (sizeof sockaddr_in), so 16 bytes pass for IPv4 but fail for AF_INET6, which needs 28.
bool RLSocket::connectToSocketAddress(const void* address, unsigned length, double timeout, pf::Error* error) {
    sockaddr_storage storage{};
    if (length < sizeof(sa_family_t) || length > sizeof storage) {
        if (error) *error = errnoError(EINVAL);
        return false;
    }
    std::memcpy(&storage, address, length);
    const int family = storage.ss_family;
    if ((family != AF_INET || length < sizeof(sockaddr_in)) && (family != AF_INET6 || length < sizeof(sockaddr_in6))) {
        if (error) *error = errnoError(EAFNOSUPPORT);
        return false;
    }
    pf::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        if (error) *error = errnoError(errno);
        return false;
    }
    auto self = shared_from_this();
    const int raw = fd.get();
    stream_ = std::move(fd);
    readable_ = writable_ = atEnd_ = lingering_ = false;
    // Watched before connect, so every failure path below can go through close.
    streamSource_ = watch(raw, 0, &RLSocket::doStreamEvent);
    if (auto d = delegate_.lock(); d && !d->onSocketWillConnect(*this)) {
        close(false);
        // A delegate that refuses is reported to the caller as a canceled connection.
        if (error) *error = socketError(kCanceledError);
        return false;
    }
    // A non-blocking connect usually answers EINPROGRESS, which is success for now.
    if (::connect(raw, reinterpret_cast<const sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS) {
        const int err = errno;
        close(false);
        if (error) *error = errnoError(err);
        return false;
    }
    // Finished or not, the descriptor becomes writable when the outcome is
    // known.
    connecting_ = true;
    flags_ |= kDidStartDelegate;
    updateStreamEvents();
    startConnectTimeout(timeout);
    return true;
}

// A negative timeout means none; on expiry the socket closes with kConnectTimeoutError.
void RLSocket::startConnectTimeout(double timeout) {
    if (timeout < 0) return;
    schedule(connectTimer_, timeout, [](RLSocket& s) { s.closeWithError(s.socketError(kConnectTimeoutError)); });
}

void RLSocket::endConnectTimeout() { cancel(connectTimer_); }

// Events for a descriptor other than the current stream are stale and ignored. While connecting,
// SO_ERROR gives the connect outcome. POLLHUP and POLLERR count as both readable and writable, so
// recv and send report the end or the error.
void RLSocket::doStreamEvent(int fd, short revents) {
    if (fd != stream_.get()) return;
    auto self = shared_from_this();
    if (connecting_) {
        int err = 0;
        socklen_t length = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        if (err) {
            closeWithError(errnoError(err));
            return;
        }
        connecting_ = false;
        readable_ = writable_ = true;
        updateStreamEvents();
        doStreamOpen();
        return;
    }
    if (lingering_) {
        drainWhileLingering();
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        readable_ = true;
        doBytesAvailable();
    }
    // Reading may have closed the socket.
    if (!stream_) return;
    if (revents & (POLLOUT | POLLHUP | POLLERR)) {
        writable_ = true;
        doSendBytes();
    }
    updateStreamEvents();
}

// --- Closing -----------------------------------------------------------------------

void RLSocket::closeWithError(const pf::Error& error) {
    auto self = shared_from_this();
    // Set before the delegate hears, so unreadData answers from inside
    // onSocket_willDisconnectWithError.
    flags_ |= kClosingWithError;
    // recoverUnreadData runs before emptyQueues, which would drop the current read's buffer.
    if (flags_ & kDidStartDelegate) {
        recoverUnreadData();
        emptyQueues();
        if (auto d = delegate_.lock()) d->onSocket_willDisconnectWithError(*this, error);
    }
    close(true);
}

// The current read's bytes arrived before anything still held back, so they go in front: "GET /"
// read and "x" held gives "GET /x".
void RLSocket::recoverUnreadData() {
    if (currentRead_ && currentRead_->bytesDone > 0)
        partialReadBuffer_.insert(0, currentRead_->buffer, 0, currentRead_->bytesDone);
    endCurrentRead();
}

void RLSocket::emptyQueues() {
    readQueue_.clear();
    writeQueue_.clear();
    endCurrentRead();
    endCurrentWrite();
    cancel(dequeueRead_);
    cancel(dequeueWrite_);
}

// MSG_PEEK looks at one byte without taking it, so a later read still gets it.
bool RLSocket::hasUnreadBytes() const {
    if (!partialReadBuffer_.empty() || (currentRead_ && currentRead_->bytesDone > 0)) return true;
    if (!stream_ || atEnd_ || connecting_) return false;
    char byte;
    return ::recv(stream_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Answers bytes left unread, but only while a close with an error is under way; otherwise empty.
std::string RLSocket::unreadData() {
    if (!(flags_ & kClosingWithError)) return {};
    if (stream_ && !atEnd_) {
        char piece[256];
        for (;;) {
            const long n = readIntoBuffer(piece, sizeof piece);
            if (n <= 0) break;
            partialReadBuffer_.append(piece, static_cast<std::size_t>(n));
        }
    }
    return partialReadBuffer_;
}

// Every Scheduled slot ends up cancelled, here or in emptyQueues. The disconnect notice is posted
// for a later turn only when notify is set and the delegate had started.
void RLSocket::close(bool notify) {
    emptyQueues();
    partialReadBuffer_.clear();
    for (Scheduled* slot : {&acceptPause_, &connectTimer_, &openCall_, &disconnectCall_, &lingerTimer_}) cancel(*slot);
    for (auto* source : {&streamSource_, &source4_, &source6_}) {
        if (*source) (*source)->remove();
        source->reset();
    }
    stream_.reset();
    socket4_.reset();
    socket6_.reset();
    connecting_ = readable_ = writable_ = atEnd_ = lingering_ = false;
    const bool started = flags_ & kDidStartDelegate;
    // Only the pre-buffering setting survives a close.
    flags_ &= kEnablePreBuffering;
    // Cleared, so the next listen or connect binds to the caller's current loop.
    auto loop = std::move(runLoop_);
    runLoop_ = nullptr;
    if (notify && started && loop && !delegate_.expired()) {
        // This notice owns the socket: it arrives even when the owner lets
        // go of the socket meanwhile.
        auto self = shared_from_this();
        loop->performAfter(
            0,
            [self] {
                if (auto d = self->delegate_.lock()) d->onSocketDidDisconnect(*self);
            },
            modes_);
    }
}

void RLSocket::disconnect() { close(true); }

// Forbidding reads and writes stops new packets from being queued while the disconnect waits for
// the current ones.
void RLSocket::disconnectAfterReading() {
    flags_ |= kForbidReadsWrites | kDisconnectAfterReads;
    maybeScheduleDisconnect();
}

void RLSocket::disconnectAfterWriting() {
    flags_ |= kForbidReadsWrites | kDisconnectAfterWrites;
    maybeScheduleDisconnect();
}

void RLSocket::disconnectAfterReadingAndWriting() {
    flags_ |= kForbidReadsWrites | kDisconnectAfterReads | kDisconnectAfterWrites;
    maybeScheduleDisconnect();
}

// Each direction asked for must have no current or queued packet. Only one disconnect call is
// pending at a time.
void RLSocket::maybeScheduleDisconnect() {
    const bool readsDone = readQueue_.empty() && !currentRead_;
    const bool writesDone = writeQueue_.empty() && !currentWrite_;
    bool now = false;
    if ((flags_ & kDisconnectAfterReads) && (flags_ & kDisconnectAfterWrites))
        now = readsDone && writesDone;
    else if (flags_ & kDisconnectAfterReads)
        now = readsDone;
    else if (flags_ & kDisconnectAfterWrites)
        now = writesDone;
    if (now && !disconnectCall_.timer) schedule(disconnectCall_, 0, [](RLSocket& s) { s.lingerThenClose(); });
}

// A graceful close: shutdown(SHUT_WR) ends the sending side after queued kernel data, then
// incoming bytes are drained until the peer closes or kLingerSeconds pass. When there is no open
// stream, a connect is still pending, writing never opened, or the peer has already ended, it
// closes at once.
void RLSocket::lingerThenClose() {
    if (!stream_ || connecting_ || !(flags_ & kDidOpenWriteStream) || atEnd_) {
        close(true);
        return;
    }
    // A second call while lingering changes nothing.
    if (lingering_) return;
    lingering_ = true;
    // Queues are emptied, so bytes that arrive while lingering are read and discarded.
    emptyQueues();
    partialReadBuffer_.clear();
    ::shutdown(stream_.get(), SHUT_WR);
    schedule(lingerTimer_, kLingerSeconds, [](RLSocket& s) { s.close(true); });
    updateStreamEvents();
}

// Reads until the kernel has nothing left (EAGAIN). A zero read means the peer closed, and that or
// any error ends the linger.
void RLSocket::drainWhileLingering() {
    char scratch[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(stream_.get(), scratch, sizeof scratch, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close(true);  // the peer has closed too, or failed
        return;
    }
}

// --- Inspecting --------------------------------------------------------------------

bool RLSocket::canSafelySetDelegate() const {
    // No packet queued or in progress, so no delegate callback is pending for a read or write.
    return readQueue_.empty() && writeQueue_.empty() && !currentRead_ && !currentWrite_;
}

// The connected stream first, then the IPv4 listener, then the IPv6 one.
int RLSocket::nativeHandle() const {
    if (stream_) return stream_.get();
    if (socket4_) return socket4_.get();
    return socket6_.get();
}

// Requires both directions opened, which happens in doStreamOpen.
bool RLSocket::isConnected() const {
    return stream_ && !connecting_ && (flags_ & kDidOpenReadStream) && (flags_ & kDidOpenWriteStream);
}

std::string RLSocket::connectedHost() const {
    sockaddr_storage a{};
    std::string host;
    std::uint16_t port = 0;
    if (peerAddress(stream_.get(), a) && hostAndPort(a, host, port)) return host;
    return {};
}

std::uint16_t RLSocket::connectedPort() const {
    sockaddr_storage a{};
    std::string host;
    std::uint16_t port = 0;
    if (peerAddress(stream_.get(), a) && hostAndPort(a, host, port)) return port;
    return 0;
}

// Uses nativeHandle, so a listening socket reports its own address too.
std::string RLSocket::localHost() const {
    sockaddr_storage a{};
    std::string host;
    std::uint16_t port = 0;
    if (ownAddress(nativeHandle(), a) && hostAndPort(a, host, port)) return host;
    return {};
}

std::uint16_t RLSocket::localPort() const {
    sockaddr_storage a{};
    std::string host;
    std::uint16_t port = 0;
    if (ownAddress(nativeHandle(), a) && hostAndPort(a, host, port)) return port;
    return 0;
}

// A connection goes by its own address family. A listener goes by which sockets it holds, so it
// can be both IPv4 and IPv6.
bool RLSocket::isIPv4() const {
    sockaddr_storage a{};
    if (stream_) return ownAddress(stream_.get(), a) && a.ss_family == AF_INET;
    return static_cast<bool>(socket4_);
}

bool RLSocket::isIPv6() const {
    sockaddr_storage a{};
    if (stream_) return ownAddress(stream_.get(), a) && a.ss_family == AF_INET6;
    return static_cast<bool>(socket6_);
}

std::string RLSocket::description() const {
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
    std::string text = std::string("<RLSocket ") + self;
    auto side = [](int fd, bool peer) {
        sockaddr_storage a{};
        std::string host;
        std::uint16_t port = 0;
        const bool ok = peer ? peerAddress(fd, a) : ownAddress(fd, a);
        if (!ok || !hostAndPort(a, host, port)) return std::string("nowhere");
        return host + " " + std::to_string(port);
    };
    std::string local;
    if (stream_) {
        local = side(stream_.get(), false);
    } else if (socket4_ && socket6_) {
        sockaddr_storage a4{}, a6{};
        std::string h4, h6;
        std::uint16_t p4 = 0, p6 = 0;
        ownAddress(socket4_.get(), a4);
        ownAddress(socket6_.get(), a6);
        hostAndPort(a4, h4, p4);
        hostAndPort(a6, h6, p6);
        // Both listeners share one port, so the IPv4 port stands for both.
        local = h4 + "/" + h6 + " " + std::to_string(p4);
    } else {
        local = side(nativeHandle(), false);
    }
    text += " local " + local + " remote " + (stream_ ? side(stream_.get(), true) : std::string("nowhere")) + " ";
    text += "has queued " + std::to_string(readQueue_.size()) + " reads " + std::to_string(writeQueue_.size()) +
            " writes, ";
    if (!currentRead_) {
        text += "no current read, ";
    } else {
        // Terminator and read-everything packets have no known total, so they show as 100%.
        const auto total = currentRead_->isFixedLength() ? currentRead_->buffer.size() : 0;
        const int percent = total ? static_cast<int>(100.0 * currentRead_->bytesDone / total) : 100;
        text += "currently read " + std::to_string(currentRead_->bytesDone) + " bytes (" + std::to_string(percent) +
                "% done), ";
    }
    if (!currentWrite_) {
        text += "no current write, ";
    } else {
        const auto total = currentWrite_->buffer.size();
        const int percent = total ? static_cast<int>(100.0 * currentWrite_->bytesDone / total) : 100;
        text += "currently written " + std::to_string(currentWrite_->bytesDone) + " (" + std::to_string(percent) +
                "%), ";
    }
    const char* status = stream_ ? (connecting_ ? "opening" : atEnd_ ? "at end" : "open") : "not open";
    text += std::string("read stream ") + status + ", write stream " + status;
    if ((flags_ & kDisconnectAfterReads) && (flags_ & kDisconnectAfterWrites))
        text += ", will disconnect after reads & writes";
    else if (flags_ & kDisconnectAfterReads)
        text += ", will disconnect after reads";
    else if (flags_ & kDisconnectAfterWrites)
        text += ", will disconnect after writes";
    if (!isConnected()) text += ", not connected";
    return text + ">";
}

namespace {

// 0 done of 0 total divides to NaN and reports 1.
float progress(std::uint64_t done, std::uint64_t total) {
    const float fraction = static_cast<float>(done) / static_cast<float>(total);
    return std::isnan(fraction) ? 1.0f : fraction;
}

}  // namespace

// NaN when no read is current. Only fixed-length reads report a total; the others report 0.
float RLSocket::progressOfReadReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const {
    if (!currentRead_) return std::numeric_limits<float>::quiet_NaN();
    const std::uint64_t all = currentRead_->isFixedLength() ? currentRead_->buffer.size() : 0;
    if (tag) *tag = currentRead_->tag;
    if (done) *done = currentRead_->bytesDone;
    if (total) *total = all;
    return progress(currentRead_->bytesDone, all);
}

float RLSocket::progressOfWriteReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const {
    if (!currentWrite_) return std::numeric_limits<float>::quiet_NaN();
    if (tag) *tag = currentWrite_->tag;
    if (done) *done = currentWrite_->bytesDone;
    if (total) *total = currentWrite_->buffer.size();
    return progress(currentWrite_->bytesDone, currentWrite_->buffer.size());
}

// Known codes get text from the main bundle under their key, with the English text as default.
// Unknown codes get empty text.
pf::Error RLSocket::socketError(long code) const {
    struct Text {
        long code;
        const char* key;
        const char* text;
    };
    static const Text kTexts[] = {
        {kCFSocketError, "RLSocketCFSocketError", "General CFSocket error"},
        {kCanceledError, "RLSocketCanceledError", "Connection canceled"},
        {kConnectTimeoutError, "RLSocketConnectTimeoutError", "Attempt to connect to host timed out"},
        {kReadMaxedOutError, "RLSocketReadMaxedOutError", "Read operation reached set maximum length"},
        {kReadTimeoutError, "RLSocketReadTimeoutError", "Read operation timed out"},
        {kWriteTimeoutError, "RLSocketWriteTimeoutError", "Write operation timed out"},
    };
    for (const Text& t : kTexts)
        if (t.code == code)
            return pf::Error{kErrorDomain, code, pf::Bundle::main().localizedString(t.key, t.text, "RLSocket"), {}};
    return pf::Error{kErrorDomain, code, "", {}};
}

// --- Reading -----------------------------------------------------------------------

void RLSocket::readDataToLength(std::size_t length, double timeout, long tag) {
    // Zero-length reads, and reads after a disconnect was asked for, are dropped without notice.
    if (length == 0 || (flags_ & kForbidReadsWrites)) return;
    readQueue_.push_back(std::make_unique<RLReadPacket>(length, timeout, tag, false, std::nullopt, 0));
    scheduleDequeueRead();
}

void RLSocket::readDataToData(const std::string& term, double timeout, long tag) {
    readDataToData(term, timeout, -1, tag);
}

void RLSocket::readDataToData(const std::string& term, double timeout, std::int64_t maxLength, long tag) {
    readDataToData(term, timeout, maxLength, tag, AtMaximum::Close);
}

void RLSocket::readDataToData(const std::string& term, double timeout, std::int64_t maxLength, long tag,
                              AtMaximum atMaximum) {
    if (term.empty() || (flags_ & kForbidReadsWrites)) return;
    // A maximum shorter than the terminator could never hold it, so the read is dropped: "\r\n"
    // with maximum 1, for instance.
    if (maxLength > 0 && static_cast<std::uint64_t>(maxLength) < term.size()) return;
    auto packet = std::make_unique<RLReadPacket>(0, timeout, tag, false, term, maxLength);
    packet->handOutAtMaximum = atMaximum == AtMaximum::HandOut;
    readQueue_.push_back(std::move(packet));
    scheduleDequeueRead();
}

void RLSocket::readDataWithTimeout(double timeout, long tag) {
    if (flags_ & kForbidReadsWrites) return;
    readQueue_.push_back(std::make_unique<RLReadPacket>(0, timeout, tag, true, std::nullopt, 0));
    scheduleDequeueRead();
}

// Dequeues in a later turn, so a delegate that queues a read from a callback does not re-enter the
// read path.
void RLSocket::scheduleDequeueRead() {
    if (!dequeueRead_.timer) schedule(dequeueRead_, 0, [](RLSocket& s) { s.maybeDequeueRead(); });
}

// One read is current at a time. With nothing queued, it checks whether a requested disconnect can
// proceed.
void RLSocket::maybeDequeueRead() {
    if (currentRead_ || !stream_ || !(flags_ & kDidOpenReadStream)) return;
    if (!readQueue_.empty()) {
        currentRead_ = std::move(readQueue_.front());
        readQueue_.pop_front();
        if (currentRead_->timeout >= 0)
            schedule(readTimer_, currentRead_->timeout, [](RLSocket& s) { s.doReadTimeout(); });
        doBytesAvailable();
        updateStreamEvents();
    } else {
        maybeScheduleDisconnect();
    }
}

// readable_ is set by poll events and cleared when recv answers EAGAIN or the end.
bool RLSocket::hasBytesAvailable() const {
    return !partialReadBuffer_.empty() || (stream_ && readable_ && !atEnd_);
}

// Held-back bytes come first because they arrived before anything still in the kernel. Answers the
// count, 0 for nothing now or end of stream (atEnd_ tells which), and -1 with errno on error.
long RLSocket::readIntoBuffer(char* into, std::size_t maxLength) {
    if (maxLength == 0) return 0;
    if (!partialReadBuffer_.empty()) {
        const std::size_t n = std::min(maxLength, partialReadBuffer_.size());
        std::memcpy(into, partialReadBuffer_.data(), n);
        partialReadBuffer_.erase(0, n);
        return static_cast<long>(n);
    }
    for (;;) {
        const ssize_t n = ::recv(stream_.get(), into, maxLength, 0);
        if (n > 0) return n;
        if (n == 0) {
            atEnd_ = true;
            readable_ = false;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            readable_ = false;
            return 0;
        }
        return -1;
    }
}

// Fills the current read until it is done, fails, hits its maximum, or runs out of bytes. Then it
// completes the read, or tells the delegate how many bytes this call added, and closes on failure,
// maximum or early end.
void RLSocket::doBytesAvailable() {
    if (!currentRead_ || !stream_) return;
    auto self = shared_from_this();
    RLReadPacket& r = *currentRead_;
    std::size_t totalRead = 0;
    bool done = false, maxed = false;
    int failure = 0;
    while (!done && !failure && !maxed && hasBytesAvailable()) {
        std::size_t readLength = 0;
        bool prebuffering = false;
        if (r.readAllAvailableData) {
            // Grows 256 bytes past what was read: with bytesDone 300 and a buffer of 512, it
            // resizes to 556 and reads up to 256.
            if (r.buffer.size() < r.bytesDone + RLReadPacket::kPrebufferBytes)
                r.buffer.resize(r.bytesDone + RLReadPacket::kPrebufferBytes);
            readLength = r.buffer.size() - r.bytesDone;
        } else if (r.term) {
            // Pre-buffering reads up to 256 bytes and returns anything past the terminator. With
            // bytes already held back it reads only what cannot pass the terminator, so held bytes
            // keep their order.
            prebuffering = (flags_ & kEnablePreBuffering) && partialReadBuffer_.empty();
            readLength = prebuffering ? r.prebufferReadLengthForTerm() : r.readLengthForTerm();
            if (r.buffer.size() < r.bytesDone + readLength) r.buffer.resize(r.bytesDone + readLength);
        } else {
            readLength = r.buffer.size() - r.bytesDone;
        }
        // Only a terminator read can ask for 0 here, when its maximum is used up. A fixed read is
        // already done at that point.
        if (readLength == 0) {
            maxed = r.term.has_value();
            break;
        }
        const long n = readIntoBuffer(r.buffer.data() + r.bytesDone, readLength);
        if (n < 0) {
            failure = errno;
            break;
        }
        // Nothing more for now, or end of stream; the checks after the loop tell these apart.
        if (n == 0) break;
        r.bytesDone += static_cast<std::size_t>(n);
        totalRead += static_cast<std::size_t>(n);
        if (r.term) {
            const std::size_t termLength = r.term->size();
            if (prebuffering) {
                // Bytes after the terminator wait in partialReadBuffer_ for the next read.
                if (auto overflow = r.searchForTermAfterPreBuffering(static_cast<std::size_t>(n))) {
                    partialReadBuffer_ += *overflow;
                    done = true;
                }
            } else {
                // readLengthForTerm never passes the terminator, so it can only sit at the end:
                // with "\r\n" and bytesDone 10, bytes 8 and 9 are compared.
                done = r.bytesDone >= termLength && r.buffer.compare(r.bytesDone - termLength, termLength, *r.term) == 0;
            }
            // Reaching the maximum without the terminator counts as maxed.
            if (!done && r.maxLength > 0 && r.bytesDone >= static_cast<std::size_t>(r.maxLength)) maxed = true;
        } else if (!r.readAllAvailableData) {
            done = r.bytesDone == r.buffer.size();
        }
    }
    // A read-everything packet completes with whatever it got, as long as it got at least one
    // byte.
    if (r.readAllAvailableData && r.bytesDone > 0 && !failure) done = true;
    // With AtMaximum::HandOut, the bytes go to the delegate as a finished read instead of an
    // error.
    if (maxed && r.handOutAtMaximum) {
        maxed = false;
        done = true;
    }

    if (done) {
        completeCurrentRead();
        // The next read starts in a later turn; skipped if a callback closed the socket.
        if (stream_) scheduleDequeueRead();
    } else if (totalRead > 0) {
        const long tag = r.tag;
        // Reports only the bytes this call added, not the running total.
        if (auto d = delegate_.lock()) d->onSocket_didReadPartialDataOfLength_tag(*this, totalRead, tag);
    }
    if (!stream_) return;  // closed from a callback
    if (failure) {
        closeWithError(errnoError(failure));
    } else if (maxed) {
        closeWithError(socketError(kReadMaxedOutError));
    } else if (currentRead_ && atEnd_ && partialReadBuffer_.empty()) {
        // The peer closed before the read could complete.
        closeWithError(pf::Error{});
    }
}

// The packet is taken out first, so the delegate sees no current read and may queue another. The
// buffer is trimmed to bytesDone, because terminator and read-everything packets grow it in
// advance.
void RLSocket::completeCurrentRead() {
    std::unique_ptr<RLReadPacket> read = std::move(currentRead_);
    endCurrentRead();
    read->buffer.resize(read->bytesDone);
    if (auto d = delegate_.lock()) d->onSocket_didReadData_withTag(*this, read->buffer, read->tag);
}

void RLSocket::endCurrentRead() {
    cancel(readTimer_);
    currentRead_.reset();
}

void RLSocket::doReadTimeout() { closeWithError(socketError(kReadTimeoutError)); }

// --- Writing -----------------------------------------------------------------------

void RLSocket::writeData(std::string data, double timeout, long tag) {
    // Empty writes, and writes after a disconnect was asked for, are dropped.
    if (data.empty() || (flags_ & kForbidReadsWrites)) return;
    auto packet = std::make_unique<RLWritePacket>();
    packet->buffer = std::move(data);
    packet->tag = tag;
    packet->timeout = timeout;
    writeQueue_.push_back(std::move(packet));
    scheduleDequeueWrite();
}

void RLSocket::scheduleDequeueWrite() {
    if (!dequeueWrite_.timer) schedule(dequeueWrite_, 0, [](RLSocket& s) { s.maybeDequeueWrite(); });
}

void RLSocket::maybeDequeueWrite() {
    if (currentWrite_ || !stream_ || !(flags_ & kDidOpenWriteStream)) return;
    if (!writeQueue_.empty()) {
        currentWrite_ = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        if (currentWrite_->timeout >= 0)
            schedule(writeTimer_, currentWrite_->timeout, [](RLSocket& s) { s.doWriteTimeout(); });
        doSendBytes();
        updateStreamEvents();
    } else {
        maybeScheduleDisconnect();
    }
}

// Sends pieces of at most kWritePieceBytes until the kernel refuses more (EAGAIN) or the packet is
// sent; the next POLLOUT resumes it. Any other send error closes the socket.
void RLSocket::doSendBytes() {
    if (!currentWrite_ || !stream_ || connecting_) return;
    auto self = shared_from_this();
    RLWritePacket& w = *currentWrite_;
    while (writable_ && w.bytesDone < w.buffer.size()) {
        const std::size_t piece = std::min(w.buffer.size() - w.bytesDone, kWritePieceBytes);
        // MSG_NOSIGNAL: a peer that went away is an error here, not a signal.
        const ssize_t n = ::send(stream_.get(), w.buffer.data() + w.bytesDone, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            w.bytesDone += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            writable_ = false;
            break;
        }
        closeWithError(errnoError(errno));
        return;
    }
    if (w.bytesDone == w.buffer.size()) {
        completeCurrentWrite();
        if (!stream_) return;
        // The next write starts in a later turn, as reads do.
        scheduleDequeueWrite();
    }
    updateStreamEvents();
}

void RLSocket::completeCurrentWrite() {
    // The tag is copied before endCurrentWrite destroys the packet.
    const long tag = currentWrite_->tag;
    endCurrentWrite();
    if (auto d = delegate_.lock()) d->onSocket_didWriteDataWithTag(*this, tag);
}

void RLSocket::endCurrentWrite() {
    cancel(writeTimer_);
    currentWrite_.reset();
}

void RLSocket::doWriteTimeout() { closeWithError(socketError(kWriteTimeoutError)); }
