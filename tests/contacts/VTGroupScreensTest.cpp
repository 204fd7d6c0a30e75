// The group screens: the editor's Save (enabled only with a name and a
// member; a write the address book refuses is said and nothing of it
// shows), its member picker, Cancel's question, Delete; the account
// chooser's refusal of accounts without groups; the category list's notes.
#include "contacts/VTEditAGroupViewController.h"

#include <gtest/gtest.h>

#include "contacts/VTCategory.h"
#include "contacts/VTCategoryCell.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTContactsViewController.h"
#include "contacts/VTEditGroupsViewController.h"
#include "contacts/VTGroupsViewController.h"
#include "contacts/VTLocalAddressBook.h"
#include "contacts/VTSource.h"
#include "contacts/VTSourcesViewController.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "tests/contacts/ContactsScreenTest.h"

namespace ab = pf::addressbook;

namespace {

using tabulink::test::ContactsScreenTest;
using tabulink::test::Person;

// Fixture for the group screens: SetUp adds four contacts before any reload, so each test adds its
// groups first and then calls reload().
class GroupScreensTest : public ContactsScreenTest {
protected:
    void SetUp() override {
        ContactsScreenTest::SetUp();
        ann = add({"Ann", "Lee"});
        bob = add({"Bob", "Ray"});
        cy = add({"Cy", "Day"});
        dee = add({"Dee", "Fox"});
    }

    // An address-book group with members, read into the facade.
    std::string addGroup(const std::string& name, const std::vector<std::string>& members) {
        // The group and its memberships are written in a single request; EXPECT is used because
        // ASSERT cannot appear in a helper that returns a value.
        ab::SaveRequest request;
        const std::string id = request.addGroup(ab::Group{"", name});
        for (const auto& m : members) request.addMember(m, id);
        EXPECT_TRUE(store->execute(request));
        return id;
    }

    // The group list (as the hub's Edit opens it) with the editor of the
    // group `name` on it.
    std::shared_ptr<VTEditAGroupViewController> editGroup(const std::string& name) {
        showInNavigation(std::make_shared<VTEditGroupsViewController>());
        spin(1);
        act("tap-row \"" + name + "\"");
        return topAs<VTEditAGroupViewController>();
    }
    // A new in-app group's editor, as the group list's Add opens it.
    std::shared_ptr<VTEditAGroupViewController> newGroup() {
        showInNavigation(std::make_shared<VTEditGroupsViewController>());
        spin(1);
        act("tap \"Add\"");
        // Add opens the source chooser, and the "In-App" row starts a group in the app's own book.
        act("tap-row \"In-App\"");
        return topAs<VTEditAGroupViewController>();
    }
    bool saveEnabled(const VTEditAGroupViewController& editor) {
        // Save is the right bar button; when there is no item it counts as disabled.
        auto& item = const_cast<VTEditAGroupViewController&>(editor).navigationItem().rightBarButtonItem;
        return item && item->isEnabled();
    }
    std::vector<std::string> memberNames(const std::string& groupId) {
        std::vector<std::string> names;
        // An unknown group id gives an empty list instead of failing.
        for (const auto& c : VTContactsDB::getContactsWithGroupId(groupId).value_or(VTContactsDB::ContactList{}))
            names.push_back(c->fullName);
        return names;
    }

    std::string ann, bob, cy, dee;
};

TEST_F(GroupScreensTest, SaveNeedsANameAndAMember) {
    const struct {
        const char* name;
        const char* typed;
        bool member;
        bool enabled;
    } cases[] = {
        {"name and member", "Club", true, true},
        {"no name", "", true, false},
        {"blanks and a tab only", "  \t ", true, false},
        {"no member", "Club", false, false},
        {"a name with blanks around", "  Club ", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // Each case rebuilds the fixture, and SetUp adds the four contacts again.
        SetUp();
        reload();
        auto editor = newGroup();
        ASSERT_TRUE(editor);
        // A new editor starts with neither a name nor a member, so Save is off.
        EXPECT_FALSE(saveEnabled(*editor));
        if (c.member) {
            act("tap-row \"Add Contacts\"");
            act("tap \"Tick\" row \"Bob Ray\"");
            act("back");
            spin(1);
        }
        act("tap \"Input group name\"");
        // Blanks and tabs alone count as no name, and "  Club " is saved as "Club".
        act(std::string("type \"") + c.typed + "\"");
        EXPECT_EQ(saveEnabled(*editor), c.enabled);
        if (c.enabled) {
            act("tap \"Save\"");
            EXPECT_NE(top(), editor);
            const auto groups = VTContactsDB::getAllGroups();
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0]->name, "Club");  // saved trimmed
            // A group started through "In-App" gets a local group id.
            EXPECT_TRUE(VTLocalAddressBook::isLocalGroupId(groups[0]->categoryId));
            EXPECT_EQ(memberNames(groups[0]->categoryId), std::vector<std::string>{"Bob Ray"});
        }
    }
}

TEST_F(GroupScreensTest, RemovingEveryMemberDisablesSave) {
    addGroup("Club", {ann, bob});
    reload();
    auto editor = editGroup("Club");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(saveEnabled(*editor));
    // Unticking Ann leaves Bob as a member, so Save stays on until Bob goes too.
    act("tap \"Tick\" row \"Ann Lee\"");
    EXPECT_TRUE(saveEnabled(*editor));
    act("tap \"Tick\" row \"Bob Ray\"");
    EXPECT_FALSE(saveEnabled(*editor));
}

TEST_F(GroupScreensTest, PickingMembersKeepsOneEntryEachAndSortsThemByName) {
    addGroup("Club", {bob, dee});
    reload();
    auto editor = editGroup("Club");
    ASSERT_TRUE(editor);
    act("tap-row \"Add Contacts\"");
    auto picker = topAs<VTContactsViewController>();
    ASSERT_TRUE(picker);
    // The picker ticks selectedTemp, which is why the lasting tick total is still 0 at the end.
    EXPECT_TRUE(picker->selectedTempUsed());
    act("tap \"Tick\" row \"Bob Ray\"");  // off
    act("tap \"Tick\" row \"Bob Ray\"");  // on again
    act("tap \"Tick\" row \"Ann Lee\"");  // a newcomer
    // The newcomer went to the end while the picker is up...
    ASSERT_EQ(editor->contacts().size(), 3u);
    EXPECT_EQ(editor->contacts().back()->contactId, ann);
    act("back");
    spin(1);
    // ... and the list is in name order once the editor is back.
    std::vector<std::string> names;
    for (const auto& c : editor->contacts()) names.push_back(c->fullName);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann Lee", "Bob Ray", "Dee Fox"}));
    EXPECT_EQ(editor->selectedCount(), 3);
    act("tap \"Save\"");
    const auto groups = VTContactsDB::getAllGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(memberNames(groups[0]->categoryId), (std::vector<std::string>{"Ann Lee", "Bob Ray", "Dee Fox"}));
    // The lasting ticks were never touched.
    EXPECT_EQ(VTContactsDB::getContactsSelectedTotalNumber(), 0);
}

TEST_F(GroupScreensTest, CancelAsksOnlyAfterAChange) {
    const struct {
        const char* name;
        bool openPicker;
        bool toggle;
        bool rename;
        bool asks;
    } cases[] = {
        {"nothing done", false, false, false, false},
        {"the picker opened, nobody ticked", true, false, false, false},
        {"a tick in the picker", true, true, false, true},
        {"a new name", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string club = addGroup("Club", {ann});
        reload();
        auto editor = editGroup("Club");
        ASSERT_TRUE(editor);
        if (c.openPicker) {
            act("tap-row \"Add Contacts\"");
            if (c.toggle) act("tap \"Tick\" row \"Cy Day\"");
            act("back");
            spin(1);
        }
        if (c.rename) {
            act("tap \"Input group name\"");
            act("type \"s\"");
        }
        act("tap \"Cancel\"");
        auto sheet = pf::ui::AlertStack::shared().top();
        EXPECT_EQ(sheet != nullptr, c.asks);
        if (sheet) {
            EXPECT_EQ(top(), editor);
            // The sheet keeps the editor up until the discard is confirmed.
            act("alert \"Discard changes\"");
        }
        spin(1);
        EXPECT_NE(top(), editor);
        // Nothing was written.
        EXPECT_EQ(memberNames(club), std::vector<std::string>{"Ann Lee"});
    }
}

TEST_F(GroupScreensTest, AFailedSaveIsSaidAndTheListsShowWhatIsStored) {
    const std::string club = addGroup("Club", {ann, bob});
    reload();
    auto editor = editGroup("Club");
    ASSERT_TRUE(editor);
    act("tap \"Tick\" row \"Ann Lee\"");
    act("tap \"Input group name\"");
    // Clearing the field first makes the new name replace "Club" rather than extend it.
    act("clear");
    act("type \"Friends\"");
    store->failNextSaves(1);
    act("tap \"Save\"");
    EXPECT_TRUE(shows(screen(), "The group could not be saved")) << screen();
    // The editor keeps what the user made; the lists what is stored.
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(editor->groupNameTextField()->text(), "Friends");
    const auto groups = VTContactsDB::getAllGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->name, "Club");
    // The failed write shows nowhere: the stored group keeps its name and both members.
    EXPECT_EQ(memberNames(club), (std::vector<std::string>{"Ann Lee", "Bob Ray"}));

    // A second try goes through.
    spin(5);
    act("tap \"Save\"");
    EXPECT_NE(top(), editor);
    EXPECT_EQ(VTContactsDB::getAllGroups()[0]->name, "Friends");
    // The retry writes the new name and Ann's removal together.
    EXPECT_EQ(memberNames(club), std::vector<std::string>{"Bob Ray"});
}

TEST_F(GroupScreensTest, DeletingAGroupAsksFirstAndAFailureIsSaid) {
    const std::string club = addGroup("Club", {ann});
    reload();
    auto editor = editGroup("Club");
    ASSERT_TRUE(editor);
    // Only the first delete fails; the group and its count stay until the second try.
    store->failNextSaves(1);
    act("tap \"Delete Group\"");
    act("alert \"Delete Group\"");
    EXPECT_TRUE(shows(screen(), "The group could not be deleted")) << screen();
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(VTContactsDB::getGroupsTotalNumber(), 1);
    spin(5);
    act("tap \"Delete Group\"");
    act("alert \"Delete Group\"");
    EXPECT_NE(top(), editor);
    EXPECT_EQ(VTContactsDB::getGroupsTotalNumber(), 0);
    // A deleted group's id gives no member list at all, not an empty one.
    EXPECT_FALSE(VTContactsDB::getContactsWithGroupId(club).has_value());
    // The group list shows it at once.
    EXPECT_FALSE(shows(screen(), "Club"));
}

TEST_F(GroupScreensTest, AnAccountWithoutGroupsIsRefusedForANewGroup) {
    const struct {
        const char* name;
        ab::ContainerType type;
        bool refused;
    } cases[] = {
        {"Exchange", ab::ContainerType::Exchange, true},
        {"iCloud/CardDAV", ab::ContainerType::CardDAV, true},
        {"device", ab::ContainerType::Local, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The extra account is named "Other" and holds only Eve, who is kept apart from the four
        // SetUp contacts.
        addContainer("other", "Other", c.type);
        add({"Eve", "Gray", {}, {}, "", "other"});
        reload();
        showInNavigation(std::make_shared<VTEditGroupsViewController>());
        spin(1);
        act("tap \"Add\"");
        auto chooser = topAs<VTSourcesViewController>();
        ASSERT_TRUE(chooser);
        act("tap-row \"Other\"");
        if (c.refused) {
            EXPECT_EQ(top(), chooser);
            // Both refused kinds are expected to show this same message text.
            EXPECT_TRUE(shows(screen(), "Exchange account does not support groups"));
        } else {
            auto editor = topAs<VTEditAGroupViewController>();
            ASSERT_TRUE(editor);
            ASSERT_TRUE(editor->groupSource());
            EXPECT_EQ(editor->groupSource()->sourceId, "other");
            // The chooser gave up its place: back leads to the group list.
            EXPECT_EQ(nav->viewControllers().size(), 2u);
            // The picker offers that account's contacts.
            ASSERT_EQ(editor->allContacts().size(), 1u);
            EXPECT_EQ(editor->allContacts()[0]->fullName, "Eve Gray");
        }
    }
}

TEST_F(GroupScreensTest, TheSourceChooserOffersTheInAppBookOnlyWhenAsked) {
    reload();
    // Both runs share one fixture and call reload() only once.
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "with in-app" : "without");
        auto chooser = std::make_shared<VTSourcesViewController>();
        chooser->setAllowLocalGroups(local);
        showInNavigation(chooser);
        spin(1);
        auto& table = *chooser->myTableView();
        // Section 0 lists the address book's accounts, and section 1, "In-App", appears only when
        // local groups are allowed; without it section 0 has no header.
        EXPECT_EQ(table.numberOfSections(), local ? 2 : 1);
        EXPECT_EQ(table.titleForHeaderInSection(0), local ? "Address Book" : "");
        EXPECT_EQ(table.numberOfRowsInSection(0), 1);  // the store's one account
        if (local) {
            EXPECT_EQ(table.titleForHeaderInSection(1), "In-App");
        }
    }
}

TEST_F(GroupScreensTest, ACategoryNoteIsColouredByItsUrgency) {
    const struct {
        std::int32_t level;
        pf::ui::Color colour;
    } cases[] = {
        {3, pf::ui::Color::rgb255(253, 8, 20)},
        {2, pf::ui::Color::rgb255(240, 3, 193)},
        {1, pf::ui::Color::rgb255(240, 3, 193)},
        {0, pf::ui::Color::black()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        VTCategoryCell cell;
        // The note "Today" and the level under test are passed in, and the count 1 must show in
        // the count label.
        VTCategory category("03-14", "14/03", "Ann Lee", false, "Today", c.level, nullptr, 1);
        cell.show(category, category.name, 375);
        EXPECT_EQ(cell.noteLabel()->text(), "Today");
        EXPECT_EQ(cell.noteLabel()->textColor(), c.colour);
        EXPECT_EQ(cell.countLabel()->text(), "1");
    }
    VTCategoryCell cell;
    // The shorter constructor form gives no note, so the label is empty.
    cell.show(VTCategory("acme", "Acme", "Ann Lee", 2), "Acme", 375);
    EXPECT_EQ(cell.noteLabel()->text(), "");
}

}  // namespace
