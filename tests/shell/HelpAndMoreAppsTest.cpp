// The Help and More apps screens: what they show, where they lead, and the
// support mail.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/PropertyList.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextMetrics.h"
#include "shell/HelpViewController.h"
#include "shell/MoreAppsViewController.h"
#include "shell/TabulinkSite.h"
#include "tests/support/app/AppTest.h"

namespace fs = std::filesystem;
using tabulink::test::AppTest;

namespace {

// Each test starts the app on Settings and pushes a new Help screen without animation.
class HelpViewControllerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        auto nav = launchToSettings();
        help = std::make_shared<HelpViewController>();
        nav->pushViewController(help, false);
        spin();
    }
    void TearDown() override {
        help.reset();
        AppTest::TearDown();
    }
    // Null when there is no top alert or when the top alert is not an AlertView.
    std::shared_ptr<pf::ui::AlertView> alert() const { return std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert()); }
    // Null when Help presents nothing or presents something other than a mail composer.
    std::shared_ptr<pf::messageui::MailComposeViewController> composer() const {
        return std::dynamic_pointer_cast<pf::messageui::MailComposeViewController>(help->presentedViewController());
    }

    std::shared_ptr<HelpViewController> help;
};

TEST_F(HelpViewControllerTest, ShowsTheAppTheMakerAndTheAdvice) {
    const std::string screen = act("dump");
    for (const std::string& text : {std::string("Cellcast"), std::string("V 3.3.10"),
                                   std::string("If you need help with this application, please browse the website below."),
                                   std::string(TabulinkSite::kWebHost),
                                   std::string("If you can't find the answer you need, please contact the developer "
                                               "directly."),
                                   std::string(TabulinkSite::kSupportEmail), std::string("Send Email")})
        EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;

    // Laid out across the width: labels 20 points in, the button centred.
    const double width = help->view()->frame().width();
    // Every label starts 20 points in and leaves 20 on the right, so its width is the view's width
    // minus 40.
    for (const auto& label : {help->appNameLabel(), help->versionLabel(), help->websiteLabel(), help->emailLabel(),
                              help->info1Label(), help->info2Label()}) {
        EXPECT_EQ(label->frame().origin.x, 20);
        EXPECT_EQ(label->frame().width(), width - 40);
    }
    EXPECT_EQ(help->emailButton()->frame().width(), HelpViewController::kButtonWidth);
    // The button is centred. For example, a 375-point view with a 200-point button would put it at
    // x = 87.5.
    EXPECT_EQ(help->emailButton()->frame().origin.x, (width - HelpViewController::kButtonWidth) / 2);
    auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(help->view());
    ASSERT_TRUE(scroll);
    // The scroll area has a fixed content height, whatever the width.
    EXPECT_EQ(scroll->contentSize().height, HelpViewController::kContentHeight);
    EXPECT_TRUE(help->shouldAutorotate());
    EXPECT_EQ(help->supportedInterfaceOrientations(), pf::ui::orientationmask::All);
}

TEST_F(HelpViewControllerTest, TheWebSiteOpensInTheBrowser) {
    act(std::string("tap \"") + TabulinkSite::kWebHost + "\"");
    ASSERT_FALSE(pf::ui::Application::shared().openedURLs().empty());
    EXPECT_EQ(pf::ui::Application::shared().openedURLs().back(), std::string("http://") + TabulinkSite::kWebHost);
}

TEST_F(HelpViewControllerTest, TheSupportMail) {
    const struct {
        bool network;
        bool mail;
        const char* message;
    } refusals[] = {
        {false, true, "You have no internet connection."},
        {true, false, "Your iPhone is not configured to send emails."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.message);
        setNetworkReachable(c.network);
        pf::Device::shared().setCanSendMail(c.mail);
        act("tap \"Send Email\"");
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Warning");
        EXPECT_EQ(alert()->message(), c.message);
        act("alert \"I know\"");
        EXPECT_FALSE(composer());
    }
    // Both conditions are restored so that the composer can open in the cases below.
    setNetworkReachable(true);
    pf::Device::shared().setCanSendMail(true);
    for (const char* action : {"send", "cancel"}) {
        SCOPED_TRACE(action);
        act("tap \"Send Email\"");
        auto mail = composer();
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->message().to, std::vector<std::string>{TabulinkSite::kSupportEmail});
        EXPECT_EQ(mail->message().subject, "Tabulink Support");
        // The body is six line feeds, then the app name and version, then the device and its
        // system version.
        EXPECT_EQ(mail->message().body, "\n\n\n\n\n\nCellcast V 3.3.10\niPhone 15.0");
        // Sending or cancelling closes the composer, and neither outcome puts up an alert.
        act(action);
        EXPECT_FALSE(composer());
        EXPECT_FALSE(topAlert());  // whatever became of it, the screen says nothing
    }
}

class MoreAppsViewControllerTest : public AppTest {
protected:
    // Points the bundle back at the shared resources, since useProducts may have redirected it.
    void TearDown() override {
        pf::Bundle::main().setResourcesPath(tabulink::test::resourcesPath());
        AppTest::TearDown();
    }
    // Pushes a new More Apps screen onto Settings and lets it load before returning it.
    std::shared_ptr<MoreAppsViewController> show() {
        auto nav = launchToSettings();
        auto more = std::make_shared<MoreAppsViewController>();
        nav->pushViewController(more, false);
        spin();
        return more;
    }
    // A bundle of the shipped resources with these products in place of the
    // shipped list; an empty list writes no file at all.
    void useProducts(const pf::Array& products) {
        // Links every shipped resource except MoreApps.plist into a folder of its own, so only the
        // list differs from the shipped bundle.
        for (const auto& entry : fs::directory_iterator(tabulink::test::resourcesPath()))
            if (entry.path().filename() != "MoreApps.plist")
                fs::create_symlink(entry.path(), bundle_.path() / entry.path().filename());
        // With an empty list no plist is written at all, so the screen finds no list file.
        if (!products.empty()) {
            ASSERT_TRUE(pf::PropertyList::writeFile(bundle_.path() / "MoreApps.plist", pf::Value(products)));
        }
        pf::Bundle::main().setResourcesPath(bundle_.path());
    }

    tabulink::test::TempDir bundle_;
};

// One list entry: its logo file is the name plus ".png", and storeId goes into the store link.
pf::Value product(const std::string& name, const std::string& description, const std::string& storeId) {
    return pf::Value(pf::Dictionary{{"name", name}, {"logo", name + ".png"}, {"description", description},
                                    {"storeId", storeId}});
}

// The shipped list has six products, and the name, logo and description arrays must be the same
// length.
TEST_F(MoreAppsViewControllerTest, TheShippedListHoldsSixProducts) {
    auto more = show();
    EXPECT_EQ(more->appNames().size(), 6u);
    EXPECT_EQ(more->logos().size(), 6u);
    EXPECT_EQ(more->descriptions().size(), 6u);
    const std::string screen = act("dump");
    EXPECT_NE(screen.find("More Apps"), std::string::npos) << screen;
    EXPECT_NE(screen.find(more->appNames()[0]), std::string::npos) << screen;
}

TEST_F(MoreAppsViewControllerTest, ARowOpensItsProductInTheStore) {
    useProducts({product("Alpha", "The first.", "111"), product("Beta", "The second.", "222")});
    auto more = show();
    const struct {
        const char* systemVersion;
        const char* url;
    } cases[] = {
        {"15.0", "itms-apps://store.tabulink.example/app/id222"},
        {"6.1", "https://store.tabulink.example/app/id222"},
    };
    // Tapping Beta opens its storeId 222. System 15.0 gets the itms-apps scheme and 6.1 gets
    // https; only these two versions are checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemVersion);
        pf::Device::shared().setSystemVersion(c.systemVersion);
        act("tap-row \"Beta\"");
        ASSERT_FALSE(pf::ui::Application::shared().openedURLs().empty());
        EXPECT_EQ(pf::ui::Application::shared().openedURLs().back(), c.url);
    }
}

TEST_F(MoreAppsViewControllerTest, WithoutAListThereAreNoRows) {
    useProducts({});
    auto more = show();
    EXPECT_TRUE(more->appNames().empty());
    // Without a list file the table reports no rows.
    EXPECT_EQ(more->numberOfRowsInSection(*more->appsView(), 0), 0);
}

TEST_F(MoreAppsViewControllerTest, RowsAreAsHighAsTheirDescription) {
    const std::string longText(600, 'x');
    useProducts({product("Short", "One line.", "1"), product("Long", "word " + longText, "2")});
    auto more = show();
    // The row width is the view width less 40, and getRowWidth reports it truncated to an int.
    const double rowWidth = more->view()->frame().width() - 40;
    EXPECT_EQ(more->getRowWidth(), static_cast<int>(rowWidth));
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // The expected height is the description's height in the 14-point system font inside a box
        // rowWidth − 95 wide and 400 high, plus 10.
        const double h = pf::ui::TextMetrics::boundingSize(more->descriptions()[static_cast<std::size_t>(row)],
                                                           pf::ui::Font::system(14), {rowWidth - 95, 400})
                             .height +
                         10;
        auto table = more->appsView();
        EXPECT_EQ(more->heightForRow(*table, {0, row}), h);
        auto cell = more->cellForRow(*table, {0, row});
        // (h - 72) / 2, truncated toward zero: a short row's icon sits above
        // its top by less than a floor would put it.
        const int d = static_cast<int>(std::trunc((static_cast<int>(h) - 72) / 2.0));
        // The icon sits at d + 2, the name at d + 60, and the description fills the row less 6
        // points.
        EXPECT_EQ(cell->contentView()->viewWithTag(MoreAppsViewController::kIconTag)->frame().origin.y, d + 2);
        EXPECT_EQ(cell->contentView()->viewWithTag(MoreAppsViewController::kNameTag)->frame().origin.y, d + 60);
        EXPECT_EQ(cell->contentView()->viewWithTag(MoreAppsViewController::kDescriptionTag)->frame().height(), h - 6);
    }
}

}  // namespace
