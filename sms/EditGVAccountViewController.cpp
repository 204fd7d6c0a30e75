/*
 * Makes the Google Voice account editor: a shaded delete button whose style follows the system
 * version, and a check that logs in with the given user name and password and, on success, hands
 * back the service's primary number as the sender number.
 */
#include "sms/EditGVAccountViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "shell/ui/ShadedButton.h"
#include "sms/GVnator.h"

namespace {
constexpr const char* kTitleKeys[] = {trKey("Account Name"), trKey("Password")};
}

const VTEditSMSServiceAccountViewController::Labels kGVAccountEditorLabels = {
    .sectionTitleKeys = kTitleKeys,
    .noteKey = trKey("Tabulink store your account's password securely in your device\u2019s Keychain. All "
                     "communication is done exclusively via secure connections (SSL) to Google Voice servers owned "
                     "and operated by Google."),
    .footerHeight = 480};

std::shared_ptr<ShadedButton> EditGVAccountViewController::deleteButton() const {
    // static_pointer_cast does no check, so this is right only while the base class's button is
    // the one makeDeleteButton built, which is always a ShadedButton.
    return std::static_pointer_cast<ShadedButton>(VTEditSMSServiceAccountViewController::deleteButton());
}

std::shared_ptr<pf::ui::Button> EditGVAccountViewController::makeDeleteButton() const {
    auto button = std::make_shared<ShadedButton>();
    // Below iOS 7 the button uses the red delete style; on iOS 7 and later it uses the white
    // style.
    if (CommonUtilObject::belowOS7())
        button->useRedDeleteStyle();
    else
        button->useWhiteStyle();
    return button;
}

// The third argument, the typed sender number, is not used: a verified account takes its number
// from the service.
EditGVAccountViewController::Verifier EditGVAccountViewController::verifier(const std::string& username,
                                                                            const std::string& password,
                                                                            const std::string&) const {
    // The login runs to its end within the call: there is no request to stop.
    return [username, password](Verdict verdict) -> std::shared_ptr<HCHTTPRequest> {
        GVnator gv(username, password);
        // The handler captures gv and verdict by reference, which holds only because it runs
        // before the outer lambda returns.
        gv.verifyAccountWithCompletionHandler([&](const pf::Value&, const pf::Error& error) {
            // A failed login passes no number; a successful one passes gv.fromNumber().
            verdict(error, error ? std::nullopt : std::optional<std::string>(gv.fromNumber()));
        });
        return nullptr;
    };
}
