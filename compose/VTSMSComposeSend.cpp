/*
 * Builds the steps the message screens share on the way to sending. The account chooser comes from
 * the application's factory, preset and titled "How to Send". Once it has chosen, it is taken off
 * the navigation stack. The group iMessage warning is shown only while the user has not turned it
 * off, and the answer is saved. The send screen is then made for a group or a one-by-one send.
 * Each helper is static and works only through its arguments and the standard user defaults.
 */
#include "compose/VTSMSComposeSend.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "sms/VTChooseSMSServiceAccountViewController.h"

namespace {

// Only marked for translation here; tr translates it when the alert is shown.
const char* const kGroupIMessageWarning =
    trKey("If all of the recipients have iMessage, the message will be sent as a \u201cGroup iMessage\u201d and "
          "recipients will be able to see other recipients and their replies. To avoid this issue, please turn off "
          "iMessage.");

}  // namespace

std::shared_ptr<VTChooseSMSServiceAccountViewController> VTSMSComposeSend::makeAccountChooser(
    std::weak_ptr<VTChooseSMSServiceAccountViewControllerDelegate> delegate,
    std::shared_ptr<VTSMSServiceAccount> current) {
    const VTGroupMessages::ViewControllerFactory factory = VTGroupMessages::getChooseSMSServiceAccountViewControllerClass();
    // A missing factory, or a product that is not a chooser, gives null to the caller.
    auto chooser = std::dynamic_pointer_cast<VTChooseSMSServiceAccountViewController>(factory ? factory() : nullptr);
    if (!chooser) return nullptr;
    chooser->setDelegate(std::move(delegate));
    chooser->setExcludeLocal(false);
    chooser->setAllowEdit(false);
    chooser->setExcludeEmpty(true);
    chooser->setCurrentAccount(std::move(current));
    chooser->setNavTitle(tr("How to Send"));
    return chooser;
}

void VTSMSComposeSend::dropAccountChooser(VTChooseSMSServiceAccountViewController& chooser,
                                          pf::ui::NavigationController* nav) {
    // The back button is hidden even when there is no navigation controller, so the chooser cannot
    // be returned to.
    chooser.navigationItem().hidesBackButton = true;
    if (!nav) return;
    std::vector<std::shared_ptr<pf::ui::ViewController>> stack = nav->viewControllers();
    // The chooser is found by address. When it is not on the stack, the stack is left unchanged.
    auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == &chooser; });
    if (at != stack.end()) {
        stack.erase(at);
        // The false argument replaces the stack without animation.
        nav->setViewControllers(std::move(stack), false);
    }
}

bool VTSMSComposeSend::groupIMessageWarningOff() {
    return pf::UserDefaults::standard().boolForKey(kIMessageOffRemindMeKey);
}

void VTSMSComposeSend::showGroupIMessageWarning(std::weak_ptr<pf::ui::AlertViewDelegate> delegate, int tag) {
    auto alert = std::make_shared<pf::ui::AlertView>("", tr(kGroupIMessageWarning), std::move(delegate),
                                                     tr("Don't Remind Me"), std::vector<std::string>{tr("OK")});
    alert->setTag(tag);
    alert->show();
}

bool VTSMSComposeSend::keepGroupIMessageWarningAnswer(int buttonIndex) {
    // Index 1 ("OK") leaves the setting untouched and counts as saved. Any other index stores the
    // value and reports whether synchronize succeeded.
    if (buttonIndex == 1) return true;
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setString("True", kIMessageOffRemindMeKey);
    // A false result means the setting was not saved.
    return defaults.synchronize();
}

std::shared_ptr<VTSMSSendViewController> VTSMSComposeSend::makeSendScreen(bool group) {
    std::shared_ptr<VTSMSSendViewController> sender;
    // Both kinds are set up alike after this point; only the class differs.
    if (group)
        sender = std::make_shared<VTSMSSendGroupViewController>();
    else
        sender = std::make_shared<VTSMSSendIndividualViewController>();
    sender->setNavTitle(tr("Sending"));
    return sender;
}
