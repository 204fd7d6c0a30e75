/*
 * Wraps an accepted descriptor as a non-blocking server connection for tests, either plain or TLS
 * through OpenSSL. For TLS, the constructor builds an SSL object in accept state. Its custom BIO
 * reads and writes the raw descriptor with recv and send, so both paths send with MSG_NOSIGNAL.
 * accept, read and write turn each outcome into an IO value: Done, Wait, Closed or Failed. On
 * Wait, waitRead_ records whether readability or writability is awaited. Callers repeat accept
 * until Done before moving TLS data, and the static helpers create and free the SSL_CTX that
 * constructors receive.
 */
#include "tests/support/net/TestSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace tabulink::test {
namespace {

// The descriptor is carried in the BIO's data pointer as an integer, packed there by the
// constructor; the pointer is never dereferenced.
int fdOf(BIO* b) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b))); }

// On EAGAIN or EINTR the retry flag makes SSL_get_error report SSL_ERROR_WANT_WRITE instead of a
// hard error; other failures return -1 without the flag.
int bioWrite(BIO* b, const char* data, int length) {
    BIO_clear_retry_flags(b);
    ssize_t n = ::send(fdOf(b), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_write(b);
    return static_cast<int>(n);
}

// Same scheme as bioWrite for reads; a return of 0 (peer closed) carries no retry flag.
int bioRead(BIO* b, char* data, int length) {
    BIO_clear_retry_flags(b);
    ssize_t n = ::recv(fdOf(b), data, static_cast<std::size_t>(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_read(b);
    return static_cast<int>(n);
}

// Only a flush reports success (1), since each write already went straight to the socket; every
// other control command answers 0.
long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }
// Marks the BIO initialised at creation, so OpenSSL lets reads and writes through without a
// further setup call.
int bioCreate(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

// Built once on first use by function-local static initialisation and kept for the life of the
// process; every TLS socket shares it.
BIO_METHOD* method() {
    static BIO_METHOD* m = [] {
        BIO_METHOD* x = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test socket");
        BIO_meth_set_write(x, bioWrite);
        BIO_meth_set_read(x, bioRead);
        BIO_meth_set_ctrl(x, bioCtrl);
        BIO_meth_set_create(x, bioCreate);
        return x;
    }();
    return m;
}

}  // namespace

// fd_ takes ownership of the descriptor. TCP_NODELAY is set whether or not TLS is used, and a
// failure to set it is ignored.
TestSocket::TestSocket(int fd, ssl_ctx_st* tlsContext) : fd_(fd) {
    // Without Nagle: a small record held back for a delayed ACK would stay
    // in flight past the virtual clock's settle time, and time would leap.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // SSL_set_bio hands the one BIO to the SSL object for both directions, so the SSL_free in the
    // destructor also releases it. Accept state makes SSL_accept run the server side of the
    // handshake.
    if (tlsContext) {
        ssl_ = SSL_new(tlsContext);
        BIO* bio = BIO_new(method());
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
        SSL_set_bio(ssl_, bio, bio);
        SSL_set_accept_state(ssl_);
    }
}

TestSocket::~TestSocket() {
    if (ssl_) SSL_free(ssl_);
}

TestSocket::IO TestSocket::accept() {
    // Plain sockets have no handshake. Clearing OpenSSL's error queue before and after keeps stale
    // entries from skewing SSL_get_error here or in later calls on this thread.
    if (!ssl_) return IO::Done;
    ERR_clear_error();
    int rc = SSL_accept(ssl_);
    if (rc == 1) return IO::Done;
    int e = SSL_get_error(ssl_, rc);
    ERR_clear_error();
    // A wanted read or write means the handshake is only partway done, and waitRead_ tells the
    // caller which readiness to poll for; any other error fails the handshake.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        waitRead_ = e == SSL_ERROR_WANT_READ;
        return IO::Wait;
    }
    return IO::Failed;
}

TestSocket::IO TestSocket::read(char* buffer, std::size_t max, std::size_t* n) {
    *n = 0;
    // Plain path: a positive count is data, 0 is an orderly close, and EAGAIN or EINTR means try
    // again once readable.
    if (!ssl_) {
        ssize_t r = ::recv(fd_.get(), buffer, max, 0);
        if (r > 0) {
            *n = static_cast<std::size_t>(r);
            return IO::Done;
        }
        if (r == 0) return IO::Closed;
        if (errno == EAGAIN || errno == EINTR) {
            waitRead_ = true;
            return IO::Wait;
        }
        return IO::Failed;
    }
    ERR_clear_error();
    // SSL_read takes an int length, so max is capped at INT_MAX; a larger buffer is only partly
    // filled.
    int r = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(max, INT_MAX)));
    if (r > 0) {
        *n = static_cast<std::size_t>(r);
        return IO::Done;
    }
    int e = SSL_get_error(ssl_, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        waitRead_ = e == SSL_ERROR_WANT_READ;
        return IO::Wait;
    }
    // A clean TLS close, a transport error and a protocol error all report Closed, so the caller
    // treats each as the peer going away; anything else is Failed.
    return (e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL || e == SSL_ERROR_SSL) ? IO::Closed : IO::Failed;
}

TestSocket::IO TestSocket::write(const char* data, std::size_t length, std::size_t* n) {
    *n = 0;
    if (!ssl_) {
        ssize_t w = ::send(fd_.get(), data, length, MSG_NOSIGNAL);
        if (w >= 0) {
            *n = static_cast<std::size_t>(w);
            return IO::Done;
        }
        if (errno == EAGAIN || errno == EINTR) {
            waitRead_ = false;
            return IO::Wait;
        }
        return IO::Failed;
    }
    ERR_clear_error();
    // Same INT_MAX cap as read. SSL_write can report SSL_ERROR_WANT_READ, so a write may leave
    // waitsForRead() true.
    int w = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(length, INT_MAX)));
    if (w > 0) {
        *n = static_cast<std::size_t>(w);
        return IO::Done;
    }
    int e = SSL_get_error(ssl_, w);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        waitRead_ = e == SSL_ERROR_WANT_READ;
        return IO::Wait;
    }
    return IO::Failed;
}

void TestSocket::resetNow() {
    // Linger on with a zero timeout makes closing the descriptor discard unsent data and send a
    // reset instead of a normal close; fd_.reset() does the close.
    linger l{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    fd_.reset();
}

// Returns 0 when getpeername fails or the family is neither IPv4 nor IPv6; otherwise the port is
// converted from network byte order.
int TestSocket::peerPort() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

// Loads the full chain from certificateFile and the PEM key. On any failure it clears OpenSSL's
// error queue, frees the context and returns nullptr, so the caller owns a context only when the
// result is non-null.
ssl_ctx_st* TestSocket::newServerContext(const std::string& certificateFile, const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void TestSocket::freeContext(ssl_ctx_st* context) { SSL_CTX_free(context); }

// Meaningful only after accept has returned Done.
bool TestSocket::resumedSession() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

}  // namespace tabulink::test
