#include "app/ProgramSetup.h"

#include <cassert>

#include "compose/ComposeNibs.h"
#include "compose/ComposeScreens.h"
#include "contacts/ContactsScreens.h"
#include "http/HCHTTPRequest.h"
#include "http/HCNetworkActivity.h"
#include "http/ui/HCAuthenticationDialog.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "shell/ShellNibs.h"
#include "shell/ui/ShellUiNibs.h"
#include "sms/SMSAccountClasses.h"
#include "sms/SMSScreens.h"
#include "upload/UploadScreens.h"
#include "upload/VTHTTPConnection.h"

void setUpProgram() {
    assert(pf::isMainThread());
    registerShellUiNibs();
    registerShellNibs();
    registerComposeNibs();
    registerComposeScreens();
    registerSMSAccountClasses();
    registerSMSScreens();
    registerContactsScreens();
    registerUploadScreens();
    // Uploads a killed run left half-written in the temporary folder: no
    // upload is under way before the screen opens.
    VTHTTPConnection::removeLeftoverUploads();
    // The user answers a challenge in the login dialog, and sees the
    // status bar's indicator while requests are on the wire.
    HCHTTPRequest::setAuthenticationDialogPresenter(HCAuthenticationDialog::presenter());
    HCNetworkActivity::shared().setIndicator(
        [](bool visible) { pf::ui::Application::shared().setNetworkActivityIndicatorVisible(visible); });
}
