/*
 * Shared fixtures for the compose UI tests, all run in one temporary home. emptyTemplateStore()
 * points the sandbox at that home before the template store is first made, then deletes and saves
 * away every template. ComposeTest runs it both before and after each case, registers the
 * interface files, and drops its window and navigation before the base teardown.
 */
#include "tests/compose/ComposeTestSupport.h"

#include <gtest/gtest.h>

#include "compose/ComposeNibs.h"
#include "core/model/VTMessageTemplate.h"
#include "core/model/VTMessageTemplates.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Driver.h"
#include "shell/ui/ShellUiNibs.h"
#include "tests/support/TestSupport.h"

namespace tabulink::test {

const std::filesystem::path& composeHome() {
    // Made on the first call and removed at process exit.
    static TempDir home;
    return home.path();
}

void emptyTemplateStore() {
    // The home is set before shared() so that the process's store is created in this folder.
    ASSERT_TRUE(pf::Sandbox::setHome(composeHome()));
    VTMessageTemplates& store = VTMessageTemplates::shared();
    std::vector<std::string> ids;
    // The ids are gathered first and then deleted one by one.
    for (const auto& t : store.getAllTemplates()) ids.push_back(t->templateId);
    for (const auto& id : ids) store.deleteTemplateWithId(id);
    ASSERT_TRUE(store.save());
}

void ComposeTest::SetUp() {
    UiTest::SetUp();
    emptyTemplateStore();
    pf::Device::shared().setLanguage("en");
    registerShellUiNibs();
    registerComposeNibs();
}

void ComposeTest::TearDown() {
    // The navigation and window are released before the base teardown; the store is emptied
    // afterwards.
    nav.reset();
    window.reset();
    UiTest::TearDown();
    emptyTemplateStore();
}

std::shared_ptr<pf::ui::NavigationController> ComposeTest::showInNavigation(
    std::shared_ptr<pf::ui::ViewController> root) {
    nav = std::make_shared<pf::ui::NavigationController>(std::move(root));
    window = show(nav);
    return nav;
}

std::string ComposeTest::act(const std::string& command) {
    pf::ui::Driver driver;
    pf::ui::Driver::Result r = driver.execute(command);
    // A failed command is recorded with its text and output, but its output is still returned.
    EXPECT_TRUE(r.ok) << command << ": " << r.output;
    return r.output;
}

std::vector<std::shared_ptr<VTMessageTemplate>> ComposeTest::addTemplates(
    const std::vector<std::pair<std::string, std::string>>& subjectsAndContents) {
    VTMessageTemplates& store = VTMessageTemplates::shared();
    for (const auto& [subject, content] : subjectsAndContents) store.addTemplateWithSubject(subject, content);
    EXPECT_TRUE(store.save());
    return store.getAllTemplates();
}

}  // namespace tabulink::test
