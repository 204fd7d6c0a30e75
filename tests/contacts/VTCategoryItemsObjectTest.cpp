// The category collections: filing, positions after sorts and deletions,
// the member lists and the name summaries of the rows.
#include "contacts/VTCategoryItemsObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "contacts/VTAllContacts.h"
#include "contacts/VTCategoryContacts.h"
#include "contacts/VTContact.h"
#include "contacts/VTGroupContacts.h"
#include "contacts/VTSource.h"
#include "contacts/VTSourceContacts.h"

namespace {

using Strings = std::vector<std::string>;

// Collects the rows' ids in their present order, so a test can check a whole ordering with one
// vector comparison.
Strings idsOf(const VTCategoryItemsObject& items) {
    Strings out;
    for (const auto& row : items.getCategories()) out.push_back(row->categoryId);
    return out;
}

// Lists the contactId of each contact in the order given, so a member list's sort can be compared
// as a whole.
Strings contactIdsOf(const std::vector<std::shared_ptr<VTContact>>& contacts) {
    Strings out;
    for (const auto& c : contacts) out.push_back(c->contactId);
    return out;
}

// Every row's id maps to its present position, and its count to its items.
void expectConsistent(const VTCategoryItemsObject& items) {
    // For each position from 0 to getTotalNumbers() - 1, looking up the row's id must lead back to
    // that same position. A sort or deletion that moved rows without updating the id lookup fails
    // here. Each row's count must also equal the length of its item id list.
    for (std::int64_t i = 0; i < items.getTotalNumbers(); ++i) {
        auto row = items.getCategory(i);
        EXPECT_EQ(items.getIndexWithId(row->categoryId), i) << row->categoryId;
        ASSERT_TRUE(items.getItemIds(i));
        EXPECT_EQ(static_cast<std::int64_t>(items.getItemIds(i)->size()), row->count) << row->categoryId;
    }
    // The id list and the row list must have the same length, so no id outlives its deleted row.
    EXPECT_EQ(items.categoryIds().size(), items.getCategories().size());
}

// Filing the same item twice adds it twice, giving count 2 and ids {"c1", "c1"}. The name comes
// from the first filing, trimmed from "  Acme  " to "Acme", and the later "Other name" does not
// replace it. Filing with no item creates the row alone, with count 0.
TEST(VTCategoryItemsObject, FilingCountsEveryItemAndKeepsTheFirstName) {
    VTCategoryItemsObject items;
    items.addCategoryWithId("acme", "  Acme  ", std::string("c1"));
    items.addCategoryWithId("acme", "Other name", std::string("c1"));  // filed twice: counted twice
    items.addCategoryWithId("empty", "Empty", std::nullopt);           // the row alone
    ASSERT_EQ(items.getTotalNumbers(), 2);
    EXPECT_EQ(items.getCategoryName(0), "Acme");
    EXPECT_EQ(items.getTotalItemsNumber(0), 2);
    EXPECT_EQ(*items.getItemIds(0), (Strings{"c1", "c1"}));
    EXPECT_EQ(items.getTotalItemsNumber(1), 0);
    expectConsistent(items);

    // Bad indexes give empty answers.
    for (std::int64_t bad : {-1, 2, 100}) {
        EXPECT_EQ(items.getCategory(bad), nullptr);
        EXPECT_EQ(items.getCategoryName(bad), "");
        EXPECT_EQ(items.getId(bad), "");
        EXPECT_EQ(items.getTotalItemsNumber(bad), 0);
        EXPECT_EQ(items.getItemIds(bad), nullptr);
    }
    EXPECT_EQ(items.getIndexWithId("nobody"), -1);
}

// Each later filing overwrites the row's checked flag, note, level and object. The count still
// grows with every item, so two filings of "r" give count 2.
TEST(VTCategoryItemsObject, TheLastFilingSetsTheRowsNoteAndObject) {
    VTCategoryItemsObject items;
    auto a = std::make_shared<VTSource>("a", "A", 1);
    auto b = std::make_shared<VTSource>("b", "B", 2);
    items.addCategoryWithId("r", "Row", true, "Today", 3, a, std::string("c1"));
    items.addCategoryWithId("r", "Row", false, "Tomorrow", 2, b, std::string("c2"));
    auto row = items.getCategory(0);
    EXPECT_FALSE(row->checked);
    EXPECT_EQ(row->alertNote, "Tomorrow");
    EXPECT_EQ(row->alertLevel, 2);
    EXPECT_EQ(row->object, b);
    EXPECT_EQ(row->count, 2);
}

// The counts are e 1, b 3, d 1, A 2, c 3, so sortByCount puts b and c first, then A, then e and d.
// Equal counts keep the order the rows have when the sort starts. That is why the second count
// sort, run after the id sort, gives d before e.
TEST(VTCategoryItemsObject, SortsKeepEveryIdAtItsNewPlace) {
    VTCategoryItemsObject items;
    // Counts 1, 3, 1, 2, 3: the sort by count keeps equal counts in filing order.
    const std::vector<std::pair<std::string, int>> rows = {{"e", 1}, {"b", 3}, {"d", 1}, {"A", 2}, {"c", 3}};
    for (const auto& [id, n] : rows)
        for (int i = 0; i < n; ++i) items.addCategoryWithId(id, id, std::string("x"));
    items.sortByCount();
    EXPECT_EQ(idsOf(items), (Strings{"b", "c", "A", "e", "d"}));
    expectConsistent(items);
    // Ids compare by byte value, so the uppercase "A" comes before the lowercase "b".
    items.sortByCategoryId();
    EXPECT_EQ(idsOf(items), (Strings{"A", "b", "c", "d", "e"}));
    expectConsistent(items);
    items.sortByCount();
    EXPECT_EQ(idsOf(items), (Strings{"b", "c", "A", "d", "e"}));
    expectConsistent(items);
}

TEST(VTCategoryItemsObject, DeletingAndClearingRows) {
    VTCategoryItemsObject items;
    for (const char* id : {"one", "two", "three"}) items.addCategoryWithId(id, id, std::string("m"));
    // Deleting the first row moves every later row up by one. The id lookup must follow: "two"
    // goes from 1 to 0 and "three" from 2 to 1.
    items.deleteCategoryWithId("one");
    EXPECT_EQ(idsOf(items), (Strings{"two", "three"}));
    EXPECT_EQ(items.getIndexWithId("two"), 0);
    EXPECT_EQ(items.getIndexWithId("three"), 1);
    EXPECT_EQ(items.getIndexWithId("one"), -1);
    expectConsistent(items);
    // Deleting an id that is not there changes nothing.
    items.deleteCategoryWithId("nobody");
    EXPECT_EQ(items.getTotalNumbers(), 2);

    // Clearing keeps the row at its position, gives it the new name and empties its items, so its
    // count drops to 0.
    items.clearCategoryWithId("three", "Drei");
    EXPECT_EQ(items.getIndexWithId("three"), 1);
    EXPECT_EQ(items.getCategoryName(1), "Drei");
    EXPECT_EQ(items.getTotalItemsNumber(1), 0);
    expectConsistent(items);
}

// getMutableGroups hands back a pointer to the live row list rather than a snapshot. A group added
// or deleted after the call therefore shows in the size the caller reads.
TEST(VTCategoryItemsObject, AScreenKeepingTheRowsSeesLaterChanges) {
    VTGroupContacts groups;
    groups.addGroup("G", "g1", std::optional<std::string>("c1"));
    auto rows = groups.getMutableGroups();
    groups.addGroup("H", "g2", std::optional<std::string>("c1"));
    EXPECT_EQ(rows->size(), 2u);
    groups.deleteGroupWithId("g1");
    EXPECT_EQ(rows->size(), 1u);
}

// Five contacts that cover a plain name, a company without a name, a name in lowercase, a contact
// with neither, and one more plain name.
class Members : public testing::Test {
protected:
    void SetUp() override {
        add("c1", "Zoe", "");
        add("c2", "", "Acme");  // no name but a company
        add("c3", "adam", "");
        add("c4", "", "");      // nameless
        add("c5", "Bea", "");
    }
    void add(const std::string& id, const std::string& name, const std::string& company) {
        auto c = std::make_shared<VTContact>(id, name);
        c->company = company;
        all.addContact(c);
    }
    VTAllContacts all;
};

TEST_F(Members, ListsAreSortedByNameWithTheNamelessLast) {
    add("c6", "", "");     // nameless too, listed after c4
    add("c7", "Bea", "");  // the same name as c5, listed after it
    VTCategoryContacts companies;
    // The filing order is scrambled and includes "gone", an id that is not in all, to show the
    // list order does not follow the filing order.
    for (const char* id : {"c6", "c4", "c7", "c1", "gone", "c3", "c2", "c5"}) companies.addCategory("Acme", id);
    auto members = companies.getCategoryContacts(0, all);
    ASSERT_TRUE(members);
    // The company alone sorts as a name (c2, "Acme"); the missing id is left
    // out; equal names and the nameless come in the order of the whole list,
    // whatever the order they were filed in.
    EXPECT_EQ(contactIdsOf(*members), (Strings{"c2", "c3", "c5", "c7", "c1", "c4", "c6"}));
    // There is only one company row, so index 1 yields no list at all rather than an empty one.
    EXPECT_FALSE(companies.getCategoryContacts(1, all).has_value());
}

// A summary adds whole names until its length reaches maxLen. With limit 3, "Zoe" (3 characters)
// already reaches it, so nothing follows. With limit 4, "Zoe" is still short of it, so "adam" is
// added whole, giving 9 characters. The category summary leaves out c2, c4 and the missing id,
// while the group summary shows c2 by its company.
TEST_F(Members, SummariesStopAtTheirLengthAndGroupsShowCompanies) {
    const struct {
        Strings ids;
        std::int64_t maxLen;
        const char* names;
        const char* groupNames;
    } cases[] = {
        {{"c1", "c3", "c5"}, 200, "Zoe, adam, Bea", "Zoe, adam, Bea"},
        {{"c1", "c3", "c5"}, 3, "Zoe", "Zoe"},            // at the limit: no further name
        {{"c1", "c3", "c5"}, 4, "Zoe, adam", "Zoe, adam"},  // the last name is not cut
        {{"c2", "c4", "gone", "c1"}, 200, "Zoe", "Acme, Zoe"},
        {{}, 200, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        VTCategoryContacts companies;
        VTGroupContacts groups;
        // The row is made before any item is filed, so the case with no ids still has a row 0 to
        // summarise.
        companies.addCategoryWithId("row", "Row", std::nullopt);
        groups.addGroup("Row", "row", std::nullopt);
        for (const auto& id : c.ids) {
            companies.addCategory("row", id);
            groups.addGroup("Row", "row", std::optional<std::string>(id));
        }
        EXPECT_EQ(companies.getCategorySummary(0, all, c.maxLen), c.names);
        EXPECT_EQ(groups.getGroupSummary(0, all, c.maxLen), c.groupNames);
    }
    VTCategoryContacts none;
    // With no rows, index 0 gives no summary at all instead of an empty string.
    EXPECT_FALSE(none.getCategorySummary(0, all, 200).has_value());
}

TEST_F(Members, AGroupFiledWithoutMembersGetsNoRow) {
    VTGroupContacts groups;
    // When a group is filed from a list of ids and that list is empty, no row is created.
    groups.addGroup("Empty", "g0", Strings{}, all);
    EXPECT_EQ(groups.getTotalGroupNumbers(), 0);
    groups.addGroup("Crew", "g1", Strings{"c2", "c1"}, all);
    ASSERT_EQ(groups.getTotalGroupNumbers(), 1);
    // The detail names follow the filing order c2, c1 and show c2 by its company.
    EXPECT_EQ(groups.getCategory(0)->detailName, "Acme, Zoe");
    EXPECT_EQ(groups.getTotalContactsNumber(0), 2);
}

// A source with an empty name is shown as "Address Book (Device)". A source named "Office" with
// the number 2 shows as "Office (Exchange)".
TEST(VTSourceContacts, RowsAreNamedBySourceAndCarryIt) {
    VTAllContacts all;
    VTSourceContacts sources;
    auto device = std::make_shared<VTSource>("dev", "", 1);
    auto office = std::make_shared<VTSource>("ex", "Office", 2);
    sources.addSource(device, "c1");
    sources.addSource(office, "c2");
    sources.addSource(office, "c3");
    // The office source has two contacts against the device's one, so the count sort puts it
    // first. getAllSources then follows the new row order.
    sources.sortByCount();
    EXPECT_EQ(sources.getCategoryName(0), "Office (Exchange)");
    EXPECT_EQ(sources.getCategoryName(1), "Address Book (Device)");
    EXPECT_EQ(sources.getSource(0), office);
    EXPECT_EQ(sources.getAllSources(), (std::vector<std::shared_ptr<VTSource>>{office, device}));
    EXPECT_EQ(sources.getSource(2), nullptr);
}

// Four contacts are added, but the total is three and the lookup of "b" answers index 2. The empty
// id can never be found.
TEST(VTAllContacts, FindsByIdAndCollectsTheTicked) {
    VTAllContacts all;
    auto a = std::make_shared<VTContact>("a", "A");
    auto b = std::make_shared<VTContact>("b", "B");
    auto b2 = std::make_shared<VTContact>("b", "B again");
    all.addContact(a);
    all.addContact(std::make_shared<VTContact>("", "no id"));
    all.addContact(b);
    all.addContact(b2);  // takes the id over
    EXPECT_EQ(all.getTotalNumber(), 3);
    EXPECT_EQ(all.indexOfContactId("b"), 2);
    EXPECT_EQ(all.indexOfContactId(""), -1);
    EXPECT_EQ(all.indexOfContactId("zzz"), -1);
    EXPECT_EQ(all.getContactAtIndex(-1), nullptr);
    EXPECT_EQ(all.getContactAtIndex(3), nullptr);
    b->selected = true;
    // b is ticked before a, yet the selected ids come back as a, then b.
    a->selected = true;
    EXPECT_EQ(all.getTotalSelectedNumber(), 2);
    EXPECT_EQ(all.getAllSelectedContactIds(), (Strings{"a", "b"}));
    EXPECT_EQ(all.getAllSelectedContacts().size(), 2u);
}

}  // namespace
