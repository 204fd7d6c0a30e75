/*
 * Files contacts' dates into month rows and, per month, into day rows, each row carrying the ids
 * of its contacts. addAnniversary derives the month id and the day id from the date, adds the
 * contact to the month row, and adds it to the whole-month row and the day row of that month's day
 * collection. The day row gets a note and alert level from dayFrom's distance to today. The
 * getters find a month row by index, reach its day collection through the month id, and hand
 * summaries and member lists over to VTCategoryItemsObject.
 */
#include "contacts/VTAnniversaryContacts.h"

#include <array>
#include <cstdlib>

#include "core/util/Translate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"

namespace {

// This is the Gregorian rule, so 2024 and 2000 are leap years and 1900 is not.
bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so a leap day falls at a year's end; for example, 1970-01-01
    // gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;
};

// Reads the civil fields back from the date's "yyyy-MM-dd" text in the formatter's zone; text that
// does not split into three parts gives 1970-01-01.
CivilDate civil(const pf::DateFormatter& format, pf::Date date) {
    const auto parts = pf::split(format.stringFromDate(date), "-");
    if (parts.size() != 3) return {};
    return {pf::integerValue(parts[0]), pf::integerValue(parts[1]), pf::integerValue(parts[2])};
}

}  // namespace

VTAnniversaryContacts::VTAnniversaryContacts() {
    static const char* const kMonths[] = {trKey("January"), trKey("February"), trKey("March"),
                                          trKey("April"),   trKey("May"),      trKey("June"),
                                          trKey("July"),    trKey("August"),   trKey("September"),
                                          trKey("October"), trKey("November"), trKey("December")};
    // Names are translated once here; index 0 holds January, so localizedNameOfMonth reads month −
    // 1.
    for (const char* month : kMonths) localizedMonth_.push_back(tr(month));
}

void VTAnniversaryContacts::clearAll() {
    monthCategoryItems_.clearAll();
    dateCategories_.clear();
}

std::int64_t VTAnniversaryContacts::getTotalDateNumbers(std::int64_t monthIndex) const {
    return monthCategoryItems_.getTotalItemsNumber(monthIndex);
}

const VTCategoryItemsObject* VTAnniversaryContacts::daysOfMonth(std::int64_t monthIndex) const {
    auto month = monthCategoryItems_.getCategory(monthIndex);
    if (!month) return nullptr;
    // Day collections are keyed by month id, so the month row's categoryId finds its days; a bad
    // index or a missing collection gives null.
    auto it = dateCategories_.find(month->categoryId);
    return it == dateCategories_.end() ? nullptr : it->second.get();
}

std::string VTAnniversaryContacts::getDateName(std::int64_t monthIndex, std::int64_t dateIndex) const {
    const VTCategoryItemsObject* days = daysOfMonth(monthIndex);
    return days ? days->getCategoryName(dateIndex) : std::string();
}

std::int64_t VTAnniversaryContacts::getTotalContactsNumber() const {
    std::int64_t total = 0;
    for (const auto& month : monthCategoryItems_.getCategories()) total += month->count;
    return total;
}

std::int64_t VTAnniversaryContacts::getTotalContactsNumber(std::int64_t monthIndex) const {
    return monthCategoryItems_.getTotalItemsNumber(monthIndex);
}

std::int64_t VTAnniversaryContacts::getTotalContactsNumber(std::int64_t monthIndex, std::int64_t dateIndex) const {
    const VTCategoryItemsObject* days = daysOfMonth(monthIndex);
    return days ? days->getTotalItemsNumber(dateIndex) : 0;
}

std::optional<std::string> VTAnniversaryContacts::getAnniversarySummary(std::int64_t monthIndex,
                                                                        const VTAllContacts& allContacts,
                                                                        std::int64_t maxLen) const {
    return monthCategoryItems_.summaryAt(monthIndex, allContacts, maxLen, false);
}

std::optional<std::string> VTAnniversaryContacts::getAnniversarySummary(std::int64_t monthIndex,
                                                                        std::int64_t dateIndex,
                                                                        const VTAllContacts& allContacts,
                                                                        std::int64_t maxLen) const {
    const VTCategoryItemsObject* days = daysOfMonth(monthIndex);
    if (!days) return std::nullopt;
    return days->summaryAt(dateIndex, allContacts, maxLen, false);
}

std::optional<VTAnniversaryContacts::ContactList> VTAnniversaryContacts::getAnniversaryContacts(
    std::int64_t monthIndex, const VTAllContacts& allContacts) const {
    return monthCategoryItems_.membersAt(monthIndex, allContacts);
}

std::optional<VTAnniversaryContacts::ContactList> VTAnniversaryContacts::getAnniversaryContacts(
    std::int64_t monthIndex, std::int64_t dateIndex, const VTAllContacts& allContacts) const {
    const VTCategoryItemsObject* days = daysOfMonth(monthIndex);
    if (!days) return std::nullopt;
    return days->membersAt(dateIndex, allContacts);
}

std::string VTAnniversaryContacts::localizedNameOfMonth(int month) const {
    if (month < 1 || month > 12) return "";
    return localizedMonth_[static_cast<std::size_t>(month - 1)];
}

std::int64_t VTAnniversaryContacts::dayFrom(pf::Date date, pf::Date now) const {
    // Both dates go through the same formatter, so both are civil days in the same zone.
    const CivilDate day = civil(civilDate_, date);
    const CivilDate today = civil(civilDate_, now);
    const std::int64_t todayNumber = daysFromCivil(today.year, today.month, today.day);
    std::int64_t best = 0;
    bool found = false;
    // Last year's, this year's and next year's occurrence: the nearest one
    // counts, the coming one when two are equally near.
    for (std::int64_t year = today.year - 1; year <= today.year + 1; ++year) {
        // For example, with the date on 31 December and now on 2 January 2025, the three
        // candidates give −2, 363 and 728, so −2 is returned.
        std::int64_t month = day.month, dayOfMonth = day.day;
        if (month == 2 && dayOfMonth == 29 && !isLeapYear(year)) month = 3, dayOfMonth = 1;
        const std::int64_t d = daysFromCivil(year, month, dayOfMonth) - todayNumber;
        // The first candidate always seeds best. A later one replaces it only when it is nearer,
        // or when it is equally near and lies ahead, since d > best picks +n over −n.
        if (!found || std::llabs(d) < std::llabs(best) || (std::llabs(d) == std::llabs(best) && d > best)) {
            best = d;
            found = true;
        }
    }
    return best;
}

void VTAnniversaryContacts::removeContactId(const std::string& contactId) {
    monthCategoryItems_.removeItemId(contactId, true);
    for (auto& [month, days] : dateCategories_)
        if (days) days->removeItemId(contactId, true);
}

void VTAnniversaryContacts::addAnniversary(const std::optional<pf::Date>& date, const std::string& contactId) {
    if (!date) return;
    // The clock is read once, so the day id, the month's current flag and the note all use the
    // same instant.
    const pf::Date now{pf::Clock::now()};
    const std::string dayId = dayId_.stringFromDate(*date);
    const std::string todayId = dayId_.stringFromDate(now);
    const std::string dayName = dayName_.stringFromDate(*date);
    // The day id is "MM-dd", so its first two characters are the month id "01" to "12", which also
    // keys the day collection.
    const std::string monthId = dayId.substr(0, 2);
    const std::string monthName = localizedNameOfMonth(pf::intValue(monthId));
    // The month row is flagged current when its month is today's month.
    monthCategoryItems_.addCategoryWithId(monthId, monthName, monthId == todayId.substr(0, 2), "", 0, nullptr,
                                          contactId);

    const std::int64_t d = dayFrom(*date, now);
    std::string note;
    std::int32_t level = 0;
    // A distance of 0 gives "Today" at level 3, and ±1 gives tomorrow or yesterday at level 2. Two
    // or three days either way give level 1 and anything farther gives level 0; for example, d = 4
    // gives "4 Days left" at level 0.
    if (d == 0) {
        note = tr("Today");
        level = 3;
    } else if (d == 1) {
        note = tr("Tomorrow");
        level = 2;
    } else if (d == -1) {
        // The key as the strings tables have it.
        note = tr("Yeaterday");
        level = 2;
    } else if (d > 0) {
        note = pf::format(tr("%d Days left"), static_cast<long long>(d));
        level = d <= 3 ? 1 : 0;
    } else {
        note = pf::format(tr("%d Days ago"), static_cast<long long>(-d));
        level = d >= -3 ? 1 : 0;
    }

    // The month's day collection is created at its first anniversary; the day row is flagged
    // current only for today.
    auto& days = dateCategories_[monthId];
    if (!days) days = std::make_shared<VTCategoryItemsObject>();
    days->addCategoryWithId(monthId, monthName, contactId);
    days->addCategoryWithId(dayId, dayName, d == 0, note, level, nullptr, contactId);
}

const VTAnniversaryContacts::Categories& VTAnniversaryContacts::getAllAnniversaries(const VTAllContacts& allContacts) {
    // Each month row's detailName is overwritten with a fresh summary of up to kSummaryLength
    // characters, empty when summaryAt gives none, before the rows are returned by reference.
    for (std::int64_t i = 0; i < monthCategoryItems_.getTotalNumbers(); ++i)
        monthCategoryItems_.getCategory(i)->detailName =
            monthCategoryItems_.summaryAt(i, allContacts, kSummaryLength, false).value_or("");
    return monthCategoryItems_.getCategories();
}

std::optional<VTAnniversaryContacts::Categories> VTAnniversaryContacts::getAllAnniversaries(
    const VTAllContacts& allContacts, std::int64_t monthIndex) {
    auto month = monthCategoryItems_.getCategory(monthIndex);
    if (!month) return std::nullopt;
    auto it = dateCategories_.find(month->categoryId);
    if (it == dateCategories_.end()) return std::nullopt;
    // One month's day rows get the same refresh, and the result is a copy of those rows.
    VTCategoryItemsObject& days = *it->second;
    for (std::int64_t i = 0; i < days.getTotalNumbers(); ++i)
        days.getCategory(i)->detailName = days.summaryAt(i, allContacts, kSummaryLength, false).value_or("");
    return days.getCategories();
}

std::int64_t VTAnniversaryContacts::getDateIndexWithId(const std::string& rowId, std::int64_t& monthIndex) const {
    // Months are tried in row order and the first one holding the id wins; the id "MM" hits that
    // month's whole-month row.
    for (std::int64_t m = 0; m < monthCategoryItems_.getTotalNumbers(); ++m) {
        const VTCategoryItemsObject* days = daysOfMonth(m);
        if (!days) continue;
        const std::int64_t index = days->getIndexWithId(rowId);
        if (index >= 0) {
            monthIndex = m;
            return index;
        }
    }
    return -1;
}

void VTAnniversaryContacts::sort() {
    // Ids are zero-padded, so their text order is calendar order.
    monthCategoryItems_.sortByCategoryId();
    for (auto& [month, days] : dateCategories_) days->sortByCategoryId();
}
