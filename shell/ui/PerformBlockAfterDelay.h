#pragma once

#include <functional>
#include <memory>

namespace pf {
class Timer;
}

// Runs `block` once, `afterDelay` seconds of clock time from now, on the
// calling thread's run loop in the default mode. Invalidate the returned
// timer to cancel it.
std::shared_ptr<pf::Timer> performBlock(std::function<void()> block, double afterDelay);
