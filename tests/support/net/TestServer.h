#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"

namespace tabulink::test {

// One scripted answer of the test server: an ordinary reply, or a fault.
struct TestReply {
    int status = 200;
    std::string reason;  // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool chunked = false;         // "Transfer-Encoding: chunked", chunks of chunkSize bytes
    std::size_t chunkSize = 0;    // 0: the whole body in one chunk
    bool gzip = false;            // the body gzip-compressed, "Content-Encoding: gzip"
    bool omitContentLength = false;  // no length: the body ends when the connection closes
    std::vector<int> interim;     // 1xx replies sent first, in order
    double delay = 0;             // clock seconds between the request and the first byte
    std::size_t trickleBytes = 0; // send this many bytes ...
    double trickleInterval = 0;   // ... every this many clock seconds
    bool silent = false;          // read the request and never answer (until the server stops)
    bool closeWithoutReply = false;  // end the connection (FIN) instead of answering
    bool reset = false;           // end the connection with a TCP reset instead of answering
    bool closeAfterHead = false;  // send the head, then end the connection
    std::optional<std::size_t> truncateAt;  // end the connection after this many bytes of the reply
    bool keepAlive = true;        // false: "Connection: close", then end the connection
    // After the reply, end the idle connection after this many clock seconds
    // without saying so (0: at once); negative: keep it while the client does.
    double idleCloseAfter = -1;
    std::string raw;              // when not empty: these bytes are the whole reply, as they are

    static TestReply text(int status, std::string body);
    static TestReply redirect(int status, std::string location);
};

// One request as the server read it.
struct RecordedRequest {
    int connectionId = 0;      // 1, 2, ... in order of acceptance
    int peerPort = 0;          // the client's port: equal for requests on one connection
    int indexOnConnection = 0; // 1 for a connection's first request
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::string rawHead;
    std::string body;          // with any chunk framing taken off
    double receivedAt = 0;     // clock time
    bool tlsResumed = false;   // its connection's TLS handshake resumed an earlier session

    std::optional<std::string> header(const std::string& name) const;  // first match, any case
    std::string path() const;  // the target up to "?"
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests: it records
// every request and answers each path as scripted (replies and faults, see
// TestReply); unscripted paths get 404. With a certificate and key it speaks
// TLS only. It runs on a pf thread with its own run loop, so its delays and
// trickles are clock time: under the virtual clock they cost no real time.
//
// Thread safety: every member from any thread; hooks and handlers run on the
// server's thread.
class TestServer {
public:
    struct Options {
        std::string certificateFile;  // PEM; with privateKeyFile: TLS
        std::string privateKeyFile;
    };
    using Handler = std::function<TestReply(const RecordedRequest&)>;
    using Hook = std::function<void(const RecordedRequest&)>;

    TestServer();
    explicit TestServer(Options options);
    ~TestServer();  // stop()
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" ("https://..." with TLS).
    std::string baseURL() const;
    std::string url(const std::string& path) const { return baseURL() + path; }

    // The reply for every request to `path` (the target without its query).
    void on(const std::string& path, TestReply reply);
    // One reply per request, in order; then the `on` reply (or 404).
    void onSequence(const std::string& path, std::vector<TestReply> replies);
    // A handler that makes the reply from the request.
    void onRequest(const std::string& path, Handler handler);
    // A handler for the paths that begin with `prefix` and have no reply of
    // their own (the first such prefix given).
    void onRequestBelow(const std::string& prefix, Handler handler);
    // Called for every request before its reply is chosen (on the server's thread).
    void setRequestHook(Hook hook);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits (clock time) until `count` requests have arrived; false at the limit.
    bool waitForRequests(std::size_t count, double limitSeconds = 60);
    // Connections accepted so far, and those still open.
    int connectionCount() const;
    int openConnectionCount() const;
    // Ends every connection that waits for a request (handshake done,
    // nothing of a request read), as a server's idle limit does; how many.
    int closeIdleConnections();

    // Ends every connection and the thread; waits for it. Idempotent.
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace tabulink::test
