#include "upload/HSServer.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "upload/HSConnection.h"
#include "upload/RLSocket.h"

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
    if (rlSocket_) stop();
    rlSocket_ = RLSocket::create(weak_from_this());
    pf::Error failure;
    if (!rlSocket_->acceptOnPort(port_, &failure)) {
        pf::log(pf::LogLevel::Warning, "Failed to start HTTP Server: " + failure.localizedDescription);
        rlSocket_.reset();
        if (error) *error = failure;
        return false;
    }
    port_ = rlSocket_->localPort();
    pf::log("Started HTTP server on port " + std::to_string(port_));
    return true;
}

bool HSServer::stop() {
    if (rlSocket_) {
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

void HSServer::onSocket_didAcceptNewSocket(RLSocket&, const std::shared_ptr<RLSocket>& newSocket) {
    std::size_t serving = 0, busy = 0;
    {
        std::lock_guard lock(connectionsMutex_);
        for (const auto& c : connections_) (c->isBusy() ? busy : serving) += 1;
    }
    if (serving >= kMaxConnections && busy >= kMaxConnections) {
        pf::log(pf::LogLevel::Warning, "HTTP Server: too many connections; one closed without a reply");
        newSocket->setDelegate({});
        return;  // nobody keeps the socket: it closes
    }
    std::shared_ptr<HSConnection> connection =
        connectionFactory_ ? connectionFactory_(newSocket, weak_from_this())
                           : std::make_shared<HSConnection>(newSocket, weak_from_this());
    connection->takeOverSocket(serving >= kMaxConnections);
    std::lock_guard lock(connectionsMutex_);
    connections_.push_back(std::move(connection));
}

void HSServer::connectionDidDie(const std::shared_ptr<void>& connection) {
    std::shared_ptr<HSConnection> gone;  // released after the lock
    std::lock_guard lock(connectionsMutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return static_cast<void*>(c.get()) == connection.get(); });
    if (it == connections_.end()) return;
    gone = std::move(*it);
    connections_.erase(it);
}
