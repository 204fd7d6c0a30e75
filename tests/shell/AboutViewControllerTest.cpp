// The About screen: the version, the links it opens and the feedback mail.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/app/AppTest.h"
#include "platform/foundation/Device.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "shell/AboutViewController.h"
#include "shell/TabulinkSite.h"

using tabulink::test::AppTest;

namespace {

// Each test starts on the About screen, reached by launching to Settings and tapping its About
// row; about holds that screen for the test's checks and is let go before the app is torn down.
class AboutViewControllerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        auto nav = launchToSettings();
        act("tap-row \"About\"");
        // The About screen must be on top of the navigation stack after the tap; a failed cast
        // leaves about empty, and the assertion then stops the test before any other check runs.
        about = std::dynamic_pointer_cast<AboutViewController>(nav->topViewController());
        ASSERT_TRUE(about);
    }
    void TearDown() override {
        // Released before the base class tears the app down, so the test holds no screen past that
        // point.
        about.reset();
        AppTest::TearDown();
    }
    // Gives the mail composer when the About screen has presented one, and null when it presents
    // nothing or something of another kind.
    std::shared_ptr<pf::messageui::MailComposeViewController> composer() const {
        return std::dynamic_pointer_cast<pf::messageui::MailComposeViewController>(about->presentedViewController());
    }
    // Gives the top alert only when it is an AlertView, and null otherwise.
    std::shared_ptr<pf::ui::AlertView> alert() const { return std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert()); }

    std::shared_ptr<AboutViewController> about;
};

TEST_F(AboutViewControllerTest, RowsOpenTheirPagesAndTheVersionDoesNothing) {
    const std::string screen = act("dump");
    EXPECT_NE(screen.find("Navigation: [< Settings] About"), std::string::npos) << screen;
    // The rows must appear in this order in section 0, rows 0 to 4, with the version shown as the
    // Version row's detail text.
    EXPECT_NE(screen.find("[0.0] Version | 3.3.10\n  [0.1] Write a Review >\n  [0.2] Send Email >\n"
                          "  [0.3] Privacy Policy >\n  [0.4] Terms of Use >"),
              std::string::npos)
        << screen;

    const struct {
        const char* row;
        std::string url;
    } cases[] = {
        {"Write a Review", std::string("itms-apps://") + TabulinkSite::kStoreHost + "/app/id" +
                               TabulinkSite::kStoreAppId + "?action=write-review"},
        {"Privacy Policy", std::string("http://") + TabulinkSite::kWebHost + "/tabulink/privacy"},
        {"Terms of Use", std::string("http://") + TabulinkSite::kWebHost + "/terms"},
    };
    // The first tap must record a URL so that back() can be read. Later taps are told apart
    // because each case's URL differs from the one before it, so a row that opened nothing would
    // still show the previous URL and fail.
    auto& app = pf::ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        act(std::string("tap-row \"") + c.row + "\"");
        ASSERT_FALSE(app.openedURLs().empty());
        EXPECT_EQ(app.openedURLs().back(), c.url);
    }
    // The Version row is tapped last. The same count of opened URLs before and after the tap shows
    // it opened nothing, and neither an alert nor a composer came up.
    const std::size_t opened = app.openedURLs().size();
    act("tap-row \"Version\"");
    EXPECT_EQ(app.openedURLs().size(), opened);
    EXPECT_FALSE(topAlert());
    EXPECT_FALSE(composer());
}

TEST_F(AboutViewControllerTest, SendEmailWithoutANetworkOrAMailAccountSaysSo) {
    struct Case {
        bool network;
        bool mail;
        const char* message;
    };
    // One reason at a time: no network with mail set up, then a network without mail. Each must
    // stop before a composer shows, and its alert is closed with OK so the next case starts clean.
    const Case cases[] = {
        {false, true, "You have no internet connection."},
        {true, false, "Your iPhone is not configured to send emails."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        setNetworkReachable(c.network);
        pf::Device::shared().setCanSendMail(c.mail);
        act("tap-row \"Send Email\"");
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Error");
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_FALSE(composer());
        act("alert \"OK\"");
    }
}

// Fixes the system version so that the last line of the body reads exactly iPhone 15.0.
TEST_F(AboutViewControllerTest, TheFeedbackMailAndWhatTheUserHearsAfterwards) {
    setNetworkReachable(true);
    pf::Device::shared().setSystemVersion("15.0");
    struct Case {
        const char* action;
        const char* heard;  // "" for no alert
    };
    // Each way of ending the composer closes it. Only sending is followed by an alert, and that
    // alert has an empty title.
    const Case cases[] = {
        {"send", "Your email has been sent."},
        {"cancel", ""},
        {"save-draft", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        act("tap-row \"Send Email\"");
        auto mail = composer();
        ASSERT_TRUE(mail);
        const auto message = mail->message();
        EXPECT_EQ(message.to, (std::vector<std::string>{TabulinkSite::kSupportEmail}));
        EXPECT_EQ(message.subject, "Tabulink Support");
        // The body is six empty lines followed by two lines, one with the version and one with the
        // system version set above.
        EXPECT_EQ(message.body, "\n\n\n\n\n\nCellcast V 3.3.10\niPhone 15.0");
        EXPECT_FALSE(message.bodyIsHTML);
        EXPECT_TRUE(message.attachments.empty());

        // Acts as the user ending the composer with this case's choice.
        act(c.action);
        EXPECT_FALSE(composer());
        if (*c.heard) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), "");
            EXPECT_EQ(alert()->message(), c.heard);
            act("alert \"OK\"");
        } else {
            EXPECT_FALSE(alert());
        }
    }
}

// Delivers the failure by calling the delegate method directly with a Failed result and an error.
// spin(1) runs the app so the alert can come up before the test looks for it.
TEST_F(AboutViewControllerTest, AFailedMailIsReported) {
    setNetworkReachable(true);
    act("tap-row \"Send Email\"");
    auto mail = composer();
    ASSERT_TRUE(mail);
    about->mailComposeControllerDidFinishWithResult(*mail, pf::messageui::MailComposeResult::Failed,
                                                    pf::Error{"MFMailComposeErrorDomain", 1, "no", {}});
    spin(1);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), "Your email could not be sent.");
}

}  // namespace
