#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/BodySource.h"
#include "platform/net/HTTPBodyDecoder.h"
#include "platform/net/HTTPHeadParser.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/Proxy.h"
#include "platform/net/RequestGate.h"
#include "platform/net/Resolver.h"
#include "platform/net/TLSSettings.h"

namespace pf::net {

class Connection;

// Stream events, as a client registers for them (a bit mask).
enum StreamEvent : unsigned {
    kStreamEventNone = 0,
    kStreamEventOpenCompleted = 1,
    kStreamEventHasBytesAvailable = 2,
    kStreamEventErrorOccurred = 8,
    kStreamEventEndEncountered = 16,
};

enum class StreamStatus { NotOpen, Opening, Open, Reading, AtEnd, Closed, Error };

// Sends one HTTP request and reads its reply: the reply's head as an
// HTTPMessage, its body as bytes with the framing (length, chunks or close)
// taken off. Interim 1xx replies are skipped (at most kMaxInterimReplies);
// HEAD, 204 and 304 replies have no body. Works on non-blocking sockets
// watched by the run loop it is scheduled on; names are resolved off that
// thread by the Resolver.
//
// Events. The client (setClient) hears of bytes to read, the end and an
// error only from the loop, in a turn of its own, never inside a call it made
// itself; so inside an event it may read, unschedule, close or let go of the
// stream. HasBytesAvailable comes again while unread bytes remain; End comes
// once every body byte was read; after Error nothing more comes.
//
// Connections. With a connection id (setPersistentConnectionID, non-zero)
// and persistence on, a connection that ended its reply cleanly and may be
// kept alive is given to ConnectionPool::shared() at once, and a later stream
// with the same id and endpoint adopts it after a liveness check. A
// connection is never given back after an error, a close-delimited body, a
// "Connection: close", bytes beyond the reply or a request not sent whole.
// A connection found closed before any byte of the request was written (the
// server's idle limit: a kept one, or one the request waited on at its gate;
// found at its go-ahead or at its first write) is replaced once by a new
// one, the request unchanged: the server cannot have seen it, whatever its
// method.
//
// Errors (error()). kCFNetworkErrorDomain: kURLErrorCannotFindHost,
// kURLErrorCannotConnectToHost, kURLErrorBadServerResponse (a malformed or
// oversized head, a bad chunk), kURLErrorNetworkConnectionLost (a reused
// connection broke before any byte of the reply: safe to repeat an
// idempotent request), kHTTPErrorConnectionLost (broke after the whole request
// went out on a fresh connection, or during the reply: never repeat), SOCKS
// and proxy codes. pf::kPOSIXErrorDomain for socket failures while writing
// (kPOSIXBrokenPipe, kPOSIXNotConnected, ...). kOSStatusErrorDomain for TLS
// (NetErrors.h). User info says whether the request went out whole and
// whether the connection was reused.
//
// Proxies. Type HTTP: "http" requests go to the proxy in absolute form (with
// the message's Proxy-Authorization); "https" goes through a CONNECT tunnel
// that carries that header, and a reply other than 2xx to CONNECT becomes this
// stream's reply (so a 407 can be answered). SOCKS: SOCKS5 without
// authentication, the host name resolved by the proxy. A Proxy-Authorization
// field never reaches the server itself.
//
// Thread safety: set-up calls before open() from any one thread; after
// scheduling, every call on the thread of the loop it is scheduled on.
class HTTPReadStream : public std::enable_shared_from_this<HTTPReadStream> {
public:
    using Client = std::function<void(HTTPReadStream& stream, StreamEvent event)>;

    // Bytes of reply body held for the client before reading pauses.
    static constexpr std::size_t kMaxBufferedBody = 256 * 1024;
    // Interim 1xx replies taken before the final one; one more is an error
    // (kURLErrorBadServerResponse), so a peer cannot keep the stream waiting.
    static constexpr int kMaxInterimReplies = 16;

    // A stream for `request` whose body, if any, comes from `body`. Without a
    // Content-Length the body goes out chunked, or with its known length.
    static std::shared_ptr<HTTPReadStream> create(HTTPMessage request, std::shared_ptr<BodySource> body = nullptr);
    ~HTTPReadStream();
    HTTPReadStream(const HTTPReadStream&) = delete;
    HTTPReadStream& operator=(const HTTPReadStream&) = delete;

    // --- set-up, before open() ---
    void setPersistentConnectionID(std::uint64_t id) { connectionID_ = id; }
    std::uint64_t persistentConnectionID() const { return connectionID_; }
    void setAttemptPersistentConnection(bool on) { attemptPersistent_ = on; }
    void setTLSSettings(TLSSettings settings) { tls_ = std::move(settings); }
    void setProxy(Proxy proxy) { proxy_ = std::move(proxy); }
    // The resolver for this stream; Resolver::shared() unless set.
    void setResolver(std::shared_ptr<Resolver> resolver) { resolver_ = std::move(resolver); }
    // The go-ahead the request waits for, connected, before its first byte
    // is written; a refusal ends the stream with that error. A connection
    // the server closes meanwhile is replaced once (see above).
    void setGate(std::shared_ptr<RequestGate> gate) { gate_ = std::move(gate); }

    // The client and the events it wants; an empty function removes it.
    void setClient(unsigned events, Client client);

    // Work happens only while scheduled: on one loop, in one or more modes.
    void scheduleInRunLoop(const std::shared_ptr<RunLoop>& loop, const std::string& mode);
    void unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, const std::string& mode);
    bool isScheduled() const { return loop_ && !modes_.empty(); }

    // Starts the exchange; false (status Error, error() set) when the request
    // cannot be sent at all (not http(s), no host, bad settings).
    bool open();
    // Ends the exchange; no event after this. The connection is closed unless
    // it went to the pool already.
    void close();

    // Copies body bytes; the count, 0 when none are there now (or at the
    // end), -1 after an error.
    long read(std::uint8_t* buffer, std::size_t max);
    bool hasBytesAvailable() const { return !body_.empty(); }
    StreamStatus status() const { return status_; }
    const Error& error() const { return error_; }

    // The reply's head once it has been read whole.
    const std::optional<HTTPMessage>& responseHeader() const { return response_; }
    const HTTPMessage& request() const { return request_; }
    // Body bytes of the request written to the connection so far.
    std::uint64_t requestBytesWritten() const { return bodyBytesWritten_; }
    bool requestSentWhole() const { return requestSent_; }
    bool connectionWasReused() const { return reused_; }
    // Bytes of the reply (head and body as framed) received so far.
    std::uint64_t responseBytesReceived() const { return responseBytes_; }
    // The local port of the connection (0 before there is one).
    int localPort() const { return localPort_; }

    struct Token {};
    HTTPReadStream(Token, HTTPMessage request, std::shared_ptr<BodySource> body);

private:
    enum class Phase {
        Idle,          // not opened, or opened and waiting to be scheduled
        Resolving,     // waiting for the resolver's answer
        Connecting,    // waiting for connect(2) to finish on addresses_[addressIndex_]
        SocksGreeting, // waiting for the SOCKS5 method choice
        SocksConnect,  // waiting for the SOCKS5 connect reply
        ProxyConnect,  // waiting for the reply to CONNECT
        TLSHandshake,  // waiting for the TLS handshake to finish
        AwaitingGate,  // connected, waiting for the gate's go-ahead
        Exchange,      // sending the request and reading the reply
        Finished,      // the reply is complete; the connection is gone
        Failed,        // see error_
        Closed,        // close() was called
    };
    struct Segment {
        std::string data;
        std::size_t offset = 0;  // data[0, offset) is written
        std::size_t bodyBytes = 0;  // the bytes of the body that end it (requestBytesWritten)
    };
    enum class Step { Again, Wait, Stop };

    void start();
    void startResolve();
    void resolved(std::vector<SocketAddress> addresses, Error error);
    void connectNext();
    void connected();
    void startTunnelOrTLS();
    void startTLS();
    void startExchange();  // once the connection is ready (and tunnelled, and secured)
    void enterExchange();  // the request goes out, behind a gate once it opens
    void queueRequest();  // the head, and a small body with it, into output_
    // Lets go of a connection found closed before any byte of the request
    // was written, and starts over on a new one with the request as it was
    // queued (once per stream); false when that may not be done.
    bool reconnectUnsent();
    void queueHead(std::string head);
    void joinSmallBodyToHead();

    void drive();
    Step stepConnecting();
    Step stepSocks();
    Step stepProxyConnect();
    Step stepAwaitingGate();
    Step stepHandshake();
    Step stepExchange();
    bool flushOutput();  // false when the connection failed (fail() was called)
    void fillBody();
    bool readInput();    // false when the connection failed
    void processInput();
    void responseComplete();
    // Counts one interim reply; false (the stream failed) past the bound.
    bool takeInterimReply();

    void updateSource();
    void kick();
    void fail(Error error);
    void gateDecided(const Error& refusal);
    void connectionLost(int linuxErrno, const std::string& what);
    void postEvent(StreamEvent event);
    void deliver(StreamEvent event);
    std::string endpointKey() const;

    HTTPMessage request_;
    std::shared_ptr<BodySource> bodySource_;
    std::uint64_t connectionID_ = 0;
    bool attemptPersistent_ = false;
    TLSSettings tls_;
    Proxy proxy_;
    std::shared_ptr<Resolver> resolver_;
    std::shared_ptr<RequestGate> gate_;

    unsigned clientEvents_ = 0;
    std::shared_ptr<Client> client_;
    std::shared_ptr<RunLoop> loop_;
    ModeList modes_;
    std::shared_ptr<FdSource> source_;
    unsigned pendingEvents_ = 0;   // to deliver once scheduled
    unsigned postedEvents_ = 0;    // posted and not yet delivered
    bool kickPosted_ = false;
    bool openEventSent_ = false;
    bool endSent_ = false;

    StreamStatus status_ = StreamStatus::NotOpen;
    Phase phase_ = Phase::Idle;
    bool started_ = false;
    Error error_;

    // Route.
    std::string connectHost_;
    int connectPort_ = 0;
    bool useTLS_ = false;
    bool absoluteForm_ = false;
    bool tunnel_ = false;
    bool socks_ = false;
    std::vector<SocketAddress> addresses_;
    std::size_t addressIndex_ = 0;
    UniqueFd pendingFd_;  // socket still connecting
    std::unique_ptr<Connection> connection_;
    bool reused_ = false;
    int localPort_ = 0;

    // Output.
    std::deque<Segment> output_;
    bool wantWrite_ = false;       // the last write waited for the socket
    bool wantReadForWrite_ = false;
    bool bodyDone_ = true;
    bool chunkedBody_ = false;
    std::optional<std::uint64_t> declaredLength_;
    std::uint64_t bodyBytesQueued_ = 0;
    std::uint64_t bodyBytesWritten_ = 0;
    std::uint64_t requestBytesOut_ = 0;  // bytes of the request (head and body) written
    bool requestQueued_ = false;         // queueRequest() has run
    bool reconnected_ = false;           // a closed kept connection was replaced
    std::deque<Segment> unsentRequest_;  // the request, while a new connection is made for it
    bool requestSent_ = false;
    bool sendingStopped_ = false;  // the server answered and closed its reading side

    // Input.
    std::string input_;  // received bytes not yet parsed
    HTTPHeadParser headParser_{HTTPHeadParser::Kind::Response};
    std::optional<HTTPMessage> response_;
    HTTPBodyDecoder decoder_;
    bool connectRefused_ = false;  // the reply is a proxy's refusal of CONNECT
    std::string body_;             // body bytes for the client
    std::uint64_t responseBytes_ = 0;
    bool peerClosed_ = false;
    std::size_t socksReplyNeeded_ = 0;
    int interimReplies_ = 0;  // 1xx replies read so far, CONNECT's included
};

}  // namespace pf::net
