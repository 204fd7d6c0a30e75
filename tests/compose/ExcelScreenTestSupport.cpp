/*
 * Sets up and cleans up each spreadsheet-screen test case. SetUp puts the class-wide sending
 * settings, the iMessage reminder default and photo access at known values, and deletes stored
 * attachment photos. TearDown releases the host screen before the base teardown and repeats the
 * cleanup. writeSheet puts a sheet into the case's own temporary folder, and open pushes the
 * screen for that sheet.
 */
#include "tests/compose/ExcelScreenTestSupport.h"

#include <filesystem>
#include <system_error>

#include "core/model/VTGroupMessages.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"

namespace tabulink::test {

namespace {

// The photos a case stored in the library folder.
void removeAttachmentFiles() {
    // With the error code, a missing library folder does not throw; the loop then sees no entries.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(VTContactsUtil::libraryFilePath(), ec)) {
        // rfind at position 0 matches only names that start with the prefix.
        if (entry.path().filename().string().rfind("vt_excel_attachment_", 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace

void ExcelScreenTest::SetUp() {
    ComposeTest::SetUp();
    VTGroupMessages::setDefaultMapURLType("google");
    VTGroupMessages::setSMSServiceSupported(false);
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass({});
    VTGroupMessages::setDefaultSMSServiceAccountId("");
    pf::UserDefaults::standard().removeObjectForKey(VTSMSExcelViewController::kIMessageOffRemindMeKey);
    pf::photos::PhotoLibrary::setAuthorizationStatus(pf::photos::AuthorizationStatus::Authorized);
    removeAttachmentFiles();
}

void ExcelScreenTest::TearDown() {
    host.reset();
    ComposeTest::TearDown();
    // Run again after the case, so photos that the case stored are not seen by the next one.
    removeAttachmentFiles();
    pf::UserDefaults::standard().removeObjectForKey(VTSMSExcelViewController::kIMessageOffRemindMeKey);
}

std::string ExcelScreenTest::writeSheet(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir.path() / name;
    writeFileBytes(path, text);
    return path.string();
}

std::shared_ptr<VTSMSExcelViewController> ExcelScreenTest::open(const std::string& path) {
    host = std::make_shared<pf::ui::ViewController>();
    showInNavigation(host);
    auto screen = VTSMSExcelViewController::create();
    screen->setImportFilePath(path);
    screen->setNavTitle("Group SMS");
    nav->pushViewController(screen, false);
    spin();
    // A failed wait is recorded but does not stop the method; the screen is still returned.
    EXPECT_TRUE(runUntil([&] { return screen->isViewLoaded() && !screen->HUD(); }));
    spin();
    return screen;
}

}  // namespace tabulink::test
