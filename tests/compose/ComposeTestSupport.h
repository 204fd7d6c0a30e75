#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/UiTest.h"

class VTMessageTemplate;

namespace tabulink::test {

// The home of this test program. The template store is the process's one
// and keeps the folder it was first made in, so every case that reaches it
// runs in this home (made on first use, removed at exit).
const std::filesystem::path& composeHome();
// Makes the process's template store in composeHome() and empties it, on
// disk too.
void emptyTemplateStore();

// A UiTest in composeHome() with an empty template store and the interface
// files of the shell's base screens and the composing screens registered.
class ComposeTest : public UiTest {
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
    // Adds templates to the store and saves it; the store's objects.
    static std::vector<std::shared_ptr<VTMessageTemplate>> addTemplates(
        const std::vector<std::pair<std::string, std::string>>& subjectsAndContents);

    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> nav;
};

}  // namespace tabulink::test
