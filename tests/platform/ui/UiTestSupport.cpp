/*
 * Gives every UI case a reset shared device and application before and after it runs. It also
 * provides helpers that run the main loop for a while and show a screen in a new key window the
 * size of the screen.
 */
#include "UiTestSupport.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace tabulink::test {

void UiTest::SetUp() {
    pf::Device::shared().reset();
    pf::ui::Application::shared().reset();
}

void UiTest::TearDown() {
    // Nothing a case started may reach into the next one.
    spin(30);
    pf::ui::Application::shared().reset();
    pf::Device::shared().reset();
}

void UiTest::spin(double seconds) {
    pf::RunLoop::main().runUntil([] { return false; }, seconds);
}

std::shared_ptr<pf::ui::Window> UiTest::show(std::shared_ptr<pf::ui::ViewController> root) {
    auto window = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    // Running the loop once lets the new screen load and lay out before the caller looks at it.
    spin();
    return window;
}

}  // namespace tabulink::test
