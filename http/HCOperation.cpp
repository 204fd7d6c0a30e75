/*
 * Keeps each operation's dependencies, the operations waiting on it and its queue under the
 * operation's own mutex. It turns state changes into queue work: stateDidChange lets the queue
 * drop a finished operation and wakes the queues of its dependents.
 */
#include "http/HCOperation.h"

#include "http/HCOperationQueue.h"

bool HCOperation::isReady() const {
    // This is checked first so a cancelled operation can start even while what it waits for is
    // unfinished.
    if (isCancelled()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : dependencies_)
        if (!d->isFinished()) return false;
    return true;
}

void HCOperation::addDependency(std::shared_ptr<HCOperation> operation) {
    // Null and self are ignored, since an operation depending on itself would never be ready.
    if (!operation || operation.get() == this) return;
    {
        // The two operations' locks are taken one after the other, never nested.
        std::lock_guard<std::mutex> lock(operation->mutex_);
        operation->dependents_.push_back(weak_from_this());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    dependencies_.push_back(std::move(operation));
}

std::vector<std::shared_ptr<HCOperation>> HCOperation::dependencies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dependencies_;
}

int HCOperation::queuePriority() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return priority_;
}

void HCOperation::setQueuePriority(int priority) {
    std::lock_guard<std::mutex> lock(mutex_);
    priority_ = priority;
}

void HCOperation::stateDidChange() {
    std::shared_ptr<HCOperationQueue> queue;
    std::vector<std::shared_ptr<HCOperation>> dependents;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = queue_.lock();
        for (const auto& weak : dependents_)
            if (auto d = weak.lock()) dependents.push_back(std::move(d));
    }
    // The queue and dependents are copied under the lock and told outside it, because the queue
    // takes its own lock and calls back into operations.
    if (queue) queue->operationStateChanged(*this);
    if (!isFinished()) return;
    // Operations waiting for this one may be ready now.
    for (const auto& d : dependents) {
        std::shared_ptr<HCOperationQueue> q;
        {
            std::lock_guard<std::mutex> lock(d->mutex_);
            q = d->queue_.lock();
        }
        // Each dependent's own queue is woken, which need not be this operation's queue.
        if (q) q->startWaitingOperations();
    }
}
