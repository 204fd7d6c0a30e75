// The Contacts tab's hub: the reload of the address book when it has
// changed (once per appearance, on its own thread, with taps ignored while
// it runs), the one question for access and what a refusal shows, the
// compose check, the new group made from the selection and the category
// lists a row leads to.
#include "contacts/VTSMSMainViewController.h"

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "contacts/SendSMSViewController.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTContactsViewController.h"
#include "contacts/VTEditAGroupViewController.h"
#include "contacts/VTGroupsViewController.h"
#include "contacts/VTLocalAddressBook.h"
#include "contacts/VTSMSContactsViewController.h"
#include "contacts/VTSource.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "core/model/VTGroupMessages.h"
#include "platform/contactsui/ContactAccessPrompt.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/StringsFile.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "shell/UnavailableViewController.h"
#include "shell/ui/NTNotifyHUD.h"
#include "shell/ui/VTCustomStatusBar.h"
#include "tests/contacts/ContactsScreenTest.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace ab = pf::addressbook;

namespace {

using tabulink::test::ContactsScreenTest;
using tabulink::test::Person;
using tabulink::test::TempDir;

class HubTest : public ContactsScreenTest {
protected:
    void SetUp() override {
        ContactsScreenTest::SetUp();
        allowEmail_ = VTGroupMessages::getAllowEmailAddress();
    }
    void TearDown() override {
        VTGroupMessages::setAllowEmailAddress(allowEmail_);
        ContactsScreenTest::TearDown();
    }

    // The hub shown, with its first reload done.
    void showHub() {
        hub = std::make_shared<SendSMSViewController>();
        showInNavigation(hub);
        ASSERT_TRUE(runUntil([&] { return !hub->isUpdating(); }));
        spin(1);
    }
    // Pushes a screen over the hub and pops it again: the hub disappears
    // and appears.
    void leaveAndComeBack() {
        nav->pushViewController(std::make_shared<UnavailableViewController>("Elsewhere"), false);
        spin(1);
        nav->popViewController(false);
        spin(1);
        ASSERT_TRUE(runUntil([&] { return !hub->isUpdating(); }));
    }
    static std::shared_ptr<pf::ui::AlertPanel> topAlert() { return pf::ui::AlertStack::shared().top(); }
    // The hub's whole table, read a page at a time from its top.
    std::string wholeTable() {
        for (int page = 0; page < 50 && shows(screen(), "more rows above"); ++page) act("scroll up");
        std::string seen = screen();
        for (int page = 0; page < 50 && shows(screen(), "more rows below"); ++page) {
            act("scroll down");
            seen += screen();
        }
        return seen;
    }

    std::shared_ptr<SendSMSViewController> hub;

private:
    bool allowEmail_ = false;
};

TEST_F(HubTest, TheFirstAppearanceReloadsOnceAndLaterOnesOnlyAfterAChange) {
    add({"Ann", "Lee", {{"_$!<Mobile>!$_", "+15550001"}}, {}, "Acme"});
    add({"Bob", "Ray", {{"_$!<Home>!$_", "+15550002"}}, {}, "Acme"});
    add({"Cy", "Day"});
    showHub();
    EXPECT_EQ(hub->reloadCount(), 1);
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), 3);
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kCompanies), 1);
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kNoPhone), 1);
    EXPECT_TRUE(shows(screen(), "All Contacts | 3"));

    // Nothing changed: coming back reloads nothing, the refresh button
    // neither; the selected count is brought up to date all the same.
    VTContactsDB::getAllContacts()[0]->selected = true;
    leaveAndComeBack();
    act("tap \"Refresh\"");
    EXPECT_EQ(hub->reloadCount(), 1);
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kSelectedContacts), 1);

    // A change of the address book: the next appearance reads it.
    add({"Dee", "Fox"});
    EXPECT_TRUE(VTContactsDB::addressBookIsChanged());
    leaveAndComeBack();
    EXPECT_EQ(hub->reloadCount(), 2);
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), 4);
    // The tick survived the reload (saved before it).
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kSelectedContacts), 1);
}

TEST_F(HubTest, CardsTheReloadPassedOverAreNamedUnderTheMenu) {
    // An address book folder with one good card, a card that never ends, one
    // with a NUL and a container that is a link.
    TempDir folder;
    const auto root = folder.path() / "AddressBook";
    tabulink::test::CardFolder cards(root);
    cards.addContainer("local", "On this computer");
    cards.setDefaultContainer("local");
    cards.writeContact("local", "ann", {"N:Lee;Ann;;;", "TEL;TYPE=CELL:+15550001"});
    tabulink::test::writeFileBytes(root / "local" / "broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;Off;;;\r\n");
    static const char kNul[] = "BEGIN:VCARD\r\nN:N\0ul;;;;\r\nEND:VCARD\r\n";
    tabulink::test::writeFileBytes(root / "local" / "nul.vcf", std::string(kNul, sizeof kNul - 1));
    std::filesystem::create_directory(folder.path() / "elsewhere");
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere", root / "linked");
    auto book = ab::FolderContactStore::open(root);
    ASSERT_TRUE(book);
    VTAddressBook::setDefaultStore(book);
    VTContactsDB::setShared(std::make_shared<VTContactsDB>(VTAddressBook::shared(), std::make_shared<VTLocalAddressBook>()));

    showHub();
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), 1);
    const std::string shown = wholeTable();
    // Files that could not be read are counted as files; the link is a
    // folder, counted apart.
    for (const std::string& line : {"2 files in " + root.string() + " could not be read; their cards are not shown:",
                                    "1 folder in " + root.string() + " is a link to a folder elsewhere; its cards are not shown:",
                                    std::string("local/broken.vcf: line 1: the card has no END:VCARD"),
                                    std::string("local/nul.vcf: line 1: a NUL byte at line 2"),
                                    std::string("linked/: a symbolic link to a folder")})
        EXPECT_TRUE(shows(shown, line)) << line << "\n" << shown;

    // Only the link left: it is said as a folder.
    std::filesystem::remove(root / "local" / "broken.vcf");
    std::filesystem::remove(root / "local" / "nul.vcf");
    VTContactsDB::setAddressBookIsChanged(true);
    leaveAndComeBack();
    const std::string linkOnly = wholeTable();
    EXPECT_TRUE(shows(linkOnly, "1 folder in " + root.string() + " is a link to a folder elsewhere; its cards are not shown:")) << linkOnly;
    EXPECT_TRUE(shows(linkOnly, "linked/: a symbolic link to a folder")) << linkOnly;
    EXPECT_FALSE(shows(linkOnly, "could not be read")) << linkOnly;

    // A file of three cards: the first is shown, the two after it are
    // named, with the file and how to take them in.
    std::filesystem::remove(root / "linked");
    tabulink::test::writeFileBytes(root / "local" / "family.vcf",
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:fam-1\r\nFN:Bo Berg\r\nN:Berg;Bo;;;\r\nEND:VCARD\r\n"
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:fam-2\r\nFN:Cy Berg\r\nN:Berg;Cy;;;\r\nEND:VCARD\r\n"
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:fam-3\r\nFN:Di Berg\r\nN:Berg;Di;;;\r\nEND:VCARD\r\n");
    VTContactsDB::setAddressBookIsChanged(true);
    leaveAndComeBack();
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), 2);
    const std::string family = wholeTable();
    for (const std::string& line :
         {"2 cards in " + root.string() + " are not shown:",
          "local/family.vcf: 2 more cards after its first are not shown; importing the file (tabulink "
          "--import-contacts " + (root / "local" / "family.vcf").string() + ") takes them in"})
        EXPECT_TRUE(shows(family, line)) << line << "\n" << family;
    EXPECT_FALSE(shows(family, "could not be read")) << family;

    // Mended, the next reload names nothing.
    std::filesystem::remove(root / "local" / "family.vcf");
    VTContactsDB::setAddressBookIsChanged(true);
    leaveAndComeBack();
    const std::string mended = wholeTable();
    EXPECT_FALSE(shows(mended, "could not be read")) << mended;
    EXPECT_FALSE(shows(mended, "not shown")) << mended;
    VTContactsDB::setShared(nullptr);
}

// More files than fit under the menu, of several cards each, and files
// that cannot be read at all (of three cards each): every one is named on a
// row of its own, which opens nothing, and the note counts the cards not
// shown and the files not read apart.
TEST_F(HubTest, EveryFileWhoseCardsAreNotShownIsNamed) {
    TempDir folder;
    const auto root = folder.path() / "AddressBook";
    tabulink::test::CardFolder cards(root);
    cards.addContainer("local", "On this computer");
    cards.setDefaultContainer("local");
    auto card = [](const std::string& uid, const std::string& given) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " Berg\r\nN:Berg;" + given +
               ";;;\r\nEND:VCARD\r\n";
    };
    // UTF-32, which the address book does not read, whatever it holds.
    auto utf32 = [](const std::string& text) {
        std::string out("\xFF\xFE\0\0", 4);
        for (const char c : text) out += std::string(1, c) + std::string(3, '\0');
        return out;
    };
    const int kFamilies = 7;
    for (int i = 1; i <= kFamilies; ++i) {
        const std::string n = std::to_string(i);
        tabulink::test::writeFileBytes(root / "local" / ("family-" + n + ".vcf"),
                                       card("f" + n + "-a", "Al" + n) + card("f" + n + "-b", "Bo" + n));
    }
    for (const char* name : {"wide-1.vcf", "wide-2.vcf"})
        tabulink::test::writeFileBytes(root / "local" / name,
                                       utf32(card(std::string(name) + "a", "Cy") + card(std::string(name) + "b", "Di") +
                                             card(std::string(name) + "c", "Ed")));
    auto book = ab::FolderContactStore::open(root);
    ASSERT_TRUE(book);
    VTAddressBook::setDefaultStore(book);
    VTContactsDB::setShared(std::make_shared<VTContactsDB>(VTAddressBook::shared(), std::make_shared<VTLocalAddressBook>()));

    showHub();
    EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), kFamilies);
    const std::string seen = wholeTable();
    std::vector<std::string> lines = {
        "2 files in " + root.string() + " could not be read; their cards are not shown:",
        std::to_string(kFamilies) + " cards in " + root.string() + " are not shown:",
        "local/wide-1.vcf: its text is UTF-32", "local/wide-2.vcf: its text is UTF-32"};
    for (int i = 1; i <= kFamilies; ++i)
        lines.push_back("local/family-" + std::to_string(i) + ".vcf: 1 more card after its first is not shown; "
                        "importing the file (tabulink --import-contacts " +
                        (root / "local" / ("family-" + std::to_string(i) + ".vcf")).string() + ") takes it in");
    for (const std::string& line : lines) EXPECT_TRUE(shows(seen, line)) << line << "\n" << seen;
    EXPECT_FALSE(shows(seen, "\xE2\x80\xA6")) << seen;  // nothing cut off

    act("tap-row \"local/wide-1.vcf: its text is UTF-32, which the address book does not read; save it as UTF-8\"");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    VTContactsDB::setShared(nullptr);
}

TEST_F(HubTest, TapsAreIgnoredWhileItReloads) {
    const std::string ann = add({"Ann", "Lee", {{"_$!<Mobile>!$_", "+15550001"}}});
    store->closeGate();
    hub = std::make_shared<SendSMSViewController>();
    showInNavigation(hub);
    ASSERT_TRUE(runUntil([&] { return store->waitingReads() > 0; }));
    spin(1);
    ASSERT_TRUE(hub->isUpdating());
    EXPECT_TRUE(shows(screen(), "Updating...")) << screen();
    // The counts say they are being read; none says 0, as an empty address
    // book would.
    EXPECT_TRUE(shows(screen(), "All Contacts | Updating...")) << screen();
    EXPECT_TRUE(shows(screen(), "Selected Contacts | Updating...")) << screen();
    EXPECT_FALSE(shows(screen(), "| 0")) << screen();

    act("tap-row \"All Contacts\"");
    act("tap \"Compose\"");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(topAlert(), nullptr);
    // The tap on the row is answered, so the user knows why nothing opened.
    ASSERT_TRUE(hub->notifyHUD());
    EXPECT_EQ(hub->notifyHUD()->text(), "Updating...");

    store->openGate();
    ASSERT_TRUE(runUntil([&] { return !hub->isUpdating(); }));
    spin(1);
    EXPECT_TRUE(shows(screen(), "All Contacts | 1")) << screen();
    EXPECT_FALSE(shows(screen(), "| Updating...")) << screen();
    act("tap-row \"All Contacts\"");
    auto list = topAs<VTContactsViewController>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->contacts().size(), 1u);
    EXPECT_EQ(list->contacts()[0]->contactId, ann);
}

TEST_F(HubTest, AccessIsAskedOnceAndTheReloadWaitsForTheAnswer) {
    const struct {
        const char* name;
        const char* button;
        bool granted;
    } cases[] = {
        {"allowed", pf::contactsui::ContactAccessPrompt::kAllowButton, true},
        {"refused", pf::contactsui::ContactAccessPrompt::kDenyButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        add({"Ann", "Lee", {{"_$!<Mobile>!$_", "+15550001"}}});
        store->setAuthorizationStatus(ab::AuthorizationStatus::NotDetermined);
        hub = std::make_shared<SendSMSViewController>();
        showInNavigation(hub);
        ASSERT_TRUE(topAlert());
        EXPECT_NE(topAlert()->title().find("Would Like to Access Your Contacts"), std::string::npos);
        // No notice of a refusal before the user has answered.
        EXPECT_FALSE(shows(screen(), "does not have access"));
        EXPECT_TRUE(hub->isUpdating());

        // Waiting for the answer asks the address book nothing over and over.
        const int before = store->statusQuestions();
        spin(120);
        EXPECT_LE(store->statusQuestions() - before, 2);
        EXPECT_TRUE(hub->isUpdating());

        act(std::string("alert \"") + c.button + "\"");
        ASSERT_TRUE(runUntil([&] { return !hub->isUpdating(); }));
        spin(1);
        EXPECT_EQ(store->authorizationStatus(),
                  c.granted ? ab::AuthorizationStatus::Authorized : ab::AuthorizationStatus::Denied);
        EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), c.granted ? 1 : 0);
        const std::string shown = screen();
        EXPECT_EQ(shows(shown, "does not have access to your contacts"), !c.granted) << shown;

        // Asked once: the answer stands for the next appearance.
        VTContactsDB::setAddressBookIsChanged(true);
        leaveAndComeBack();
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_EQ(hub->menuItemCount(VTSMSMainViewController::kAllContacts), c.granted ? 1 : 0);
    }
}

TEST_F(HubTest, TheComposeCheck) {
    const struct {
        const char* name;
        std::vector<Person> selected;
        bool allowEmail;
        const char* problem;  // nullptr: the check passes
    } cases[] = {
        {"a phone number", {{"Ann", "Lee", {{"", "+1555"}}}, {"Bob", "Ray"}}, false, nullptr},
        {"e-mail only, counted", {{"Ann", "Lee", {}, {"ann@example.com"}}}, true, nullptr},
        {"e-mail only, not counted", {{"Ann", "Lee", {}, {"ann@example.com"}}}, false, "Not found phone numbers"},
        {"neither, e-mail counted", {{"Ann", "Lee"}}, true, "Not found phone numbers and email addresses"},
        {"neither, e-mail not counted", {{"Ann", "Lee"}}, false, "Not found phone numbers"},
        {"nobody", {}, true, "Not found phone numbers and email addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<std::string> ids;
        for (const auto& p : c.selected) ids.push_back(add(p));
        add({"Zed", "Other", {{"", "+1999"}}});  // not selected
        VTGroupMessages::setAllowEmailAddress(c.allowEmail);
        showHub();
        for (const auto& id : ids) contact(id)->selected = true;

        const std::optional<std::string> problem = VTSMSMainViewController::composeCheck();
        EXPECT_EQ(problem.value_or("(passes)"), c.problem ? c.problem : "(passes)");

        // The compose button says the same; with nobody selected it says so.
        act("tap \"Compose\"");
        if (c.problem) {
            EXPECT_EQ(nav->viewControllers().size(), 1u);
            EXPECT_TRUE(shows(screen(), ids.empty() ? "Not found selected contacts" : c.problem));
        } else {
            EXPECT_EQ(nav->viewControllers().size(), 2u);
            // The compose screen, on the selected contacts.
            auto compose = std::dynamic_pointer_cast<VTSMSContactsViewController>(nav->topViewController());
            ASSERT_TRUE(compose);
            EXPECT_EQ(compose->navTitle(), std::optional<std::string>("Group SMS"));
            EXPECT_EQ(compose->contacts().size(), c.selected.size());
            spin(1);
            nav->popToRootViewController(false);
        }
        spin(5);
        // The selected contacts' list has a compose button too (the toolbar
        // shows while someone is ticked), through the hub, its delegate.
        if (!ids.empty()) {
            act("tap-row \"Selected Contacts\"");
            act("tap \"Compose\"");
            EXPECT_EQ(nav->viewControllers().size(), c.problem ? 2u : 3u);
            if (c.problem) {
                EXPECT_TRUE(shows(screen(), c.problem));
            }
        }
    }
}

TEST_F(HubTest, ANewGroupOfTheSelectionIsInItsContactsAccountWhenThatHoldsGroups) {
    const struct {
        const char* name;
        std::vector<std::string> containers;  // of the selected contacts
        const char* expectedSource;           // nullptr: an in-app group
    } cases[] = {
        {"one device account", {"local", "local"}, "local"},
        {"two accounts", {"local", "ex"}, nullptr},
        {"an Exchange account", {"ex"}, nullptr},
        {"a CardDAV account", {"dav", "dav"}, nullptr},
        {"nobody", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addContainer("ex", "Work", ab::ContainerType::Exchange);
        addContainer("dav", "Cloud", ab::ContainerType::CardDAV);
        std::vector<std::string> ids;
        int n = 0;
        for (const auto& container : c.containers)
            ids.push_back(add({"P" + std::to_string(n++), "Q", {{"", "+1555"}}, {}, "", container}));
        showHub();
        for (const auto& id : ids) contact(id)->selected = true;
        auto list = std::make_shared<VTContactsViewController>();
        std::optional<std::string> error;
        EXPECT_TRUE(hub->vtContactsViewController_didClickToolbarButtonIndex_errorMessage(
            *list, VTSMSMainViewController::kNewGroupButton, error));
        EXPECT_FALSE(error);
        spin(1);
        auto editor = topAs<VTEditAGroupViewController>();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isNew());
        EXPECT_EQ(editor->navTitle().value_or(""), "New Group");
        EXPECT_EQ(editor->contacts().size(), ids.size());
        if (c.expectedSource) {
            ASSERT_TRUE(editor->groupSource());
            EXPECT_EQ(editor->groupSource()->sourceId, c.expectedSource);
        } else {
            EXPECT_EQ(editor->groupSource(), nullptr);
        }
    }
}

TEST_F(HubTest, TheAnniversariesLeadToTheMonthsThenTheDaysThenTheContacts) {
    tabulink::test::ScopedTimeZone zone("UTC");
    ab::ContactFields f;
    f.givenName = "Ann";
    f.familyName = "Lee";
    f.dates.push_back({"_$!<Anniversary>!$_", ab::ContactDate{2001, 3, 14}});
    ab::SaveRequest request;
    const std::string ann = request.addContact(f);
    ASSERT_TRUE(store->execute(request));
    add({"Bob", "Ray"});
    showHub();

    act("tap-row \"Anniversries\"");
    auto months = topAs<VTGroupsViewController>();
    ASSERT_TRUE(months);
    EXPECT_EQ(months->tag(), VTSMSMainViewController::kTagAnniversaryMonths);
    ASSERT_EQ(months->groups().size(), 1u);
    act("tap-row 0 0");
    auto days = topAs<VTGroupsViewController>();
    ASSERT_TRUE(days && days != months);
    EXPECT_EQ(days->tag(), VTSMSMainViewController::kTagAnniversaryDays);
    // The whole month first, then the day.
    ASSERT_EQ(days->groups().size(), 2u);
    act("tap-row 0 1");
    auto list = topAs<VTContactsViewController>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->contacts().size(), 1u);
    EXPECT_EQ(list->contacts()[0]->contactId, ann);
    EXPECT_TRUE(list->toolbarButtonImages().empty());
}

// A group added, renamed or deleted on the screens over the Groups list is
// shown by the list as soon as the user is back on it.
TEST_F(HubTest, TheGroupsListShowsTheEditsMadeOverIt) {
    add({"Ann", "Lee"});
    add({"Bob", "Ray"});
    showHub();
    act("tap-row \"Groups\"");
    auto groups = topAs<VTGroupsViewController>();
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->groups().empty());

    act("tap \"Edit\"");
    act("tap \"Add\"");
    act("tap-row \"In-App\"");
    act("tap \"Input group name\"");
    act("type \"Club\"");
    act("tap-row \"Add Contacts\"");
    act("tap \"Tick\" row \"Bob Ray\"");
    act("back");
    act("tap \"Save\"");
    act("back");
    ASSERT_EQ(top(), groups);
    EXPECT_TRUE(shows(screen(), "Club | Bob Ray | 1")) << screen();
    // Its search finds the new group too.
    act("tap \"Search\"");
    act("type \"clu\"");
    ASSERT_TRUE(runUntil([&] { return groups->index()->queryString() == "clu"; }));
    spin(1);
    EXPECT_TRUE(shows(screen(), "Club")) << screen();
    act("tap \"Cancel\"");

    act("tap \"Edit\"");
    act("tap-row \"Club\"");
    act("tap \"Input group name\"");
    act("clear");
    act("type \"Chess Club\"");
    act("tap \"Save\"");
    act("back");
    ASSERT_EQ(top(), groups);
    EXPECT_TRUE(shows(screen(), "Chess Club | Bob Ray | 1")) << screen();

    act("tap \"Edit\"");
    act("tap-row \"Chess Club\"");
    act("tap \"Delete Group\"");
    act("alert \"Delete Group\"");
    act("back");
    ASSERT_EQ(top(), groups);
    EXPECT_FALSE(shows(screen(), "Club")) << screen();
    EXPECT_TRUE(groups->groups().empty());
}

// A month's days over the months list have an index of their own: back on
// the months, the search finds months, and a hit opens that month.
TEST_F(HubTest, EachCategoryListSearchesTheRowsItShows) {
    tabulink::test::ScopedTimeZone zone("UTC");
    for (const auto& [given, month, day] : {std::tuple{"Ann", 1, 14}, std::tuple{"Bob", 12, 3}}) {
        ab::ContactFields f;
        f.givenName = given;
        f.familyName = "Lee";
        f.dates.push_back({"_$!<Anniversary>!$_", ab::ContactDate{2001, month, day}});
        ab::SaveRequest request;
        request.addContact(f);
        ASSERT_TRUE(store->execute(request));
    }
    showHub();
    act("tap-row \"Anniversries\"");
    auto months = topAs<VTGroupsViewController>();
    ASSERT_TRUE(months);
    act("tap-row \"December\"");
    auto days = topAs<VTGroupsViewController>();
    ASSERT_TRUE(days && days != months);
    EXPECT_NE(days->indexName(), months->indexName());
    act("back");
    ASSERT_EQ(top(), months);

    act("tap \"Search\"");
    act("type \"jan\"");
    ASSERT_TRUE(runUntil([&] { return months->index()->queryString() == "jan"; }));
    spin(1);
    ASSERT_TRUE(months->searchResult());
    ASSERT_EQ(months->searchResult()->hits().size(), 1u);
    EXPECT_TRUE(shows(screen(), "January")) << screen();
    act("tap-row 0 0");
    auto january = topAs<VTGroupsViewController>();
    ASSERT_TRUE(january && january != months);
    EXPECT_EQ(january->tag(), VTSMSMainViewController::kTagAnniversaryDays);
    EXPECT_EQ(january->navTitle().value_or(""), "January");
}

// The texts of a screen as the text screen shows them: each line cut at
// the marks that stand between its parts (row numbers, counts, buttons).
std::vector<std::string> shownTexts(const std::string& screen) {
    std::vector<std::string> texts;
    for (const std::string& line : pf::split(screen, "\n")) {
        std::string part;
        auto take = [&] {
            std::string t = pf::trim(part);
            while (!t.empty() && std::string("<>*").find(t.front()) != std::string::npos) t = pf::trim(t.substr(1));
            while (!t.empty() && std::string("<>*").find(t.back()) != std::string::npos)
                t = pf::trim(t.substr(0, t.size() - 1));
            if (!t.empty()) texts.push_back(t);
            part.clear();
        };
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '|' || c == '[' || c == ']' || (c == '-' && i + 1 < line.size() && line[i + 1] == '-')) {
                take();
                if (c == '-') ++i;
            } else {
                part += c;
            }
        }
        take();
    }
    return texts;
}

// German screens say in German what the German table translates: none of
// the hub's titles, the month names or the day notes is left in English.
TEST_F(HubTest, InGermanTheHubAndAMonthShowNoEnglishTextThatHasAGermanEntry) {
    tabulink::test::ScopedTimeZone zone("UTC");
    const auto table = [](const std::string& language) {
        auto bytes = pf::FileManager::readFile(tabulink::test::resourcesPath() / (language + ".lproj") /
                                               "Localizable.strings");
        return bytes ? pf::StringsFile::parse(*bytes).value_or(pf::StringsFile::Table{}) : pf::StringsFile::Table{};
    };
    const auto german = table("de");
    ASSERT_FALSE(german.empty());
    // Anniversaries today, tomorrow and in a few days: the notes of a month.
    const pf::DateFormatter day("MM-dd", "UTC");
    for (int days : {0, 1, 5}) {
        const std::string md = day.stringFromDate(pf::Date{now() + days * 86400.0});
        ab::ContactFields f;
        f.givenName = "Person" + std::to_string(days);
        f.familyName = "Lee";
        f.dates.push_back({"_$!<Anniversary>!$_",
                           ab::ContactDate{1990, static_cast<int>(pf::integerValue(md.substr(0, 2))),
                                           static_cast<int>(pf::integerValue(md.substr(3, 2)))}});
        ab::SaveRequest request;
        request.addContact(f);
        ASSERT_TRUE(store->execute(request));
    }
    pf::Device::shared().setLanguage("de");
    struct English {
        ~English() { pf::Device::shared().setLanguage("en"); }
    } backToEnglish;
    showHub();
    std::vector<std::string> screens = {screen()};
    act("tap-row \"Jahrestage\"");
    screens.push_back(screen());
    act("tap-row 0 0");
    screens.push_back(screen());
    EXPECT_TRUE(shows(screens.back(), "Heute")) << screens.back();

    for (const std::string& shown : screens) {
        SCOPED_TRACE(shown);
        for (const std::string& text : shownTexts(shown)) {
            auto entry = german.find(text);
            EXPECT_FALSE(entry != german.end() && entry->second != text) << text << " is shown in English";
            // A filled-in note ("5 Days left") is English too.
            for (const char* note : {"Days left", "Days ago"})
                EXPECT_EQ(text.find(note), std::string::npos) << text;
        }
    }
}

TEST_F(HubTest, TheTabBarShowsOnTheRootAndHidesForThePushedScreens) {
    add({"Ann", "Lee"});
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    hub = std::make_shared<SendSMSViewController>();
    nav = std::make_shared<pf::ui::NavigationController>(hub);
    tabs->setViewControllers({nav});
    window = show(tabs);
    ASSERT_TRUE(runUntil([&] { return !hub->isUpdating(); }));
    spin(1);
    EXPECT_EQ(hub->tabBarItem().image.name, "tabbar_contacts.png");
    EXPECT_EQ(hub->tabBarItem().selectedImage.name, "tabbar_contacts_selected.png");
    EXPECT_FALSE(tabs->tabBar()->isHidden() || tabs->tabBar()->frame().minY() >= window->bounds().height());
    act("tap-row \"All Contacts\"");
    EXPECT_TRUE(tabs->tabBar()->isHidden() || tabs->tabBar()->frame().minY() >= window->bounds().height());
    act("back");
    spin(1);
    EXPECT_FALSE(tabs->tabBar()->isHidden() || tabs->tabBar()->frame().minY() >= window->bounds().height());
}

// Two-part, one-word, company-only and nameless contacts, all in one group
// and none with a phone: every list the hub leads to (All Contacts and its
// search, the account's, the group's, an in-app group's, No Phone, the
// company's, the compose screen's) shows them in one order, the order of the
// user's language with a company alone sorted as its name and the nameless
// last, in either name order. The orders are written out by hand. The index
// of All Contacts was made before a contact came in, so a search finds that
// one last in the index and must show it in its place. The compose row of a
// company-only contact names its company.
TEST_F(HubTest, EveryListShowsItsContactsInOneOrder) {
    struct Card {
        const char* label;
        const char* prefix;
        const char* given;
        const char* middle;
        const char* family;
        const char* company;
    };
    const Card cards[] = {
        {"Bob Ray", "", "Bob", "", "Ray", "Acme"},
        {"ann Lee", "", "ann", "", "Lee", "Acme"},
        {"Émile Zola", "", "Émile", "", "Zola", "Acme"},
        {"Cher", "", "Cher", "", "", "Acme"},
        {"Madonna", "", "", "", "Madonna", "Acme"},
        {"Dr. Ivy Ann Quinn", "Dr.", "Ivy", "Ann", "Quinn", "Acme"},  // neither the prefix nor the middle name leads
        {"Nell", "", "", "Nell", "", "Acme"},                         // a middle name alone
        {"Acme", "", "", "", "", "Acme"},
        {"Zenith", "", "", "", "", "Zenith"},
        {"Delta Air", "", "", "", "", "Delta Air"},
        {"nameless 1", "", "", "", "", ""},
        {"nameless 2", "", "", "", "", ""},
    };
    const Card later = {"Aaron Ash", "", "Aaron", "", "Ash", "Acme"};  // comes in after the index was made
    const struct {
        ab::ContactSortOrder order;
        std::vector<std::string> expected;  // every contact, as the user's name order has them
    } cases[] = {
        {ab::ContactSortOrder::GivenName,
         {"Aaron Ash", "Acme", "ann Lee", "Bob Ray", "Cher", "Delta Air", "Émile Zola", "Dr. Ivy Ann Quinn", "Madonna",
          "Nell", "Zenith", "nameless 1", "nameless 2"}},
        {ab::ContactSortOrder::FamilyName,
         {"Acme", "Aaron Ash", "Cher", "Delta Air", "ann Lee", "Madonna", "Nell", "Dr. Ivy Ann Quinn", "Bob Ray",
          "Zenith", "Émile Zola", "nameless 1", "nameless 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order == ab::ContactSortOrder::GivenName ? "given name first" : "family name first");
        TearDown();
        SetUp();
        pf::Device::shared().setLocale("en_US");
        VTGroupMessages::setAllowEmailAddress(true);
        store->setSortOrder(c.order);

        std::map<std::string, std::string> labels;  // contact id to label
        std::string groupId;
        auto addCard = [&](const Card& card) {
            ab::ContactFields f;
            f.namePrefix = card.prefix;
            f.givenName = card.given;
            f.middleName = card.middle;
            f.familyName = card.family;
            f.organizationName = card.company;
            f.emailAddresses.push_back({"_$!<Home>!$_", "p" + std::to_string(labels.size()) + "@example.org"});
            ab::SaveRequest request;
            const std::string id = request.addContact(f);
            if (groupId.empty()) groupId = request.addGroup(ab::Group{"", "Club"});
            request.addMember(id, groupId);
            ASSERT_TRUE(store->execute(request));
            labels[id] = card.label;
        };
        for (const Card& card : cards) addCard(card);
        showHub();
        addCard(later);
        leaveAndComeBack();
        ASSERT_EQ(VTContactsDB::getContactsTotalNumber(), 13);
        // An in-app group of everyone, its members filed nameless first.
        std::vector<std::string> ids;
        for (const auto& contact : VTContactsDB::getAllContacts()) ids.insert(ids.begin(), contact->contactId);
        ASSERT_TRUE(VTContactsDB::addGroupWithName("Home", ids, nullptr));

        // The expected order of those `shown` holds.
        auto expectedOf = [&](const std::set<std::string>& shown) {
            std::vector<std::string> out;
            for (const auto& label : c.expected)
                if (shown.count(label)) out.push_back(label);
            return out;
        };
        auto rowsOf = [&](const VTContactsViewController& list) {
            std::vector<std::string> out;
            for (int row = 0; auto contact = list.contactAtRow(row); ++row) out.push_back(labels[contact->contactId]);
            return out;
        };
        auto expectList = [&](const std::string& what, const std::set<std::string>& members) {
            SCOPED_TRACE(what);
            auto list = topAs<VTContactsViewController>();
            ASSERT_TRUE(list);
            EXPECT_EQ(rowsOf(*list), expectedOf(members));
        };
        const std::set<std::string> everyone(c.expected.begin(), c.expected.end());
        std::set<std::string> acme;
        for (const Card& card : cards)
            if (std::string(card.company) == "Acme") acme.insert(card.label);
        acme.insert(later.label);

        act("tap-row \"All Contacts\"");
        expectList("All Contacts", everyone);
        // Every contact has an address at example.org.
        act("tap \"Search\"");
        act("type \"example\"");
        auto all = topAs<VTContactsViewController>();
        ASSERT_TRUE(all);
        ASSERT_TRUE(runUntil([&] { return all->index()->queryString() == "example"; }));
        spin(1);
        expectList("All Contacts, searched", everyone);
        nav->popToRootViewController(false);
        spin(1);

        act("tap-row \"Accounts\"");
        act("tap-row 0 0");
        expectList("the account", everyone);
        nav->popToRootViewController(false);
        spin(1);

        for (const char* group : {"Club", "Home"}) {
            act("tap-row \"Groups\"");
            act(std::string("tap-row \"") + group + "\"");
            expectList(group, everyone);
            nav->popToRootViewController(false);
            spin(1);
        }

        act("tap-row \"No Phone\"");
        expectList("No Phone", everyone);
        nav->popToRootViewController(false);
        spin(1);

        act("tap-row \"Companies\"");
        act("tap-row \"Acme\"");
        expectList("Acme", acme);
        nav->popToRootViewController(false);
        spin(1);

        for (const auto& contact : VTContactsDB::getAllContacts()) contact->selected = true;
        act("tap \"Compose\"");
        auto compose = topAs<VTSMSContactsViewController>();
        ASSERT_TRUE(compose);
        std::vector<std::string> recipients;
        for (const auto& entry : compose->smsContacts()) recipients.push_back(labels[entry.contact->contactId]);
        EXPECT_EQ(recipients, c.expected);
        // A company alone is the row's name, beside the address; a nameless
        // contact's row shows its address alone.
        act("scroll to \"Delta Air\"");
        EXPECT_TRUE(shows(screen(), "] Delta Air | p9@example.org | Home")) << screen();
        act("scroll to \"p10@example.org\"");
        EXPECT_TRUE(shows(screen(), "] Zenith | p8@example.org | Home")) << screen();
        EXPECT_TRUE(shows(screen(), "] p10@example.org | Home")) << screen();
        nav->popToRootViewController(false);
        spin(1);
    }
}

}  // namespace
