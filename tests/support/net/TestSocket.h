#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "platform/foundation/UniqueFd.h"

struct ssl_st;
struct ssl_ctx_st;

namespace tabulink::test {

// A non-blocking server-side socket, plain or TLS, for the test server and
// proxy. Writes never raise SIGPIPE. Owns the descriptor and the session.
class TestSocket {
public:
    enum class IO { Done, Wait, Closed, Failed };

    TestSocket(int fd, ssl_ctx_st* tlsContext);  // takes `fd`; TLS when tlsContext is not null
    ~TestSocket();
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    int fd() const { return fd_.get(); }
    // Finishes the TLS handshake (Done at once without TLS).
    IO accept();
    IO read(char* buffer, std::size_t max, std::size_t* n);
    IO write(const char* data, std::size_t length, std::size_t* n);
    // The next call's wait: true for readable, false for writable.
    bool waitsForRead() const { return waitRead_; }
    // Ends the connection with a TCP reset.
    void resetNow();
    int peerPort() const;
    // Whether the TLS handshake resumed an earlier session (false without TLS).
    bool resumedSession() const;

    // A server context for the PEM files; nullptr when they cannot be read.
    static ssl_ctx_st* newServerContext(const std::string& certificateFile, const std::string& keyFile);
    static void freeContext(ssl_ctx_st* context);

private:
    pf::UniqueFd fd_;
    ssl_st* ssl_ = nullptr;
    bool waitRead_ = true;
};

}  // namespace tabulink::test
