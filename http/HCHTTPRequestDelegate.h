#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class HCHTTPRequest;

// What a request reports its events to: its delegate, and the queue it
// belongs to. A request names each event by an operation name (a selector:
// "requestFinished:", "request:didReceiveResponseHeaders:", ...), which the
// request's selector fields may change for its delegate; the queue is always
// told under the fixed names.
//
// performSelector() maps the standard names to the operations below; a class
// that is told other names (through changed selector fields) overrides both
// performSelector() and respondsToSelector() and passes the rest on.
//
// respondsToSelector() answers true for the notifications that change
// nothing when left empty (started, headers received, finished, failed,
// redirected) and false for the ones whose presence changes what the request
// does (received data is handed over instead of kept, redirects wait for
// confirmation, credentials are asked for): a class that implements one of
// those says so by overriding respondsToSelector().
//
// Every call arrives on the main thread.
class HCHTTPRequestDelegate {
public:
    virtual ~HCHTTPRequestDelegate() = default;

    virtual bool respondsToSelector(const std::string& selector) const;
    // Calls the operation named `selector` with the request and, for the
    // events that carry one, `argument`: the headers (a dictionary of text),
    // the new URL (text) or the received bytes (data).
    virtual void performSelector(const std::string& selector, HCHTTPRequest& request, const pf::Value& argument);

    virtual void requestStarted(HCHTTPRequest&) {}
    virtual void request_didReceiveResponseHeaders(HCHTTPRequest&, const pf::Dictionary& /*headers*/) {}
    virtual void request_willRedirectToURL(HCHTTPRequest&, const std::string& /*url*/) {}
    virtual void requestFinished(HCHTTPRequest&) {}
    virtual void requestFailed(HCHTTPRequest&) {}
    virtual void requestRedirected(HCHTTPRequest&) {}
    virtual void request_didReceiveData(HCHTTPRequest&, const pf::Data&) {}
    virtual void authenticationNeededForRequest(HCHTTPRequest&) {}
    virtual void proxyAuthenticationNeededForRequest(HCHTTPRequest&) {}
};
