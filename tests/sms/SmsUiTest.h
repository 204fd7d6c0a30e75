#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/sms/GVoiceTestSupport.h"
#include "tests/sms/SmsTestSupport.h"
#include "tests/support/ui/UiTest.h"

class VTSMSServiceAccount;

namespace tabulink::test {

// The home of the account screens' cases. The account store is the
// process's one and keeps the folder it was first made in, so every case
// that reaches it runs in this home (made on first use, removed at exit).
const std::filesystem::path& smsHome();

// A UiTest in smsHome() with an empty account store, a keychain of the
// case's own, no account editor registered, no answer to the chooser's
// warning stored, the shell's interface files, and a Google Voice fake as
// the service's address.
class SmsUiTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows `root` at the bottom of a navigation stack in a window.
    std::shared_ptr<pf::ui::NavigationController> showInNavigation(std::shared_ptr<pf::ui::ViewController> root);
    // One driver command; fails the case when it fails.
    std::string act(const std::string& command);
    std::string screen() { return act("dump"); }
    static bool shows(const std::string& screen, const std::string& text) {
        return screen.find(text) != std::string::npos;
    }
    // Adds the account to the shared store and saves it (password included).
    static std::shared_ptr<VTSMSServiceAccount> addAccount(std::shared_ptr<VTSMSServiceAccount> account);

    std::shared_ptr<MemoryStore> keychain = std::make_shared<MemoryStore>();
    std::unique_ptr<GVoiceFake> fake;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> nav;
};

}  // namespace tabulink::test
