// The spreadsheet message screen's use of the account chooser ("How to
// Send") and of the file chooser ("Save to").
#include "compose/VTSMSExcelViewController.h"

#include "compose/ComposeSupport.h"
#include "compose/VTChooseFileViewController.h"
#include "compose/VTSMSComposeSend.h"
#include "core/util/Translate.h"
#include "platform/ui/NavigationController.h"
#include "sms/VTChooseSMSServiceAccountViewController.h"

// Returns false when VTSMSComposeSend makes no chooser; toolbarSendAction then falls back to the
// default account. Otherwise the chooser is pushed with smsServiceAccount_ as its preset.
bool VTSMSExcelViewController::openAccountChooser() {
    auto chooser = VTSMSComposeSend::makeAccountChooser(
        compose::as<VTChooseSMSServiceAccountViewControllerDelegate>(*this), smsServiceAccount_);
    if (!chooser) return false;
    push(chooser);
    return true;
}

void VTSMSExcelViewController::vtChooseSMSServiceAccountViewController_smsServiceAccount(
    VTChooseSMSServiceAccountViewController& chooser, const std::shared_ptr<VTSMSServiceAccount>& account) {
    // The choice stays the preset of the chooser's next opening from here.
    smsServiceAccount_ = account;
    // The chooser is dropped from the navigation stack before sendGroupSMS runs with the chosen
    // account.
    VTSMSComposeSend::dropAccountChooser(chooser, navigationController());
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
    // The pop happens only while the chooser is still on top, so a late callback cannot pop some
    // other screen.
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
}

void VTSMSExcelViewController::vtChooseFileViewController_chooseFilePath(VTChooseFileViewController& chooser,
                                                                       const std::string& path) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
    // The file is saved whether or not the pop happened.
    saveToFilePath(path);
}
