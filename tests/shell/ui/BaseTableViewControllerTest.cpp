/*
 * The older base screens are checked in two ways. showAlert on a BaseTableViewController that is
 * in no window still puts a one-button OK alert, with no delegate, on the shared alert stack. The
 * error and success notice images that VTBaseViewController names are checked to exist as files in
 * the resources folder.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "tests/support/TestSupport.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "shell/ui/BaseTableViewController.h"
#include "shell/ui/VTBaseViewController.h"

using tabulink::test::ShellUiTest;

namespace {

using OlderBaseScreenTest = ShellUiTest;

}  // namespace

TEST_F(OlderBaseScreenTest, ShowAlertPutsUpAOneButtonAlertEvenWithoutAWindow) {
    auto screen = std::make_shared<BaseTableViewController>();
    screen->showAlert("Revision", "Nothing to import.");
    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(pf::ui::AlertStack::shared().top());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Revision");
    EXPECT_EQ(alert->message(), "Nothing to import.");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(alert->delegate(), nullptr);
    // With no delegate set, tapping OK still succeeds.
    EXPECT_TRUE(alert->tapButton(0));
}

TEST(NoticeImages, AreInTheBundle) {
    for (const char* name : {VTBaseViewController::kErrorImageName, VTBaseViewController::kSuccessImageName}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::is_regular_file(tabulink::test::resourcesPath() / name));
    }
}
