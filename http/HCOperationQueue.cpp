/*
 * Holds operations in a waiting list and a running list under one mutex. It starts ready ones,
 * highest priority first, while not suspended and below the concurrency limit. Adding, resuming,
 * changing the limit, cancelling and every finish all end in startWaitingOperations. That method
 * picks operations under the lock and calls start() after releasing it.
 */
#include "http/HCOperationQueue.h"

#include <algorithm>
#include <cassert>

HCOperationQueue::HCOperationQueue(int maxConcurrentOperationCount) : maxConcurrent_(maxConcurrentOperationCount) {}

void HCOperationQueue::addOperation(std::shared_ptr<HCOperation> operation) {
    if (!operation) return;
    {
        std::lock_guard<std::mutex> opLock(operation->mutex_);
        // An operation carries a single queue pointer, so it may be added only once and to only
        // one queue.
        assert(operation->queue_.expired());  // one queue per operation, added once
        operation->queue_ = weak_from_this();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(std::move(operation));
    }
    startWaitingOperations();
}

void HCOperationQueue::cancelAllOperations() {
    for (const auto& op : operations()) op->cancel();
    // Cancelled operations are ready whatever they wait for.
    startWaitingOperations();
}

int HCOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxConcurrent_;
}

void HCOperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        maxConcurrent_ = count;
    }
    startWaitingOperations();
}

bool HCOperationQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
}

void HCOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suspended_ = suspended;
    }
    startWaitingOperations();
}

std::vector<std::shared_ptr<HCOperation>> HCOperationQueue::operations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<HCOperation>> all(running_);
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

std::size_t HCOperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_.size() + waiting_.size();
}

void HCOperationQueue::operationStateChanged(HCOperation& operation) {
    if (!operation.isFinished()) return;
    std::shared_ptr<HCOperation> leaving;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto same = [&](const std::shared_ptr<HCOperation>& op) { return op.get() == &operation; };
        // Both lists are searched; an operation found in neither is ignored.
        if (auto it = std::find_if(running_.begin(), running_.end(), same); it != running_.end()) {
            leaving = std::move(*it);
            running_.erase(it);
        } else if (auto w = std::find_if(waiting_.begin(), waiting_.end(), same); w != waiting_.end()) {
            leaving = std::move(*w);
            waiting_.erase(w);
        }
    }
    startWaitingOperations();
}

void HCOperationQueue::startWaitingOperations() {
    std::vector<std::shared_ptr<HCOperation>> starting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A negative limit means no limit. With a limit of 4 and 4 running, the loop stops at
        // once; with 2 running and one ready, it starts that one and then looks again.
        while (!suspended_ && (maxConcurrent_ < 0 || static_cast<int>(running_.size()) < maxConcurrent_)) {
            auto best = waiting_.end();
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                if (!(*it)->isReady()) continue;
                // Strict greater-than keeps the earliest-added among equal priorities, so a HEAD
                // twin at 10 is picked before Normal (0) requests. Operations that are not ready
                // are passed over, not removed.
                if (best == waiting_.end() || (*it)->queuePriority() > (*best)->queuePriority()) best = it;
            }
            // When no ready operation is left, the loop stops even though slots remain.
            if (best == waiting_.end()) break;
            running_.push_back(*best);
            starting.push_back(std::move(*best));
            waiting_.erase(best);
        }
    }
    // start() runs outside the lock because an operation may report its state at once, which
    // re-enters this queue through operationStateChanged.
    for (const auto& op : starting) op->start();
}
