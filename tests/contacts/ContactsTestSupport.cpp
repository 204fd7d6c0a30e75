/*
 * Test helpers for the contacts tests. ScopedTimeZone pins both ICU's default zone and the C
 * library's TZ for its own lifetime. localDate turns a calendar day into a pf::Date in whatever
 * zone is pinned. CardFolder writes an address book by hand as folders of vCard files, with
 * property lists describing the containers and the store. readPropertyListFile lets a test inspect
 * the property lists the program itself wrote.
 */
#include "tests/contacts/ContactsTestSupport.h"

#include <unicode/ucal.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/addressbook/ContactDate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Unicode.h"

namespace fs = std::filesystem;

namespace tabulink::test {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    UChar saved[128];
    const int32_t length = ucal_getDefaultTimeZone(saved, 128, &status);
    // The current zone id is read into a 128-unit buffer. If that call fails, for example because
    // the id is longer than the buffer, savedIcuZone_ stays empty and the destructor does not
    // reset ICU's zone.
    if (U_SUCCESS(status)) savedIcuZone_.assign(reinterpret_cast<const char16_t*>(saved), length);
    const std::u16string wanted = pf::utf8ToUtf16(zone);
    // ICU calls return at once when handed a status that already holds an error, so the status is
    // cleared before the set.
    status = U_ZERO_ERROR;
    ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(wanted.c_str()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << zone;
    // TZ is remembered only when it exists, so the destructor can tell a missing TZ from an empty
    // one and unset it.
    if (const char* tz = std::getenv("TZ")) {
        hadTz_ = true;
        savedTz_ = tz;
    }
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

// Restores ICU's zone first, then TZ, then calls tzset so the C library rereads TZ.
ScopedTimeZone::~ScopedTimeZone() {
    UErrorCode status = U_ZERO_ERROR;
    if (!savedIcuZone_.empty()) ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(savedIcuZone_.c_str()), &status);
    if (hadTz_) ::setenv("TZ", savedTz_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

// ContactDate converts the Gregorian day to the instant of its local midnight.
pf::Date localDate(int year, int month, int day, double hours) {
    pf::addressbook::ContactDate d{year, month, day, pf::addressbook::ContactDate::kGregorian};
    auto date = d.date();
    EXPECT_TRUE(date.has_value()) << year << "-" << month << "-" << day;
    // Hours become seconds on top of midnight: 1.5 hours adds 5400. If the day does not convert,
    // the failure is recorded and the default Date is used as the base.
    return pf::Date{date.value_or(pf::Date{}).secondsSince1970 + hours * 3600};
}

// Creates the root and any missing parents, so a test may pass a path that does not exist yet.
CardFolder::CardFolder(fs::path root) : root_(std::move(root)) { fs::create_directories(root_); }

void CardFolder::addContainer(const std::string& id, const std::string& name, const std::string& type) {
    fs::create_directories(root_ / id);
    pf::Error error;
    EXPECT_TRUE(pf::PropertyList::writeFile(root_ / id / "container.plist",
                                            pf::Dictionary{{"name", name}, {"type", type}}, &error))
        << error.localizedDescription;
}

// Rewrites store.plist whole each time, so it holds only the latest default container.
void CardFolder::setDefaultContainer(const std::string& id) {
    pf::Error error;
    EXPECT_TRUE(pf::PropertyList::writeFile(root_ / "store.plist", pf::Dictionary{{"defaultContainer", id}}, &error))
        << error.localizedDescription;
}

// Container "c" and uid "u" give root/c/u.vcf.
fs::path CardFolder::cardPath(const std::string& container, const std::string& uid) const {
    return root_ / container / (uid + ".vcf");
}

void CardFolder::writeContact(const std::string& container, const std::string& uid,
                              const std::vector<std::string>& lines) {
    // A vCard 3.0 text with CRLF line ends, and the UID always comes before the caller's lines.
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\n";
    for (const auto& line : lines) text += line + "\r\n";
    text += "END:VCARD\r\n";
    // The card is first written to a hidden ".<uid>.vcf" and then renamed over the final name. A
    // store reading the folder at the same time then sees either the old card or the complete new
    // one.
    const fs::path temporary = cardPath(container, "." + uid);
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, cardPath(container, uid));
}

void CardFolder::writeGroup(const std::string& container, const std::string& uid, const std::string& name,
                            const std::vector<std::string>& members) {
    std::string text = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + uid + "\r\nKIND:group\r\nFN:" + name + "\r\n";
    for (const auto& m : members) text += "MEMBER:urn:uuid:" + m + "\r\n";
    text += "END:VCARD\r\n";
    // A group card is written straight to its final name, as vCard 4.0 with KIND:group and one
    // MEMBER line per uid.
    std::ofstream(cardPath(container, uid), std::ios::binary) << text;
}

// A missing or unreadable file yields an empty Value instead of an error.
pf::Value readPropertyListFile(const fs::path& path) {
    return pf::PropertyList::readFile(path).value_or(pf::Value());
}

}  // namespace tabulink::test
