/*
 * Gives each composer test a fresh stage. SetUp runs the temporary-home setup, then resets the
 * shared device and application, builds a key window with an empty root controller and runs the
 * main loop once so the window appears. TearDown runs the loop for 30 seconds so pending work
 * drains, then resets both singletons again.
 */
#include "ComposerTestSupport.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace tabulink::test {

void ComposerTest::SetUp() {
    TempHomeTest::SetUp();
    pf::Device::shared().reset();
    pf::ui::Application::shared().reset();
    root = std::make_shared<pf::ui::ViewController>();
    window = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    spin();
}

void ComposerTest::TearDown() {
    spin(30);
    pf::ui::Application::shared().reset();
    pf::Device::shared().reset();
}

// The predicate never returns true, so each call runs the main loop for the full `seconds` and
// handles whatever is queued in that time.
void ComposerTest::spin(double seconds) { pf::RunLoop::main().runUntil([] { return false; }, seconds); }

void ComposerTest::present(const std::shared_ptr<pf::ui::ViewController>& composer) {
    root->presentViewController(composer, true);
    spin();
}

std::vector<std::string> ComposerTest::filesIn(const std::filesystem::path& folder) {
    // contentsOfDirectory yields an optional; a folder that is absent gives an empty list instead
    // of a failure.
    return pf::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
}

}  // namespace tabulink::test
