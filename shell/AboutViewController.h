#pragma once

#include <memory>
#include <string>

#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "shell/ui/SettingBaseViewController.h"

// The About screen: the version, a review in the store, a feedback mail to
// the support address, and the privacy policy and terms of use on the
// maker's web site. The links open through the application object; the mail
// goes through the platform's mail composer, after checking that the
// network is reachable and the device can send mail.
//
// Thread safety: main thread only.
class AboutViewController : public SettingBaseViewController,
                            public pf::messageui::MailComposeViewControllerDelegate {
public:
    static constexpr int kRowVersion = 0;
    static constexpr int kRowWriteReview = 1;
    static constexpr int kRowSendEmail = 2;
    static constexpr int kRowPrivacyPolicy = 4;
    static constexpr int kRowTermsOfUse = 5;

    explicit AboutViewController(std::string nibName = kNibName) : SettingBaseViewController(std::move(nibName)) {}

    void initRows();
    void onReloadRow(const Row& row) override;
    void viewDidLoad() override;
    void onRowClicked(const Row& row) override;

    // The links the rows open.
    static std::string reviewURL();
    static std::string privacyURL();
    static std::string termsURL();

    void mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                  pf::messageui::MailComposeResult result,
                                                  const pf::Error& error) override;
    // A plain-text mail to `to`; `cc` is not used. Without a network or a
    // mail account an alert says so instead.
    void sendEmailWithSubject(const std::string& subject, const std::string& body, const std::string& to,
                              const std::string& cc);
    // The support mail, signed with the version, the device kind and the
    // system version below room for the user's text.
    void sendFeedback();

    pf::ui::TableViewCellEditingStyle editingStyleForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override {
        return pf::ui::TableViewCellEditingStyle::None;
    }
    bool canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return false; }
};
