/*
 * Answers and dispatches the one name this type adds, queueFinished:, and leaves every other name
 * to the request-delegate base.
 */
#include "http/HCNetworkQueueDelegate.h"

bool HCNetworkQueueDelegate::respondsToSelector(const std::string& selector) const {
    return selector == "queueFinished:" || HCHTTPRequestDelegate::respondsToSelector(selector);
}

void HCNetworkQueueDelegate::performSelector_withQueue(const std::string& selector, HCNetworkQueue& queue) {
    if (selector == "queueFinished:") queueFinished(queue);
}
