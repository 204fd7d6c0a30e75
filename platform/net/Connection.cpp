/*
 * Moves bytes over one socket, either directly with recv and send or through an OpenSSL session
 * once startTLS and handshake() have completed. Each call makes one non-blocking attempt, retries
 * only on EINTR, and maps the outcome onto IO, which tells the caller's loop whether to wait for
 * the socket to become readable or writable. setHandshakeWaiting passes the handshake state on to
 * the clock. isAlive checks an idle connection without blocking before it is reused.
 */
#include "platform/net/Connection.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/net/NetErrors.h"
#include "platform/net/TLSContext.h"

namespace pf::net {

Connection::Connection(UniqueFd fd) : fd_(std::move(fd)) {}

Connection::~Connection() {
    // Cleared first, while fd_ is still open, so the clock does not keep this descriptor marked as
    // handshaking after it closes.
    setHandshakeWaiting(false);
    if (ssl_) {
        // No close_notify: the peer learns of the end from the socket, and a
        // shutdown could block or raise SIGPIPE on a dead connection.
        SSL_free(ssl_);
    }
}

void Connection::setHandshakeWaiting(bool waiting) {
    // Only changes are passed on, so the clock hears each start and end of waiting exactly once.
    if (handshakeWaiting_ == waiting) return;
    handshakeWaiting_ = waiting;
    // The virtual clock waits for the peer's part rather than pass a
    // time-out while the handshake is on its way.
    pf::detail::setHandshakeUnderWay(fd_.get(), waiting);
}

int Connection::localPort() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

bool Connection::startTLS(const std::string& host, const TLSSettings& settings, Error* error) {
    ssl_ = TLSContext::newClientSession(fd_.get(), host, settings, error);
    return ssl_ != nullptr;
}

Connection::IO Connection::handshake(Error* error) {
    // The OpenSSL error queue and errno are cleared so that what SSL_get_error and errno report
    // afterwards comes from this call; errno is saved before SSL_get_error can change it.
    ERR_clear_error();
    errno = 0;
    int rc = SSL_connect(ssl_);
    if (rc == 1) {
        setHandshakeWaiting(false);
        return IO::Done;
    }
    int savedErrno = errno;
    int e = SSL_get_error(ssl_, rc);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        setHandshakeWaiting(true);
        return e == SSL_ERROR_WANT_READ ? IO::WantRead : IO::WantWrite;
    }
    setHandshakeWaiting(false);
    lastErrno_ = savedErrno;
    if (error) *error = TLSContext::handshakeError(ssl_, e, savedErrno);
    return IO::Failed;
}

Connection::IO Connection::read(char* buffer, std::size_t max, std::size_t* n, Error* error) {
    *n = 0;
    // Reset on every call, so lastErrno() describes only this call.
    lastErrno_ = 0;
    if (!ssl_) {
        for (;;) {
            ssize_t r = ::recv(fd_.get(), buffer, max, 0);
            if (r > 0) {
                *n = static_cast<std::size_t>(r);
                return IO::Done;
            }
            // recv returning 0 means the peer shut the connection down in an orderly way.
            if (r == 0) return IO::Closed;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return IO::WantRead;
            lastErrno_ = errno;
            if (error) *error = posixSocketError(errno, "reading from the server");
            return IO::Failed;
        }
    }
    ERR_clear_error();
    errno = 0;
    // SSL_read takes an int length, so a larger buffer is clamped to INT_MAX and the caller simply
    // gets a shorter count.
    int r = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(max, INT_MAX)));
    if (r > 0) {
        *n = static_cast<std::size_t>(r);
        return IO::Done;
    }
    int savedErrno = errno;
    int e = SSL_get_error(ssl_, r);
    switch (e) {
    case SSL_ERROR_WANT_READ: return IO::WantRead;
    case SSL_ERROR_WANT_WRITE: return IO::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return IO::Closed;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // A syscall error with errno 0 is an end of file without close_notify, and is treated as
        // Closed.
        if (savedErrno == 0) return IO::Closed;
        lastErrno_ = savedErrno;
        if (error) *error = posixSocketError(savedErrno, "reading from the server");
        return IO::Failed;
    default: {
        unsigned long err = ERR_peek_last_error();
        ERR_clear_error();
        // Many servers end TLS without close_notify; the body's framing
        // tells whether anything was lost.
        if (ERR_GET_REASON(err) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return IO::Closed;
        if (error) *error = tlsError(kSSLErrorProtocol, "TLS error while reading");
        return IO::Failed;
    }
    }
}

Connection::IO Connection::write(const char* data, std::size_t length, std::size_t* n, Error* error) {
    *n = 0;
    lastErrno_ = 0;
    if (!ssl_) {
        for (;;) {
            // MSG_NOSIGNAL stops a write to a closed peer from raising SIGPIPE; the write fails
            // with EPIPE instead.
            ssize_t w = ::send(fd_.get(), data, length, MSG_NOSIGNAL);
            if (w >= 0) {
                *n = static_cast<std::size_t>(w);
                return IO::Done;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return IO::WantWrite;
            lastErrno_ = errno;
            if (error) *error = posixSocketError(errno, "writing to the server");
            return IO::Failed;
        }
    }
    ERR_clear_error();
    errno = 0;
    int w = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(length, INT_MAX)));
    if (w > 0) {
        *n = static_cast<std::size_t>(w);
        return IO::Done;
    }
    int savedErrno = errno;
    int e = SSL_get_error(ssl_, w);
    if (e == SSL_ERROR_WANT_READ) return IO::WantRead;
    if (e == SSL_ERROR_WANT_WRITE) return IO::WantWrite;
    ERR_clear_error();
    // A TLS failure that carries no errno is reported as EPIPE, so lastErrno() is nonzero after
    // every failed TLS write.
    lastErrno_ = savedErrno ? savedErrno : EPIPE;
    if (error) *error = posixSocketError(lastErrno_, "writing to the server");
    return IO::Failed;
}

bool Connection::isAlive() {
    // With a zero timeout, poll only inspects the socket's current state; a result of 0 means
    // nothing is pending, the normal state of an idle connection.
    pollfd p{fd_.get(), POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r == 0) return true;
    if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    if (!ssl_) return false;  // readable while idle: the end, or bytes nobody asked for
    // TLS may have sent a post-handshake message (a session ticket); reading
    // takes it in and finds no data.
    char buf[512];
    std::size_t n = 0;
    // Any application data, end or error makes the connection unusable, so only a read that finds
    // nothing to return counts as alive; whatever bytes it read are discarded.
    IO io = read(buf, sizeof buf, &n, nullptr);
    return io == IO::WantRead || io == IO::WantWrite;
}

}  // namespace pf::net
