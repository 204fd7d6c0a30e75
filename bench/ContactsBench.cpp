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
//   first_start_stall_ms  in that start, the longest time the program did
//                      not answer (see start_stall_ms);
//   start_ms           the same, nothing changed since the last start;
//   start_stall_ms     in that start, the longest time the program took to
//                      answer, from choosing the tab until the counts showed
//                      (a thread asks the main thread to run nothing, again
//                      and again): a freeze shows here;
//   changed_start_ms   the same after one card was changed by another program;
//   index_ready_ms     from that start until the search finds the changed card;
//   open_all_ms, search_ms, cancel_ms, select_all_ms, compose_ms.
// vobject_s as above, for scale.
//
// BM_PhotoList: ten contacts whose cards carry a camera's photo of 7000 x
// 7000 pixels (a PNG of one grey, about 48 KB, and a JPEG), beside ten
// without: the program started on each address book, and the time from
// tapping All Contacts until the list shows its ten rows (the pictures come
// in beside it), and until every row shows its picture. Counters, in ms:
// plain_ms (no photos); png_ms and jpeg_ms (the rows), png_pictures_ms and
// jpeg_pictures_ms (every picture in); the same for the list opened a second
// time (png_again_ms, png_again_pictures_ms, ...: the pictures are kept);
// and the ratios png_ratio and jpeg_ratio of the rows' times to plain_ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "app/ProgramSetup.h"
#include "bench/ContactCorpus.h"
#include "bench/PeakMemory.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTContactCell.h"
#include "contacts/VTContactsDB.h"
#include "platform/addressbook/ContactImport.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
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

// How long the program takes to answer: a thread of the benchmark asks the
// main thread to run nothing, every 10 ms, and notes how long each
// answer takes (a program that answers nothing, frozen or blocked, answers
// that late). Only the questions asked since the last count() weigh.
class Answers {
public:
    Answers() {
        pf::detachNewThread([this] {
            while (!stopping_) {
                const std::uint64_t asked = round_;
                const auto start = Steady::now();
                pf::performOnMain([] {}, /*wait=*/true);
                const double took = secondsSince(start);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (counting_ && asked == round_) longest_ = std::max(longest_, took);
                }
                // Asked every 10 ms: a freeze is longer, and the program is
                // not kept from its work by the asking.
                pf::RunLoop::current().runUntil([] { return false; }, 0.01);
            }
        }, "bench.answers");
    }
    ~Answers() {
        // The thread's last question is answered by the main loop: it is
        // served until the thread has ended.
        stopping_ = true;
        for (int turn = 0; turn < 1000 && !pf::waitForDetachedWork(0); ++turn)
            pf::RunLoop::main().runUntil([] { return false; }, 0.001);
    }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // Weighs the answers to the questions asked from now on.
    void count() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++round_;
        counting_ = true;
        longest_ = 0;
    }
    void ignore() {
        std::lock_guard<std::mutex> lock(mutex_);
        counting_ = false;
    }
    // The longest answer counted, in seconds.
    double longest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return longest_;
    }

private:
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards the fields below
    std::uint64_t round_ = 0;
    bool counting_ = false;
    double longest_ = 0;
};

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
// the start until the tab shows `counts`. `stall`, when given, gets the
// longest time in seconds the program took to answer (Answers) from
// choosing the tab until the counts showed.
double startProgram(pf::ui::Driver& driver, const std::string& counts, double* stall = nullptr) {
    const auto start = Steady::now();
    Answers answers;
    const double shown = shownAfter(start, showing(counts), [&] {
        setUpProgram();
        VTContactsDB::setShared(nullptr);
        VTAddressBook::setDefaultStore(ab::FolderContactStore::open(addressBookFolder()));
        pf::ui::Application::shared().launch(std::make_shared<RowsenderAppDelegate>());
        // The tab bar comes with the loop's first turns: the tab is chosen
        // as soon as it is there, as a user's first tap would.
        for (int turn = 0; turn < 20000; ++turn) {
            answers.count();
            if (driver.execute("tab Contacts").ok) return true;
            answers.ignore();  // the launch's own work is not the tab's
            pf::RunLoop::main().runUntil([] { return false; }, 0.001);
        }
        std::fprintf(stderr, "bench: the Contacts tab never came\n");
        return false;
    });
    if (stall) *stall = answers.longest();
    return shown;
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
        double firstStall = 0;
        if (!note("first_start_ms", startProgram(driver, counts, &firstStall))) return;
        run["first_start_stall_ms"] = firstStall * 1e3;
        endProgram();
        double stall = 0;
        if (!note("start_ms", startProgram(driver, counts, &stall))) return;
        run["start_stall_ms"] = stall * 1e3;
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

// --- A list of contacts with camera-size photos ------------------------------------

// A picture of 7000 x 7000 pixels of one grey: a PNG of 8-bit grey (about
// 48 KB, as such a card may carry it) or a JPEG.
std::string bigPicture(bool png) {
    constexpr int kSide = 7000;
    if (!png) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4, 0x80);
        auto picture = pf::photos::Image::create(kSide, kSide, std::move(rgba));
        return picture ? picture->jpegRepresentation(0.8).value_or("") : std::string();
    }
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        std::string c;
        put32(c, static_cast<std::uint32_t>(data.size()));
        c += body;
        put32(c, static_cast<std::uint32_t>(
                     ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
        return c;
    };
    std::string header;
    put32(header, kSide);
    put32(header, kSide);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, not interlaced
    std::string rows;
    rows.reserve(static_cast<std::size_t>(kSide) * (kSide + 1));
    for (int y = 0; y < kSide; ++y) rows += '\0' + std::string(kSide, '\x80');
    uLongf size = ::compressBound(static_cast<uLong>(rows.size()));
    std::string deflated(size, '\0');
    ::compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), 9);
    deflated.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated) + chunk("IEND", "");
}

// Ten people as one vCard 3.0 file, each with `picture` (none when empty),
// made once per run for each kind.
const fs::path& photoCardsFile(const std::string& kind, const std::string& picture, const char* type) {
    static std::map<std::string, fs::path> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    const fs::path file = pf::Sandbox::tmp() / ("photos-" + kind + ".vcf");
    std::string line;
    if (!picture.empty()) {
        const std::string encoded =
            pf::base64Encode(pf::Data{std::vector<std::uint8_t>(picture.begin(), picture.end())});
        line = std::string("PHOTO;ENCODING=b;TYPE=") + type + ":";
        // Folded at 75 characters, as a phone writes it.
        std::size_t room = 75 - line.size();
        for (std::size_t at = 0; at < encoded.size(); at += room, room = 74)
            line += (at ? "\r\n " : "") + encoded.substr(at, room);
        line += "\r\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 10; ++i)
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:photo-" << kind << "-" << i << "\r\nN:Person;Number " << i
            << ";;;\r\nFN:Number " << i << " Person\r\nTEL;TYPE=CELL:+1555010" << i << "\r\n"
            << line << "END:VCARD\r\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", file.string().c_str());
        std::abort();
    }
    return made.emplace(kind, file).first->second;
}

// True when the contacts list on screen has rows and each shows its
// contact's picture (none the person's stock thumbnail any more).
bool everyPictureIn() {
    pf::ui::Window* window = pf::ui::Application::shared().keyWindow();
    if (!window) return false;
    int rows = 0;
    int pictures = 0;
    std::function<void(pf::ui::View&)> walk = [&](pf::ui::View& view) {
        if (auto* table = dynamic_cast<pf::ui::TableView*>(&view))
            for (const auto& cell : table->visibleCells())
                if (auto* row = dynamic_cast<VTContactCell*>(cell.get())) {
                    ++rows;
                    if (row->picture()->image().name.rfind("addressbook:", 0) == 0) ++pictures;
                }
        for (const auto& sub : view.subviews()) walk(*sub);
    };
    walk(*window);
    return rows > 0 && pictures == rows;
}

// What one opening of All Contacts took, in seconds: until its ten rows
// showed, and until each showed its picture (negative: never).
struct Opening {
    double rows = -1;
    double pictures = -1;
};

Opening openAllContacts(pf::ui::Driver& driver, bool pictures) {
    Opening opening;
    const auto tapped = Steady::now();
    const Shows tenRows = [](const std::string& screen) { return listRows(screen) == 10; };
    opening.rows = timeUntilShown(driver, "tap-row \"All Contacts\"", tenRows);
    if (opening.rows >= 0 && pictures)
        opening.pictures = shownAfter(tapped, [](const std::string&) { return everyPictureIn(); }, [] { return true; });
    return opening;
}

// The program started afresh on the ten people of `file`; All Contacts
// opened, then left and opened again.
std::pair<Opening, Opening> photoListOpens(pf::ui::Driver& driver, const fs::path& file, bool pictures) {
    endProgram();
    pf::FileManager::removeItem(addressBookFolder());
    removeSearchIndexes();
    std::ostringstream out, err;
    ab::ContactImport::Options options;
    options.file = file;
    options.storeFolder = addressBookFolder();
    if (ab::ContactImport::run(options, out, err) != ab::ContactImport::kAllImported) {
        std::fprintf(stderr, "bench: the import failed: %s\n", err.str().c_str());
        return {};
    }
    if (startProgram(driver, "All Contacts | 10") < 0) return {};
    const Opening first = openAllContacts(driver, pictures);
    driver.execute("back");
    const Opening again = openAllContacts(driver, pictures);
    endProgram();
    return {first, again};
}

void BM_PhotoList(benchmark::State& state) {
    const fs::path& plain = photoCardsFile("none", "", "");
    const fs::path& png = photoCardsFile("png", bigPicture(true), "PNG");
    const fs::path& jpeg = photoCardsFile("jpeg", bigPicture(false), "JPEG");
    std::map<std::string, double> sums;
    int runs = 0;
    tabulink::bench::PeakMemory memory;
    pf::ui::Driver driver;
    for (auto _ : state) {
        std::map<std::string, double> run;
        const auto [plainFirst, plainAgain] = photoListOpens(driver, plain, false);
        run["plain_ms"] = plainFirst.rows * 1e3;
        for (const auto& [kind, file] : {std::pair<std::string, fs::path>{"png", png}, {"jpeg", jpeg}}) {
            const auto [first, again] = photoListOpens(driver, file, true);
            run[kind + "_ms"] = first.rows * 1e3;
            run[kind + "_pictures_ms"] = first.pictures * 1e3;
            run[kind + "_again_ms"] = again.rows * 1e3;
            run[kind + "_again_pictures_ms"] = again.pictures * 1e3;
        }
        for (const auto& [name, ms] : run)
            if (ms < 0) {
                state.SkipWithError((name + ": the list never showed it").c_str());
                return;
            }
        state.SetIterationTime(run["png_ms"] / 1e3);
        for (const auto& [name, ms] : run) sums[name] += ms;
        ++runs;
    }
    endProgram();
    if (runs == 0) return;
    for (const auto& [name, sum] : sums) state.counters[name] = sum / runs;
    state.counters["png_ratio"] = sums["png_ms"] / sums["plain_ms"];
    state.counters["jpeg_ratio"] = sums["jpeg_ms"] / sums["plain_ms"];
    memory.report(state);
}

void contactCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Complexity(benchmark::oN);
}

}  // namespace

BENCHMARK(BM_ImportContacts)->Apply(contactCounts);
BENCHMARK(BM_ContactsTab)->Apply(contactCounts);
BENCHMARK(BM_PhotoList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
