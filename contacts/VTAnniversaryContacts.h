#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTCategoryItemsObject.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Value.h"

// Birthdays and other dated entries by month and by day. The month rows
// ("01" to "12", named by the month) hold every contact with a date in that
// month; each month has its own collection of day rows ("MM-dd", named
// "dd/MM"), led by a whole-month row under the month's id. A day row tells
// how far the day is from today ("Today", "Tomorrow", "3 Days left", ...).
//
// Days are civil days in the device's time zone, counted to the nearer
// occurrence of the day, this year's or the one across the year's end; a
// 29 February falls on 1 March in a year without one.
//
// Thread safety: filled by the reader on its own thread; once the facade has
// handed it out, main thread only.
class VTAnniversaryContacts {
public:
    using Categories = VTCategoryItemsObject::Categories;
    using ContactList = VTCategoryItemsObject::ContactList;

    static constexpr std::int64_t kSummaryLength = 200;

    VTAnniversaryContacts();

    void clearAll();
    // Takes the contact out of every month and day; a month or day left
    // without anyone goes.
    void removeContactId(const std::string& contactId);
    std::int64_t getTotalMonthNumbers() const { return monthCategoryItems_.getTotalNumbers(); }
    // The month row's count; 0 for a bad index.
    std::int64_t getTotalDateNumbers(std::int64_t monthIndex) const;
    std::string getDateName(std::int64_t monthIndex, std::int64_t dateIndex) const;
    // The sum of the month rows' counts (a contact with two dates counts twice).
    std::int64_t getTotalContactsNumber() const;
    std::int64_t getTotalContactsNumber(std::int64_t monthIndex) const;
    std::int64_t getTotalContactsNumber(std::int64_t monthIndex, std::int64_t dateIndex) const;
    // Member names of a month row / a day row (see VTCategoryItemsObject).
    std::optional<std::string> getAnniversarySummary(std::int64_t monthIndex, const VTAllContacts& allContacts,
                                                     std::int64_t maxLen) const;
    std::optional<std::string> getAnniversarySummary(std::int64_t monthIndex, std::int64_t dateIndex,
                                                     const VTAllContacts& allContacts, std::int64_t maxLen) const;
    // Members of a month row / a day row, sorted by name.
    std::optional<ContactList> getAnniversaryContacts(std::int64_t monthIndex, const VTAllContacts& allContacts) const;
    std::optional<ContactList> getAnniversaryContacts(std::int64_t monthIndex, std::int64_t dateIndex,
                                                      const VTAllContacts& allContacts) const;
    // The translated name of month 1 to 12; "" for any other number.
    std::string localizedNameOfMonth(int month) const;
    // Civil days from the occurrence of `date`'s day nearest to `now`'s day,
    // to `now`'s day: 0 today, 1 tomorrow, -1 yesterday.
    std::int64_t dayFrom(pf::Date date, pf::Date now) const;
    // Files the contact under the date's month and day, with today's notes
    // (the clock's now). An absent date files nothing.
    void addAnniversary(const std::optional<pf::Date>& date, const std::string& contactId);
    // The month rows, each with its summary as detailName.
    const Categories& getAllAnniversaries(const VTAllContacts& allContacts);
    // One month's day rows, each with its summary; nullopt for a bad index.
    std::optional<Categories> getAllAnniversaries(const VTAllContacts& allContacts, std::int64_t monthIndex);
    // The month row index of a month id, or -1.
    std::int64_t getIndexWithId(const std::string& monthId) const { return monthCategoryItems_.getIndexWithId(monthId); }
    // The day index of a row id ("MM" or "MM-dd") in whichever month holds
    // it, with that month's row index through `monthIndex`; -1 (and
    // `monthIndex` untouched) when no month holds it.
    std::int64_t getDateIndexWithId(const std::string& rowId, std::int64_t& monthIndex) const;
    // Month rows by id; each month's day rows by id, the whole-month row first.
    void sort();

    const VTCategoryItemsObject& monthCategoryItems() const { return monthCategoryItems_; }
    const std::map<std::string, std::shared_ptr<VTCategoryItemsObject>>& dateCategories() const {
        return dateCategories_;
    }
    const std::vector<std::string>& localizedMonth() const { return localizedMonth_; }

private:
    // The day collection of the month row at `monthIndex`, or null.
    const VTCategoryItemsObject* daysOfMonth(std::int64_t monthIndex) const;

    VTCategoryItemsObject monthCategoryItems_;
    std::map<std::string, std::shared_ptr<VTCategoryItemsObject>> dateCategories_;  // month id -> day rows
    std::vector<std::string> localizedMonth_;  // "January" to "December", translated
    // The device's zone; one filling thread at a time, as the collection.
    pf::DateFormatter dayId_{"MM-dd"};
    pf::DateFormatter dayName_{"dd/MM"};
    pf::DateFormatter civilDate_{"yyyy-MM-dd"};
};
