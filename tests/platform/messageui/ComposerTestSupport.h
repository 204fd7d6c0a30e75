#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace tabulink::test {

// A temporary home, the virtual clock and a window whose root screen
// presents the composers.
class ComposerTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static void spin(double seconds = 1);
    // Presents `composer` over the root screen and lets it appear.
    void present(const std::shared_ptr<pf::ui::ViewController>& composer);
    // The names of the files in `folder` (none when it does not exist).
    static std::vector<std::string> filesIn(const std::filesystem::path& folder);

    std::shared_ptr<pf::ui::ViewController> root;
    std::shared_ptr<pf::ui::Window> window;

private:
    pf::ScopedVirtualClock clock_{1'700'000'000};
};

}  // namespace tabulink::test
