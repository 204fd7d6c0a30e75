/*
 * Builds the About settings table and carries out its rows. The version row gets the bundle
 * version when it is reloaded, three rows open links through Application::openURL, and one row
 * composes a support mail. viewDidLoad puts the table in editing mode with selection allowed
 * before initRows fills it. sendEmailWithSubject checks the network and then the mail account
 * before presenting the composer with this screen as its delegate. The delegate callback dismisses
 * the composer and reports the outcome in an alert.
 */
#include "shell/AboutViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "core/util/NetReachability.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "shell/TabulinkSite.h"

namespace {

// A null reachability object counts as no connection.
bool internetReachable() {
    auto reachability = NetReachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() != NotReachable;
}

// The alert has no delegate and a single OK button, so dismissing it triggers nothing.
void showAlert(const std::string& title, const std::string& message) {
    std::make_shared<pf::ui::AlertView>(title, message, std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))->show();
}

}  // namespace

// Clearing first lets initRows run again without duplicating rows. All rows go into one untitled
// section, and the version row's value is filled later by onReloadRow.
void AboutViewController::initRows() {
    using Item = SettingItemObject;
    clearRows();
    addSection("");
    addRow(Item::itemWithType(Item::kTypeValue, tr("Version"), "", kRowVersion, false));
    addRow(Item::itemWithType(Item::kTypePlain, tr("Write a Review"), "", kRowWriteReview, true));
    addRow(Item::itemWithType(Item::kTypePlain, tr("Send Email"), "", kRowSendEmail, true));
    addRow(Item::itemWithType(Item::kTypePlain, tr("Privacy Policy"), "", kRowPrivacyPolicy, true));
    addRow(Item::itemWithType(Item::kTypePlain, tr("Terms of Use"), "", kRowTermsOfUse, true));
}

// Every row except the version row keeps its text on reload.
void AboutViewController::onReloadRow(const Row& row) {
    if (row->itemId == kRowVersion) row->subTitle = pf::Bundle::version();
}

void AboutViewController::viewDidLoad() {
    SettingBaseViewController::viewDidLoad();
    setTitle(tr("About"));
    // The table stays in editing mode but allows selection, so taps still reach onRowClicked. The
    // header turns off the editing style and editing for every row.
    if (auto right = navigationItem().rightBarButtonItem) right->setEnabled(false);
    navigationItem().hidesBackButton = false;
    if (const auto& table = tableView()) {
        table->setAllowsSelectionDuringEditing(true);
        table->setEditing(true);
        table->setBackgroundColor(pf::ui::Color::clear());
        table->setBackgroundView(nullptr);
    }
    initRows();
}

std::string AboutViewController::reviewURL() {
    return pf::format("itms-apps://%@/app/id%@?action=write-review", TabulinkSite::kStoreHost,
                      TabulinkSite::kStoreAppId);
}

std::string AboutViewController::privacyURL() { return pf::format("http://%@/tabulink/privacy", TabulinkSite::kWebHost); }

std::string AboutViewController::termsURL() { return pf::format("http://%@/terms", TabulinkSite::kWebHost); }

// The version row and unknown ids do nothing when tapped.
void AboutViewController::onRowClicked(const Row& row) {
    auto& app = pf::ui::Application::shared();
    switch (row->itemId) {
    case kRowWriteReview: app.openURL(reviewURL()); break;
    case kRowSendEmail: sendFeedback(); break;
    case kRowPrivacyPolicy: app.openURL(privacyURL()); break;
    case kRowTermsOfUse: app.openURL(termsURL()); break;
    default: break;
    }
}

void AboutViewController::sendFeedback() {
    // The leading line breaks put the version, the device name and the system version below the
    // space where the user types.
    const std::string body = pf::format(tr("\n\n\n\n\n\nCellcast V %@\n%@ %@"), pf::Bundle::version(),
                                        CommonUtilObject::deviceName(), pf::Device::shared().systemVersion());
    sendEmailWithSubject(tr("Tabulink Support"), body, TabulinkSite::kSupportEmail, "");
}

void AboutViewController::sendEmailWithSubject(const std::string& subject, const std::string& body,
                                               const std::string& to, const std::string&) {
    // The network is checked before mail capability, and each failure shows one alert and returns
    // without presenting the composer.
    if (!internetReachable()) {
        showAlert(tr("Error"), tr("You have no internet connection."));
        return;
    }
    if (!pf::messageui::MailComposeViewController::canSendMail()) {
        showAlert(tr("Error"), pf::format(tr("Your %@ is not configured to send emails."),
                                          CommonUtilObject::deviceName()));
        return;
    }
    auto mail = std::make_shared<pf::messageui::MailComposeViewController>();
    // The aliasing constructor makes the delegate pointer share this controller's ownership while
    // pointing at its delegate base. This requires the controller to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<AboutViewController>(shared_from_this());
    mail->setMailComposeDelegate(std::shared_ptr<pf::messageui::MailComposeViewControllerDelegate>(
        self, static_cast<pf::messageui::MailComposeViewControllerDelegate*>(self.get())));
    mail->setToRecipients({to});
    mail->setSubject(subject);
    mail->setMessageBody(body, false);
    presentViewController(mail, true);
}

// The composer is dismissed first. Sent shows a success alert, Cancelled and Saved show nothing,
// and any other result shows a failure alert. The error argument is ignored.
void AboutViewController::mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                                   pf::messageui::MailComposeResult result,
                                                                   const pf::Error&) {
    controller.dismissViewController(true);
    using pf::messageui::MailComposeResult;
    if (result == MailComposeResult::Sent) showAlert("", tr("Your email has been sent."));
    else if (result != MailComposeResult::Cancelled && result != MailComposeResult::Saved)
        showAlert("", tr("Your email could not be sent."));
}
