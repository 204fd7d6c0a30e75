/*
 * Schedules a one-shot block on the current thread's run loop and returns its timer.
 */
#include "shell/ui/PerformBlockAfterDelay.h"

#include "platform/foundation/RunLoop.h"

std::shared_ptr<pf::Timer> performBlock(std::function<void()> block, double afterDelay) {
    return pf::RunLoop::current().performAfter(afterDelay, std::move(block));
}
