// The import command run as the program itself, as a user would run it:
// what it adds, updates and skips, a re-import that adds nobody, groups from
// categories, and hostile files that are refused or confined.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/addressbook/ContactImport.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/SaveJournal.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UniqueFd.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace pf::addressbook;
using tabulink::test::ProgramRun;

namespace {

// Each test has a fresh home for the program and a separate folder for input cards and logs, so
// input files never appear among the store files that cardFiles scans.
class ImportProgramTest : public testing::Test {
protected:
    // Runs the real program on one file plus any extra arguments. Each run gets its own log,
    // run1.log, then run2.log and so on, because runs is incremented before it is used.
    ProgramRun::Ended import(const fs::path& file, std::vector<std::string> more = {}) {
        ProgramRun::Options options;
        options.arguments = {"--home", home.path().string(), "--import-contacts", file.string()};
        options.arguments.insert(options.arguments.end(), more.begin(), more.end());
        options.log = logs.path() / ("run" + std::to_string(++runs) + ".log");
        options.secondsLimit = 120;
        return ProgramRun::run(options);
    }

    // Input files go beside the logs, outside home, so they are never counted as store cards.
    fs::path writeCards(const std::string& name, const std::string& text) {
        const fs::path path = logs.path() / name;
        tabulink::test::writeFileBytes(path, text);
        return path;
    }

    // Opens the store again on each call, so it sees what the last run left on disk.
    std::shared_ptr<FolderContactStore> store() {
        return FolderContactStore::open(home.path() / "Library" / "AddressBook");
    }

    // Every .vcf under the store, by path relative to it.
    std::map<std::string, std::string> cardFiles() {
        std::map<std::string, std::string> out;
        const fs::path root = home.path() / "Library" / "AddressBook";
        // Before the first import the store folder may not exist yet; an empty map then stands for
        // "no cards".
        if (!fs::exists(root)) return out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ".vcf") {
                const auto bytes = tabulink::test::readFileBytes(e.path());
                // Keys are relative paths, so the maps from two runs are equal exactly when the
                // same files hold the same bytes.
                out[fs::relative(e.path(), root).string()] = std::string(bytes.begin(), bytes.end());
            }
        return out;
    }

    tabulink::test::TempDir home;
    tabulink::test::TempDir logs;
    int runs = 0;
};

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST_F(ImportProgramTest, FixturesGoInOnceAndAReimportAddsNobody) {
    // All three fixtures share one home, so each import adds to the contacts the earlier ones
    // made.
    for (const char* fixture : {"vobject-3.0.vcf", "phone-2.1.vcf", "desktop-4.0.vcf"}) {
        SCOPED_TRACE(fixture);
        const fs::path file = tabulink::test::fixturePath(std::string("vcard/") + fixture);
        const auto first = import(file);
        ASSERT_TRUE(first.exited) << first.output;
        // desktop-4.0.vcf's group card comes in as a group with its member.
        EXPECT_EQ(first.status, ContactImport::kAllImported) << first.output;
        // The fixtures hold different numbers of cards, so either count passes.
        EXPECT_TRUE(contains(first.output, "3 added") || contains(first.output, "2 added")) << first.output;
        const auto before = cardFiles();

        const auto second = import(file);
        ASSERT_TRUE(second.exited);
        // A second import of the same file must match every card it already made and rewrite none
        // of them, which the byte-for-byte comparison below checks.
        EXPECT_TRUE(contains(second.output, "0 added, 0 updated")) << second.output;
        EXPECT_EQ(cardFiles(), before);
    }
    auto s = store();
    ASSERT_TRUE(s);
    auto all = s->unifiedContacts(Predicate::contactsInContainer(s->defaultContainerIdentifier()),
                                  {kContactGivenNameKey});
    ASSERT_TRUE(all);
    // This is the total across all three fixtures in the default container.
    EXPECT_EQ(all->size(), 8u);
}

TEST_F(ImportProgramTest, AChangedCardUpdatesItsPersonByUidOrByNameAndNumber) {
    const fs::path first = writeCards("a.vcf",
                                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nTEL:+1 555 0100\r\n"
                                      "END:VCARD\r\n"
                                      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ng;Bob;;;\r\nTEL;CELL:+1 (555) 0200\r\nEND:VCARD\r\n");
    auto run = import(first);
    ASSERT_EQ(run.status, ContactImport::kAllImported) << run.output;
    EXPECT_TRUE(contains(run.output, "added: Ann Lee (line 1)")) << run.output;
    EXPECT_TRUE(contains(run.output, "added: Bob Ng (line 7)")) << run.output;

    // Ann by her UID, Bob (no UID) by his name and first number written otherwise.
    const fs::path second = writeCards("b.vcf",
                                       "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nTEL:+1 555 0100\r\n"
                                       "TITLE:Pilot\r\nEND:VCARD\r\n"
                                       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ng;Bob;;;\r\nTEL:+15550200\r\n"
                                       "EMAIL:bob@example.org\r\nEND:VCARD\r\n");
    run = import(second);
    ASSERT_EQ(run.status, ContactImport::kAllImported) << run.output;
    EXPECT_TRUE(contains(run.output, "0 added, 2 updated")) << run.output;
    auto s = store();
    auto all = s->unifiedContacts(Predicate::contactsInContainer(s->defaultContainerIdentifier()),
                                  {kContactJobTitleKey, kContactEmailAddressesKey, kContactGivenNameKey});
    ASSERT_TRUE(all);
    // Two contacts means neither update added a second person.
    ASSERT_EQ(all->size(), 2u);
    for (const Contact& c : *all) {
        if (c.givenName() == "Ann") {
            EXPECT_EQ(c.jobTitle(), "Pilot");
        } else {
            EXPECT_EQ(c.emailAddresses().size(), 1u);
        }
    }
}

TEST_F(ImportProgramTest, CategoriesBecomeGroupsInTheNamedContainer) {
    const fs::path file = tabulink::test::fixturePath("vcard/vobject-3.0.vcf");
    // Asks for a container that does not exist yet, and for the cards' categories to become groups
    // in it.
    const auto run = import(file, {"--container", "Imported", "--groups-from-categories"});
    ASSERT_EQ(run.status, ContactImport::kAllImported) << run.output;
    EXPECT_TRUE(contains(run.output, "Made the container \"Imported\"")) << run.output;
    auto s = store();
    auto containers = s->containers(std::nullopt);
    ASSERT_TRUE(containers);
    std::string imported;
    for (const Container& c : *containers)
        if (c.name == "Imported") imported = c.identifier;
    ASSERT_FALSE(imported.empty());
    auto groups = s->groups(Predicate::groupsInContainer(imported));
    ASSERT_TRUE(groups);
    std::map<std::string, std::size_t> sizes;
    for (const Group& g : *groups)
        sizes[g.name] = s->unifiedContacts(Predicate::contactsInGroup(g.identifier), {})->size();
    // Each group's size comes from the contacts the store lists in that group.
    EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{{"Friends", 1}, {"Work", 2}}));

    // Again: the same container by its name, no second group of a name.
    const auto again = import(file, {"--container", "imported", "--groups-from-categories"});
    EXPECT_TRUE(contains(again.output, "0 added, 0 updated, 3 unchanged")) << again.output;
    EXPECT_EQ(s->groups(std::nullopt)->size(), 2u);
    // Two containers: the default one and "Imported".
    EXPECT_EQ(s->containers(std::nullopt)->size(), 2u);
}

TEST_F(ImportProgramTest, HostileCardsAreRefusedOrConfined) {
    std::string huge = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Big;Photo;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    // 10u << 20 is 10,485,760 bytes, which is under the 16 MiB card limit, so this card is
    // accepted.
    huge += std::string(10u << 20, 'A');  // a 10 MB photo's worth of base64 on one line
    huge += "\r\nEND:VCARD\r\n";
    std::string manyLines = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Many;Lines;;;\r\n";
    // 100,000 extra lines go past the limit of 10,000 lines per card.
    for (int i = 0; i < 100'000; ++i) manyLines += "X-LINE:" + std::to_string(i) + "\r\n";
    manyLines += "END:VCARD\r\n";
    std::string endless = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Endless;Fold;;;\r\nNOTE:";
    while (endless.size() < (17u << 20)) endless += "\r\n folded folded folded folded folded folded folded";
    endless += "\r\nEND:VCARD\r\n";
    std::string nul = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nul;";
    // std::string keeps the embedded zero, so the NUL really reaches the file.
    nul += '\0';
    nul += ";;;\r\nEND:VCARD\r\n";
    const std::string good = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Good;Gina;;;\r\nEND:VCARD\r\n";
    const std::string escapes =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:../../../../escaped\r\nN:Dot;Dot;;;\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:/etc/passwd\r\nN:Slash;Sam;;;\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:grp\r\nKIND:group\r\nFN:G\r\nMEMBER:urn:uuid:nobody\r\nEND:VCARD\r\n";

    const fs::path file = writeCards("hostile.vcf", good + huge + manyLines + endless + nul + escapes);
    const auto run = import(file);
    // Printing the signal shows whether the program was killed, for example by the time limit.
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.status, ContactImport::kSomeSkipped) << run.output.substr(0, 2000);
    // The 10 MB photo is within bounds and goes in; the rest is named.
    EXPECT_TRUE(contains(run.output, "added: Photo Big")) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run.output, "line 10: the card has more than 10000 lines")) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run.output, "the card is larger than 16 MiB")) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run.output, "a NUL byte at line")) << run.output.substr(0, 2000);
    // The group card comes in; the member it names that is nowhere is named.
    EXPECT_TRUE(contains(run.output, "added: the group G")) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run.output, "its member nobody is neither in the file nor in the address book"))
        << run.output.substr(0, 2000);
    // Added are Gina, the photo card, the two cards with path-like UIDs and the group. Skipped are
    // the too-long, too-large and NUL cards.
    EXPECT_TRUE(contains(run.output, "5 added, 0 updated, 0 unchanged, 3 skipped")) << run.output.substr(0, 2000);

    // Every card file is inside its container folder.
    const auto files = cardFiles();
    EXPECT_EQ(files.size(), 5u);
    for (const auto& [path, bytes] : files) {
        SCOPED_TRACE(path);
        // An empty grandparent means the relative path is at most one folder deep, as in
        // "<container>/x.vcf", so no UID placed a file elsewhere.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path());
    }
    // The "../" UID must not have produced a file outside the store folder.
    EXPECT_FALSE(fs::exists(home.path() / "Library" / "escaped.vcf"));
    auto s = store();
    // Both path-like UIDs stay as identifiers and can be looked up as written.
    EXPECT_TRUE(s->unifiedContact("../../../../escaped", {}));
    EXPECT_TRUE(s->unifiedContact("/etc/passwd", {}));
}

TEST_F(ImportProgramTest, FilesThatAreNoCardsAreRefused) {
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        const char* says;
    };
    const Case cases[] = {
        {"Missing", [&] { return logs.path() / "missing.vcf"; }, "cannot read"},
        {"Folder", [&] { return logs.path(); }, "is not a plain file"},
        {"NoCard", [&] { return writeCards("plain.txt", "just some text\n"); }, "holds no vCard"},
        {"Empty", [&] { return writeCards("empty.vcf", ""); }, "holds no vCard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = import(c.make());
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, ContactImport::kFailed);
        EXPECT_TRUE(contains(run.output, c.says)) << run.output;
    }
    // None of the refused inputs may leave a card in the store.
    EXPECT_TRUE(cardFiles().empty());

    // The options that go with the import are refused without it.
    ProgramRun::Options options;
    // --container without --import-contacts must end with usage status 2.
    options.arguments = {"--home", home.path().string(), "--container", "X"};
    options.log = logs.path() / "usage.log";
    const auto usage = ProgramRun::run(options);
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(contains(usage.output, "go with --import-contacts")) << usage.output;
}

TEST_F(ImportProgramTest, AKilledImportLeavesEveryCardOldOrEveryCardNew) {
    // 150 people, then a file that changes each of them and adds 30: killed
    // at points of its save, the next start finds the one or the other.
    auto cards = [](const char* prefix, int count, const char* title) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + std::string(prefix) + std::to_string(i) +
                    "\r\nN:Person;P" + std::to_string(i) + ";;;\r\nTITLE:" + title + "\r\nEND:VCARD\r\n";
        return text;
    };
    // Seeds 150 people whose title is "one".
    ASSERT_EQ(import(writeCards("first.vcf", cards("p", 150, "one"))).status, ContactImport::kAllImported);
    // The second file changes all 150 people and adds 30 more, 180 in all.
    const fs::path second = writeCards("second.vcf", cards("p", 150, "two") + cards("q", 30, "two"));
    const std::string container = store()->defaultContainerIdentifier();

    const struct {
        const char* name;
        const char* watched;  // "journal": the journal's rename; "card": cards renamed into place
        int count;
    } points[] = {{"JournalWritten", "journal", 1}, {"FirstCard", "card", 1}, {"ManyCards", "card", 60}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const fs::path caseHome = logs.path() / point.name;
        // Each kill point works on its own copy of the seeded home, so every case starts from the
        // same 150 people and earlier kills leave no trace.
        fs::copy(home.path(), caseHome, fs::copy_options::recursive);
        const fs::path root = caseHome / "Library" / "AddressBook";
        // The inotify descriptor is non-blocking, so the read loop below can drain the events
        // without hanging.
        pf::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        ASSERT_GE(watch.get(), 0);
        // The root is watched for the journal being renamed into place, and the container folder
        // for cards renamed into place. IN_MOVED_TO reports only renames into a watched folder.
        ASSERT_GE(::inotify_add_watch(watch.get(), root.c_str(), IN_MOVED_TO), 0);
        ASSERT_GE(::inotify_add_watch(watch.get(), (root / container).c_str(), IN_MOVED_TO), 0);

        ProgramRun::Options options;
        options.arguments = {"--home", caseHome.string(), "--import-contacts", second.string()};
        options.log = logs.path() / (std::string(point.name) + ".log");
        options.secondsLimit = 120;
        // The run is built first and started afterwards, so the watches are armed before the
        // program can make its first rename.
        ProgramRun run(options);
        ASSERT_GT(run.pid(), 0);
        run.start();
        int seen = 0;
        bool ended = false;
        // At most 1200 polls of 100 ms, about the same two minutes as secondsLimit. The loop stops
        // once enough events are seen or the program has ended.
        for (int turns = 0; turns < 1200 && seen < point.count && !ended; ++turns) {
            pollfd p{watch.get(), POLLIN, 0};
            ::poll(&p, 1, 100);
            // The alignment makes the cast to inotify_event below valid.
            alignas(inotify_event) char buffer[16384];
            ssize_t n;
            while ((n = ::read(watch.get(), buffer, sizeof buffer)) > 0)
                for (char* at = buffer; at < buffer + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    const std::string name = event->len ? event->name : "";
                    if (std::string(point.watched) == "journal" ? name == SaveJournal::kFileName
                                                                : isCardFileName(name))
                        ++seen;
                    // Events vary in length: a fixed header followed by len bytes of name.
                    at += sizeof(inotify_event) + event->len;
                }
            siginfo_t info{};
            // WNOWAIT checks for exit without reaping the child, so the process stays a zombie
            // under its pid. The kill below then cannot reach another process, and run.wait() can
            // still collect it.
            ended = ::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == run.pid();
        }
        ::kill(run.pid(), SIGKILL);
        run.wait();

        pf::Error error;
        // Opens whatever the kill left behind.
        auto reopened = FolderContactStore::open(root, &error);
        ASSERT_TRUE(reopened) << error.localizedDescription;
        auto all = reopened->unifiedContacts(Predicate::contactsInContainer(container), {kContactJobTitleKey});
        ASSERT_TRUE(all);
        std::set<std::string> titles;
        for (const Contact& c : *all) titles.insert(c.jobTitle());
        // Only two outcomes pass: all 150 people with the old title, or all 180 with the new one.
        // Any mix means a save was half done.
        const bool old = all->size() == 150u && titles == std::set<std::string>{"one"};
        const bool whole = all->size() == 180u && titles == std::set<std::string>{"two"};
        EXPECT_TRUE(old || whole) << all->size() << " contacts, titles " << pf::join({titles.begin(), titles.end()}, ",")
                                  << " (" << seen << " seen)";
        const fs::path trash = root / FolderContactStore::kTrashFolder;
        // Walks the whole store except the trash. Any dot-named file other than the lock and
        // holders files counts as left behind.
        for (auto e = fs::recursive_directory_iterator(root); e != fs::recursive_directory_iterator(); ++e) {
            const std::string name = e->path().filename().string();
            if (e->path() == trash) {
                e.disable_recursion_pending();
                continue;
            }
            EXPECT_TRUE(!name.starts_with(".") || name == FolderContactStore::kLockFile ||
                        name == FolderContactStore::kHoldersFile)
                << e->path() << " was left behind";
        }
        // The cards the import replaced are in the trash when it went
        // whole, and none is when it was undone.
        std::size_t kept = 0;
        // The error_code form turns a missing trash folder into an empty walk instead of an
        // exception.
        std::error_code noTrash;
        for (const auto& e : fs::recursive_directory_iterator(trash, noTrash)) {
            if (!e.is_regular_file()) continue;
            ++kept;
            const auto bytes = tabulink::test::readFileBytes(e.path());
            EXPECT_TRUE(contains(std::string(bytes.begin(), bytes.end()), "\r\nTITLE:one\r\n")) << e.path();
        }
        // A whole import trashes each of the 150 replaced cards, each still holding TITLE:one. An
        // undone import trashes none.
        EXPECT_EQ(kept, whole ? 150u : 0u);
    }
}

TEST_F(ImportProgramTest, TheDefaultAccountIsNamedAsTheScreensNameIt) {
    const fs::path file = writeCards("one.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL:+1 555 0100\r\nEND:VCARD\r\n");
    const struct {
        const char* name;
        std::vector<std::string> more;
    } runs[] = {
        {"the default one", {}},
        {"named as the report named it", {"--container", "Address Book"}},
        {"named so in other letters", {"--container", "address book"}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const auto run = import(file, r.more);
        ASSERT_EQ(run.status, ContactImport::kAllImported) << run.output;
        // Every run, whether the name is given or not and in any letter case, lands in "Address
        // Book".
        EXPECT_TRUE(contains(run.output, "into \"Address Book\"")) << run.output;
        EXPECT_FALSE(contains(run.output, "Made the container")) << run.output;
        // No run may make a second container.
        EXPECT_EQ(store()->containers(std::nullopt)->size(), 1u);
    }
}
