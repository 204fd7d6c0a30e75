/*
 * Builds the upload screen inside a real window and navigation stack so tests can drive it. The
 * constructor points the interface list at a fixed source and asks for any free port. It resets
 * the shared device, application and alert stack, registers the nibs and screens, then pushes the
 * screen made by the shell plug-in, serving the main loop between steps. The destructor pops the
 * screen, drops every reference, serves the loop once more, and then restores the shared state and
 * the environment. The port and the address are read back from whatever screen was pushed.
 */
#include "tests/upload/UploadScreenHarness.h"

#include <cstdlib>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "shell/ShellPlugIns.h"
#include "shell/ui/ShellUiNibs.h"
#include "upload/HSServer.h"
#include "upload/UploadScreens.h"

namespace tabulink::test {

void UploadScreenHarness::setAddress(std::optional<std::string> address) {
    pf::sysconfig::NetworkInterfaces::setSource([address] {
        // Loopback is always listed first; a given address is added as a second interface named
        // eth0, whose last flag differs from loopback's.
        std::vector<pf::sysconfig::InterfaceAddress> list{{"lo", true, "127.0.0.1", true, true}};
        if (address) list.push_back({"eth0", true, *address, true, false});
        return list;
    });
}

void UploadScreenHarness::spin(double seconds) {
    // The predicate never holds, so this returns only when the time runs out, after serving
    // whatever was queued meanwhile.
    pf::RunLoop::main().runUntil([] { return false; }, seconds);
}

UploadScreenHarness::UploadScreenHarness(std::optional<std::string> address) {
    ::setenv(VTWiFiUploadFileViewController::kPortVariable, "0", 1);
    setAddress(std::move(address));
    pf::Device::shared().reset();
    pf::Device::shared().setLanguage("en");
    pf::ui::Application::shared().reset();
    pf::ui::AlertStack::shared().reset();
    registerShellUiNibs();
    registerUploadScreens();
    nav = std::make_shared<pf::ui::NavigationController>(std::make_shared<pf::ui::ViewController>());
    window = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    spin();
    // The cast gives null when the plug-in returns some other controller; then nothing is pushed
    // and port() reports 0.
    auto made = ShellPlugIns::makeWiFiUploadFileViewController("WiFi", {"xls", "xlsx", "csv"});
    screen = std::dynamic_pointer_cast<VTWiFiUploadFileViewController>(made);
    if (screen) nav->pushViewController(screen, false);
    spin();
}

UploadScreenHarness::~UploadScreenHarness() {
    // Must come before nav is dropped, since close() pops through it.
    close();
    nav.reset();
    window.reset();
    screen.reset();
    // Lets work queued by the pop and the released objects run before the shared singletons they
    // may touch are reset.
    spin();
    ShellPlugIns::reset();
    pf::ui::AlertStack::shared().reset();
    pf::ui::Application::shared().reset();
    pf::Device::shared().reset();
    pf::sysconfig::NetworkInterfaces::setSource({});
    ::unsetenv(VTWiFiUploadFileViewController::kPortVariable);
}

void UploadScreenHarness::close() {
    // Pops only when something sits above the root, so a second close(), such as the destructor's
    // after a test's own, does nothing.
    if (nav && nav->viewControllers().size() > 1) {
        nav->popViewController(false);
        spin();
    }
}

std::uint16_t UploadScreenHarness::port() const {
    return screen && screen->server() ? screen->server()->port() : 0;
}

std::string UploadScreenHarness::loopbackURL() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/" + (screen ? screen->token() : "") + "/";
}

}  // namespace tabulink::test
