#include "sms/SMSScreens.h"

#include "shell/ShellPlugIns.h"
#include "sms/ChooseSMSServiceAccountViewController.h"

void registerSMSScreens() {
    ShellPlugIns::setChooseSMSServiceAccountViewController([](const ShellPlugIns::AccountChooserOptions& options) {
        auto chooser = ChooseSMSServiceAccountViewController::create();
        chooser->setExcludeLocal(options.excludeLocal);
        chooser->setAllowEdit(options.allowEdit);
        chooser->setExcludeEmpty(options.excludeEmpty);
        if (options.navTitle) chooser->setNavTitle(*options.navTitle);
        return std::static_pointer_cast<pf::ui::ViewController>(chooser);
    });
    // The Twilio and Nexmo editors register here once they are part of the
    // program; until then the chooser shows a placeholder for them. The
    // Google Voice editor is reached by no screen.
}
