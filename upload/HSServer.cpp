/*
 * Listens through an RLSocket whose accept callback makes one connection object per peer. It files
 * each connection as admitted, busy (answered 503) or pending, counting these from connections_
 * under connectionsMutex_. Pending connections ask admit for a place later. A connection leaves
 * the list when its death notification arrives or when stop empties the list. Refusals by
 * strangers are tallied and logged by one timer at a time. Connections taken off the list are
 * released after the mutex is let go, so their teardown does not run under it.
 */
#include "upload/HSServer.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "upload/HSConnection.h"
#include "upload/RLSocket.h"

// The observer holds the server only weakly, so the notification center does not keep it alive;
// the destructor removes the observer.
std::shared_ptr<HSServer> HSServer::create() {
    auto server = std::make_shared<HSServer>(Token{});
    std::weak_ptr<HSServer> weak = server;
    server->dieObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        weak, HSConnection::kConnectionDidDieNotification, [weak](const pf::Notification& n) {
            if (auto self = weak.lock()) self->connectionDidDie(n.object);
        });
    return server;
}

HSServer::HSServer(Token) {}

HSServer::~HSServer() {
    pf::NotificationCenter::defaultCenter().removeObserver(dieObserver_);
    stop();
}

bool HSServer::start(pf::Error* error) {
    // A second start first drops the old listening socket and every connection.
    if (rlSocket_) stop();
    rlSocket_ = RLSocket::create(weak_from_this());
    pf::Error failure;
    if (!rlSocket_->acceptOnPort(port_, &failure)) {
        pf::log(pf::LogLevel::Warning, "Failed to start HTTP Server: " + failure.localizedDescription);
        rlSocket_.reset();
        if (error) *error = failure;
        return false;
    }
    // With port 0 the system picked the port; storing the real one makes port() report it and
    // makes a later start ask for the same port.
    port_ = rlSocket_->localPort();
    pf::log("Started HTTP server on port " + std::to_string(port_));
    return true;
}

bool HSServer::stop() {
    // Counts the timer has not yet reported are logged now rather than lost with it.
    if (refusedStrangers_ > 0 || resetStrangers_ > 0) reportRefusals();
    if (refusalReport_) refusalReport_->invalidate();
    refusalReport_.reset();
    if (rlSocket_) {
        // The delegate is cleared before disconnect, so the closing socket no longer has this
        // server to report to.
        rlSocket_->setDelegate({});
        rlSocket_->disconnect();
        rlSocket_.reset();
    }
    std::vector<std::shared_ptr<HSConnection>> ending;
    {
        std::lock_guard lock(connectionsMutex_);
        ending.swap(connections_);
    }
    // Released outside the lock: each one closes its socket as it goes.
    ending.clear();
    return true;
}

bool HSServer::isRunning() const { return rlSocket_ != nullptr; }

std::size_t HSServer::numberOfHTTPConnections() const {
    std::lock_guard lock(connectionsMutex_);
    return connections_.size();
}

namespace {

struct Counts {
    std::size_t admitted = 0, busy = 0, pending = 0;
};

// admit leaves out the asking connection, so its own current state does not fill a place it is
// asking for.
Counts countConnections(const std::vector<std::shared_ptr<HSConnection>>& connections, const HSConnection* except) {
    Counts counts;
    for (const auto& c : connections) {
        if (c.get() == except) continue;
        switch (c->admission()) {
        case HSConnection::Admission::Admitted: ++counts.admitted; break;
        case HSConnection::Admission::Busy: ++counts.busy; break;
        case HSConnection::Admission::Pending: ++counts.pending; break;
        }
    }
    return counts;
}

}  // namespace

// For example, 32 other connections admitted and 5 busy returns Busy; 32 admitted and 32 busy
// returns Pending.
HSConnection::Admission HSServer::admit(const HSConnection& connection) {
    std::lock_guard lock(connectionsMutex_);
    const Counts counts = countConnections(connections_, &connection);
    if (counts.admitted < kMaxConnections) return HSConnection::Admission::Admitted;
    if (counts.busy < kMaxConnections) return HSConnection::Admission::Busy;
    pf::log(pf::LogLevel::Warning, "HTTP Server: too many connections; one closed without a reply");
    return HSConnection::Admission::Pending;
}

void HSServer::onSocket_didAcceptNewSocket(RLSocket&, const std::shared_ptr<RLSocket>& newSocket) {
    std::shared_ptr<HSConnection> connection =
        connectionFactory_ ? connectionFactory_(newSocket, weak_from_this())
                           : std::make_shared<HSConnection>(newSocket, weak_from_this());
    std::shared_ptr<HSConnection> pushedOut;  // released after the lock: it closes as it goes
    // The lock is declared after pushedOut and connection, so it is released before either is
    // destroyed. It is held through push_back, so the counts cannot go stale.
    std::lock_guard lock(connectionsMutex_);
    const Counts counts = countConnections(connections_, nullptr);
    if (connection->admitsAtConnect()) {
        if (counts.admitted >= kMaxConnections && counts.busy >= kMaxConnections) {
            pf::log(pf::LogLevel::Warning, "HTTP Server: too many connections; one closed without a reply");
            newSocket->setDelegate({});
            return;  // nobody keeps the socket: it closes
        }
        // For example, 31 admitted takes the socket as Admitted, while 32 admitted and 5 busy
        // takes it as Busy.
        connection->takeOverSocket(counts.admitted >= kMaxConnections ? HSConnection::Admission::Busy
                                                                      : HSConnection::Admission::Admitted);
    } else {
        // Connections that wait are bounded only by their own cap; the admitted and busy pools are
        // not looked at until admit.
        if (counts.pending >= kMaxPendingConnections) {
            auto out = pendingToPushOut(*newSocket);
            if (out == connections_.end()) {
                pf::log(pf::LogLevel::Debug, "HTTP Server: too many connections waiting to be admitted; a newcomer "
                                             "that sent nothing closed");
                newSocket->setDelegate({});
                return;  // nobody keeps the socket: it closes
            }
            pf::log(pf::LogLevel::Debug, "HTTP Server: too many connections waiting to be admitted; one closed");
            pushedOut = std::move(*out);
            connections_.erase(out);
        }
        connection->takeOverSocket(HSConnection::Admission::Pending);
    }
    connections_.push_back(std::move(connection));
}

// Tries three rules in order. Since connections_ is kept in arrival order, each find_if returns
// the oldest match.
HSServer::Connections::iterator HSServer::pendingToPushOut(const RLSocket& newcomer) {
    auto oldestPending = [this](auto&& also) {
        return std::find_if(connections_.begin(), connections_.end(), [&](const auto& c) {
            return c->admission() == HSConnection::Admission::Pending && also(*c);
        });
    };
    // Its reply is out: nothing is lost.
    auto it = oldestPending([](const HSConnection& c) { return c.isEnding(); });
    // Said nothing yet: what a newcomer may have sent is worth more.
    if (it == connections_.end()) it = oldestPending([](const HSConnection& c) { return !c.hasSentBytes(); });
    // All have sent bytes: only a newcomer that has too takes a place, the
    // one of the longest waiter.
    if (it == connections_.end() && newcomer.hasUnreadBytes())
        it = oldestPending([](const HSConnection&) { return true; });
    return it;
}

void HSServer::noteRefusedStranger() {
    ++refusedStrangers_;
    scheduleRefusalReport();
}

void HSServer::noteResetStranger() {
    ++resetStrangers_;
    scheduleRefusalReport();
}

// One timer at a time; notes that come while it waits only raise the counts.
void HSServer::scheduleRefusalReport() {
    if (refusalReport_) return;
    std::weak_ptr<HSServer> weak = weak_from_this();
    // The weak capture keeps a waiting timer from holding the server alive.
    refusalReport_ = pf::RunLoop::current().performAfter(kRefusalReportSeconds, [weak] {
        if (auto self = weak.lock()) self->reportRefusals();
    });
}

// Clearing refusalReport_ lets the next note start a new timer, and exchange zeroes the counts.
// For example, 40 refused and 3 reset give "40 requests refused and 3 connections reset before
// they were admitted"; 1 and 0 give "1 request refused".
void HSServer::reportRefusals() {
    refusalReport_.reset();
    const auto refused = static_cast<long long>(std::exchange(refusedStrangers_, 0));
    const auto reset = static_cast<long long>(std::exchange(resetStrangers_, 0));
    std::string what;
    if (refused > 0)
        what = pf::format(refused == 1 ? "%d request refused" : "%d requests refused", refused);
    if (reset > 0)
        what += (what.empty() ? "" : " and ") +
                pf::format(reset == 1 ? "%d connection reset before it was admitted"
                                      : "%d connections reset before they were admitted",
                           reset);
    // Reached with nothing to say when the timer fires after stop already reported.
    if (what.empty()) return;
    pf::log("HTTP Server: " + what + " in the last minute");
}

// The notification carries the connection as a type-erased pointer, matched by address. One that
// stop has already removed is not found and is ignored.
void HSServer::connectionDidDie(const std::shared_ptr<void>& connection) {
    std::shared_ptr<HSConnection> gone;  // released after the lock
    std::lock_guard lock(connectionsMutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return static_cast<void*>(c.get()) == connection.get(); });
    if (it == connections_.end()) return;
    gone = std::move(*it);
    connections_.erase(it);
}
