// The program's entry: the home folder, the interface files, then the
// application delegate's launch; then the person at the terminal, or a
// script, drives the program.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "compose/ComposeNibs.h"
#include "compose/ComposeScreens.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Prompt.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/ShellNibs.h"
#include "shell/ui/ShellUiNibs.h"
#include "sms/SMSScreens.h"

namespace {

const char* kUsage =
    "usage: tabulink [--home DIR] [--open FILE] [--script FILE]\n"
    "       tabulink --help | --version\n"
    "\n"
    "  --home DIR     the application's home folder (else $TABULINK_HOME,\n"
    "                 else $XDG_DATA_HOME/tabulink)\n"
    "  --open FILE    hand FILE to the program, as another program would: it is\n"
    "                 copied into the documents folder (asking before it\n"
    "                 replaces a file of that name)\n"
    "  --script FILE  run the commands of FILE (\"-\": standard input) on the\n"
    "                 program's own clock and exit: 0 when all went well\n"
    "\n"
    "Without --script the program reads commands from the terminal and shows\n"
    "the screen after each; commands piped into it run as a script.\n"
    "\n"
    "Commands:\n";

// A "file:" URL for an absolute path, every byte outside the unreserved
// characters and "/" percent-encoded.
std::string fileURL(const std::filesystem::path& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> home;
    std::optional<std::string> script;
    std::optional<std::string> handedOver;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) {
            handedOver = argv[++i];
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
    std::fprintf(stderr, "tabulink: %s\n", pf::security::Keychain::storeDescription().c_str());
    std::unique_ptr<std::ifstream> scriptFile;
    if (script && *script != "-") {
        scriptFile = std::make_unique<std::ifstream>(*script);
        if (!*scriptFile) {
            std::fprintf(stderr, "tabulink: cannot read the script %s\n", script->c_str());
            return 2;
        }
    }
    if (!script && !::isatty(STDIN_FILENO)) script = "-";
    if (script) pf::ui::Driver::useScriptClock();

    registerShellUiNibs();
    registerShellNibs();
    registerComposeNibs();
    registerComposeScreens();
    registerSMSScreens();
    pf::ui::Application::shared().launch(std::make_shared<RowsenderAppDelegate>());
    if (handedOver) {
        std::error_code ec;
        pf::ui::Application::shared().openURLFromOtherProgram(fileURL(std::filesystem::absolute(*handedOver, ec)));
    }

    int status = 0;
    if (!script) {
        status = pf::ui::Prompt(STDIN_FILENO, std::cout).run();
    } else {
        pf::ui::Driver driver;
        status = scriptFile ? driver.runScript(*scriptFile, *script, std::cout, std::cerr)
                            : driver.runScript(std::cin, "stdin", std::cout, std::cerr);
    }
    // The delegate and its window go while the application still stands.
    pf::ui::Application::shared().reset();
    return status;
}
