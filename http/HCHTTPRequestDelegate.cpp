/*
 * Turns a request's event names into calls on the delegate's virtual operations.
 * respondsToSelector() answers true for five names, while performSelector() dispatches nine.
 */
#include "http/HCHTTPRequestDelegate.h"

bool HCHTTPRequestDelegate::respondsToSelector(const std::string& selector) const {
    // Redirect confirmation, received data and both credential requests answer false here, though
    // performSelector() dispatches them, so a subclass must claim them itself.
    return selector == "requestStarted:" || selector == "request:didReceiveResponseHeaders:" ||
           selector == "requestFinished:" || selector == "requestFailed:" || selector == "requestRedirected:";
}

void HCHTTPRequestDelegate::performSelector(const std::string& selector, HCHTTPRequest& request,
                                            const pf::Value& argument) {
    if (selector == "requestStarted:") {
        requestStarted(request);
    } else if (selector == "request:didReceiveResponseHeaders:") {
        // Only the headers, redirect and data events read `argument`; the others ignore it.
        request_didReceiveResponseHeaders(request, argument.dictionaryValue());
    } else if (selector == "request:willRedirectToURL:") {
        request_willRedirectToURL(request, argument.stringValue());
    } else if (selector == "requestFinished:") {
        requestFinished(request);
    } else if (selector == "requestFailed:") {
        requestFailed(request);
    } else if (selector == "requestRedirected:") {
        requestRedirected(request);
    } else if (selector == "request:didReceiveData:") {
        request_didReceiveData(request, argument.dataValue());
    } else if (selector == "authenticationNeededForRequest:") {
        authenticationNeededForRequest(request);
    } else if (selector == "proxyAuthenticationNeededForRequest:") {
        // A name matching no branch is dropped without a call.
        proxyAuthenticationNeededForRequest(request);
    }
}
