// The built program on scripts, from a fresh home: a user's exported
// contacts imported, a group of three made on the Contacts tab, and the
// group found again after a restart.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/addressbook/FolderContactStore.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;

namespace {

constexpr const char* kPeople =
    "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nN:Lee;Ann;;;\nTEL;TYPE=CELL:+15551000001\nORG:Acme\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Ray\nN:Ray;Bob;;;\nTEL;TYPE=CELL:+15551000002\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Cy Day\nN:Day;Cy;;;\nTEL;TYPE=HOME:+15551000003\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Dee Fox\nN:Fox;Dee;;;\nEMAIL:dee@example.com\nEND:VCARD\n";

class ContactsProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tabulink::test::programPath()))
            << tabulink::test::programPath() << " is missing: build the tabulink target first";
        home_ = dir_.path() / "home";
    }

    ProgramRun::Ended run(const std::string& name, const std::vector<std::string>& arguments) {
        return ProgramRun::run({.arguments = arguments, .log = dir_.path() / (name + ".log"), .virtualClock = true});
    }
    ProgramRun::Ended runScript(const std::string& name, const std::string& script) {
        const fs::path file = dir_.path() / (name + ".script");
        tabulink::test::writeFileBytes(file, script);
        return run(name, ProgramRun::scriptArguments(home_, file));
    }

    tabulink::test::TempDir dir_;
    fs::path home_;
};

TEST_F(ContactsProgramTest, AGroupOfThreeMadeOnTheContactsTabIsThereAfterARestart) {
    const fs::path vcf = dir_.path() / "people.vcf";
    tabulink::test::writeFileBytes(vcf, kPeople);
    const auto imported = run("import", {"--home", home_.string(), "--import-contacts", vcf.string()});
    ASSERT_TRUE(imported.exited) << imported.output;
    ASSERT_EQ(imported.status, 0) << imported.output;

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

}  // namespace
