// Gives the script driver arbitrary command lines, at most a dozen an
// input, against the whole program freshly started in an empty home (with
// the sample sheets of a first start), on the virtual clock, without a
// network: the service addresses point at a closed port on this machine.
// Each line runs or fails with a reason; a blank or comment line changes
// nothing on the screen; dump writes what the screen shows; after quit
// nothing runs.
//
// The seeds are scripts of the README and of the program's tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ProgramSetup.h"
#include "core/util/Translate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/security/Keychain.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"
#include "shell/AppGlobals.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/ShellCrashReporter.h"
#include "shell/ShellPlugIns.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

constexpr int kMaxLines = 12;

std::string gHome;

void removeHome() {
    if (!gHome.empty()) pf::FileManager::removeItem(gHome);
}

// The fuzzer's own signal handlers stay: no report is kept or offered.
class NoCrashReporter : public ShellCrashReporter {
public:
    bool hasPendingCrashReport() override { return false; }
    std::optional<pf::Data> loadPendingCrashReportDataAndReturnError(pf::Error& error) override {
        error = pf::Error{"TLCrashReporterErrorDomain", 1, "none", {}};
        return std::nullopt;
    }
    bool purgePendingCrashReport() override { return true; }
    bool enableCrashReporterAndReturnError(pf::Error&) override { return true; }
    std::optional<std::string> crashLogForReportData(const pf::Data&, pf::Error& error) override {
        error = pf::Error{"TLCrashReporterErrorDomain", 3, "none", {}};
        return std::nullopt;
    }
};

void spin() { pf::RunLoop::main().runUntil([] { return false; }, 0.001); }

void stopProgram() {
    pf::ui::Application::shared().terminate();
    pf::waitForDetachedWork(60);
    spin();
    pf::ui::AlertStack::shared().reset();
    pf::ui::Application::shared().reset();
    AppGlobals::setParams(nullptr);
    spin();
}

void startProgram() {
    pf::FileManager::removeItem(gHome);
    if (!pf::Sandbox::setHome(gHome)) std::abort();
    // The in-app address book is made once a process, and its folder with
    // it; the program's home is never emptied under it otherwise.
    std::filesystem::create_directories(pf::Sandbox::library() / "LocalAddressBook");
    pf::ui::Application::shared().launch(std::make_shared<RowsenderAppDelegate>());
    pf::ui::Driver::settle();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-script-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gHome = pattern;
    atexit(removeHome);
    pf::setLogThreshold(pf::LogLevel::Error);
    ::setenv("TABULINK_RESOURCES", TABULINK_RESOURCES_DIR, 1);
    for (const char* service : {"TABULINK_TWILIO_URL", "TABULINK_NEXMO_URL", "TABULINK_TELAPI_URL",
                                "TABULINK_GVOICE_URL"})
        ::setenv(service, "http://127.0.0.1:9", 1);
    pf::sysconfig::NetworkInterfaces::setSource([] {
        return std::vector<pf::sysconfig::InterfaceAddress>{{"lo", true, "127.0.0.1", true, true}};
    });
    pf::security::Keychain::setStore(pf::security::Keychain::unavailableStore());
    pf::ui::Driver::useVirtualClock();
    setUpProgram();
    ShellPlugIns::setCrashReporter(std::make_shared<NoCrashReporter>());
    pf::ui::Driver::setTranslator([](const std::string& english) { return tr(english); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    startProgram();
    pf::ui::Driver driver;
    std::size_t start = 0;
    for (int n = 0; n < kMaxLines && start <= input.size(); ++n) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string line(input.substr(start, end - start));
        start = end + 1;

        (void)pf::ui::Driver::typesIntoSecretField(line);
        const std::string before = pf::ui::ScreenDescriber::describe();
        const pf::ui::Driver::Result result = driver.execute(line);
        if (!result.ok) FUZZ_CHECK(!result.output.empty());
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            FUZZ_CHECK(result.ok);
            FUZZ_CHECK(pf::ui::ScreenDescriber::describe() == before);
        }
        if (result.ok && line.substr(first == std::string::npos ? 0 : first, 4) == "dump" &&
            line.find_first_not_of(" \t", first + 4) == std::string::npos)
            FUZZ_CHECK(result.output == pf::ui::ScreenDescriber::describe());
        if (result.quit) break;
    }
    stopProgram();
    return 0;
}
