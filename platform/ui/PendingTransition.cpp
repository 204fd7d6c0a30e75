#include "platform/ui/PendingTransition.h"

#include <cassert>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"

namespace pf::ui {

PendingTransition::~PendingTransition() {
    if (timer_) timer_->invalidate();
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

}  // namespace pf::ui
