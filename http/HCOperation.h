#pragma once

#include <memory>
#include <mutex>
#include <vector>

class HCOperationQueue;

// One unit of work that an HCOperationQueue starts. Operations here run
// themselves: start() hands the work to some thread or run loop and returns
// at once, and the operation announces the end of its work with
// stateDidChange() once isFinished() answers true.
//
// An operation is ready when every operation it depends on has finished, or
// when it has been cancelled (it then only has to finish).
//
// Thread safety: every member from any thread. Subclasses keep their
// executing, finished and cancelled states readable from any thread.
class HCOperation : public std::enable_shared_from_this<HCOperation> {
public:
    // Queue priorities: higher values start first.
    enum Priority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    HCOperation() = default;
    virtual ~HCOperation() = default;
    HCOperation(const HCOperation&) = delete;
    HCOperation& operator=(const HCOperation&) = delete;

    // Begins the work without waiting for it; called once, by the queue (or
    // by the owner when no queue is used).
    virtual void start() = 0;
    virtual bool isConcurrent() const { return true; }
    virtual bool isExecuting() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isCancelled() const = 0;
    virtual void cancel() = 0;

    bool isReady() const;
    // This operation will not start before `operation` has finished.
    void addDependency(std::shared_ptr<HCOperation> operation);
    std::vector<std::shared_ptr<HCOperation>> dependencies() const;

    int queuePriority() const;
    void setQueuePriority(int priority);

protected:
    // Tells the queue (and the operations waiting for this one) that the
    // executing or finished state has changed. Call it without holding a
    // lock that the queue's owner could also take.
    void stateDidChange();

private:
    friend class HCOperationQueue;

    mutable std::mutex mutex_;  // guards the fields below
    std::vector<std::shared_ptr<HCOperation>> dependencies_;
    std::vector<std::weak_ptr<HCOperation>> dependents_;
    std::weak_ptr<HCOperationQueue> queue_;
    int priority_ = Normal;
};
