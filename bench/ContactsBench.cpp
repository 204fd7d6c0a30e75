// What a person with a large address book waits for, at 1,000, 3,000,
// 10,000 and 30,000 contacts, beside python3-vobject parsing the same cards
// in the same run:
//
// BM_ImportContacts: `--import-contacts` of a user's exported cards (groups
// from categories) into an empty address book, all or nothing and durable
// when it reports success. Counters: vobject_s (python3-vobject parsing the
// same file, its start and import not counted) and ratio_to_vobject.
//
// BM_ContactsTab: the program started on that address book, the Contacts
// tab chosen at once; then, as a user goes on: All Contacts opened, a search
// typed, cancelled, every contact ticked with Select All, and the compose
// screen opened with them. Each figure is the time from the command (or the
// start) until the screen first shows what it leads to, looked at every
// millisecond while the program runs. Counters, in ms:
//   first_start_ms     start to the tab's counts, the search index not yet
//                      made (the start after an import);
//   start_ms           the same, nothing changed since the last start;
//   changed_start_ms   the same after one card was changed by another program;
//   index_ready_ms     from that start until the search finds the changed card;
//   open_all_ms, search_ms, cancel_ms, select_all_ms, compose_ms.
// vobject_s as above, for scale.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/ProgramSetup.h"
#include "bench/ContactCorpus.h"
#include "bench/PeakMemory.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTContactsDB.h"
#include "platform/addressbook/ContactImport.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"
#include "shell/RowsenderAppDelegate.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
namespace ab = pf::addressbook;

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// The exported cards of `count` people, made once per run.
const fs::path& contactsFile(int count) {
    static std::map<int, fs::path> made;
    auto it = made.find(count);
    if (it != made.end()) return it->second;
    fs::path folder = pf::Sandbox::tmp();
    if (const char* kept = std::getenv("TABULINK_BENCH_CORPUS"); kept && *kept) folder = kept;
    fs::create_directories(folder);
    const fs::path file = folder / ("contacts-" + std::to_string(count) + ".vcf");
    tabulink::bench::writeContactsFile(file, count);
    return made.emplace(count, file).first->second;
}

std::string quotedForShell(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Seconds python3-vobject takes to parse every card of `file` (its start and
// import left out); negative when it could not run, or read another count.
double vobjectSeconds(const fs::path& file, int count) {
    const std::string program = R"(
import sys, time, vobject
with open(sys.argv[1], encoding='utf-8') as f:
    text = f.read()
start = time.perf_counter()
cards = sum(1 for _ in vobject.readComponents(text))
print('%.6f %d' % (time.perf_counter() - start, cards))
)";
    const std::string command = "/usr/bin/python3 -c " + quotedForShell(program) + " " + quotedForShell(file.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    int cards = 0;
    if (std::fscanf(pipe, "%lf %d", &seconds, &cards) != 2) seconds = -1;
    if (::pclose(pipe) != 0 || cards != count) return -1;
    return seconds;
}

void BM_ImportContacts(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const fs::path& file = contactsFile(count);
    double peer = 0;
    double ours = 0;
    int runs = 0;
    tabulink::bench::PeakMemory memory;
    for (auto _ : state) {
        const fs::path store = pf::Sandbox::tmp() / ("import-" + std::to_string(count));
        pf::FileManager::removeItem(store);
        std::ostringstream out, err;
        ab::ContactImport::Options options;
        options.file = file;
        options.groupsFromCategories = true;
        options.storeFolder = store;
        const auto start = Steady::now();
        const int status = ab::ContactImport::run(options, out, err);
        const double took = secondsSince(start);
        if (status != ab::ContactImport::kAllImported) {
            state.SkipWithError(("the import failed: " + err.str()).c_str());
            return;
        }
        state.SetIterationTime(took);
        ours += took;
        // The peer right after, on the same file, so both meet the machine
        // as it is.
        const double theirs = vobjectSeconds(file, count);
        if (theirs <= 0) {
            state.SkipWithError("python3-vobject did not read the file (is python3-vobject installed?)");
            return;
        }
        peer += theirs;
        ++runs;
        state.PauseTiming();
        pf::FileManager::removeItem(store);
        state.ResumeTiming();
    }
    if (runs == 0) return;
    state.counters["vobject_s"] = peer / runs;
    state.counters["ratio_to_vobject"] = ours / peer;
    state.SetComplexityN(count);
    state.SetItemsProcessed(static_cast<std::int64_t>(runs) * count);
    memory.report(state);
}

// --- The Contacts tab -----------------------------------------------------------

// Runs `act` and then the program until the screen shows what `shows`
// looks for; the
// seconds from `start` until it first did, looked at every millisecond
// while the program runs (negative when it did not within `limit` seconds,
// or `act` failed).
using Shows = std::function<bool(const std::string& screen)>;

Shows showing(const std::string& text) {
    return [text](const std::string& screen) { return screen.find(text) != std::string::npos; };
}

double shownAfter(Steady::time_point start, const Shows& shows, const std::function<bool()>& act,
                  double limit = 120) {
    std::optional<double> seen;
    auto look = [&] {
        if (!seen && shows(pf::ui::ScreenDescriber::describe())) seen = secondsSince(start);
    };
    auto probe = pf::Timer::create(0.001, true, [&](pf::Timer&) { look(); });
    pf::RunLoop::main().addTimer(probe, pf::kCommonRunLoopModes);
    const bool acted = act();
    look();
    if (acted) pf::RunLoop::main().runUntil([&] { return seen.has_value(); }, limit);
    probe->invalidate();
    if (acted && !seen)
        std::fprintf(stderr, "bench: the screen never showed what was awaited:\n%s\n",
                     pf::ui::ScreenDescriber::describe().substr(0, 2000).c_str());
    return acted ? seen.value_or(-1) : -1;
}

// Runs the driver's `command`, then the program until the screen shows
// `text`: the seconds from the command until it first did.
double timeUntilShown(pf::ui::Driver& driver, const std::string& command, const Shows& shows,
                      double limit = 120) {
    return shownAfter(Steady::now(), shows, [&] {
        const pf::ui::Driver::Result result = driver.execute(command);
        if (!result.ok) std::fprintf(stderr, "bench: %s: %s\n", command.c_str(), result.output.c_str());
        return result.ok;
    }, limit);
}

// The rows of the table on screen: those shown, and those it says lie
// above and below them.
int listRows(const std::string& screen) {
    int rows = 0;
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  [0.", 0) == 0) ++rows;
        int more = 0;
        char where[8] = {};
        if (std::sscanf(line.c_str(), "  (%d more rows %7[a-z])", &more, where) == 2) rows += more;
    }
    return rows;
}

fs::path addressBookFolder() { return pf::Sandbox::library() / "AddressBook"; }

// The search indexes of the home: gone, as before the first start.
void removeSearchIndexes() {
    for (const auto& entry : fs::directory_iterator(pf::Sandbox::library()))
        if (entry.path().filename().string().rfind("vtindex_", 0) == 0) fs::remove(entry.path());
}

// The program as it starts: its parts set up, the address book opened, the
// application launched; the Contacts tab chosen at once. The seconds from
// the start until the tab shows `counts`.
double startProgram(pf::ui::Driver& driver, const std::string& counts) {
    const auto start = Steady::now();
    return shownAfter(start, showing(counts), [&] {
        setUpProgram();
        VTContactsDB::setShared(nullptr);
        VTAddressBook::setDefaultStore(ab::FolderContactStore::open(addressBookFolder()));
        pf::ui::Application::shared().launch(std::make_shared<RowsenderAppDelegate>());
        // The tab bar comes with the loop's first turns: the tab is chosen
        // as soon as it is there, as a user's first tap would.
        for (int turn = 0; turn < 20000; ++turn) {
            if (driver.execute("tab Contacts").ok) return true;
            pf::RunLoop::main().runUntil([] { return false; }, 0.001);
        }
        std::fprintf(stderr, "bench: the Contacts tab never came\n");
        return false;
    });
}

void endProgram() {
    for (int turn = 0; turn < 50 && !pf::waitForDetachedWork(0); ++turn)
        pf::RunLoop::main().runUntil([] { return false; }, 0.1);
    pf::ui::Application::shared().reset();
    (void)pf::waitForDetachedWork(60);
    VTContactsDB::setShared(nullptr);
    VTAddressBook::setDefaultStore(nullptr);
}

// Rewrites one card as another program would: its first phone number
// changed. The name of the contact it belongs to, to search for.
std::string changeOneCard() {
    for (const auto& container : fs::directory_iterator(addressBookFolder())) {
        if (!container.is_directory() || container.path().filename().string().starts_with(".")) continue;
        for (const auto& card : fs::directory_iterator(container.path())) {
            if (card.path().extension() != ".vcf") continue;
            std::ifstream in(card.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::size_t tel = text.find("\nTEL");
            if (tel == std::string::npos || text.find("KIND:group") != std::string::npos) continue;
            const std::size_t colon = text.find(':', tel);
            const std::size_t end = text.find_first_of("\r\n", colon);
            text.replace(colon + 1, end - colon - 1, "+15558675309");
            std::ofstream out(card.path(), std::ios::binary | std::ios::trunc);
            out << text;
            return "8675309";
        }
    }
    return "";
}

void BM_ContactsTab(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const fs::path& file = contactsFile(count);
    const std::string counts = "All Contacts | " + std::to_string(count);
    std::map<std::string, double> sums;
    int runs = 0;
    tabulink::bench::PeakMemory memory;
    for (auto _ : state) {
        endProgram();
        pf::FileManager::removeItem(addressBookFolder());
        removeSearchIndexes();
        pf::FileManager::removeItem(pf::Sandbox::library() / "LocalAddressBook");
        {
            std::ostringstream out, err;
            ab::ContactImport::Options options;
            options.file = file;
            options.groupsFromCategories = true;
            options.storeFolder = addressBookFolder();
            if (ab::ContactImport::run(options, out, err) != ab::ContactImport::kAllImported) {
                state.SkipWithError(("the import failed: " + err.str()).c_str());
                return;
            }
        }
        std::map<std::string, double> run;
        auto note = [&](const char* name, double seconds) {
            if (seconds < 0) state.SkipWithError((std::string(name) + ": the screen never showed it").c_str());
            run[name] = seconds * 1e3;
            return seconds >= 0;
        };

        pf::ui::Driver driver;
        if (!note("first_start_ms", startProgram(driver, counts))) return;
        endProgram();
        if (!note("start_ms", startProgram(driver, counts))) return;
        const std::string total = std::to_string(count);
        const Shows wholeList = [count](const std::string& screen) { return listRows(screen) == count; };
        if (!note("open_all_ms", timeUntilShown(driver, "tap-row \"All Contacts\"", wholeList))) return;
        driver.execute("tap \"Search\"");
        // The hits in place of the whole list (which rows come first
        // depends on the names the corpus drew).
        const Shows hits = [&](const std::string& screen) {
            const int rows = listRows(screen);
            return screen.find("Field \"Search\": \"ann\"") != std::string::npos && rows > 0 && rows < count;
        };
        if (!note("search_ms", timeUntilShown(driver, "type \"ann\"", hits))) return;
        if (!note("cancel_ms", timeUntilShown(driver, "tap \"Cancel\"", wholeList))) return;
        const Shows allTicked = [](const std::string& screen) {
            return screen.find("[Tick: on]") != std::string::npos && screen.find("[Tick: off]") == std::string::npos;
        };
        if (!note("select_all_ms", timeUntilShown(driver, "tap \"Select All\"", allTicked))) return;
        if (!note("compose_ms", timeUntilShown(driver, "tap \"Compose\"", showing("Group SMS")))) return;
        endProgram();

        const std::string changed = changeOneCard();
        if (!note("changed_start_ms", startProgram(driver, counts))) return;
        // The changed card is found once the index has taken the change in:
        // searched for again each second until then.
        const auto ready = Steady::now();
        driver.execute("tap-row \"All Contacts\"");
        driver.execute("tap \"Search\"");
        double found = -1;
        const Shows oneHit = [](const std::string& screen) {
            return screen.find("[0.0]") != std::string::npos && screen.find("[0.1]") == std::string::npos;
        };
        for (int again = 0; found < 0 && again < 120; ++again) {
            if (again > 0) driver.execute("clear");
            found = timeUntilShown(driver, "type \"" + changed + "\"", oneHit, 1);
        }
        if (!note("index_ready_ms", found < 0 ? -1 : secondsSince(ready) + run["changed_start_ms"] / 1e3)) return;
        endProgram();

        state.SetIterationTime(run["start_ms"] / 1e3);
        for (const auto& [name, ms] : run) sums[name] += ms;
        sums["vobject_s"] += vobjectSeconds(file, count);
        ++runs;
    }
    endProgram();
    if (runs == 0) return;
    for (const auto& [name, sum] : sums) state.counters[name] = sum / runs;
    state.SetComplexityN(count);
    memory.report(state);
}

void contactCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Complexity(benchmark::oN);
}

}  // namespace

BENCHMARK(BM_ImportContacts)->Apply(contactCounts);
BENCHMARK(BM_ContactsTab)->Apply(contactCounts);
