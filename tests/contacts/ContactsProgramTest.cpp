// The built program on scripts and at a terminal, from a fresh home: a
// user's exported contacts imported, a group of three made on the Contacts
// tab, and the group found again after a restart; ticks kept however the
// program ends, and on the person ticked when another program edits a card
// whose UID a copy shares.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/addressbook/FolderContactStore.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TerminalRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;
using tabulink::test::TerminalRun;

namespace {

// Four vCard 3.0 cards, which is why the scripts wait for "All Contacts | 4". Three cards carry a
// TEL (two CELL, one HOME) and the last has only an EMAIL, yet the group test still picks that
// last card as a member.
constexpr const char* kPeople =
    "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nN:Lee;Ann;;;\nTEL;TYPE=CELL:+15551000001\nORG:Acme\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Ray\nN:Ray;Bob;;;\nTEL;TYPE=CELL:+15551000002\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Cy Day\nN:Day;Cy;;;\nTEL;TYPE=HOME:+15551000003\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Dee Fox\nN:Fox;Dee;;;\nEMAIL:dee@example.com\nEND:VCARD\n";

// Every test gets its own TempDir for scripts, logs and homes. home_ starts as dir/home, and the
// looping tests point it at a new folder per case so no case sees another's state.
class ContactsProgramTest : public testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test before any run when the program binary has not been built.
        ASSERT_TRUE(fs::exists(tabulink::test::programPath()))
            << tabulink::test::programPath() << " is missing: build the tabulink target first";
        home_ = dir_.path() / "home";
    }

    ProgramRun::Ended run(const std::string& name, const std::vector<std::string>& arguments) {
        // Every scripted run asks for the virtual clock and logs to <name>.log in the TempDir. The
        // signal-in-a-script case goes through TerminalRun instead, because its wait must really
        // hold the program until the signal arrives.
        return ProgramRun::run({.arguments = arguments, .log = dir_.path() / (name + ".log"), .virtualClock = true});
    }
    ProgramRun::Ended runScript(const std::string& name, const std::string& script) {
        const fs::path file = dir_.path() / (name + ".script");
        tabulink::test::writeFileBytes(file, script);
        // The script is passed together with home_, so home_ must be set before each call; a
        // reused name rewrites the same .script file.
        return run(name, ProgramRun::scriptArguments(home_, file));
    }

    tabulink::test::TempDir dir_;
    fs::path home_;
};

TEST_F(ContactsProgramTest, AGroupOfThreeMadeOnTheContactsTabIsThereAfterARestart) {
    const fs::path vcf = dir_.path() / "people.vcf";
    tabulink::test::writeFileBytes(vcf, kPeople);
    // The import must end with status 0 before any scripting, because every later step depends on
    // the four imported cards.
    const auto imported = run("import", {"--home", home_.string(), "--import-contacts", vcf.string()});
    ASSERT_TRUE(imported.exited) << imported.output;
    ASSERT_EQ(imported.status, 0) << imported.output;

    // Tap-row "0 0" picks the first row of the first section on the account chooser. "Contacts
    // (3)" confirms the three ticks before Save, and the final line checks the group row as name,
    // members and count.
    const auto made = runScript("make",
                                "tab Contacts\n"
                                "wait-for \"All Contacts | 4\"\n"
                                "tap-row \"Groups\"\n"
                                "tap \"Edit\"\n"
                                "tap \"Add\"\n"
                                "expect \"Choose Account\"\n"
                                "tap-row 0 0\n"  // the address book's own account
                                "expect \"New Group\"\n"
                                "tap \"Input group name\"\n"
                                "type \"Club\"\n"
                                "tap-row \"Add Contacts\"\n"
                                "tap \"Tick\" row \"Ann Lee\"\n"
                                "tap \"Tick\" row \"Bob Ray\"\n"
                                "tap \"Tick\" row \"Dee Fox\"\n"
                                "back\n"
                                "expect \"Contacts (3)\"\n"
                                "tap \"Save\"\n"
                                "expect \"Club | Ann Lee, Bob Ray, Dee Fox | 3\"\n");
    ASSERT_TRUE(made.exited) << made.output;
    EXPECT_EQ(made.status, 0) << made.output;

    // The group is a card of the address book, in the account of its members.
    auto book = pf::addressbook::FolderContactStore::open(home_ / "Library" / "AddressBook");
    ASSERT_TRUE(book);
    const auto groups = book->groups(std::nullopt);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, "Club");

    // A second run from the same home_ proves the group survived a restart. The expect-not line
    // checks that the unticked card did not slip into the group.
    const auto again = runScript("again",
                                 "tab Contacts\n"
                                 "wait-for \"Groups | 1\"\n"
                                 "tap-row \"Groups\"\n"
                                 "tap-row \"Club\"\n"
                                 "expect \"Ann Lee\"\n"
                                 "expect \"Bob Ray\"\n"
                                 "expect \"Dee Fox\"\n"
                                 "expect-not \"Cy Day\"\n"
                                 "expect \"3 contacts\"\n");
    ASSERT_TRUE(again.exited) << again.output;
    EXPECT_EQ(again.status, 0) << again.output;
}

// Ticks live in the contact records until the program enters the
// background, which is how every end of the program begins: they are there
// at the next start however it ended.
TEST_F(ContactsProgramTest, TicksAreKeptHoweverTheProgramEnds) {
    const fs::path vcf = dir_.path() / "people.vcf";
    tabulink::test::writeFileBytes(vcf, kPeople);
    const fs::path imported = dir_.path() / "imported";
    // Importing once into a separate folder, then copying it per case, gives every way of ending
    // an identical starting home.
    const auto import = run("import", {"--home", imported.string(), "--import-contacts", vcf.string()});
    ASSERT_TRUE(import.exited && import.status == 0) << import.output;

    // The script ends with "2/4" so both ticks are in place before the program is ended in each
    // way.
    const std::string tick = "tab Contacts\n"
                             "wait-for \"All Contacts | 4\"\n"
                             "tap-row \"All Contacts\"\n"
                             "tap \"Tick\" row \"Ann Lee\"\n"
                             "tap \"Tick\" row \"Bob Ray\"\n"
                             "expect \"2/4\"\n";
    // The enum's integer value also names each case's home (home-0 to home-4), keeping the five
    // cases apart.
    enum class Way { Quit, ScriptEnd, EndOfInput, SignalInAScript, SignalAtThePrompt };
    const struct {
        const char* name;
        Way way;
        int signal;
    } cases[] = {
        {"quit", Way::Quit, 0},
        {"the script's last line", Way::ScriptEnd, 0},
        {"Ctrl-D at the terminal", Way::EndOfInput, 0},
        {"SIGTERM while a script waits", Way::SignalInAScript, SIGTERM},
        {"SIGHUP at the terminal", Way::SignalAtThePrompt, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home_ = dir_.path() / (std::string("home-") + std::to_string(static_cast<int>(c.way)));
        fs::copy(imported, home_, fs::copy_options::recursive);

        ProgramRun::Ended ended;
        if (c.way == Way::Quit || c.way == Way::ScriptEnd) {
            // Quit appends an explicit quit line; ScriptEnd lets the program reach the script's
            // last line with nothing after it.
            ended = runScript("tick", tick + (c.way == Way::Quit ? "quit\n" : ""));
        } else {
            // The other three ways run at a terminal with these arguments and this environment
            // variable, instead of ProgramRun::scriptArguments.
            TerminalRun::Options options;
            options.arguments = {"--home", home_.string()};
            options.variables = {{"TABULINK_KEYCHAIN_PASSPHRASE", "terminal pass phrase"}};
            if (c.way == Way::SignalInAScript) {
                // On the real clock the wait holds the script until the signal.
                const fs::path script = dir_.path() / "tick-and-wait.script";
                // The dump line lets the test see "Tick: on" in the output before it signals. The
                // long wait keeps the script from ending first, so the signal, not the script's
                // end, stops the program.
                tabulink::test::writeFileBytes(script, tick + "dump\nwait 600\n");
                options.arguments.insert(options.arguments.end(), {"--script", script.string()});
            }
            TerminalRun t(options);
            ASSERT_GT(t.pid(), 0);
            if (c.way == Way::SignalInAScript) {
                ASSERT_TRUE(t.waitFor("Tick: on")) << t.output();
            } else {
                ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt)) << t.output();
                std::string line;
                // Splits tick at each '\n' and sends every line as one command. Because tick ends
                // with '\n', the empty piece after the last newline is never sent, so six lines
                // give six commands.
                for (std::size_t start = 0, end; (end = tick.find('\n', start)) != std::string::npos; start = end + 1) {
                    line = tick.substr(start, end - start);
                    const std::string shown = t.command(line);
                    // Each command's reply must be non-empty and contain no "error:", or the ticks
                    // might not be in place when the program is ended.
                    ASSERT_EQ(shown.find("error:"), std::string::npos) << line << "\n" << shown;
                    ASSERT_NE(shown, "") << line << "\n" << t.output();
                }
            }
            // Signal cases kill the child directly. The others type \x04, the Ctrl-D of the case
            // name, so the program sees end of input.
            if (c.signal) ASSERT_EQ(::kill(t.pid(), c.signal), 0);
            else t.type("\x04");
            ended = t.wait();
        }
        // A signal ending must show up as termination by that same signal, not as a normal exit.
        // The next run still has to find the ticks.
        if (c.signal) {
            // It ends as the signal ends a program, after the ticks are kept.
            EXPECT_FALSE(ended.exited) << ended.output;
            EXPECT_EQ(ended.signal, c.signal) << ended.output;
        } else {
            EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
        }

        // The next run uses the same home_, so "Selected Contacts | 2" can only come from ticks
        // kept by the run that just ended.
        const auto again = runScript("again",
                                     "tab Contacts\n"
                                     "wait-for \"Selected Contacts | 2\"\n"
                                     "tap-row \"Selected Contacts\"\n"
                                     "expect \"Ann Lee\"\n"
                                     "expect \"Bob Ray\"\n"
                                     "expect-not \"Cy Day\"\n");
        EXPECT_TRUE(again.exited && again.status == 0) << again.output;
    }
}

// Two cards of one UID (a backup, a sync's conflict copy), neither file
// named after it, the older one the contact: ticked in one run, its file
// edited by another program (so the newer one) before the next run, the
// tick is still on that person, not on the copy.
TEST_F(ContactsProgramTest, ATickOnACardSharingItsUidStaysAfterAnotherProgramEditsIt) {
    const fs::path vcf = dir_.path() / "people.vcf";
    tabulink::test::writeFileBytes(vcf, kPeople);
    const auto imported = run("import", {"--home", home_.string(), "--import-contacts", vcf.string()});
    ASSERT_TRUE(imported.exited && imported.status == 0) << imported.output;
    auto book = pf::addressbook::FolderContactStore::open(home_ / "Library" / "AddressBook");
    ASSERT_TRUE(book);
    // The account folder is the store's folder joined with its default container. The store is
    // released before files are written and the program starts, so it holds nothing open.
    const fs::path folder = book->folder() / book->defaultContainerIdentifier();
    book.reset();
    const std::string mary = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Mary Byrne\r\nN:Byrne;Mary;;;\r\n"
                             "TEL;TYPE=CELL:+15551000010\r\nEND:VCARD\r\n";
    // Both cards carry UID:shared and neither file is named after it. The copy's name, a-conflict,
    // sorts before z-mary, so ordering by file name would put the copy first.
    tabulink::test::writeFileBytes(folder / "z-mary.vcf", mary);
    tabulink::test::writeFileBytes(folder / "a-conflict.vcf",
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Maura Byrne\r\nN:Byrne;Maura;;;\r\n"
                                   "TEL;TYPE=CELL:+15551000099\r\nEND:VCARD\r\n");
    const auto now = fs::file_time_type::clock::now();
    // Backdating makes z-mary.vcf (48 hours) older than the copy (24 hours), so the ticked card is
    // the older of the two.
    fs::last_write_time(folder / "z-mary.vcf", now - std::chrono::hours(48));
    fs::last_write_time(folder / "a-conflict.vcf", now - std::chrono::hours(24));

    const auto ticked = runScript("tick",
                                  "tab Contacts\n"
                                  "wait-for \"All Contacts | 6\"\n"
                                  "tap-row \"All Contacts\"\n"
                                  "tap \"Tick\" row \"Mary Byrne\"\n"
                                  "expect \"1/6\"\n");
    ASSERT_TRUE(ticked.exited && ticked.status == 0) << ticked.output;

    // Another program's edit: the card written anew, a line added.
    std::string edited = mary;
    // Inserts a NOTE line just before the last END:VCARD. Writing it to a temporary file and
    // renaming replaces z-mary.vcf in one step with a fresh write time, so it becomes the newer
    // card.
    edited.insert(edited.rfind("END:VCARD"), "NOTE:met at the club\r\n");
    tabulink::test::writeFileBytes(folder / ".edit.tmp", edited);
    fs::rename(folder / ".edit.tmp", folder / "z-mary.vcf");

    // The tick must still be on the edited card and not move to the copy that shares its UID.
    const auto again = runScript("again",
                                 "tab Contacts\n"
                                 "wait-for \"Selected Contacts | 1\"\n"
                                 "tap-row \"Selected Contacts\"\n"
                                 "expect \"Mary Byrne\"\n"
                                 "expect-not \"Maura Byrne\"\n");
    EXPECT_TRUE(again.exited && again.status == 0) << again.output;
}

}  // namespace

namespace {

// A phone's numbered export: 2.1 cards without a UID, one to a file.
std::string exported(const std::string& family, const std::string& given, const std::string& mobile) {
    // For example, exported("Lie", "Ann", "+4790000002") gives a 2.1 card with N:Lie;Ann and
    // TEL;CELL:+4790000002, with no FN and no UID.
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + family + ";" + given + "\r\nTEL;CELL:" + mobile + "\r\nEND:VCARD\r\n";
}

// The account folder of the address book in `home`, made as the program
// makes it when there is none.
fs::path accountFolder(const fs::path& home) {
    auto book = pf::addressbook::FolderContactStore::open(home / "Library" / "AddressBook");
    // An empty path means the store could not be opened; callers assert it is non-empty before
    // writing cards.
    return book ? book->folder() / book->defaultContainerIdentifier() : fs::path();
}

void replaceCards(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    // Only .vcf files are removed, so other files in the account folder stay; the new cards are
    // then written under the given names.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".vcf") fs::remove(entry.path());
    for (const auto& [file, text] : files) tabulink::test::writeFileBytes(folder / file, text);
}

}  // namespace

// Henrik ticked, put in an in-app group and written to in one run; the
// phone's export run again before the next: the tick, the group and the
// compose screen have Henrik, wherever his card is now, or nobody (and the
// Contacts tab says so), never the person now in his file.
TEST_F(ContactsProgramTest, ChoicesStayWithThePersonWhenAPhonesExportIsRunAgain) {
    const std::string ann = exported("Lie", "Ann", "+4790000002");
    const std::string henrik = exported("Olsen", "Henrik", "+4790000003");
    const std::string greta = exported("Berg", "Greta", "+4790000004");
    const struct {
        const char* name;
        // The "again" list is the export as it looks on its next run. In the first case every card
        // moves up one file number; in the second, the ticked person is gone and the card that
        // followed takes his file, 002.vcf.
        std::vector<std::pair<std::string, std::string>> again;  // the export run again
        // The "after" script starts after "tab Contacts", which is prepended when it runs.
        std::string after;  // what the next run must find
    } cases[] = {
        {"ANewContactFirst",
         {{"001.vcf", exported("Aas", "Alf", "+4790000001")}, {"002.vcf", ann}, {"003.vcf", henrik}, {"004.vcf", greta}},
         "wait-for \"All Contacts | 4\"\n"
         "expect \"Selected Contacts | 1\"\n"
         "tap-row \"Groups\"\n"
         "expect \"Club | Henrik Olsen | 1\"\n"
         "back\n"
         "tap \"Compose\"\n"
         "expect \"Group SMS / 1/1\"\n"
         "expect \"Henrik Olsen | +4790000003\"\n"
         "expect-not \"+4790000002\"\n"},
        {"HenrikGoneGretaInHisFile", {{"001.vcf", ann}, {"002.vcf", greta}},
         "wait-for \"All Contacts | 2\"\n"
         "expect \"Selected Contacts | 0\"\n"
         "scroll down\n"
         "expect \"2 ticks and group members were dropped: their cards in\"\n"
         "scroll up\n"
         "tap-row \"Groups\"\n"
         "expect-not \"Club\"\n"
         "back\n"
         "tap \"Compose\"\n"
         "expect \"Not found selected contacts\"\n"
         "expect-not \"Group SMS\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home, named after the case.
        home_ = dir_.path() / c.name;
        const fs::path folder = accountFolder(home_);
        ASSERT_FALSE(folder.empty());
        // The starting export puts the ticked person in 002.vcf, between two other cards.
        replaceCards(folder, {{"001.vcf", ann}, {"002.vcf", henrik}, {"003.vcf", greta}});

        // One run ticks the person, puts him in a new group in the second account section
        // (In-App), and opens compose to show his number.
        const auto chosen = runScript(std::string(c.name) + "-choose",
                                      "tab Contacts\n"
                                      "wait-for \"All Contacts | 3\"\n"
                                      "tap-row \"All Contacts\"\n"
                                      "tap \"Tick\" row \"Henrik Olsen\"\n"
                                      "expect \"1/3\"\n"
                                      "back\n"
                                      "tap-row \"Groups\"\n"
                                      "tap \"Edit\"\n"
                                      "tap \"Add\"\n"
                                      "expect \"Choose Account\"\n"
                                      "tap-row 1 0\n"  // In-App
                                      "tap \"Input group name\"\n"
                                      "type \"Club\"\n"
                                      "tap-row \"Add Contacts\"\n"
                                      "tap \"Tick\" row \"Henrik Olsen\"\n"
                                      "back\n"
                                      "tap \"Save\"\n"
                                      "expect \"Club | Henrik Olsen | 1\"\n"
                                      "back\n"
                                      "back\n"
                                      "tap \"Compose\"\n"
                                      "expect \"Henrik Olsen | +4790000003\"\n");
        ASSERT_TRUE(chosen.exited && chosen.status == 0) << chosen.output;

        // The export is run again between program runs, so the next start finds different files
        // under the same names.
        replaceCards(folder, c.again);
        const auto again = runScript(std::string(c.name) + "-again", "tab Contacts\n" + c.after);
        EXPECT_TRUE(again.exited && again.status == 0) << again.output;
    }
}

// Mary, the older of two cards that share a UID, ticked, in a group of the
// address book and written to; before the next run another program edits
// her card and her file is renamed (by hand, by a tool that writes it anew
// under its UID and removes the old, with the account's folder): the tick,
// the group and the compose screen have Mary's number, never the copy's.
TEST_F(ContactsProgramTest, ChoicesStayWithTheOwnerOfAUidWhenItsFileIsEditedAndRenamed) {
    const std::string mary = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Mary Byrne\r\nN:Byrne;Mary;;;\r\n"
                             "TEL;TYPE=CELL:+15551000010\r\nEND:VCARD\r\n";
    const std::string maura = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Maura Byrne\r\nN:Byrne;Maura;;;\r\n"
                              "TEL;TYPE=CELL:+15551000099\r\nEND:VCARD\r\n";
    // The three moves: the file renamed, the file rewritten under a new name with the old one
    // removed, or the whole account folder renamed.
    enum class Move { ByHand, ByATool, TheFolder };
    const struct {
        const char* name;
        Move move;
    } cases[] = {{"RenamedByHand", Move::ByHand}, {"WrittenAnewByATool", Move::ByATool}, {"FolderRenamed", Move::TheFolder}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home_ = dir_.path() / c.name;
        fs::path folder = accountFolder(home_);
        ASSERT_FALSE(folder.empty());
        // Same setup as the earlier UID test, but with only these two cards in the folder, hence
        // "All Contacts | 2".
        tabulink::test::writeFileBytes(folder / "z-mary.vcf", mary);
        tabulink::test::writeFileBytes(folder / "a-conflict.vcf", maura);
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(folder / "z-mary.vcf", now - std::chrono::hours(48));
        fs::last_write_time(folder / "a-conflict.vcf", now - std::chrono::hours(24));

        const auto chosen = runScript(std::string(c.name) + "-choose",
                                      "tab Contacts\n"
                                      "wait-for \"All Contacts | 2\"\n"
                                      "tap-row \"All Contacts\"\n"
                                      "tap \"Tick\" row \"Mary Byrne\"\n"
                                      "expect \"1/2\"\n"
                                      "back\n"
                                      "tap-row \"Groups\"\n"
                                      "tap \"Edit\"\n"
                                      "tap \"Add\"\n"
                                      "tap-row 0 0\n"  // the address book's own account
                                      "tap \"Input group name\"\n"
                                      "type \"Club\"\n"
                                      "tap-row \"Add Contacts\"\n"
                                      "tap \"Tick\" row \"Mary Byrne\"\n"
                                      "back\n"
                                      "tap \"Save\"\n"
                                      "expect \"Club | Mary Byrne | 1\"\n"
                                      "back\n"
                                      "back\n"
                                      "tap \"Compose\"\n"
                                      "expect \"Mary Byrne | +15551000010\"\n");
        ASSERT_TRUE(chosen.exited && chosen.status == 0) << chosen.output;
        // The group's card the program wrote reads elsewhere, and names her.
        const fs::path written = dir_.path() / (std::string("written-") + c.name);
        fs::create_directories(written);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vcf" && entry.path().filename() != "z-mary.vcf" &&
                entry.path().filename() != "a-conflict.vcf") {
                EXPECT_NE(tabulink::test::readFileText(entry.path()).find("MEMBER:urn:uuid:shared\r\n"),
                          std::string::npos);
                fs::copy_file(entry.path(), written / entry.path().filename());
            }
        // The outside check runs only when available. It must report no failure and no refusals,
        // and exactly one card.
        if (const auto outside = tabulink::test::runVobjectScript("outside_readers.py", written.string());
            outside.available) {
            EXPECT_EQ(outside.failure, "");
            for (const auto& refusal : outside.json["refused"]) ADD_FAILURE() << refusal.get<std::string>();
            EXPECT_EQ(outside.json["cards"], 1) << outside.json.dump();
        }

        // Another program's edit: the card written anew, a line added.
        std::string edited = tabulink::test::readFileText(folder / "z-mary.vcf");
        edited.insert(edited.rfind("END:VCARD"), "NOTE:met at the club\r\n");
        tabulink::test::writeFileBytes(folder / ".edit.tmp", edited);
        fs::rename(folder / ".edit.tmp", folder / "z-mary.vcf");
        switch (c.move) {
            case Move::ByHand: fs::rename(folder / "z-mary.vcf", folder / "Mary Byrne.vcf"); break;
            case Move::ByATool:
                // The rewrite goes through a temporary file renamed to a name unrelated to the old
                // one, and only then is z-mary.vcf removed.
                tabulink::test::writeFileBytes(folder / "shared.vcf.tmp", edited);
                fs::rename(folder / "shared.vcf.tmp", folder / "mary-byrne-1.vcf");
                fs::remove(folder / "z-mary.vcf");
                break;
            case Move::TheFolder: {
                const fs::path renamed = folder.parent_path() / "Personal";
                // After the folder is renamed, folder is updated so the check below reads the copy
                // from its new place.
                fs::rename(folder, renamed);
                folder = renamed;
                break;
            }
        }

        // The tick, the group and the compose screen must all still point at the older card's
        // number, never the copy's.
        const auto again = runScript(std::string(c.name) + "-again",
                                     "tab Contacts\n"
                                     "wait-for \"All Contacts | 2\"\n"
                                     "expect \"Selected Contacts | 1\"\n"
                                     "tap-row \"Groups\"\n"
                                     "expect \"Club | Mary Byrne | 1\"\n"
                                     "back\n"
                                     "tap \"Compose\"\n"
                                     "expect \"Group SMS / 1/1\"\n"
                                     "expect \"Mary Byrne | +15551000010\"\n"
                                     "expect-not \"+15551000099\"\n");
        EXPECT_TRUE(again.exited && again.status == 0) << again.output;
        // The copy must still exist with UID:shared, so the program resolved the choices without
        // removing the copy or changing its UID.
        EXPECT_NE(tabulink::test::readFileText(folder / "a-conflict.vcf").find("UID:shared"), std::string::npos);
    }
}
