// The spreadsheet message screen's use of the account chooser ("How to
// Send") and of the file chooser ("Save to").
#include "compose/VTSMSExcelViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "compose/VTChooseFileViewController.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "platform/ui/NavigationController.h"
#include "sms/VTChooseSMSServiceAccountViewController.h"

bool VTSMSExcelViewController::openAccountChooser() {
    const VTGroupMessages::ViewControllerFactory factory = VTGroupMessages::getChooseSMSServiceAccountViewControllerClass();
    auto chooser = std::dynamic_pointer_cast<VTChooseSMSServiceAccountViewController>(factory ? factory() : nullptr);
    if (!chooser) return false;
    chooser->setDelegate(compose::as<VTChooseSMSServiceAccountViewControllerDelegate>(*this));
    chooser->setExcludeLocal(false);
    chooser->setAllowEdit(false);
    chooser->setExcludeEmpty(true);
    chooser->setCurrentAccount(smsServiceAccount_);
    chooser->setNavTitle(tr("How to Send"));
    push(chooser);
    return true;
}

void VTSMSExcelViewController::vtChooseSMSServiceAccountViewController_smsServiceAccount(
    VTChooseSMSServiceAccountViewController& chooser, const std::shared_ptr<VTSMSServiceAccount>& account) {
    // The choice stays the preset of the chooser's next opening from here.
    smsServiceAccount_ = account;
    chooser.navigationItem().hidesBackButton = true;
    if (pf::ui::NavigationController* nav = navigationController()) {
        // The chooser goes without a transition; the send screen then comes
        // in over this screen.
        std::vector<std::shared_ptr<pf::ui::ViewController>> stack = nav->viewControllers();
        auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == &chooser; });
        if (at != stack.end()) {
            stack.erase(at);
            nav->setViewControllers(std::move(stack), false);
        }
    }
    sendGroupSMS();
}

void VTSMSExcelViewController::saveAction() {
    auto chooser = std::make_shared<VTChooseFileViewController>();
    chooser->setAllowCreate(true);
    chooser->setNavTitle(tr("Save to"));
    chooser->setDelegate(compose::as<VTChooseFileViewControllerDelegate>(*this));
    push(chooser);
}

void VTSMSExcelViewController::vtChooseFileViewControllerDidCancel(VTChooseFileViewController& chooser) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
}

void VTSMSExcelViewController::vtChooseFileViewController_chooseFilePath(VTChooseFileViewController& chooser,
                                                                       const std::string& path) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
    saveToFilePath(path);
}
