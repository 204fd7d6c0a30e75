#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/TLSSettings.h"

struct ssl_st;

namespace pf::net {

// One open TCP connection, plain or TLS, over a non-blocking socket. Owns the
// descriptor and the TLS session and frees both when destroyed. It does no
// waiting: each call does what the socket allows now and says what it waits
// for. Used by one thread at a time (the stream that holds it, or the pool).
class Connection {
public:
    enum class IO {
        Done,       // the call did its work (count in *n)
        WantRead,   // call again when the socket is readable
        WantWrite,  // call again when the socket is writable
        Closed,     // the peer ended the connection (reads only)
        Failed,     // see the error
    };

    // Takes a connected non-blocking socket.
    explicit Connection(UniqueFd fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_.get(); }
    bool isTLS() const { return ssl_ != nullptr; }
    int localPort() const;

    // Starts TLS over the connection for `host`; then handshake() until Done.
    bool startTLS(const std::string& host, const TLSSettings& settings, Error* error);
    IO handshake(Error* error);

    IO read(char* buffer, std::size_t max, std::size_t* n, Error* error);
    IO write(const char* data, std::size_t length, std::size_t* n, Error* error);
    // The errno of the last Failed read or write (0 when it was not a socket error).
    int lastErrno() const { return lastErrno_; }

    // For an idle connection about to be used again: false when the peer has
    // closed it, reset it or sent bytes nobody asked for.
    bool isAlive();

    // Replies this connection has carried to the end.
    int exchanges = 0;

private:
    // Tells the clock whether the handshake waits for the peer.
    void setHandshakeWaiting(bool waiting);

    UniqueFd fd_;
    ssl_st* ssl_ = nullptr;
    int lastErrno_ = 0;
    bool handshakeWaiting_ = false;
};

}  // namespace pf::net
