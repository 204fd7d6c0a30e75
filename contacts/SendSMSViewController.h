#pragma once

#include <memory>

#include "contacts/VTSMSMainViewController.h"

// The Contacts tab's root: the hub with the tab's title and pictures. It
// shows the tab bar once it has appeared and hides it before it pushes a
// screen, so the screens it opens have the whole height.
//
// Thread safety: main thread only.
class SendSMSViewController : public VTSMSMainViewController {
public:
    SendSMSViewController();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void willPushViewController(const std::shared_ptr<pf::ui::ViewController>& screen) override;
};
