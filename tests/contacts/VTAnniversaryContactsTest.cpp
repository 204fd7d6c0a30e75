// Birthdays and anniversaries by month and by day, and the note each day
// row carries: counted in civil days of the device's zone (pinned here),
// towards the nearer occurrence across the year's end.
#include "contacts/VTAnniversaryContacts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contacts/VTAllContacts.h"
#include "contacts/VTContact.h"
#include "platform/foundation/Clock.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace {

using tabulink::test::localDate;
using Strings = std::vector<std::string>;

class Anniversaries : public testing::Test {
protected:
    // A zone with summer time, changing on the last Sundays of March and
    // October.
    tabulink::test::ScopedTimeZone zone_{"Europe/Berlin"};
};

struct Day {
    int year, month, day;
};

TEST_F(Anniversaries, NotesCountCivilDaysToTheNearerOccurrence) {
    const struct {
        const char* name;
        Day today;
        Day date;
        const char* note;
        int level;
        bool checked;
    } cases[] = {
        {"today", {2023, 11, 14}, {1980, 11, 14}, "Today", 3, true},
        {"tomorrow", {2023, 11, 14}, {1980, 11, 15}, "Tomorrow", 2, false},
        {"yesterday", {2023, 11, 14}, {1980, 11, 13}, "Yeaterday", 2, false},
        {"three days", {2023, 11, 14}, {1980, 11, 17}, "3 Days left", 1, false},
        {"four days", {2023, 11, 14}, {1980, 11, 18}, "4 Days left", 0, false},
        {"three days ago", {2023, 11, 14}, {1980, 11, 11}, "3 Days ago", 1, false},
        {"four days ago", {2023, 11, 14}, {1980, 11, 10}, "4 Days ago", 0, false},
        // Summer time begins between the two days (26 March 2000, 31 March
        // 2024): 47 hours are still two days.
        {"over the spring change", {2024, 3, 30}, {1990, 4, 1}, "2 Days left", 1, false},
        {"over the spring change, moved to 2000", {2023, 3, 25}, {1990, 3, 27}, "2 Days left", 1, false},
        {"back over the spring change", {2023, 3, 27}, {1990, 3, 25}, "2 Days ago", 1, false},
        {"over the autumn change", {2024, 10, 26}, {1990, 10, 28}, "2 Days left", 1, false},
        // Across the year's end, to the nearer occurrence.
        {"new year ahead", {2023, 12, 30}, {1999, 1, 2}, "3 Days left", 1, false},
        {"new year behind", {2024, 1, 2}, {1999, 12, 30}, "3 Days ago", 1, false},
        {"eve", {2023, 12, 31}, {1999, 1, 1}, "Tomorrow", 2, false},
        // A February of 28 days is 28 days long.
        {"through a short February", {2023, 2, 1}, {1990, 3, 1}, "28 Days left", 0, false},
        {"through a leap February", {2024, 2, 1}, {1990, 3, 1}, "29 Days left", 0, false},
        // 29 February falls on 1 March in a year without one.
        {"29 February seen on 28 February", {2023, 2, 28}, {2000, 2, 29}, "Tomorrow", 2, false},
        {"29 February seen on 1 March", {2023, 3, 1}, {2000, 2, 29}, "Today", 3, true},
        {"29 February in a leap year", {2024, 2, 29}, {2000, 2, 29}, "Today", 3, true},
        {"29 February seen on 1 March of a leap year", {2024, 3, 1}, {2000, 2, 29}, "Yeaterday", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Late in the day: a count of hours would come out a day short.
        pf::ScopedVirtualClock clock(localDate(c.today.year, c.today.month, c.today.day, 22.5).secondsSince1970);
        VTAnniversaryContacts view;
        view.addAnniversary(localDate(c.date.year, c.date.month, c.date.day), "c1");
        view.sort();
        std::int64_t month = -1;
        char dayId[8];
        std::snprintf(dayId, sizeof dayId, "%02d-%02d", c.date.month, c.date.day);
        const std::int64_t day = view.getDateIndexWithId(dayId, month);
        ASSERT_GE(day, 0) << dayId;
        auto rows = *view.getAllAnniversaries(VTAllContacts(), month);
        auto row = rows[static_cast<std::size_t>(day)];
        EXPECT_EQ(row->alertNote, c.note);
        EXPECT_EQ(row->alertLevel, c.level);
        EXPECT_EQ(row->checked, c.checked);
    }
}

TEST_F(Anniversaries, MonthAndDayRows) {
    pf::ScopedVirtualClock clock(localDate(2023, 11, 14, 9).secondsSince1970);
    VTAllContacts all;
    for (const char* id : {"ann", "bob", "cy"}) all.addContact(std::make_shared<VTContact>(id, id));
    VTAnniversaryContacts view;
    view.addAnniversary(localDate(1980, 11, 20), "bob");
    view.addAnniversary(localDate(1975, 3, 3), "ann");
    view.addAnniversary(localDate(1990, 11, 2), "cy");
    view.addAnniversary(localDate(2010, 11, 20), "ann");  // a second date of the same contact
    view.addAnniversary(std::nullopt, "cy");
    view.sort();

    ASSERT_EQ(view.getTotalMonthNumbers(), 2);
    auto months = view.getAllAnniversaries(all);
    EXPECT_EQ(months[0]->categoryId, "03");
    EXPECT_EQ(months[0]->name, "March");
    EXPECT_FALSE(months[0]->checked);
    EXPECT_EQ(months[1]->categoryId, "11");
    EXPECT_TRUE(months[1]->checked);  // this month
    EXPECT_EQ(months[1]->count, 3);
    EXPECT_EQ(months[1]->detailName, "bob, cy, ann");
    EXPECT_EQ(view.getTotalContactsNumber(), 4);

    const std::int64_t november = view.getIndexWithId("11");
    auto days = view.getAllAnniversaries(all, november);
    ASSERT_TRUE(days);
    Strings ids, names;
    for (const auto& row : *days) {
        ids.push_back(row->categoryId);
        names.push_back(row->name);
    }
    // The whole month leads its days.
    EXPECT_EQ(ids, (Strings{"11", "11-02", "11-20"}));
    EXPECT_EQ(names, (Strings{"November", "02/11", "20/11"}));
    EXPECT_EQ(view.getTotalContactsNumber(november, 2), 2);
    EXPECT_EQ(view.getDateName(november, 1), "02/11");
    auto members = view.getAnniversaryContacts(november, 2, all);
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 2u);

    std::int64_t month = 77;
    EXPECT_EQ(view.getDateIndexWithId("07-04", month), -1);
    EXPECT_EQ(month, 77);  // untouched
    EXPECT_EQ(view.getDateIndexWithId("11", month), 0);
    EXPECT_EQ(month, november);
    EXPECT_FALSE(view.getAllAnniversaries(all, 5).has_value());
    EXPECT_EQ(view.localizedNameOfMonth(0), "");
    EXPECT_EQ(view.localizedNameOfMonth(13), "");
    EXPECT_EQ(view.localizedNameOfMonth(12), "December");
}

}  // namespace
