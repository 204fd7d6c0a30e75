/*
 * Installs the shell's factory for the account chooser and registers a factory for each service's
 * editor, keyed by that service's kServer name. makeEditor decides whether an editor edits the
 * given account or starts a new one.
 */
#include "sms/SMSScreens.h"

#include "shell/ShellPlugIns.h"
#include "sms/ChooseSMSServiceAccountViewController.h"
#include "sms/EditNexmoAccountViewController.h"
#include "sms/EditTwilioAccountViewController.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TwilioServiceAccount.h"
#include "sms/VTSMSAccountEditors.h"

namespace {

// The service's editor for the store's `account`, or for a new one (null).
template <class Editor, class Account>
std::shared_ptr<VTBaseViewController> makeEditor(const std::shared_ptr<VTSMSServiceAccount>& account) {
    auto editor = Editor::create();
    // dynamic_pointer_cast gives null both for a null account and for an account of another
    // service, so in either case the editor opens on a new account.
    if (auto own = std::dynamic_pointer_cast<Account>(account))
        editor->setAccount(std::move(own));
    else
        editor->setIsNewAccount(true);
    return editor;
}

}  // namespace

void registerSMSScreens() {
    // Each call makes a fresh chooser and copies the caller's options onto it; the navigation
    // title is set only when the options carry one.
    ShellPlugIns::setChooseSMSServiceAccountViewController([](const ShellPlugIns::AccountChooserOptions& options) {
        auto chooser = ChooseSMSServiceAccountViewController::create();
        chooser->setExcludeLocal(options.excludeLocal);
        chooser->setAllowEdit(options.allowEdit);
        chooser->setExcludeEmpty(options.excludeEmpty);
        if (options.navTitle) chooser->setNavTitle(*options.navTitle);
        return std::static_pointer_cast<pf::ui::ViewController>(chooser);
    });
    // The chooser's services. The Telapi and Google Voice editors are
    // reached by no screen.
    VTSMSAccountEditors::setEditor(TwilioServiceAccount::kServer,
                                   makeEditor<EditTwilioAccountViewController, TwilioServiceAccount>);
    VTSMSAccountEditors::setEditor(NexmoServiceAccount::kServer,
                                   makeEditor<EditNexmoAccountViewController, NexmoServiceAccount>);
}
