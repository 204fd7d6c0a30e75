// The contact card: the contact's fields as the store holds them, actions
// only where allowed and agreed by the delegate, and editing only where
// allowed, written to the store in one save (refusals said, Cancel
// changing nothing).
#include "platform/contactsui/ContactViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/addressbook/ContactKeys.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/MemoryContactStore.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTest.h"

namespace ab = pf::addressbook;
using pf::contactsui::ContactProperty;
using pf::contactsui::ContactViewController;

namespace {

class Delegate : public pf::contactsui::ContactViewControllerDelegate {
public:
    // The answer given to every action question; false makes the card open nothing for the tapped
    // row.
    bool allow = true;
    // Every property the card asked about, in order; a tapped number or e-mail address adds one
    // entry, a postal address or a card without actions adds none.
    std::vector<ContactProperty> asked;
    // One entry per finished edit: the saved contact after Done, nullopt after Cancel.
    std::vector<std::optional<ab::Contact>> completed;

    bool contactViewController_shouldPerformDefaultActionForContactProperty(ContactViewController&,
                                                                           const ContactProperty& property) override {
        asked.push_back(property);
        return allow;
    }
    void contactViewController_didCompleteWithContact(ContactViewController&,
                                                      const std::optional<ab::Contact>& contact) override {
        completed.push_back(contact);
    }
};

// Each test starts with one contact in an in-memory store: two numbers (one under the built-in
// mobile label, one under the custom label "Gym"), a home e-mail, a work postal address and a
// birthday without a year. The store member is created once per fixture object, so a test that
// calls TearDown() and SetUp() again adds another contact to the same store, and `id` then names
// the newest one.
class CardTest : public tabulink::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ab::ContactFields f;
        f.givenName = "Ann";
        f.familyName = "Lee";
        f.organizationName = "Acme";
        f.phoneNumbers = {{"_$!<Mobile>!$_", "+1 555 0001"}, {"Gym", "+15550002"}};
        f.emailAddresses = {{"_$!<Home>!$_", "ann@example.com"}};
        f.postalAddresses = {{"_$!<Work>!$_", ab::PostalAddress{"1 Main St", "", "Springfield", "", "", "12345", "USA", ""}}};
        // No year, only month 3 and day 14; the card is expected to show "birthday | Mar 14".
        f.birthday = ab::ContactDate{std::nullopt, 3, 14};
        ab::SaveRequest request;
        id = request.addContact(f);
        ASSERT_TRUE(store->execute(request));
    }

    // Reloads the contact with the keys the card needs; the result is dereferenced unchecked, so
    // the contact must still be in the store.
    ab::Contact stored() { return *store->unifiedContact(id, ContactViewController::descriptorForRequiredKeys()); }

    // The flags and the store are set before the card is pushed, and spin(1) lets it appear before
    // any driver command runs. With `withStore` false the card has no store, which test
    // EditingOnlyWhereAllowedAndWithAStore expects to hide Edit.
    std::shared_ptr<ContactViewController> showCard(bool actions, bool editing, bool withStore = true) {
        card = ContactViewController::viewControllerForContact(stored());
        card->setAllowsActions(actions);
        card->setAllowsEditing(editing);
        if (withStore) card->setContactStore(store);
        card->setDelegate(delegate);
        nav = std::make_shared<pf::ui::NavigationController>(std::make_shared<pf::ui::ViewController>());
        window = show(nav);
        nav->pushViewController(card, false);
        spin(1);
        return card;
    }
    // Runs one driver command against the shown screen; a failed command is recorded as a test
    // failure but the test goes on, and the driver's output is returned.
    std::string act(const std::string& command) {
        pf::ui::Driver driver;
        auto r = driver.execute(command);
        EXPECT_TRUE(r.ok) << command << ": " << r.output;
        return r.output;
    }
    std::string screen() { return act("dump"); }
    // Editing is offered exactly when the card puts a button at the right of its navigation bar.
    bool hasEdit() { return card->navigationItem().rightBarButtonItem != nullptr; }

    std::shared_ptr<ab::MemoryContactStore> store = std::make_shared<ab::MemoryContactStore>();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<ContactViewController> card;
    std::shared_ptr<pf::ui::NavigationController> nav;
    std::shared_ptr<pf::ui::Window> window;
    std::string id;
};

// The dump shows each row as "label | value"; built-in labels appear as words ("mobile", "home"),
// the custom "Gym" as stored, and the postal address as street, postal code with city, then
// country.
TEST_F(CardTest, ShowsTheFieldsAsTheStoreHoldsThem) {
    showCard(false, false);
    const std::string shown = screen();
    for (const char* line : {"Ann Lee", "company | Acme", "mobile | +1 555 0001", "Gym | +15550002",
                             "home | ann@example.com", "work | 1 Main St, 12345 Springfield, USA", "birthday | Mar 14"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
}

TEST_F(CardTest, ATapActsOnlyWhereAllowedAndAgreed) {
    const struct {
        const char* name;
        bool actions;
        bool agree;
        const char* row;
        // Null means the tap must open no URL at all.
        const char* opened;  // nullptr: nothing
    } cases[] = {
        {"a number", true, true, "+1 555 0001", "tel:+15550001"},
        {"an address", true, true, "ann@example.com", "mailto:ann@example.com"},
        {"the delegate says no", true, false, "+1 555 0001", nullptr},
        {"no actions", false, true, "+1 555 0001", nullptr},
        {"a postal address", true, true, "1 Main St", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh window and a fresh delegate, so `asked` starts empty and each
        // case expects exactly one or no opened URL.
        TearDown();
        SetUp();
        delegate = std::make_shared<Delegate>();
        delegate->allow = c.agree;
        showCard(c.actions, false);
        // Rows are found by their shown text; "+1 555 0001" is expected to open "tel:+15550001",
        // the spaces dropped.
        act(std::string("tap-row \"") + c.row + "\"");
        const auto& opened = pf::ui::Application::shared().openedURLs();
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], c.opened);
        } else {
            EXPECT_TRUE(opened.empty());
        }
        // The delegate is consulted only when actions are on and the row is a number or an e-mail
        // address; an '@' in the row text tells which key it must have been asked about.
        if (c.actions && std::string(c.row) != "1 Main St") {
            ASSERT_EQ(delegate->asked.size(), 1u);
            EXPECT_EQ(delegate->asked[0].key, std::string(std::string(c.row).find('@') != std::string::npos
                                                              ? ab::kContactEmailAddressesKey
                                                              : ab::kContactPhoneNumbersKey));
        } else {
            EXPECT_TRUE(delegate->asked.empty());
        }
    }
}

TEST_F(CardTest, EditingOnlyWhereAllowedAndWithAStore) {
    const struct {
        bool editing;
        bool withStore;
        bool edit;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.editing) + std::to_string(c.withStore));
        TearDown();
        SetUp();
        showCard(true, c.editing, c.withStore);
        EXPECT_EQ(hasEdit(), c.edit);
        // Called directly even when there is no button, to show the card then refuses to enter
        // editing.
        card->editAction();
        EXPECT_EQ(card->isEditing(), c.edit);
    }
}

// Clearing a number's field removes that number at Done, while the other keeps both its value and
// its original built-in label.
TEST_F(CardTest, DoneWritesTheChangesAndAnEmptiedNumberGoes) {
    showCard(true, true);
    act("tap \"Edit\"");
    act("tap \"First name\"");
    act("clear");
    act("type \"Anna\"");
    // The field is found by its label "Gym", so this targets the second number.
    act("tap \"Gym\"");  // the second number's field
    act("clear");
    act("tap \"Done\"");
    EXPECT_FALSE(card->isEditing());
    const ab::Contact saved = stored();
    EXPECT_EQ(saved.givenName(), "Anna");
    ASSERT_EQ(saved.phoneNumbers().size(), 1u);
    EXPECT_EQ(saved.phoneNumbers()[0].value, "+1 555 0001");
    EXPECT_EQ(saved.phoneNumbers()[0].label, "_$!<Mobile>!$_");
    // What the card did not edit stays.
    EXPECT_EQ(saved.postalAddresses().size(), 1u);
    // Done reports once to the delegate, with the contact as saved.
    ASSERT_EQ(delegate->completed.size(), 1u);
    ASSERT_TRUE(delegate->completed[0]);
    EXPECT_EQ(delegate->completed[0]->givenName(), "Anna");
    EXPECT_NE(screen().find("Anna Lee"), std::string::npos);
}

TEST_F(CardTest, ARefusedSaveIsSaidAndCancelChangesNothing) {
    showCard(true, true);
    act("tap \"Edit\"");
    act("tap \"First name\"");
    act("clear");
    act("type \"Anna\"");
    // Only the next save fails; later saves go through.
    store->failNextSaves(1);
    act("tap \"Done\"");
    auto alert = pf::ui::AlertStack::shared().top();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("could not be saved"), std::string::npos);
    act("alert \"OK\"");
    // After a refused save the card stays in editing, so the user can retry or cancel.
    EXPECT_TRUE(card->isEditing());
    act("tap \"Cancel\"");
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(stored().givenName(), "Ann");
    // Cancel reports a completion without a contact and leaves the stored given name and the shown
    // name as they were.
    ASSERT_EQ(delegate->completed.size(), 1u);
    EXPECT_FALSE(delegate->completed[0].has_value());
    EXPECT_NE(screen().find("Ann Lee"), std::string::npos);
}

// The card open in the editor while another program renames a new version
// over its file: the user's change is written onto that version, or, when
// both changed the same field, refused with a word and the new version shown.
class CardOnDiskTest : public tabulink::test::UiTest {
protected:
    // The contacts live as files in a folder; `file` is the path of this contact's card, which
    // changeOutside() rewrites behind the card's back.
    void SetUp() override {
        UiTest::SetUp();
        store = ab::FolderContactStore::open(dir.path() / "AddressBook");
        ASSERT_TRUE(store);
        ab::ContactFields f;
        f.givenName = "Ann";
        f.familyName = "Lee";
        f.nickname = "Annie";
        f.jobTitle = "Pilot";
        f.phoneNumbers = {{"_$!<Mobile>!$_", "+1 555 0001"}, {"_$!<Work>!$_", "+1 555 0002"}};
        f.emailAddresses = {{"_$!<Home>!$_", "ann@home.example"}, {"_$!<Other>!$_", "ann@other.example"}};
        ab::SaveRequest request;
        id = request.addContact(f);
        ASSERT_TRUE(store->execute(request));
        file = store->folder() / store->defaultContainerIdentifier() / ab::cardFileName(id);
    }

    // Opens a fresh card, enters editing and replaces one field's text, but does not save; the
    // caller taps Done. A second call replaces card, navigation and window.
    void edit(const std::string& field, const std::string& text) {
        card = ContactViewController::viewControllerForContact(
            *store->unifiedContact(id, ContactViewController::descriptorForRequiredKeys()));
        card->setAllowsEditing(true);
        card->setContactStore(store);
        nav = std::make_shared<pf::ui::NavigationController>(std::make_shared<pf::ui::ViewController>());
        window = show(nav);
        nav->pushViewController(card, false);
        spin(1);
        act("tap \"Edit\"");
        act("tap \"" + field + "\"");
        act("clear");
        act("type \"" + text + "\"");
    }

    // Another program writes its version of the card (a new file renamed
    // over the old one), with `from` replaced by `to`.
    void changeOutside(const std::string& from, const std::string& to) {
        // Only the first occurrence of `from` is replaced; the assert stops the test when the
        // card's text does not contain it.
        const auto bytes = tabulink::test::readFileBytes(file);
        std::string text(bytes.begin(), bytes.end());
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), to);
        // Written to a temporary file and then renamed over the card, so the card file is swapped
        // whole, never half written.
        tabulink::test::writeFileBytes(file.string() + ".tmp", text);
        std::filesystem::rename(file.string() + ".tmp", file);
    }

    std::string act(const std::string& command) {
        pf::ui::Driver driver;
        auto r = driver.execute(command);
        EXPECT_TRUE(r.ok) << command << ": " << r.output;
        return r.output;
    }

    // Loads only the four keys these tests inspect.
    ab::Contact stored() {
        return *store->unifiedContact(id, {ab::kContactNicknameKey, ab::kContactJobTitleKey, ab::kContactPhoneNumbersKey,
                                           ab::kContactEmailAddressesKey});
    }

    tabulink::test::TempDir dir;
    std::shared_ptr<ab::FolderContactStore> store;
    std::shared_ptr<ContactViewController> card;
    std::shared_ptr<pf::ui::NavigationController> nav;
    std::shared_ptr<pf::ui::Window> window;
    std::string id;
    std::filesystem::path file;
};

// Nickname and job title are different fields, so the outside change and the user's are merged
// with no alert.
TEST_F(CardOnDiskTest, ASaveKeepsWhatAnotherProgramChangedMeanwhile) {
    edit("Job title", "Captain");
    changeOutside("NICKNAME:Annie", "NICKNAME:Nan");
    act("tap \"Done\"");
    EXPECT_FALSE(pf::ui::AlertStack::shared().top());
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(stored().nickname(), "Nan");
    EXPECT_EQ(stored().jobTitle(), "Captain");
}

// Numbers and e-mail addresses are compared one by one: another program's
// change of one stands beside the user's change of another; a change of the
// same one is refused.
TEST_F(CardOnDiskTest, NumbersAreComparedOneByOne) {
    const struct {
        const char* name;
        const char* firstField;   // the editor's fields of the two values
        const char* secondField;
        const char* first;        // as stored
        const char* mySecond;     // the user's change of the second value
        const char* theirFirst;   // another program's change of the first meanwhile
        const char* myFirst;      // then both change the first
        const char* theirFirstAgain;
        // Picks phoneNumbers or emailAddresses, so the same steps run on both lists.
        const std::vector<ab::LabeledValue<std::string>>& (ab::Contact::*list)() const;
    } cases[] = {
        {"Phones", "mobile", "work", "+1 555 0001", "+1 555 0099", "+1 555 0111", "+1 555 0222", "+1 555 0333",
         &ab::Contact::phoneNumbers},
        {"EmailAddresses", "home", "other", "ann@home.example", "ann@new.example", "ann@theirs.example",
         "ann@mine.example", "ann@third.example", &ab::Contact::emailAddresses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloads from the store on each call, so it always shows what was written last.
        auto values = [&] {
            const ab::Contact now = stored();
            std::vector<std::string> out;
            for (const auto& v : (now.*c.list)()) out.push_back(v.value);
            return out;
        };
        // First round: the user changes the second value while another program changes the first;
        // both changes are kept, in their places.
        edit(c.secondField, c.mySecond);
        changeOutside(c.first, c.theirFirst);
        act("tap \"Done\"");
        EXPECT_FALSE(pf::ui::AlertStack::shared().top());
        EXPECT_EQ(values(), (std::vector<std::string>{c.theirFirst, c.mySecond}));

        // Second round: both change the first value; the save is refused, the other program's
        // value wins, and the second value from round one stays.
        edit(c.firstField, c.myFirst);
        changeOutside(c.theirFirst, c.theirFirstAgain);
        act("tap \"Done\"");
        auto alert = pf::ui::AlertStack::shared().top();
        ASSERT_TRUE(alert);
        EXPECT_NE(alert->message().find("changed by another program"), std::string::npos) << alert->message();
        act("alert \"OK\"");
        EXPECT_EQ(values(), (std::vector<std::string>{c.theirFirstAgain, c.mySecond}));
    }
}

// A card file removed while editing makes Done say it was deleted, with a message that does not
// show the contact's identifier.
TEST_F(CardOnDiskTest, ACardDeletedMeanwhileIsSaidToBeDeleted) {
    edit("Job title", "Captain");
    std::filesystem::remove(file);
    act("tap \"Done\"");
    auto alert = pf::ui::AlertStack::shared().top();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("deleted by another program"), std::string::npos) << alert->message();
    EXPECT_EQ(alert->message().find(id), std::string::npos) << alert->message();
    act("alert \"OK\"");
}

// A card with values read empty (another program's): an edit of the job
// title keeps them, and a number that program changed meanwhile is no
// conflict, as the user changed no number.
TEST_F(CardOnDiskTest, ValuesReadEmptyStayAndMakeNoConflict) {
    // A card as another program might write it, with an empty home number and an empty untyped
    // e-mail address, lines ending in CRLF.
    const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + id +
                             "\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:+1 555 0001\r\nTEL;TYPE=HOME:\r\n"
                             "EMAIL:\r\nEMAIL;TYPE=WORK:ann@work.example\r\nTITLE:Pilot\r\nEND:VCARD\r\n";
    // Written before edit() so the card loads this version.
    tabulink::test::writeFileBytes(file, text);
    edit("Job title", "Captain");
    // khard's save of a new mobile number: its empty number left out.
    changeOutside("TEL;TYPE=CELL:+1 555 0001\r\nTEL;TYPE=HOME:\r\n", "TEL;TYPE=CELL:+1 555 0999\r\n");
    // The user changed only the job title, so the other program's number list is taken as it is,
    // with no alert.
    act("tap \"Done\"");
    EXPECT_FALSE(pf::ui::AlertStack::shared().top());
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(stored().jobTitle(), "Captain");
    std::vector<std::string> phones, emails;
    const ab::Contact now = stored();
    for (const auto& v : now.phoneNumbers()) phones.push_back(v.value);
    for (const auto& v : now.emailAddresses()) emails.push_back(v.value);
    EXPECT_EQ(phones, (std::vector<std::string>{"+1 555 0999"}));
    // The e-mail address read empty is kept, still before the work address.
    EXPECT_EQ(emails, (std::vector<std::string>{"", "ann@work.example"}));
    const auto bytes = tabulink::test::readFileBytes(file);
    const std::string written(bytes.begin(), bytes.end());
    // The written file keeps the empty EMAIL line in its place, right after the new number.
    EXPECT_NE(written.find("\r\nTEL;TYPE=CELL:+1 555 0999\r\nEMAIL:\r\nEMAIL;TYPE=WORK:"), std::string::npos)
        << written;

    // Emptied by the user, an address goes; the one read empty stays.
    edit("work", "");
    act("tap \"Done\"");
    emails.clear();
    const ab::Contact after = stored();
    for (const auto& v : after.emailAddresses()) emails.push_back(v.value);
    EXPECT_EQ(emails, (std::vector<std::string>{""}));
}

// Lines other programs write, shown as people write them: a day without
// its year as a day (as a dated one is a date), a tel: URI's extension
// apart from its number.
TEST_F(CardOnDiskTest, OtherProgramsDatesAndNumbersShowAsPeopleWriteThem) {
    const struct {
        const char* name;
        const char* lines;
        const char* shown;
    } cases[] = {
        {"BirthdayWithoutYear4", "BDAY:--0312\r\n", "birthday | Mar 12"},
        {"BirthdayWithoutYear3", "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-12\r\n", "birthday | Mar 12"},
        {"BirthdayWithYear", "BDAY:19850312\r\n", "birthday | Mar 12, 1985"},
        {"AnniversaryWithoutYear", "ANNIVERSARY:--0613\r\n", "anniversary | Jun 13"},
        {"TelUriExtension", "TEL;VALUE=uri;TYPE=work:tel:+1-555-0100;ext=204\r\n", "work | +1-555-0100 ext. 204"},
        {"TelUriPlain", "TEL;VALUE=uri;TYPE=cell:tel:+1-555-0101\r\n", "mobile | +1-555-0101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a fresh version 4.0 card and opens a new card view on it.
        tabulink::test::writeFileBytes(file, "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + id + "\r\nFN:Ann Lee\r\n" +
                                                 "N:Lee;Ann;;;\r\n" + c.lines + "END:VCARD\r\n");
        card = ContactViewController::viewControllerForContact(
            *store->unifiedContact(id, ContactViewController::descriptorForRequiredKeys()));
        nav = std::make_shared<pf::ui::NavigationController>(std::make_shared<pf::ui::ViewController>());
        window = show(nav);
        nav->pushViewController(card, false);
        spin(1);
        const std::string shown = act("dump");
        // The newline makes the shown line end there, so "birthday | Mar 12" does not match
        // "birthday | Mar 12, 1985".
        EXPECT_NE(shown.find(std::string(c.shown) + "\n"), std::string::npos) << shown;
        // No month and day glued as digits where a date is shown.
        EXPECT_EQ(shown.find("03-12"), std::string::npos) << shown;
        // The extension is shown as "ext. 204", never as the raw ";ext=" part of the URI.
        EXPECT_EQ(shown.find(";ext="), std::string::npos) << shown;
    }
}

// Both changed the job title: the save is refused with an alert, editing ends, and both the store
// and the screen show the other program's "Major".
TEST_F(CardOnDiskTest, BothChangingOneFieldIsRefusedAndTheNewVersionShown) {
    edit("Job title", "Captain");
    changeOutside("TITLE:Pilot", "TITLE:Major");
    act("tap \"Done\"");
    auto alert = pf::ui::AlertStack::shared().top();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("changed by another program"), std::string::npos) << alert->message();
    act("alert \"OK\"");
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(stored().jobTitle(), "Major");
    EXPECT_NE(act("dump").find("Major"), std::string::npos);
}

}  // namespace
