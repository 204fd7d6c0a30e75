// The program's entry: the options, the resources, the home folder, the
// program's setup (ProgramSetup), then the application delegate's launch; then the person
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
#include <streambuf>
#include <string>
#include <vector>

#include "app/ProgramSetup.h"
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
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/security/Keychain.h"
#include "platform/security/TerminalPassphrase.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TerminalModes.h"
#include "platform/ui/TerminalOutput.h"
#include "platform/ui/TerminationSignals.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/SharedCrashReporter.h"

namespace fs = std::filesystem;

namespace {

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
    bool verbose = false;
};

// The options, one line each: what --help lists and what the parser knows.
// An option that takes a value names its slot in Options; a switch names
// its flag.
struct OptionHelp {
    const char* name;
    const char* alias;                          // another spelling, or null
    const char* value;                          // the value's name in the usage, or null
    const char* needed;                         // what the value must be, for the message when it is missing
    std::optional<std::string> Options::*slot;  // where the value goes
    bool Options::*flag;                        // what the switch sets
    const char* what;
};

const OptionHelp kOptions[] = {
    {"--home", nullptr, "DIR", "a folder", &Options::home, nullptr,
     "the home folder (else $TABULINK_HOME, else\n"
     "$XDG_DATA_HOME/tabulink); one that does not\n"
     "exist yet is made, and the program says so"},
    {"--open", nullptr, "FILE", "a file", &Options::handedOver, nullptr,
     "hand FILE over, as another program would: it\n"
     "is copied into the documents folder (asking\n"
     "before it replaces a file of that name)"},
    {"--script", nullptr, "FILE", "a file (\"-\" for standard input)", &Options::script, nullptr,
     "run the commands of FILE (\"-\": standard input)\n"
     "and exit: 0 when all went well, 1 at the first\n"
     "command that failed"},
    {"--import-contacts", nullptr, "FILE.vcf", "a vCard file", &Options::importContacts, nullptr,
     "bring the cards of FILE.vcf into the address\n"
     "book (a card already there is updated, not\n"
     "added again) and exit: 0 all went in, 3 some\n"
     "cards were skipped, 1 none went in"},
    {"--container", nullptr, "NAME", "a container name", &Options::container, nullptr,
     "with --import-contacts: the address-book\n"
     "account to import into (made when there is\n"
     "none of that name); else the default one"},
    {"--groups-from-categories", nullptr, nullptr, nullptr, nullptr, &Options::groupsFromCategories,
     "with --import-contacts: each CATEGORIES entry\n"
     "of an imported card becomes a group"},
    {"--crash-log", nullptr, "FILE", "a crash report file", &Options::crashLog, nullptr,
     "print the crash report file FILE\n"
     "(live_report.tlcrash) as a readable crash\n"
     "log, and exit; no home is needed"},
    {"--verbose", "-v", nullptr, nullptr, nullptr, &Options::verbose,
     "write every log line to standard error as\n"
     "well (else only warnings and errors: the\n"
     "rest goes to the log file alone)"},
    {"--help", "-h", nullptr, nullptr, nullptr, nullptr, "show this help and exit"},
    {"--version", nullptr, nullptr, nullptr, nullptr, nullptr, "show the version and exit"},
};

// The environment variables the program reads.
struct VariableHelp {
    const char* name;
    const char* what;
};

const VariableHelp kVariables[] = {
    {"TABULINK_HOME", "the home folder when --home is not given"},
    {"XDG_DATA_HOME, HOME", "else $XDG_DATA_HOME/tabulink, else\n~/.local/share/tabulink"},
    {"TABULINK_RESOURCES", "the resources folder (else beside the program,\nor ../share/tabulink from it)"},
    {"TABULINK_KEYCHAIN_PASSPHRASE",
     "the passphrase of the encrypted secrets file,\n"
     "used when no desktop Secret Service answers\n"
     "(unset: asked at the terminal)"},
    {"DBUS_SESSION_BUS_ADDRESS", "the desktop session of the Secret Service"},
    {"TABULINK_TWILIO_URL, TABULINK_NEXMO_URL,\nTABULINK_TELAPI_URL, TABULINK_GVOICE_URL",
     "the text-message services' addresses, for a\n"
     "stand-in service when testing (else their\n"
     "real HTTPS hosts)"},
    {"SSL_CERT_FILE", "a certificate authority to trust as well"},
    {"TABULINK_UPLOAD_PORT",
     "the upload server's port (else 8081; 0: any\n"
     "free one, which the upload screen shows)"},
    {"TABULINK_NETWORK_INTERFACE",
     "the network interface whose address the\n"
     "upload screen shows (else the first one that\n"
     "is up and not a loopback)"},
    {"http_proxy, https_proxy,\nall_proxy, no_proxy", "the proxies to the services"},
    {"TABULINK_MAIL_FROM", "the sender of mails written to the outbox"},
    {"TABULINK_PHOTOS", "the photo library (else Library/Photos/)"},
    {"TABULINK_ADDRESSBOOK", "the address book folder (else\nLibrary/AddressBook/)"},
    {kVirtualClockVariable,
     "set (not 0): the program runs on a virtual\n"
     "clock, on which waits cost no time (for\n"
     "tests); else on the real clock"},
    {"LC_ALL, LC_MESSAGES, LANG", "the language of the screens"},
};

// The prompt's command history, in the home's Library/.
constexpr const char* kHistoryFileName = "command_history";
// The log file, in the home's Library/.
const fs::path kLogFile = fs::path("Logs") / "tabulink.log";

// Two columns: the name (its lines), then the text, whose further lines are
// indented under its first.
std::string columns(const std::string& name, const std::string& text) {
    constexpr std::size_t kIndent = 32;
    const std::vector<std::string> names = pf::split(name, "\n");
    const std::vector<std::string> lines = pf::split(text, "\n");
    std::string out;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) out += "  " + names[i] + "\n";
    std::string last = "  " + names.back();
    if (last.size() + 1 > kIndent) {
        out += last + "\n";
        last.clear();
    }
    out += last + std::string(kIndent - last.size(), ' ') + lines.front() + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) out += std::string(kIndent, ' ') + lines[i] + "\n";
    return out;
}

// The usage, the options, the variables, and where this run keeps its files.
std::string usage(const std::optional<std::string>& home) {
    std::string out = "usage: tabulink [--home DIR] [--open FILE] [--script FILE]\n"
                      "       tabulink [--home DIR] --import-contacts FILE.vcf [--container NAME]\n"
                      "                [--groups-from-categories]\n"
                      "       tabulink --crash-log FILE\n"
                      "       tabulink -h | --help | --version\n"
                      "\n"
                      "Options:\n";
    for (const OptionHelp& o : kOptions) {
        std::string name = o.name;
        if (o.alias) name = std::string(o.alias) + ", " + name;
        if (o.value) name += std::string(" ") + o.value;
        out += columns(name, o.what);
    }
    out += "\n"
           "Without --script the program reads commands at the terminal, with line\n"
           "editing and a history, and shows the screen after each and whenever it\n"
           "changes by itself; commands piped into it run as a script, which shows\n"
           "the screen only where it says dump. Scripts run on the real clock, as\n"
           "the terminal does.\n"
           "\n"
           "Environment:\n";
    for (const VariableHelp& v : kVariables) out += columns(v.name, v.what);
    const fs::path root = pf::Sandbox::resolveHome(home);
    out += "\nWhere things are:\n";
    out += columns("home", root.string());
    out += columns("documents", (root / "Documents").string() + "\n(your spreadsheets, the results workbooks)");
    out += columns("outbox", (root / "Library" / "Outbox").string() +
                                 "\n(the messages and mails \"sent\", one file each)");
    out += columns("command history", (root / "Library" / kHistoryFileName).string());
    out += columns("address book",
                   (root / "Library" / "AddressBook").string() + "\n(unless $TABULINK_ADDRESSBOOK names another)");
    out += columns("log", (root / "Library" / kLogFile).string() +
                              "\n(warnings and errors on standard error too;\nwith -v every line)");
    out += columns("resources", pf::Bundle::main().resourcesPath().string());
    return out + "\nCommands:\n";
}

// The option named `arg`, or null.
const OptionHelp* option(const char* arg) {
    for (const OptionHelp& o : kOptions)
        if (std::strcmp(arg, o.name) == 0 || (o.alias && std::strcmp(arg, o.alias) == 0)) return &o;
    return nullptr;
}

// Makes the home ready. A folder made anew is said, so that a mistyped
// --home is seen at once; a home that cannot be made says why.
bool prepareHome(const fs::path& home) {
    std::error_code ec;
    const bool existed = fs::exists(home, ec);
    pf::Error error;
    if (!pf::Sandbox::setHome(home, &error)) {
        std::fprintf(stderr, "tabulink: cannot prepare the home folder %s: %s\n", home.c_str(),
                     error.localizedDescription.c_str());
        return false;
    }
    if (!existed) std::fprintf(stderr, "tabulink: created a new home at %s\n", home.c_str());
    return true;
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

// A script's output: written through TerminalOutput, so the main thread
// never waits in a write for a reader that pauses. A flush waits for the
// output to take it all while the main loop goes on serving the program (the
// upload page, a send); a reader that has gone fails the stream.
class ScriptOutputBuffer : public std::streambuf {
public:
    explicit ScriptOutputBuffer(pf::ui::TerminalOutput& output) : output_(output) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        output_.write(std::string_view(&byte, 1));
        return output_.isGone() ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        output_.write(std::string_view(text, static_cast<std::size_t>(count)));
        return output_.isGone() ? 0 : count;
    }
    int sync() override {
        output_.drain(-1);
        return output_.isGone() ? -1 : 0;
    }

private:
    pf::ui::TerminalOutput& output_;
};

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
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const OptionHelp* o = option(arg);
        if (!o) {
            std::fprintf(stderr, "tabulink: unknown argument \"%s\" (tabulink --help lists the options)\n", arg);
            return 2;
        }
        if (o->slot) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "tabulink: %s needs %s (tabulink --help lists the options)\n", arg, o->needed);
                return 2;
            }
            options.*(o->slot) = argv[++i];
        } else if (o->flag) {
            options.*(o->flag) = true;
        } else if (std::strcmp(o->name, "--version") == 0) {
            version = true;
        } else {
            help = true;
        }
    }
    // Help says where this run keeps its files: once every option is read.
    if (help) {
        std::printf("%s%s", usage(options.home).c_str(), pf::ui::Driver::helpText().c_str());
        return 0;
    }
    if (version) {
        std::printf("%s %s\n", pf::Bundle::name().c_str(), pf::Bundle::version().c_str());
        return 0;
    }

    if ((options.container || options.groupsFromCategories) && !options.importContacts) {
        std::fprintf(stderr,
                     "tabulink: --container and --groups-from-categories go with --import-contacts (tabulink --help "
                     "lists the options)\n");
        return 2;
    }
    if (options.importContacts && (options.script || options.handedOver)) {
        std::fprintf(stderr,
                     "tabulink: --import-contacts runs on its own, without --script or --open (tabulink --help lists "
                     "the options)\n");
        return 2;
    }
    // Only the file given is read: no home, no screens.
    if (options.crashLog) return printCrashLog(*options.crashLog);
    // The terminal is left as it was found, however the program ends: the
    // questions and the line editor change it while they read.
    pf::ui::TerminalModes::remember(STDIN_FILENO);

    // Texts, the samples and the interface files' pictures live there: the
    // program is not whole without them.
    const fs::path resources = pf::Bundle::main().resourcesPath();
    if (!pf::FileManager::isDirectory(resources)) {
        std::string places;
        for (const fs::path& p : pf::Bundle::resourcePlaces()) places += (places.empty() ? "" : " and ") + p.string();
        std::fprintf(stderr,
                     "tabulink: the resources folder is missing: looked for %s (beside the program, under "
                     "../share/tabulink once installed, or where $TABULINK_RESOURCES points)\n",
                     places.c_str());
        return 1;
    }

    const fs::path home = pf::Sandbox::resolveHome(options.home);
    if (!prepareHome(home)) return 1;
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
    // The terminal keeps the screens: what the program notes goes to the
    // home's log file, and only warnings and errors (with -v everything)
    // to standard error as well.
    {
        const fs::path logFile = pf::Sandbox::library() / kLogFile;
        std::error_code ec;
        fs::create_directories(logFile.parent_path(), ec);
        pf::Error logError;
        if (!pf::setLogFile(logFile, options.verbose ? pf::LogLevel::Debug : pf::LogLevel::Warning, &logError))
            std::fprintf(stderr, "tabulink: no log file (%s); log lines go to standard error\n",
                         logError.localizedDescription.c_str());
    }
    if (options.importContacts) {
        pf::addressbook::ContactImport::Options import;
        import.file = *options.importContacts;
        import.containerName = options.container.value_or("");
        import.groupsFromCategories = options.groupsFromCategories;
        return pf::addressbook::ContactImport::run(import, std::cout, std::cerr);
    }
    pf::log(pf::LogLevel::Info, pf::security::Keychain::storeDescription());
    // A passphrase asked on the terminal is asked now, before any command is
    // read from it, and again when it is wrong: the program does not go on
    // with secrets it cannot read.
    {
        using pf::security::Keychain;
        pf::Error keychainError;
        switch (Keychain::openBeforeCommands(&keychainError)) {
        case Keychain::StartOpening::Opened:
            break;
        case Keychain::StartOpening::NotOpened:
            std::fprintf(stderr, "tabulink: %s\n", keychainError.localizedDescription.c_str());
            break;
        case Keychain::StartOpening::GaveUp:
            if (keychainError.code == pf::security::kErrSecAuthFailed)
                std::fprintf(stderr,
                             "tabulink: %s\ntabulink: %d answers did not open the secret file; start again with its "
                             "passphrase (or give it in %s). Moving the file away starts an empty one, without the "
                             "accounts' secrets it keeps.\n",
                             keychainError.localizedDescription.c_str(), Keychain::kPassphraseAttempts,
                             Keychain::kPassphraseVariable);
            else
                std::fprintf(stderr,
                             "tabulink: %s\ntabulink: %d answers did not make the secret file; start again and type "
                             "the same new passphrase twice (or give it in %s).\n",
                             keychainError.localizedDescription.c_str(), Keychain::kPassphraseAttempts,
                             Keychain::kPassphraseVariable);
            return 1;
        }
    }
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

    setUpProgram();
    // Commands name tabs, buttons and rows by the program's English texts in
    // every language: the driver matches them translated as the screens are.
    pf::ui::Driver::setTranslator([](const std::string& english) { return tr(english); });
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

    // From here on SIGTERM, SIGHUP and SIGINT end the program as quitting
    // does (SIGINT at the prompt only stops a command).
    if (!pf::ui::TerminationSignals::install())
        pf::log(pf::LogLevel::Warning,
                std::string("SIGTERM, SIGHUP and SIGINT end the program without its background step: ") +
                    std::strerror(errno));

    int status = 0;
    if (!options.script) {
        status = pf::ui::Prompt(STDIN_FILENO, STDOUT_FILENO, pf::Sandbox::library() / kHistoryFileName).run();
    } else {
        pf::ui::Driver driver;
        // A script read from a file at a terminal may ask for a secret
        // there; the commands piped in never give one.
        if (scriptFile && ::isatty(STDIN_FILENO))
            driver.setSecretReader([](const std::string& prompt) {
                // Given up once a signal ends the program (a Ctrl-C there).
                return pf::security::readPassphrase(STDIN_FILENO, STDERR_FILENO, prompt,
                                                    [] { return pf::ui::TerminationSignals::received() != 0; });
            });
        pf::ui::TerminalOutput output(STDOUT_FILENO, 0);
        ScriptOutputBuffer buffer(output);
        std::ostream out(&buffer);
        status = scriptFile ? driver.runScript(*scriptFile, *options.script, out, std::cerr)
                            : driver.runScript(std::cin, "stdin", out, std::cerr);
        out.flush();
    }
    // Every end is the phone's: the application enters the background and
    // is terminated. A signal that cut the input short ends the process as
    // it would have.
    if (const int caught = pf::ui::TerminationSignals::received()) pf::ui::TerminationSignals::end(caught);
    pf::ui::Application::shared().terminate();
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
