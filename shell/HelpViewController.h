#pragma once

#include <memory>
#include <string>

#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {
class Button;
class Label;
class ScrollView;
}  // namespace pf::ui

// The help page: the application's name and version, the maker's web site
// and support address with two lines of advice, and a button that opens a
// support mail (after checking that the network is reachable and the device
// can send mail). Its view is a scroll view from the interface file
// "HelpViewController", which also lays a button over the web site's line
// that opens the site. Turns to all four orientations.
//
// Thread safety: main thread only.
class HelpViewController : public pf::ui::ViewController, public pf::messageui::MailComposeViewControllerDelegate {
public:
    static constexpr const char* kNibName = "HelpViewController";
    static constexpr double kContentHeight = 420;
    static constexpr double kButtonWidth = 128;

    explicit HelpViewController(std::string nibName = kNibName) : ViewController(std::move(nibName)) {}

    // Lays the labels and the button out across the view's width.
    void refreshView();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) const { return true; }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    void mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                  pf::messageui::MailComposeResult result,
                                                  const pf::Error& error) override;
    // A plain-text mail to `to`; `cc` is not used. Without a network or a
    // mail account an alert says so instead.
    void sendEmailWithSubject(const std::string& subject, const std::string& body, const std::string& to,
                              const std::string& cc);
    // The support mail, signed with the version, the device kind and the
    // system version below room for the user's text.
    void clickEmailAddress();
    // Opens the maker's web site.
    void clickWebsite();
    static std::string websiteURL();

    // Outlets, set by the interface file.
    const std::shared_ptr<pf::ui::Label>& appNameLabel() const { return appNameLabel_; }
    void setAppNameLabel(std::shared_ptr<pf::ui::Label> label) { appNameLabel_ = std::move(label); }
    const std::shared_ptr<pf::ui::Label>& versionLabel() const { return versionLabel_; }
    void setVersionLabel(std::shared_ptr<pf::ui::Label> label) { versionLabel_ = std::move(label); }
    const std::shared_ptr<pf::ui::Label>& websiteLabel() const { return websiteLabel_; }
    void setWebsiteLabel(std::shared_ptr<pf::ui::Label> label) { websiteLabel_ = std::move(label); }
    const std::shared_ptr<pf::ui::Label>& emailLabel() const { return emailLabel_; }
    void setEmailLabel(std::shared_ptr<pf::ui::Label> label) { emailLabel_ = std::move(label); }
    const std::shared_ptr<pf::ui::Label>& info1Label() const { return info1Label_; }
    void setInfo1Label(std::shared_ptr<pf::ui::Label> label) { info1Label_ = std::move(label); }
    const std::shared_ptr<pf::ui::Label>& info2Label() const { return info2Label_; }
    void setInfo2Label(std::shared_ptr<pf::ui::Label> label) { info2Label_ = std::move(label); }
    const std::shared_ptr<pf::ui::Button>& emailButton() const { return emailButton_; }
    void setEmailButton(std::shared_ptr<pf::ui::Button> button) { emailButton_ = std::move(button); }
    const std::shared_ptr<pf::ui::Button>& websiteButton() const { return websiteButton_; }
    void setWebsiteButton(std::shared_ptr<pf::ui::Button> button) { websiteButton_ = std::move(button); }

private:
    std::shared_ptr<pf::ui::Label> appNameLabel_;
    std::shared_ptr<pf::ui::Label> versionLabel_;
    std::shared_ptr<pf::ui::Label> websiteLabel_;
    std::shared_ptr<pf::ui::Label> emailLabel_;
    std::shared_ptr<pf::ui::Label> info1Label_;
    std::shared_ptr<pf::ui::Label> info2Label_;
    std::shared_ptr<pf::ui::Button> emailButton_;
    std::shared_ptr<pf::ui::Button> websiteButton_;  // lies over the web site's line
};
