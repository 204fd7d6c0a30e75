#include "platform/ui/PendingTransition.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"

namespace pf::ui {
namespace {

// The transitions whose end is still to come, oldest first; main thread only.
std::vector<PendingTransition*>& pendingOnes() {
    static std::vector<PendingTransition*> pending;
    return pending;
}

void forget(PendingTransition* t) {
    auto& pending = pendingOnes();
    pending.erase(std::remove(pending.begin(), pending.end(), t), pending.end());
}

}  // namespace

PendingTransition::~PendingTransition() {
    if (timer_) timer_->invalidate();
    forget(this);
}

void PendingTransition::start(std::function<void()> end, bool animated, double seconds,
                              std::weak_ptr<const void> owner) {
    assert(pf::isMainThread());
    end_ = std::move(end);
    owner_ = owner;
    if (!animated) {
        finish();
        return;
    }
    forget(this);
    pendingOnes().push_back(this);
    // `this` is a member of the owner: alive whenever the owner is, and the
    // destructor stops the timer besides.
    timer_ = pf::RunLoop::main().performAfter(
        seconds,
        [owner = std::move(owner), this] {
            if (auto keep = owner.lock()) finish();
        },
        {pf::kCommonRunLoopModes});
}

void PendingTransition::finish() {
    forget(this);
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (!end_) return;
    std::shared_ptr<const void> keep = owner_.lock();
    auto end = std::move(end_);
    end_ = nullptr;
    end();
}

bool PendingTransition::anyPending() {
    assert(pf::isMainThread());
    return !pendingOnes().empty();
}

bool PendingTransition::finishAll() {
    assert(pf::isMainThread());
    bool ended = false;
    // An end may start another transition, which then ends too; the bound
    // only keeps two ends that start each other from going round for ever.
    for (int turn = 0; turn < 64 && !pendingOnes().empty(); ++turn) {
        PendingTransition* first = pendingOnes().front();
        // An owner already gone ends nothing, as its timer would not have.
        if (first->owner_.expired()) {
            first->end_ = nullptr;
            first->finish();
            continue;
        }
        first->finish();
        ended = true;
    }
    return ended;
}

}  // namespace pf::ui
