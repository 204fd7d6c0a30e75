#pragma once

#include <cassert>
#include <string>

#include "platform/foundation/Threads.h"
#include "platform/ui/ViewController.h"

// A plain screen that turns to every orientation of the device: the base of
// the login dialog, which must stay usable however the device is held.
//
// Thread safety: main thread only.
class HCAutorotatingViewController : public pf::ui::ViewController {
public:
    explicit HCAutorotatingViewController(std::string nibName = {}) : ViewController(std::move(nibName)) {
        assert(pf::isMainThread());
    }

    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) const { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
};
