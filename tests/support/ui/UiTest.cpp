/*
 * Resets the shared device, application and alert stack before and after each case, and serves the
 * main run loop only when a case asks: spin() and runUntil() both go to the main loop's runUntil,
 * and show() uses spin() so a new window has had its first layout pass.
 */
#include "tests/support/ui/UiTest.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"

namespace tabulink::test {

void UiTest::SetUp() {
    pf::Device::shared().reset();
    pf::ui::Application::shared().reset();
    pf::ui::AlertStack::shared().reset();
}

void UiTest::TearDown() {
    // Nothing a case started may reach into the next one: its workers end,
    // its timers and animations run out.
    EXPECT_TRUE(pf::waitForDetachedWork(60));
    spin(30);
    pf::ui::AlertStack::shared().reset();
    pf::ui::Application::shared().reset();
    pf::Device::shared().reset();
}

void UiTest::spin(double seconds) {
    // A condition that never holds makes runUntil serve for the whole stretch of clock time.
    pf::RunLoop::main().runUntil([] { return false; }, seconds);
}

bool UiTest::runUntil(const std::function<bool()>& done, double limit) {
    return pf::RunLoop::main().runUntil(done, limit);
}

std::shared_ptr<pf::ui::Window> UiTest::show(std::shared_ptr<pf::ui::ViewController> root) {
    auto window = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    spin();
    return window;
}

}  // namespace tabulink::test
