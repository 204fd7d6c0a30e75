// Reads arbitrary bytes as the address book's record of a save cut short
// (.save-journal.plist) and, after a line "#--#", as its store.plist, in a
// store left as a kill in the middle of a save of four cards leaves it:
//
//   a.vcf  written over: holds the new bytes, .a.vcf.undo the old ones
//   b.vcf  not reached: holds the old bytes, .b.vcf.new the new ones
//   c.vcf  made by the save: holds its bytes
//   d.vcf  moved to .trash/c1/d.vcf
//
// and a copy of a.vcf's old text the save kept in the trash
// (.trash/c1/a-2.vcf, as an import's update keeps the card it replaces),
// with a card beside the store that no journal may touch. Recovery, then
// opening the store and reading it: no crash; the journal gone and a second
// recovery finds nothing; nothing outside the store changed; no card holds
// bytes that were not one of its own versions; a card's bytes are lost only
// when the journal names that card as written with exactly those bytes;
// every card left is read; a.vcf's old text is kept, in its card or in the
// trash, whatever the journal names; the name order written to store.plist
// reads back.
//
// With TABULINK_FUZZ_WRITE_SEEDS=DIR the target writes its seeds (journals as
// the store writes them for that save, and store.plist files as it writes
// them) into DIR and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/SaveJournal.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fs = std::filesystem;
using pf::addressbook::FolderContactStore;
using pf::addressbook::SaveJournal;

namespace {

std::string gRoot;  // holds the store and the card beside it

void removeRoot() {
    if (!gRoot.empty()) pf::FileManager::removeItem(gRoot);
}

std::string card(const std::string& uid, const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

const std::string kOldA = card("a", "Ann Old"), kNewA = card("a", "Ann New");
const std::string kOldB = card("b", "Bob Old"), kNewB = card("b", "Bob New");
const std::string kNewC = card("c", "Cid");
const std::string kOldD = card("d", "Dee");
const std::string kOutside = card("outside", "Not In The Store");

// Every version each card file may hold.
const std::map<std::string, std::set<std::string>> kVersions = {
    {"a.vcf", {kOldA, kNewA}}, {"b.vcf", {kOldB, kNewB}}, {"c.vcf", {kNewC}}, {"d.vcf", {kOldD}}, {"a-2.vcf", {kOldA}}};

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path store() { return fs::path(gRoot) / "store"; }

void layStore(const std::string& journal, const std::string& configuration) {
    pf::FileManager::removeItem(store());
    const fs::path c1 = store() / "c1";
    fs::create_directories(c1);
    fs::create_directories(store() / ".trash" / "c1");
    pf::PropertyList::writeFile(c1 / FolderContactStore::kContainerFile,
                                pf::Dictionary{{"name", "Local"}, {"type", "local"}}, nullptr);
    put(c1 / "a.vcf", kOldA);
    if (::link((c1 / "a.vcf").c_str(), (c1 / SaveJournal::undoName("a.vcf")).c_str()) != 0) std::abort();
    put(c1 / SaveJournal::temporaryName("a.vcf"), kNewA);
    if (::rename((c1 / SaveJournal::temporaryName("a.vcf")).c_str(), (c1 / "a.vcf").c_str()) != 0) std::abort();
    put(c1 / "b.vcf", kOldB);
    put(c1 / SaveJournal::temporaryName("b.vcf"), kNewB);
    put(c1 / "c.vcf", kNewC);
    put(store() / ".trash" / "c1" / "d.vcf", kOldD);
    put(store() / ".trash" / "c1" / "a-2.vcf", kOldA);
    put(store() / SaveJournal::kFileName, journal);
    if (!configuration.empty()) put(store() / FolderContactStore::kConfigurationFile, configuration);
}

SaveJournal::Entry written(const std::string& file, const std::string& bytes, bool created) {
    SaveJournal::Entry e;
    e.containerId = "c1";
    e.fileName = file;
    e.created = created;
    e.length = bytes.size();
    e.digest = SaveJournal::contentDigest(bytes);
    return e;
}

SaveJournal::Entry trashed(const std::string& file) {
    SaveJournal::Entry e;
    e.kind = SaveJournal::Entry::Kind::Trash;
    e.containerId = "c1";
    e.fileName = file;
    e.trashName = file;
    return e;
}

void writeSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path scratch = fs::path(gRoot) / "seed";
    fs::create_directories(scratch);
    auto journal = [&](const std::string& name, const std::vector<SaveJournal::Entry>& entries,
                       const std::string& configuration) {
        if (!SaveJournal::write(scratch, entries, nullptr)) std::abort();
        std::string bytes = readAll(scratch / SaveJournal::kFileName);
        if (!configuration.empty()) bytes += "\n#--#\n" + configuration;
        put(folder / name, bytes);
    };
    // The store.plist files the store itself writes.
    const fs::path configStore = fs::path(gRoot) / "config";
    auto opened = FolderContactStore::open(configStore);
    if (!opened || !opened->setSortOrder(pf::addressbook::ContactSortOrder::FamilyName) ||
        !opened->setAuthorizationStatus(pf::addressbook::AuthorizationStatus::Denied))
        std::abort();
    const std::string configuration = readAll(configStore / FolderContactStore::kConfigurationFile);
    opened.reset();

    const std::vector<SaveJournal::Entry> cutShort = {written("a.vcf", kNewA, false), written("b.vcf", kNewB, false),
                                                      written("c.vcf", kNewC, true), trashed("d.vcf")};
    journal("cut-short.plist", cutShort, "");
    journal("cut-short-with-store.plist", cutShort, configuration);
    journal("all-written.plist", {written("a.vcf", kNewA, false), written("c.vcf", kNewC, true), trashed("d.vcf")},
            "");
    journal("two-trashed.plist", {trashed("d.vcf"), trashed("b.vcf")}, "");
    SaveJournal::Entry replaced = written("a.vcf", kNewA, false);
    replaced.keptName = "a-2.vcf";
    journal("kept-copy.plist", {replaced, written("b.vcf", kNewB, false), trashed("d.vcf")}, "");
}

// Whether the journal bytes name `file` as written with exactly `bytes`.
bool journalNames(const std::string& journal, const std::string& file, const std::string& bytes) {
    auto value = pf::PropertyList::valueFromXml(journal);
    if (!value) return false;
    for (const pf::Value& item : (*value)["changes"].arrayValue())
        if (item["file"].stringValue() == file && item["digest"].stringValue() == SaveJournal::contentDigest(bytes))
            return true;
    return false;
}

// The bytes of every regular file under `folder`, by relative path.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_symlink() || !it->is_regular_file()) continue;
        else files[fs::relative(it->path(), folder).string()] = readAll(it->path());
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-journal-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gRoot = pattern;
    pf::setLogThreshold(pf::LogLevel::Error);
    atexit(removeRoot);
    if (const char* seeds = std::getenv("TABULINK_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    put(fs::path(gRoot) / "outside.vcf", kOutside);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n#--#\n");
    const std::string journal = input.substr(0, split);
    const std::string configuration = split == std::string::npos ? std::string() : input.substr(split + 6);
    layStore(journal, configuration);

    const auto outcome = SaveJournal::recover(store());
    FUZZ_CHECK(!SaveJournal::exists(store()));
    FUZZ_CHECK(SaveJournal::recover(store()).kind == SaveJournal::Outcome::Kind::Nothing);
    if (outcome.kind != SaveJournal::Outcome::Kind::Nothing) FUZZ_CHECK(!outcome.description().empty());

    // Nothing outside the store.
    const auto beside = filesUnder(gRoot);
    for (const auto& [path, bytes] : beside) FUZZ_CHECK(path.starts_with("store/") || path == "outside.vcf");
    FUZZ_CHECK(readAll(fs::path(gRoot) / "outside.vcf") == kOutside);

    // Each card holds one of its own versions, wherever it is; and a
    // version is gone only when the journal named it as the save's.
    std::map<std::string, std::set<std::string>> held;
    for (const auto& [path, bytes] : filesUnder(store())) {
        const std::string name = fs::path(path).filename().string();
        if (!name.ends_with(".vcf") || name.starts_with(".")) continue;
        FUZZ_CHECK(kVersions.count(name) == 1);
        FUZZ_CHECK(kVersions.at(name).count(bytes) == 1);
        held[name].insert(bytes);
    }
    const std::map<std::string, std::string> before = {
        {"a.vcf", kNewA}, {"b.vcf", kOldB}, {"c.vcf", kNewC}, {"d.vcf", kOldD}};
    for (const auto& [name, bytes] : before)
        if (!held[name].count(bytes)) {
            FUZZ_CHECK(journalNames(journal, name, bytes));
            // The new bytes of a card written over give way only to its old ones.
            if (name == "a.vcf") FUZZ_CHECK(held[name].count(kOldA) == 1);
        }

    // What an update replaced stays somewhere.
    FUZZ_CHECK(held["a.vcf"].count(kOldA) == 1 || held["a-2.vcf"].count(kOldA) == 1);

    // The store opens, reads every card it holds and keeps its name order.
    pf::Error error;
    auto opened = FolderContactStore::open(store(), &error);
    FUZZ_CHECK(opened != nullptr);
    (void)opened->authorizationStatus();
    (void)opened->sortOrder();
    FUZZ_CHECK(opened->setAuthorizationStatus(pf::addressbook::AuthorizationStatus::Authorized, &error));
    FUZZ_CHECK(opened->setSortOrder(pf::addressbook::ContactSortOrder::FamilyName, &error));
    FUZZ_CHECK(opened->sortOrder() == pf::addressbook::ContactSortOrder::FamilyName);
    FUZZ_CHECK(opened->authorizationStatus() == pf::addressbook::AuthorizationStatus::Authorized);
    auto contents = opened->contents(&error);
    FUZZ_CHECK(contents != nullptr);
    std::size_t cards = 0;
    for (const auto& [name, versions] : kVersions) cards += fs::exists(store() / "c1" / name) ? 1 : 0;
    FUZZ_CHECK(contents->cards.size() == cards);
    FUZZ_CHECK(opened->lastProblems().empty());
    // No older copy of a card, and no half-written one, stays beside it.
    for (const auto& entry : fs::directory_iterator(store() / "c1"))
        FUZZ_CHECK(!entry.path().filename().string().starts_with("."));
    return 0;
}
