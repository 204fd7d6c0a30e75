#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"
#include "upload/RLReadPacket.h"
#include "upload/RLWritePacket.h"
#include "upload/RLSocketDelegate.h"

// A TCP socket driven by one run loop: it listens on IPv4 and IPv6 at once
// (the IPv6 socket IPv6-only, so both take the same port; IPv4 alone where
// the machine has no IPv6), or connects out, and moves bytes through one
// non-blocking descriptor watched by the loop.
//
// The owner queues reads and writes, each with a tag and a time-out, and
// hears of each result through the delegate, in queue order, one at a time,
// never inside the call that queued it. Reads take a fixed number of bytes,
// everything up to and including a terminator (with an optional maximum) or
// whatever is there; terminator reads take 256 bytes at a time and keep what
// follows the terminator for the next read. Writes go out in pieces of at
// most 4096 bytes as the peer takes them, and never raise SIGPIPE.
//
// A failure closes the socket and is told through onSocket_willDisconnectWithError
// (an error in kErrorDomain, the POSIX domain, or none when the peer just
// closed), then onSocketDidDisconnect in a later turn. A graceful end
// (disconnectAfterWriting and the like) first shuts the sending side and
// drains what the peer still sends for at most kLingerSeconds, so the peer
// reads the last reply instead of a reset.
//
// Lifetime: calls the loop makes hold the socket only weakly, so releasing
// it cancels them; the one exception, the disconnect notice, owns the socket
// until it is delivered. A socket released from inside one of its own
// callbacks stays alive until that callback returns.
//
// Thread safety: a socket and its delegate belong to the run loop the socket
// is scheduled on; call it there only.
class RLSocket : public std::enable_shared_from_this<RLSocket> {
public:
    static constexpr const char* kErrorDomain = "RLSocketErrorDomain";
    enum ErrorCode : long {
        kCFSocketError = -1,
        kCanceledError = 1,
        kConnectTimeoutError = 2,
        kReadMaxedOutError = 3,
        kReadTimeoutError = 4,
        kWriteTimeoutError = 5,
    };
    static constexpr std::size_t kWritePieceBytes = 4096;
    static constexpr double kLingerSeconds = 2;
    // Connections a listening socket takes per turn of its loop; the rest
    // stay queued for the next turns, so the connections already taken are
    // read between accepts however fast peers come.
    static constexpr int kMaxAcceptsPerTurn = 16;

    // State bits (flags()).
    enum Flag : std::uint16_t {
        kEnablePreBuffering = 0x1,
        kDidStartDelegate = 0x2,  // the delegate was told of the start: disconnect notices follow
        kDidOpenReadStream = 0x4,
        kDidOpenWriteStream = 0x8,
        kForbidReadsWrites = 0x20,
        kDisconnectAfterReads = 0x40,
        kDisconnectAfterWrites = 0x80,
        kClosingWithError = 0x100,
    };

    static std::shared_ptr<RLSocket> create(std::weak_ptr<RLSocketDelegate> delegate = {}, std::int64_t userData = 0);
    ~RLSocket();
    RLSocket(const RLSocket&) = delete;
    RLSocket& operator=(const RLSocket&) = delete;

    std::int64_t userData() const { return userData_; }
    void setUserData(std::int64_t value) { userData_ = value; }
    std::weak_ptr<RLSocketDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<RLSocketDelegate> delegate) { delegate_ = std::move(delegate); }
    // No read or write is queued or under way.
    bool canSafelySetDelegate() const;
    std::uint16_t flags() const { return flags_; }

    // The connection's descriptor, else the IPv4 (then IPv6) listening one;
    // -1 without. The socket keeps owning it.
    int nativeHandle() const;

    // Terminator reads take 256 bytes at a time (on from creation).
    void enablePreBuffering() { flags_ |= kEnablePreBuffering; }

    // Moves every watch, timer and pending call to `loop` (null: the
    // calling thread's) or to `modes` (not empty). False when refused.
    bool moveToRunLoop(std::shared_ptr<pf::RunLoop> loop);
    bool setRunLoopModes(pf::ModeList modes);
    const pf::ModeList& runLoopModes() const { return modes_; }

    // Listens on every interface (IPv4 and IPv6) at `port` (0: one the
    // system chooses, the same for both). `interface`: "" for all,
    // "localhost" or "loopback" for the loopback addresses, else a name or
    // address to resolve. Throws std::logic_error without a delegate or when
    // already open (a programming error); false with the error otherwise.
    bool acceptOnPort(std::uint16_t port, pf::Error* error = nullptr);
    bool acceptOnAddress(const std::string& interface, std::uint16_t port, pf::Error* error = nullptr);

    // Connects to `host` (a name or address) and `port`, or to a socket
    // address (the bytes of a sockaddr_in or sockaddr_in6); a negative
    // time-out waits as long as the system does.
    bool connectToHost(const std::string& host, std::uint16_t port, double timeout = -1, pf::Error* error = nullptr);
    bool connectToAddress(const std::string& address, double timeout = -1, pf::Error* error = nullptr);

    // Ends at once (queued reads and writes are dropped).
    void disconnect();
    // End once the named queues are empty; no further reads or writes are
    // taken meanwhile.
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();
    // While closing with an error: what the peer sent that no read took.
    std::string unreadData();
    // The peer has sent bytes that no read has handed out yet: kept here,
    // or still waiting in the system. False at the end of the stream.
    bool hasUnreadBytes() const;

    bool isConnected() const;
    std::string connectedHost() const;
    std::uint16_t connectedPort() const;
    std::string localHost() const;
    std::uint16_t localPort() const;
    bool isIPv4() const;
    bool isIPv6() const;
    std::string description() const;

    // The current read's or write's tag, bytes done and total (0 for
    // terminator and all-available reads); answers done/total, NaN without
    // one, 1.0 where the fraction is not a number.
    float progressOfReadReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const;
    float progressOfWriteReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const;

    // Queued reads and writes. Ignored once no further reads or writes are
    // taken, for a length of 0, an empty terminator, a terminator longer
    // than a positive maximum, and empty data.
    void readDataToLength(std::size_t length, double timeout, long tag);
    void readDataToData(const std::string& term, double timeout, long tag);
    void readDataToData(const std::string& term, double timeout, std::int64_t maxLength, long tag);
    // What a terminator read does when it reaches its maximum without the
    // terminator.
    enum class AtMaximum {
        Close,    // the socket closes with kReadMaxedOutError
        HandOut,  // the read completes with what it has (no terminator at its end)
    };
    void readDataToData(const std::string& term, double timeout, std::int64_t maxLength, long tag,
                        AtMaximum atMaximum);
    void readDataWithTimeout(double timeout, long tag);
    void writeData(std::string data, double timeout, long tag);

    static const std::string& CRLFData();
    static const std::string& CRData();
    static const std::string& LFData();
    static const std::string& ZeroData();

    struct Token {};
    RLSocket(Token, std::weak_ptr<RLSocketDelegate> delegate, std::int64_t userData);

private:
    // A call the loop makes later (a time-out, a queue step, the linger's
    // end), kept so it can be cancelled or moved to another loop or mode.
    struct Scheduled {
        std::shared_ptr<pf::Timer> timer;
        std::function<void(RLSocket&)> fn;
    };

    pf::RunLoop& loop() const;
    void schedule(Scheduled& slot, double delay, std::function<void(RLSocket&)> fn);
    static void cancel(Scheduled& slot);
    std::shared_ptr<pf::FdSource> watch(int fd, short events, void (RLSocket::*handler)(int, short));
    void reschedule(std::shared_ptr<pf::RunLoop> loop, pf::ModeList modes);
    void updateStreamEvents();

    bool createAcceptSockets(const std::string& interface, std::uint16_t port, pf::Error* error);
    void doAccept(int fd, short revents);
    void doAcceptWithSocket(pf::UniqueFd fd);
    // Takes the connection's descriptor and asks the delegate whether to go
    // on; false (closed) when it says no.
    bool prepareStream(pf::UniqueFd fd);
    bool connectToSocketAddress(const void* address, unsigned length, double timeout, pf::Error* error);
    void doStreamOpen();
    void doStreamEvent(int fd, short revents);
    void drainWhileLingering();
    void startConnectTimeout(double timeout);
    void endConnectTimeout();

    void closeWithError(const pf::Error& error);
    // `notify`: the delegate hears onSocketDidDisconnect later (never from
    // the destructor).
    void close(bool notify = true);
    void recoverUnreadData();
    void emptyQueues();
    void maybeScheduleDisconnect();
    void lingerThenClose();

    void scheduleDequeueRead();
    void maybeDequeueRead();
    bool hasBytesAvailable() const;
    // Answers the bytes taken (0 at the end of the stream or when none are
    // there yet); -1 with errno set on a failure.
    long readIntoBuffer(char* into, std::size_t maxLength);
    void doBytesAvailable();
    void completeCurrentRead();
    void endCurrentRead();
    void doReadTimeout();

    void scheduleDequeueWrite();
    void maybeDequeueWrite();
    void doSendBytes();
    void completeCurrentWrite();
    void endCurrentWrite();
    void doWriteTimeout();

    pf::Error socketError(long code) const;

    std::weak_ptr<RLSocketDelegate> delegate_;
    std::int64_t userData_ = 0;
    std::uint16_t flags_ = kEnablePreBuffering;

    std::shared_ptr<pf::RunLoop> runLoop_;  // null until something is scheduled
    pf::ModeList modes_{pf::kDefaultRunLoopMode};

    pf::UniqueFd socket4_, socket6_;  // listening sockets
    std::shared_ptr<pf::FdSource> source4_, source6_;
    Scheduled acceptPause_;           // listening paused while out of descriptors
    bool acceptFailureSaid_ = false;  // the failure to accept is in the log already

    pf::UniqueFd stream_;  // the connection
    std::shared_ptr<pf::FdSource> streamSource_;
    bool connecting_ = false;  // a connect in progress
    bool readable_ = false;    // bytes may be waiting in the kernel
    bool writable_ = false;    // the kernel may take bytes
    bool atEnd_ = false;       // the peer has closed its side
    bool lingering_ = false;   // sending side shut, draining before the close
    Scheduled connectTimer_;
    Scheduled openCall_;  // an accepted connection's opening, in a later turn

    std::deque<std::unique_ptr<RLReadPacket>> readQueue_;
    std::unique_ptr<RLReadPacket> currentRead_;
    Scheduled readTimer_;
    Scheduled dequeueRead_;
    std::string partialReadBuffer_;  // read from the peer, not yet handed to a read

    std::deque<std::unique_ptr<RLWritePacket>> writeQueue_;
    std::unique_ptr<RLWritePacket> currentWrite_;
    Scheduled writeTimer_;
    Scheduled dequeueWrite_;

    Scheduled disconnectCall_;
    Scheduled lingerTimer_;
};
