#pragma once

#include <string>

#include "http/HCHTTPRequestDelegate.h"

class HCNetworkQueue;

// What a network queue tells its delegate: the events of its requests, under
// the names the queue's selector fields give them (the request operations of
// HCHTTPRequestDelegate), and the end of its work, under the name of
// queueDidFinishSelector(). A delegate that is told other names overrides
// respondsToSelector() and the performSelector operations.
//
// Every call arrives on the main thread.
class HCNetworkQueueDelegate : public HCHTTPRequestDelegate {
public:
    // The standard names, and "queueFinished:".
    bool respondsToSelector(const std::string& selector) const override;
    // Calls the operation named `selector` with the queue.
    virtual void performSelector_withQueue(const std::string& selector, HCNetworkQueue& queue);

    // The queue's count of unfinished requests has fallen to 0.
    virtual void queueFinished(HCNetworkQueue&) {}
};
