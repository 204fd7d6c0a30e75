// The program's entry: the options, the resources, the home folder, the
// interface files, then the application delegate's launch; then the person
// at the terminal, or a script, drives the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/ComposeNibs.h"
#include "compose/ComposeScreens.h"
#include "contacts/ContactsScreens.h"
#include "core/util/Translate.h"
#include "platform/addressbook/ContactImport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/HomeLock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Prompt.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/SharedCrashReporter.h"
#include "shell/ShellNibs.h"
#include "shell/ui/ShellUiNibs.h"
#include "sms/SMSScreens.h"
#include "upload/UploadScreens.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage: tabulink [--home DIR] [--open FILE] [--script FILE]\n"
    "       tabulink [--home DIR] --import-contacts FILE.vcf [--container NAME]\n"
    "                [--groups-from-categories]\n"
    "       tabulink --crash-log FILE | --help | --version\n"
    "\n"
    "  --home DIR     the application's home folder (else $TABULINK_HOME,\n"
    "                 else $XDG_DATA_HOME/tabulink)\n"
    "  --open FILE    hand FILE to the program, as another program would: it is\n"
    "                 copied into the documents folder (asking before it\n"
    "                 replaces a file of that name); FILE itself stays\n"
    "  --script FILE  run the commands of FILE (\"-\": standard input) and\n"
    "                 exit: 0 when all went well\n"
    "  --import-contacts FILE.vcf\n"
    "                 bring the cards of FILE into the address book (a card\n"
    "                 already there is updated, not added again) and exit:\n"
    "                 0 all went in, 3 some cards were skipped, 1 none went in\n"
    "  --container NAME  the address-book account to import into (made when\n"
    "                 there is none of that name); else the default one\n"
    "  --groups-from-categories\n"
    "                 each CATEGORIES entry of an imported card becomes a group\n"
    "  --crash-log FILE\n"
    "                 print the crash report file FILE (live_report.tlcrash)\n"
    "                 as a readable crash log, and exit\n"
    "\n"
    "Without --script the program reads commands from the terminal and shows\n"
    "the screen after each; commands piped into it run as a script. A script\n"
    "shows the screen only where it says dump. Scripts run on the real clock;\n"
    "with TABULINK_VIRTUAL_CLOCK=1 (for tests) on a virtual one, on which\n"
    "waits cost no time.\n"
    "\n"
    "Commands:\n";

// Set (not "0"), the program runs on the virtual clock: for tests.
constexpr const char* kVirtualClockVariable = "TABULINK_VIRTUAL_CLOCK";

struct Options {
    std::optional<std::string> home;
    std::optional<std::string> script;
    std::optional<std::string> handedOver;
    std::optional<std::string> importContacts;
    std::optional<std::string> container;
    bool groupsFromCategories = false;
    std::optional<std::string> crashLog;
};

// What an option that takes a value needs, for the message when it is missing.
const char* valueNeeded(const char* option) {
    if (std::strcmp(option, "--home") == 0) return "a folder";
    if (std::strcmp(option, "--open") == 0) return "a file";
    if (std::strcmp(option, "--script") == 0) return "a file (\"-\" for standard input)";
    if (std::strcmp(option, "--import-contacts") == 0) return "a vCard file";
    if (std::strcmp(option, "--container") == 0) return "a container name";
    if (std::strcmp(option, "--crash-log") == 0) return "a crash report file";
    return nullptr;
}

// Copies the file handed over on the command line into the platform's inbox
// (tmp/Inbox/), as the phone does for a file another program hands over, and
// answers that copy's URL: the delegate removes the copy it takes in, never
// the user's own file. nullopt with the reason when FILE cannot be handed over.
std::optional<std::string> copyIntoInbox(const std::string& given, std::string& why) {
    std::error_code ec;
    const fs::path source = fs::absolute(given, ec);
    const fs::file_status status = fs::status(source, ec);
    if (!fs::exists(status)) {
        why = tr("there is no such file");
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        why = tr("it is a folder");
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        why = tr("it is not a plain file");
        return std::nullopt;
    }
    // What an earlier run left there was never taken in, and no one waits
    // for it any more.
    const fs::path inbox = pf::Sandbox::tmp() / "Inbox";
    pf::FileManager::removeItem(inbox);
    pf::Error error;
    if (!pf::FileManager::createDirectory(inbox, true, &error)) {
        why = error.localizedDescription;
        return std::nullopt;
    }
    const fs::path copy = inbox / source.filename();
    if (!pf::FileManager::copyItem(fs::canonical(source, ec), copy, &error)) {
        why = error.localizedDescription;
        return std::nullopt;
    }
    return pf::fileURLWithPath(copy);
}

// Prints the crash report file `path` as the readable crash log: 0, or 1
// with the reason on standard error.
int printCrashLog(const std::string& path) {
    pf::Error error;
    std::optional<std::string> bytes = pf::FileManager::readFile(path, &error);
    if (!bytes) {
        std::fprintf(stderr, "tabulink: cannot read the crash report %s: %s\n", path.c_str(),
                     error.localizedDescription.c_str());
        return 1;
    }
    const pf::Data data{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
    std::optional<std::string> log = SharedCrashReporter().crashLogForReportData(data, error);
    if (!log) {
        std::fprintf(stderr, "tabulink: %s is not a crash report: %s\n", path.c_str(),
                     error.localizedDescription.c_str());
        return 1;
    }
    std::fwrite(log->data(), 1, log->size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (const char* needed = valueNeeded(arg)) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "tabulink: %s needs %s\n%s", arg, needed, kUsage);
                return 2;
            }
            std::optional<std::string>& slot = std::strcmp(arg, "--home") == 0              ? options.home
                                               : std::strcmp(arg, "--open") == 0            ? options.handedOver
                                               : std::strcmp(arg, "--import-contacts") == 0 ? options.importContacts
                                               : std::strcmp(arg, "--container") == 0       ? options.container
                                               : std::strcmp(arg, "--crash-log") == 0       ? options.crashLog
                                                                                            : options.script;
            slot = argv[++i];
        } else if (std::strcmp(arg, "--groups-from-categories") == 0) {
            options.groupsFromCategories = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", pf::Bundle::name().c_str(), pf::Bundle::version().c_str());
            return 0;
        } else if (std::strcmp(arg, "--help") == 0) {
            std::printf("%s%s", kUsage, pf::ui::Driver::helpText().c_str());
            return 0;
        } else {
            std::fprintf(stderr, "tabulink: unknown argument \"%s\"\n%s", arg, kUsage);
            return 2;
        }
    }

    if ((options.container || options.groupsFromCategories) && !options.importContacts) {
        std::fprintf(stderr, "tabulink: --container and --groups-from-categories go with --import-contacts\n%s",
                     kUsage);
        return 2;
    }
    if (options.importContacts && (options.script || options.handedOver)) {
        std::fprintf(stderr, "tabulink: --import-contacts runs on its own, without --script or --open\n%s", kUsage);
        return 2;
    }
    // Only the file given is read: no home, no screens.
    if (options.crashLog) return printCrashLog(*options.crashLog);

    // Texts, the samples and the interface files' pictures live there: the
    // program is not whole without them.
    const fs::path resources = pf::Bundle::main().resourcesPath();
    if (!pf::FileManager::isDirectory(resources)) {
        std::fprintf(stderr,
                     "tabulink: the resources folder is missing: looked for %s (beside the program, or where "
                     "$TABULINK_RESOURCES points)\n",
                     resources.c_str());
        return 1;
    }

    const fs::path home = pf::Sandbox::resolveHome(options.home);
    if (!pf::Sandbox::setHome(home)) {
        std::fprintf(stderr, "tabulink: cannot prepare the home folder %s\n", home.c_str());
        return 1;
    }
    // One program per home: every run that reads or writes the home takes
    // the lock here, before anything of it is read, and keeps it until it
    // ends. Whatever a run does is chosen after this point.
    pid_t holder = 0;
    pf::Error lockError;
    std::optional<pf::HomeLock> homeLock = pf::HomeLock::acquire(pf::Sandbox::library(), &holder, &lockError);
    if (!homeLock) {
        if (lockError)
            std::fprintf(stderr, "tabulink: the home folder %s cannot be locked: %s\n", home.c_str(),
                         lockError.localizedDescription.c_str());
        else if (holder > 0)
            std::fprintf(stderr,
                         "tabulink: the home folder %s is in use by another tabulink (process %d); end it first, "
                         "or give this one another home with --home\n",
                         home.c_str(), static_cast<int>(holder));
        else
            std::fprintf(stderr,
                         "tabulink: the home folder %s is in use by another tabulink; end it first, or give this "
                         "one another home with --home\n",
                         home.c_str());
        return 1;
    }
    if (options.importContacts) {
        pf::addressbook::ContactImport::Options import;
        import.file = *options.importContacts;
        import.containerName = options.container.value_or("");
        import.groupsFromCategories = options.groupsFromCategories;
        return pf::addressbook::ContactImport::run(import, std::cout, std::cerr);
    }
    std::fprintf(stderr, "tabulink: %s\n", pf::security::Keychain::storeDescription().c_str());
    // A passphrase asked on the terminal is asked now, before any command is
    // read from it.
    if (pf::Error keychainError; !pf::security::Keychain::openBeforeCommands(&keychainError))
        std::fprintf(stderr, "tabulink: %s\n", keychainError.localizedDescription.c_str());
    std::unique_ptr<std::ifstream> scriptFile;
    if (options.script && *options.script != "-") {
        // A folder opens as a stream that reads nothing: it would run as an
        // empty script and pass.
        struct stat st;
        if (::stat(options.script->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "tabulink: the script %s is a folder\n", options.script->c_str());
            return 2;
        }
        scriptFile = std::make_unique<std::ifstream>(*options.script);
        if (!*scriptFile) {
            std::fprintf(stderr, "tabulink: cannot read the script %s: %s\n", options.script->c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    if (!options.script && !::isatty(STDIN_FILENO)) options.script = "-";
    // Scripts run on the real clock, as the terminal does; tests that want
    // a script's waits to cost no time ask for the virtual one.
    if (const char* v = std::getenv(kVirtualClockVariable); v && *v && std::strcmp(v, "0") != 0)
        pf::ui::Driver::useVirtualClock();

    registerShellUiNibs();
    registerShellNibs();
    registerComposeNibs();
    registerComposeScreens();
    registerSMSScreens();
    registerContactsScreens();
    registerUploadScreens();
    pf::ui::Application::shared().launch(std::make_shared<RowsenderAppDelegate>());
    if (options.handedOver) {
        std::string why;
        if (auto url = copyIntoInbox(*options.handedOver, why)) {
            pf::ui::Application::shared().openURLFromOtherProgram(*url);
        } else {
            pf::log(pf::LogLevel::Warning, "--open " + *options.handedOver + ": " + why);
            std::make_shared<pf::ui::AlertView>(
                "", pf::format(tr("The file %@ could not be opened: %@"), *options.handedOver, why),
                std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
                ->show();
        }
    }

    int status = 0;
    if (!options.script) {
        status = pf::ui::Prompt(STDIN_FILENO, std::cout).run();
    } else {
        pf::ui::Driver driver;
        status = scriptFile ? driver.runScript(*scriptFile, *options.script, std::cout, std::cerr)
                            : driver.runScript(std::cin, "stdin", std::cout, std::cerr);
    }
    // The threads the program started (a search, an overlay's task) end and
    // are joined before it does; the main loop serves what they hand it
    // meanwhile. One still at work after five seconds of the program's
    // clock is left behind.
    for (int turn = 0; turn < 50 && !pf::waitForDetachedWork(0); ++turn)
        pf::RunLoop::main().runUntil([] { return false; }, 0.1);
    // The delegate and its window go while the application still stands.
    pf::ui::Application::shared().reset();
    // Background work (a search, a send) ends and its threads are joined
    // before the statics it uses go.
    if (!pf::waitForDetachedWork(30)) pf::log(pf::LogLevel::Warning, "Background work still running at exit");
    return status;
}
