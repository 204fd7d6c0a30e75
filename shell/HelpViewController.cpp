#include "shell/HelpViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/NetReachability.h"
#include "core/util/Translate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "shell/AppGlobals.h"
#include "shell/TabulinkSite.h"

namespace {

void showHelpAlert(const std::string& title, const std::string& message) {
    std::make_shared<pf::ui::AlertView>(title, message, std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("I know"))
        ->show();
}

}  // namespace

std::string HelpViewController::websiteURL() { return pf::format("http://%@", TabulinkSite::kWebHost); }

void HelpViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (appNameLabel_) appNameLabel_->setText(CommonUtilObject::appName());
    if (versionLabel_) versionLabel_->setText(pf::format("V %@", pf::Bundle::version()));
    if (websiteLabel_) websiteLabel_->setText(TabulinkSite::kWebHost);
    if (emailLabel_) emailLabel_->setText(TabulinkSite::kSupportEmail);
    if (info1Label_) info1Label_->setText(tr("If you need help with this application, please browse the website below."));
    if (info2Label_)
        info2Label_->setText(tr("If you can't find the answer you need, please contact the developer directly."));
    auto self = std::static_pointer_cast<HelpViewController>(shared_from_this());
    if (emailButton_) {
        emailButton_->setTitle(tr("Send Email"));
        emailButton_->addTarget(self, &HelpViewController::clickEmailAddress, pf::ui::ControlEvents::TouchUpInside);
        if (CommonUtilObject::belowOS7()) {
            emailButton_->setBackgroundImage(pf::ui::Image::named("button-background.png"));
            emailButton_->setTitleColor(pf::ui::Color::white());
        }
    }
    if (websiteButton_) {
        websiteButton_->setTitle(TabulinkSite::kWebHost);
        websiteButton_->addTarget(self, &HelpViewController::clickWebsite, pf::ui::ControlEvents::TouchUpInside);
    }
    if (!CommonUtilObject::belowOS7()) view()->setBackgroundColor(AppGlobals::backgroundColor());
    refreshView();
}

void HelpViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    refreshView();
}

void HelpViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                   double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

void HelpViewController::refreshView() {
    const double width = view()->frame().width();
    if (auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(view())) scroll->setContentSize({width, kContentHeight});
    for (const auto& label : {appNameLabel_, versionLabel_, websiteLabel_, emailLabel_, info1Label_, info2Label_}) {
        if (!label) continue;
        const pf::ui::Rect f = label->frame();
        label->setFrame({20, f.origin.y, width - 40, f.height()});
    }
    if (websiteButton_ && websiteLabel_) websiteButton_->setFrame(websiteLabel_->frame());
    if (emailButton_) {
        const pf::ui::Rect f = emailButton_->frame();
        emailButton_->setFrame({(width - kButtonWidth) / 2, f.origin.y, kButtonWidth, f.height()});
    }
}

void HelpViewController::clickWebsite() { pf::ui::Application::shared().openURL(websiteURL()); }

void HelpViewController::clickEmailAddress() {
    const std::string body = pf::format(tr("\n\n\n\n\n\nCellcast V %@\n%@ %@"), pf::Bundle::version(),
                                        CommonUtilObject::deviceName(), pf::Device::shared().systemVersion());
    sendEmailWithSubject(tr("Tabulink Support"), body, TabulinkSite::kSupportEmail, "");
}

void HelpViewController::sendEmailWithSubject(const std::string& subject, const std::string& body,
                                              const std::string& to, const std::string&) {
    auto reachability = NetReachability::reachabilityForInternetConnection();
    if (!reachability || reachability->currentReachabilityStatus() == NotReachable) {
        showHelpAlert(tr("Warning"), tr("You have no internet connection."));
        return;
    }
    if (!pf::messageui::MailComposeViewController::canSendMail()) {
        showHelpAlert(tr("Warning"),
                  pf::format(tr("Your %@ is not configured to send emails."), CommonUtilObject::deviceName()));
        return;
    }
    auto mail = std::make_shared<pf::messageui::MailComposeViewController>();
    auto self = std::static_pointer_cast<HelpViewController>(shared_from_this());
    mail->setMailComposeDelegate(std::shared_ptr<pf::messageui::MailComposeViewControllerDelegate>(
        self, static_cast<pf::messageui::MailComposeViewControllerDelegate*>(self.get())));
    mail->setToRecipients({to});
    mail->setSubject(subject);
    mail->setMessageBody(body, false);
    presentViewController(mail, true);
}

void HelpViewController::mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                                  pf::messageui::MailComposeResult, const pf::Error&) {
    controller.dismissViewController(true);
}
