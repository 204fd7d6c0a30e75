// The contacts list: ticks kept on the shared records (select all and none,
// a search hit's tick), the caption of a search hit in the user's
// language, the contact card on a tap, and the deletion of the ticked
// contacts, saved every 100 and at the end, shown when refused.
#include "contacts/VTContactsViewController.h"

#include <gtest/gtest.h>

#include "contacts/VTContact.h"
#include "contacts/VTContactCell.h"
#include "contacts/VTContactsDB.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "platform/contactsui/ContactViewController.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/foundation/Device.h"
#include "platform/photos/Image.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "shell/ui/VTHighlightLabel.h"
#include "tests/contacts/ContactsScreenTest.h"

namespace ab = pf::addressbook;

namespace {

using tabulink::test::ContactsScreenTest;
using tabulink::test::Person;

// Fixture for the contacts list: it keeps the list under test and one toolbar delegate, and its
// helpers open the list, run a search and fetch a row's cell, so showList() or an explicit
// assignment to `list` must come before search() and cellAt().
class ContactsListTest : public ContactsScreenTest {
protected:
    // The list of every contact the facade has read, with the hub's three
    // toolbar buttons when `toolbar`.
    std::shared_ptr<VTContactsViewController> showList(bool toolbar = false) {
        list = std::make_shared<VTContactsViewController>();
        // The list takes the facade's current records, so each test calls reload() first, and
        // ticks set on those records beforehand show in the list.
        list->setContacts(VTContactsDB::getAllContacts());
        list->setNavTitle("All Contacts");
        if (toolbar) {
            // The images and labels go in the same order, and the Deleter relies on Delete being
            // index 2.
            list->setToolbarButtonImages({pf::ui::Image::named("vt_createGroupIcon.png"),
                                          pf::ui::Image::named("vt_smsIcon.png"),
                                          pf::ui::Image::named("vt_deleteContactsIcon.png")});
            list->setToolbarButtonLabels({"New Group", "Compose", "Delete"});
            // Only the toolbar variant gets the delegate, so without it a toolbar tap reaches
            // nothing that deletes.
            list->setDelegate(deleter);
        }
        // A plain controller sits under the list, so the list is pushed and can be popped; the
        // deletion tests wait for topViewController() to stop being the list.
        showInNavigation(std::make_shared<pf::ui::ViewController>());
        nav->pushViewController(list, false);
        spin(1);
        return list;
    }
    // Types a search and waits for its result.
    void search(const std::string& text) {
        act("tap \"Search\"");
        act("type \"" + text + "\"");
        // runUntil polls until the list's index holds exactly the typed text; an ASSERT in this
        // void helper ends only the helper, not the calling test.
        ASSERT_TRUE(runUntil([&] { return list->index()->queryString() == text; }));
        spin(1);
    }
    std::shared_ptr<VTContactCell> cellAt(int row) {
        // The table is laid out first so cellForRow gives the current cell for row `row` of
        // section 0; the cast yields null when there is no cell or it is not a VTContactCell.
        list->myTableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<VTContactCell>(list->myTableView()->cellForRow({0, row}));
    }

    // A toolbar delegate that deletes, as the hub does.
    struct Deleter : VTContactsViewControllerDelegate {
        // Returns true for every index and leaves the error message untouched; only index 2 does
        // anything.
        bool vtContactsViewController_didClickToolbarButtonIndex_errorMessage(VTContactsViewController& l, int index,
                                                                             std::optional<std::string>&) override {
            if (index == 2) l.clickDeleteContactsButton();
            return true;
        }
    };
    // One delegate per fixture, handed to the list in showList(true).
    std::shared_ptr<Deleter> deleter = std::make_shared<Deleter>();
    std::shared_ptr<VTContactsViewController> list;
};

// A tick set on a shared record before the list opens is counted, and the subtitle reads
// ticked/total, e.g. "1/3" then "3/3".
TEST_F(ContactsListTest, SelectAllTicksEveryoneAndAgainNobody) {
    add({"Ann", "Lee"});
    add({"Bob", "Ray"});
    add({"Cy", "Day"});
    reload();
    // Bob's record is ticked directly, so the list must read its ticks from the records rather
    // than start empty.
    VTContactsDB::getAllContacts()[1]->selected = true;
    showList();
    EXPECT_EQ(list->selectedCount(), 1);
    EXPECT_EQ(list->navSubTitle().value_or(""), "1/3");

    // One of three is ticked, so the button ticks all; the facade's total of 3 shows that the
    // ticks landed on the shared records.
    act("tap \"Select All\"");  // partly ticked: all
    EXPECT_EQ(list->selectedCount(), 3);
    EXPECT_EQ(VTContactsDB::getContactsSelectedTotalNumber(), 3);
    EXPECT_EQ(list->navSubTitle().value_or(""), "3/3");
    EXPECT_EQ(list->selectAllButton()->image().name, VTContactsViewController::kDeselectAllImage);

    act("tap \"Deselect All\"");  // all ticked: none
    EXPECT_EQ(list->selectedCount(), 0);
    EXPECT_EQ(VTContactsDB::getContactsSelectedTotalNumber(), 0);
    // With nothing ticked, an absent subtitle and an empty one both pass.
    EXPECT_FALSE(list->navSubTitle().has_value() && !list->navSubTitle()->empty());
    EXPECT_EQ(list->selectAllButton()->image().name, VTContactsViewController::kSelectAllImage);
}

TEST_F(ContactsListTest, ATickedHitTicksItsContactAndTheGroupPickerUsesItsOwnTicks) {
    // Both modes run in turn, each on a freshly rebuilt fixture, so the second case starts with no
    // ticks left from the first.
    for (bool temp : {false, true}) {
        SCOPED_TRACE(temp ? "picking members" : "selecting");
        TearDown();
        SetUp();
        add({"Ann", "Lee"});
        const std::string bob = add({"Bob", "Ray"});
        add({"Cy", "Day"});
        reload();
        list = std::make_shared<VTContactsViewController>();
        list->setContacts(VTContactsDB::getAllContacts());
        // With selectedTempUsed the tick goes to selectedTemp and `selected` stays false; without
        // it the reverse, which the two checks below test together.
        list->setSelectedTempUsed(temp);
        showInNavigation(list);
        // The lowercase "ray" matches only Bob Ray among the three names, so the single hit is row
        // 0.
        search("ray");
        ASSERT_EQ(list->myTableView()->numberOfRowsInSection(0), 1);
        act("tap \"Tick\" row 0 0");
        EXPECT_EQ(contact(bob)->selectedTemp, temp);
        EXPECT_EQ(contact(bob)->selected, !temp);
        EXPECT_EQ(list->selectedCount(), 1);
        // The hit shows the tick of the record, not of its archived copy.
        EXPECT_EQ(cellAt(0)->tickButton()->image().name, VTContactCell::kCheckedImage);
    }
}

// A built-in phone label is captioned in the device language, while a custom label such as "Gym"
// is shown as written; each case gets a fresh fixture.
TEST_F(ContactsListTest, AHitInAFieldIsCaptionedInTheUsersLanguage) {
    const struct {
        const char* language;
        const char* label;
        const char* expected;
    } cases[] = {
        {"de", "_$!<Mobile>!$_", "Mobil: 0151 2345"},
        {"en", "_$!<Mobile>!$_", "Mobile: 0151 2345"},
        {"es", "_$!<Mobile>!$_", "M\u00f3vil: 0151 2345"},
        {"de", "Gym", "Gym: 0151 2345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.label);
        TearDown();
        SetUp();
        // The language is set before the contact is added and read, so the caption is built in it.
        pf::Device::shared().setLanguage(c.language);
        add({"Ann", "Lee", {{c.label, "0151 2345"}}, {}, "Acme"});
        reload();
        showList();
        // "0151" matches the phone number rather than the name, so the detail line shows "caption:
        // number" for the hit.
        search("0151");
        ASSERT_EQ(list->myTableView()->numberOfRowsInSection(0), 1);
        auto cell = cellAt(0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->detailLabel()->text(), c.expected);
        // The matched word is marked, the caption is not.
        EXPECT_FALSE(cell->detailLabel()->attributedText().runs.empty());
        EXPECT_EQ(cell->nameLabel()->text(), "Ann Lee");
    }
}

TEST_F(ContactsListTest, CancellingASearchShowsTheLastOpenedContact) {
    std::vector<std::string> ids;
    // Names run Person100 to Person159, all the same length, so "Person125" matches one contact
    // only: ids[25].
    for (int i = 0; i < 60; ++i) ids.push_back(add({"Person" + std::to_string(100 + i), "Zed"}));
    reload();
    showList();
    search("Person125");
    act("tap-row 0 0");  // its card
    auto card = topAs<pf::contactsui::ContactViewController>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->contact().identifier(), ids[25]);
    act("back");
    spin(1);
    act("tap \"Cancel\"");
    spin(1);
    EXPECT_TRUE(list->mySearchBar()->text().empty());
    const auto visible = list->myTableView()->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    // After Cancel the full list is scrolled so that the last opened contact, row 25, is the first
    // visible row.
    EXPECT_EQ(visible.front().row, 25);
}

TEST_F(ContactsListTest, ARowShowsTheContactsPictureAndTheStockOneForOneWithout) {
    std::vector<std::uint8_t> rgba;
    // 64 pixels of four bytes each give 256 bytes of opaque RGBA for an 8 by 8 image.
    for (int i = 0; i < 8 * 8; ++i) rgba.insert(rgba.end(), {200, 40, 40, 255});
    auto jpeg = pf::photos::Image::create(8, 8, rgba)->jpegRepresentation(1.0);
    ASSERT_TRUE(jpeg);
    ab::ContactFields f;
    f.givenName = "Ann";
    f.familyName = "Lee";
    // The picture is saved straight through a SaveRequest, because the add() helper is given no
    // image.
    f.image = ab::ContactImage::fromData(pf::Data{std::vector<std::uint8_t>(jpeg->begin(), jpeg->end())}, "image/jpeg");
    ab::SaveRequest request;
    const std::string ann = request.addContact(f, "");
    ASSERT_TRUE(store->execute(request));
    const std::string bob = add({"Bob", "Ray"});
    reload();
    // The address book held at its gate: the picture cannot be read yet.
    store->closeGate();
    showList();
    // The lambda scans every row for the id and returns "(no row)" when it is absent, so a missing
    // row fails the comparison visibly.
    auto pictureOfRow = [&](const std::string& id) {
        for (int row = 0; row < list->myTableView()->numberOfRowsInSection(0); ++row)
            if (auto cell = cellAt(row); cell && list->contactAtRow(row)->contactId == id)
                return cell->picture()->image().name;
        return std::string("(no row)");
    };
    // The picture is decoded beside the list, which shows its rows at once,
    // with the person's thumbnail until the picture comes.
    ASSERT_EQ(list->myTableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(pictureOfRow(ann), VTContactCell::kPersonThumbnail);
    store->openGate();
    // Once the gate opens, Ann's row should show the address book image, named "addressbook:" plus
    // her id.
    ASSERT_TRUE(runUntil([&] { return pictureOfRow(ann) == "addressbook:" + ann; }));
    EXPECT_EQ(pictureOfRow(bob), VTContactCell::kPersonThumbnail);
    // A search hit is a copy of the record: it shows the picture all the
    // same, kept from before.
    search("lee");
    ASSERT_EQ(list->myTableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(pictureOfRow(ann), "addressbook:" + ann);
}

TEST_F(ContactsListTest, TheCardShowsTheContactAndItsNumbersDoNothingFromTheList) {
    add({"Ann", "Lee", {{"_$!<Mobile>!$_", "+15550001"}}, {"ann@example.com"}, "Acme"});
    reload();
    showList();
    act("tap-row \"Ann Lee\"");
    auto card = topAs<pf::contactsui::ContactViewController>();
    ASSERT_TRUE(card);
    const std::string shown = screen();
    // The card shows the phone under a lowercase "mobile" caption and the email on a separate
    // line.
    EXPECT_TRUE(shows(shown, "mobile | +15550001")) << shown;
    EXPECT_TRUE(shows(shown, "ann@example.com")) << shown;
    // The list refuses the card's own actions: no call is placed.
    act("tap-row \"+15550001\"");
    // No URL was opened, so tapping the number placed no call.
    EXPECT_TRUE(pf::ui::Application::shared().openedURLs().empty());
}

TEST_F(ContactsListTest, DeletingTickedContactsSavesEveryHundredAndAtTheEndThenCloses) {
    std::vector<std::string> ids;
    // Every contact is in company Acme and has a phone with an empty label, so the company count
    // can be checked after deletion.
    for (int i = 0; i < 260; ++i) ids.push_back(add({"P" + std::to_string(1000 + i), "Q", {{"", "+1555"}}, {}, "Acme"}));
    reload();
    // ids 0 to 249 are ticked, leaving ids 250 to 259.
    for (int i = 0; i < 250; ++i) contact(ids[static_cast<std::size_t>(i)])->selected = true;
    showList(true);
    // The toolbar shows because contacts are ticked; the last test covers the case with none.
    ASSERT_FALSE(list->toolbar()->isHidden());
    // Saves counted before the deletion are skipped, so only the deletion's own saves are
    // compared.
    const std::size_t savesBefore = store->trashedPerSave().size();

    // Delete goes through the Deleter to clickDeleteContactsButton, which asks for confirmation
    // with the count.
    act("tap \"Delete\"");
    act("alert \"Delete 250 Contacts\"");
    ASSERT_TRUE(runUntil([&] { return !list->HUD() && nav->topViewController() != list; }));
    spin(2);

    const auto saves = store->trashedPerSave();
    // 250 deletions in batches of 100 give saves of 100, 100 and 50.
    ASSERT_EQ(saves.size() - savesBefore, 3u);
    EXPECT_EQ(saves[savesBefore], 100);
    EXPECT_EQ(saves[savesBefore + 1], 100);
    EXPECT_EQ(saves[savesBefore + 2], 50);
    // Gone from every list at once, before any reload.
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 10);
    EXPECT_EQ(VTContactsDB::getContactsSelectedTotalNumber(), 0);
    const auto companies = VTContactsDB::getAllCompanies();
    ASSERT_EQ(companies.size(), 1u);
    EXPECT_EQ(companies[0]->count, 10);
    EXPECT_EQ(VTContactsDB::getContactWithId(ids[0]), nullptr);
    // ids[255] was never ticked and survives.
    EXPECT_NE(VTContactsDB::getContactWithId(ids[255]), nullptr);
}

TEST_F(ContactsListTest, ADeletionTheAddressBookRefusesIsSaidAndItsContactsStay) {
    std::vector<std::string> ids;
    for (int i = 0; i < 150; ++i) ids.push_back(add({"P" + std::to_string(1000 + i), "Q"}));
    reload();
    for (const auto& id : ids) contact(id)->selected = true;
    showList(true);
    // With batches of 100, the one failed save is the first batch, ids 0 to 99.
    store->failNextSaves(1);  // the first hundred

    act("tap \"Delete\"");
    act("alert \"Delete 150 Contacts\"");
    ASSERT_TRUE(runUntil([&] { return !list->HUD(); }));
    spin(0.5);
    // The message gives the size of the refused batch.
    EXPECT_TRUE(shows(screen(), "100 contacts could not be deleted")) << screen();
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() != list; }));
    // What the address book kept is what the lists show.
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 100);
    EXPECT_NE(VTContactsDB::getContactWithId(ids[0]), nullptr);
    EXPECT_EQ(VTContactsDB::getContactWithId(ids[149]), nullptr);
}

TEST_F(ContactsListTest, WithNothingTickedTheToolbarHidesAndDeletesNothing) {
    add({"Ann", "Lee"});
    reload();
    showList(true);
    // With nothing ticked the toolbar is hidden, and calling the delete action directly raises no
    // alert.
    EXPECT_TRUE(list->toolbar()->isHidden());
    list->clickDeleteContactsButton();
    spin(1);
    EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
}

}  // namespace
