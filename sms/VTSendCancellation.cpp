#include "sms/VTSendCancellation.h"

void VTSendCancellation::setCancelHandler(std::function<void()> stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cancelled_) {
        stop_ = std::move(stop);
        return;
    }
    lock.unlock();
    if (stop) stop();
}

void VTSendCancellation::cancel() {
    std::function<void()> stop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        stop = std::move(stop_);
        stop_ = nullptr;
    }
    if (stop) stop();
}

bool VTSendCancellation::isCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}
