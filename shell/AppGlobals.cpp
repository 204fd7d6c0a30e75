/*
 * Keeps the shared parameters and the pending launch file name in one function-local static. Each
 * accessor asserts it is on the main thread and copies the value in or out.
 */
#include "shell/AppGlobals.h"

#include <cassert>

#include "core/storage/ParamsObject.h"
#include "platform/foundation/Threads.h"

namespace {

struct Globals {
    std::shared_ptr<ParamsObject> params;
    std::optional<std::string> pendingLaunchFileName;
};

// The static is built on first use, so its construction does not depend on the order in which
// other files initialize their statics.
Globals& globals() {
    static Globals g;
    return g;
}

}  // namespace

std::shared_ptr<ParamsObject> AppGlobals::params() {
    assert(pf::isMainThread());
    return globals().params;
}

void AppGlobals::setParams(std::shared_ptr<ParamsObject> params) {
    assert(pf::isMainThread());
    globals().params = std::move(params);
}

std::optional<std::string> AppGlobals::pendingLaunchFileName() {
    assert(pf::isMainThread());
    return globals().pendingLaunchFileName;
}

void AppGlobals::setPendingLaunchFileName(std::optional<std::string> name) {
    assert(pf::isMainThread());
    globals().pendingLaunchFileName = std::move(name);
}
