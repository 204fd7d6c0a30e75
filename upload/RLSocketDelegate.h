#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {
class RunLoop;
}
class RLSocket;

// What an RLSocket tells its owner, on the socket's run loop, one call at a
// time and never inside the call that queued the work. Every operation is
// optional.
class RLSocketDelegate {
public:
    virtual ~RLSocketDelegate() = default;

    // A listening socket made `newSocket` for a connection (its streams are
    // not open yet). The delegate may give it another delegate here.
    virtual void onSocket_didAcceptNewSocket(RLSocket&, const std::shared_ptr<RLSocket>& /*newSocket*/) {}
    // The run loop the new socket lives on; null: the listening socket's.
    virtual std::shared_ptr<pf::RunLoop> onSocket_wantsRunLoopForNewSocket(RLSocket&,
                                                                           const std::shared_ptr<RLSocket>&) {
        return nullptr;
    }
    // Before a connection's streams open; false aborts the connection.
    virtual bool onSocketWillConnect(RLSocket&) { return true; }
    // The connection is open: the peer's address text and port.
    virtual void onSocket_didConnectToHost_port(RLSocket&, const std::string& /*host*/, std::uint16_t /*port*/) {}
    // A read completed: its bytes (the terminator included) and its tag.
    virtual void onSocket_didReadData_withTag(RLSocket&, const std::string& /*data*/, long /*tag*/) {}
    // A pass of a read got `length` bytes but the read is not complete.
    virtual void onSocket_didReadPartialDataOfLength_tag(RLSocket&, std::size_t /*length*/, long /*tag*/) {}
    virtual void onSocket_didWriteDataWithTag(RLSocket&, long /*tag*/) {}
    // The socket is closing because of `error`, or because the peer closed
    // (no error). unreadData() is valid here.
    virtual void onSocket_willDisconnectWithError(RLSocket&, const pf::Error& /*error*/) {}
    // After a close, in a later turn of the run loop.
    virtual void onSocketDidDisconnect(RLSocket&) {}
};
