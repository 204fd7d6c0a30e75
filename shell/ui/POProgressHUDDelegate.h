#pragma once

#include <memory>

class POProgressHUD;

// What a screen that shows a progress overlay is told when the overlay has
// been hidden. Called on the main thread, once per hide.
//
// A delegate overrides one of the two: the call with the overlay, or, when it
// has no use for the overlay, the one without. The first passes itself on to
// the second unless overridden.
class POProgressHUDDelegate {
public:
    virtual ~POProgressHUDDelegate() = default;

    virtual void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
        (void)hud;
        hudWasHidden();
    }
    virtual void hudWasHidden() {}
};
