#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "upload/HSConnection.h"
#include "upload/RLSocketDelegate.h"

class RLSocket;
namespace pf {
class Timer;
}

// A small HTTP/1.1 server on the run loop of the thread that starts it: it
// listens on one port (IPv4 and IPv6, every interface) and makes one
// connection object per peer, keeping the live ones until each announces its
// end (HSConnection::kConnectionDidDieNotification) or the server stops.
//
// At most kMaxConnections connections are served at once; up to as many
// more are answered 503 and closed, and any beyond those are closed at once,
// so a flood of peers cannot use up the process's descriptors.
//
// Connections whose class does not admit at connect (HSConnection::
// admitsAtConnect) wait outside those slots until their first request line
// admits them, at most kMaxPendingConnections of them at once. A newcomer
// beyond that pushes out one whose reply is out already, else the one that
// has waited longest without sending a byte; one that has sent bytes goes
// only for a newcomer that has sent bytes too, and a newcomer that has sent
// nothing when all the others have is closed itself. What has arrived counts
// (HSConnection::hasSentBytes), read or not. So strangers that connect and
// say nothing, however fast they come back, never keep out a peer that can
// show it belongs.
//
// What peers not admitted do is counted and logged once a minute, not one
// line each: the requests refused and the connections they reset or broke
// off ("40 requests refused and 3 connections reset before they were
// admitted in the last minute"); what is left is logged when the server
// stops.
//
// Thread safety: start, stop and the socket callbacks on the run loop that
// started it; numberOfHTTPConnections from any thread.
class HSServer : public RLSocketDelegate, public std::enable_shared_from_this<HSServer> {
public:
    static constexpr std::size_t kMaxConnections = 32;
    static constexpr std::size_t kMaxPendingConnections = 64;
    static constexpr double kRefusalReportSeconds = 60;

    // Makes the connection object for a new peer's socket.
    using ConnectionFactory =
        std::function<std::shared_ptr<HSConnection>(std::shared_ptr<RLSocket>, std::weak_ptr<HSServer>)>;

    static std::shared_ptr<HSServer> create();
    ~HSServer() override;
    HSServer(const HSServer&) = delete;
    HSServer& operator=(const HSServer&) = delete;

    // Kept for the connections; the server itself does not use it.
    std::weak_ptr<void> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<void> delegate) { delegate_ = std::move(delegate); }
    // The folder file responses come from ("" for none).
    const std::string& documentRoot() const { return documentRoot_; }
    void setDocumentRoot(std::string path) { documentRoot_ = std::move(path); }
    // Plain HSConnection objects unless set.
    void setConnectionClass(ConnectionFactory factory) { connectionFactory_ = std::move(factory); }
    template <class Connection>
    void setConnectionClass() {
        connectionFactory_ = [](std::shared_ptr<RLSocket> socket, std::weak_ptr<HSServer> server) {
            return std::static_pointer_cast<HSConnection>(
                std::make_shared<Connection>(std::move(socket), std::move(server)));
        };
    }
    // The port to listen on (0: one the system chooses); after a start, the
    // port in use.
    std::uint16_t port() const { return port_; }
    void setPort(std::uint16_t port) { port_ = port; }
    // The one file a connection may offer for download ("" for none).
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }

    // Starts listening; false (and logged) with the reason when the port
    // cannot be had.
    bool start(pf::Error* error = nullptr);
    // Stops listening and ends every connection.
    bool stop();
    std::size_t numberOfHTTPConnections() const;
    bool isRunning() const;

    // A waiting connection's request line admits it: Admitted when a slot is
    // free, Busy (it answers 503) when not, Pending when even the replies to
    // those turned away are full (it closes without one).
    HSConnection::Admission admit(const HSConnection& connection);
    // A request of a connection not admitted was refused: counted for the
    // next report in the log.
    void noteRefusedStranger();
    // A connection not admitted was reset or broke off: counted for the
    // next report in the log.
    void noteResetStranger();

    void onSocket_didAcceptNewSocket(RLSocket&, const std::shared_ptr<RLSocket>& newSocket) override;
    void connectionDidDie(const std::shared_ptr<void>& connection);

    struct Token {};
    explicit HSServer(Token);

private:
    using Connections = std::vector<std::shared_ptr<HSConnection>>;
    // Whom a waiting newcomer pushes out when the waiting room is full; end()
    // when the newcomer itself goes. connectionsMutex_ held.
    Connections::iterator pendingToPushOut(const RLSocket& newcomer);
    void reportRefusals();
    // Starts the wait for the next report, unless it runs already.
    void scheduleRefusalReport();

    std::shared_ptr<RLSocket> rlSocket_;
    std::weak_ptr<void> delegate_;
    std::string documentRoot_;
    ConnectionFactory connectionFactory_;
    std::uint16_t port_ = 0;
    std::string filePath_;
    pf::NotificationCenter::Token dieObserver_ = 0;

    mutable std::mutex connectionsMutex_;  // guards connections_
    Connections connections_;              // in the order they came

    std::uint64_t refusedStrangers_ = 0;          // since the last report
    std::uint64_t resetStrangers_ = 0;            // since the last report
    std::shared_ptr<pf::Timer> refusalReport_;    // the next report, while any are counted
};
