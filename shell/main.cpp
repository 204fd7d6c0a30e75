// The program's entry: the home folder, the first screen, then the person
// at the terminal or a script drives it. Until the application shell is in,
// the first screen only says which program this is and where its home is.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

const char* kUsage =
    "usage: tabulink [--home DIR] [--script FILE]\n"
    "       tabulink --help | --version\n"
    "\n"
    "  --home DIR     the application's home folder (else $TABULINK_HOME,\n"
    "                 else $XDG_DATA_HOME/tabulink)\n"
    "  --script FILE  run the commands of FILE (\"-\": standard input) on the\n"
    "                 program's own clock and exit: 0 when all went well\n"
    "\n"
    "Without --script the program reads commands from the terminal and shows\n"
    "the screen after each; commands piped into it run as a script.\n"
    "\n"
    "Commands:\n";

class StartScreen : public pf::ui::ViewController {
public:
    void viewDidLoad() override {
        auto v = view();
        v->setBackgroundColor(pf::ui::Color::white());
        double y = 100;
        for (std::string text : {pf::Bundle::name() + " " + pf::Bundle::version(), "Home: " + pf::Sandbox::home().string()}) {
            auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{20, y, v->bounds().width() - 40, 30});
            label->setText(text);
            v->addSubview(label);
            y += 40;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> home;
    std::optional<std::string> script;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", pf::Bundle::name().c_str(), pf::Bundle::version().c_str());
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s%s", kUsage, pf::ui::Driver::helpText().c_str());
            return 0;
        } else {
            std::fprintf(stderr, "tabulink: unknown argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }
    auto path = pf::Sandbox::resolveHome(home);
    if (!pf::Sandbox::setHome(path)) {
        std::fprintf(stderr, "tabulink: cannot prepare the home folder %s\n", path.c_str());
        return 1;
    }
    if (!script && !::isatty(STDIN_FILENO)) script = "-";
    if (script) pf::ui::Driver::useScriptClock();

    auto window = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    window->setRootViewController(std::make_shared<StartScreen>());
    window->makeKeyAndVisible();

    if (!script) return pf::ui::Prompt(STDIN_FILENO, std::cout).run();
    pf::ui::Driver driver;
    if (*script == "-") return driver.runScript(std::cin, "stdin", std::cout, std::cerr);
    std::ifstream in(*script);
    if (!in) {
        std::fprintf(stderr, "tabulink: cannot read the script %s\n", script->c_str());
        return 2;
    }
    return driver.runScript(in, *script, std::cout, std::cerr);
}
