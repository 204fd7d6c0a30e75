/*
 * Keeps a process-wide map from nib names to builders and runs the named builder when a
 * controller's view is made. Registering a name again replaces its builder, and an unknown name
 * yields null rather than an error.
 */
#include "platform/ui/Nib.h"

#include <cassert>
#include <map>

#include "platform/foundation/Threads.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {
namespace {

// A function-local static exists as soon as any registering function first calls it, whatever
// order the modules start in.
std::map<std::string, Nib::Builder>& builders() {
    static std::map<std::string, Nib::Builder> all;
    return all;
}

}  // namespace

void Nib::registerNib(const std::string& name, Builder builder) {
    assert(pf::isMainThread());
    builders()[name] = std::move(builder);
}

bool Nib::isRegistered(const std::string& name) { return builders().count(name) != 0; }

void Nib::unregisterNib(const std::string& name) { builders().erase(name); }

std::shared_ptr<View> Nib::instantiate(const std::string& name, ViewController& owner) {
    assert(pf::isMainThread());
    auto it = builders().find(name);
    if (it == builders().end()) return nullptr;
    Builder build = it->second;  // the builder may register nibs itself
    return build(owner);
}

}  // namespace pf::ui
