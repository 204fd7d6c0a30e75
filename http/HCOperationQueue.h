#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "http/HCOperation.h"

// Starts operations, at most maxConcurrentOperationCount() at a time, the
// ready ones of highest priority first and in the order they were added among
// equals. An operation counts against the limit from its start until it
// announces that it has finished; then it leaves the queue and the next one
// starts.
//
// start() is called on the thread that added the operation or that freed its
// slot (the thread that finished another operation), outside the queue's
// lock; operations therefore must not block in start().
//
// A queue is owned through std::shared_ptr (operations point back to it
// weakly). Destroying a queue forgets the operations it still holds.
//
// Thread safety: every member from any thread.
class HCOperationQueue : public std::enable_shared_from_this<HCOperationQueue> {
public:
    static constexpr int kNoLimit = -1;

    explicit HCOperationQueue(int maxConcurrentOperationCount = kNoLimit);
    virtual ~HCOperationQueue() = default;
    HCOperationQueue(const HCOperationQueue&) = delete;
    HCOperationQueue& operator=(const HCOperationQueue&) = delete;

    // Takes the operation and starts it as soon as a slot is free. An
    // operation belongs to one queue and is added once.
    virtual void addOperation(std::shared_ptr<HCOperation> operation);
    // Cancels every operation the queue holds; each still has to finish.
    virtual void cancelAllOperations();

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    bool isSuspended() const;
    // A suspended queue starts nothing; running operations go on.
    virtual void setSuspended(bool suspended);

    // The operations not yet finished, started ones first.
    std::vector<std::shared_ptr<HCOperation>> operations() const;
    std::size_t operationCount() const;

private:
    friend class HCOperation;

    // An operation of this queue has changed its state.
    void operationStateChanged(HCOperation& operation);
    // Starts whatever the limit and readiness now allow.
    void startWaitingOperations();

    mutable std::mutex mutex_;  // guards the fields below; never held while an operation is called
    std::deque<std::shared_ptr<HCOperation>> waiting_;  // in the order added
    std::vector<std::shared_ptr<HCOperation>> running_;
    int maxConcurrent_;
    bool suspended_ = false;
};
