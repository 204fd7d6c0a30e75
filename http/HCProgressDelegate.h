#pragma once

#include <string>

class HCHTTPRequest;

// A progress indicator that requests (and queues) move: setProgress() with
// the share done, from 0 to 1. An indicator that also wants byte counts
// answers true to their names in respondsToSelector() ("request:didReceiveBytes:",
// "request:didSendBytes:", "request:incrementDownloadSizeBy:",
// "request:incrementUploadSizeBy:") and implements the matching operations.
//
// Every call arrives on the main thread.
class HCProgressDelegate {
public:
    virtual ~HCProgressDelegate() = default;

    // True for "setProgress:" only, unless overridden.
    virtual bool respondsToSelector(const std::string& selector) const { return selector == "setProgress:"; }

    virtual void setProgress(float /*progress*/) {}
    virtual void request_didReceiveBytes(HCHTTPRequest&, long long /*bytes*/) {}
    virtual void request_didSendBytes(HCHTTPRequest&, long long /*bytes*/) {}
    virtual void request_incrementDownloadSizeBy(HCHTTPRequest&, long long /*bytes*/) {}
    virtual void request_incrementUploadSizeBy(HCHTTPRequest&, long long /*bytes*/) {}
};
