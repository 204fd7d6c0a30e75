/*
 * Sets the Contacts tab's title and pictures in the constructor. It then links the tab bar's
 * visibility to navigation: viewDidAppear shows the bar after the base class has run, and
 * willPushViewController hides it before any screen is pushed.
 */
#include "contacts/SendSMSViewController.h"

#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/ui/TabBarController.h"
#include "shell/ui/TabBarShowHideBar.h"

SendSMSViewController::SendSMSViewController() {
    setTitle(tr("Contacts"));
    pf::ui::TabBarItem& item = tabBarItem();
    item.title = tr("Contacts");
    // When belowOS7 is true, only image is set, and it is set to the selected picture; otherwise
    // the plain and selected pictures are set separately.
    if (VTContactsUtil::belowOS7()) {
        item.image = pf::ui::Image::named("tabbar_contacts_selected.png");
    } else {
        item.image = pf::ui::Image::named("tabbar_contacts.png");
        item.selectedImage = pf::ui::Image::named("tabbar_contacts_selected.png");
    }
}

void SendSMSViewController::viewDidLoad() {
    setNavTitle(std::nullopt);
    VTSMSMainViewController::viewDidLoad();
}

void SendSMSViewController::viewDidAppear(bool animated) {
    VTSMSMainViewController::viewDidAppear(animated);
    // The hub hid the bar as it was about to appear; the tab's root shows it.
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, false);
}

void SendSMSViewController::willPushViewController(const std::shared_ptr<pf::ui::ViewController>&) {
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, true);
}
