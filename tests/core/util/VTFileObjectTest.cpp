/*
 * Checks VTFileObject: what survives keyed archiving, its indexing by name, its name and date
 * comparators (which fileObject also follows), and its conversion of dates to and from text.
 * Archiving keeps fileName and modified, while fileSize and selected come back at their defaults.
 * Date texts follow the current locale and ICU default time zone. The last test changes both and
 * restores them before its checks, so a failed expectation does not leave them changed for later
 * tests.
 */
#include "core/util/VTFileObject.h"

#include <unicode/ucal.h>

#include <string>

#include <gtest/gtest.h>

#include "core/util/fileObject.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyedArchiver.h"

namespace {

TEST(VTFileObject, ArchivesNameAndDateOnly) {
    VTFileObject file;
    file.fileName = "list.xls";
    // The half second checks that the archive keeps the fraction of the date.
    file.modified = pf::Date{1700000000.5};
    file.fileSize = 4096;
    file.selected = true;
    auto copy = pf::KeyedUnarchiver::unarchive<VTFileObject>(pf::KeyedArchiver::archivedData(file));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fileName, "list.xls");
    ASSERT_TRUE(copy->modified);
    EXPECT_DOUBLE_EQ(copy->modified->secondsSince1970, 1700000000.5);
    // fileSize and selected are not archived, so they come back at their defaults of 0 and false.
    EXPECT_EQ(copy->fileSize, 0u);
    EXPECT_FALSE(copy->selected);

    VTFileObject undated;
    undated.fileName = "x.csv";
    auto back = pf::KeyedUnarchiver::unarchive<VTFileObject>(pf::KeyedArchiver::archivedData(undated));
    ASSERT_TRUE(back);
    // A missing date stays missing through the archive instead of turning into some date.
    EXPECT_FALSE(back->modified);
}

TEST(VTFileObject, IndexedByItsName) {
    VTFileObject file;
    // With no name there is nothing to index: the list is empty, not one empty string.
    EXPECT_TRUE(file.textToIndex().empty());
    file.fileName = "Clients 2024.xlsx";
    // The file name is both the identifier and the only indexed text.
    EXPECT_EQ(file.getUID(), "Clients 2024.xlsx");
    EXPECT_EQ(file.textToIndex(), std::vector<std::string>{"Clients 2024.xlsx"});
}

TEST(VTFileObject, Comparators) {
    VTFileObject a, b, undated;
    a.fileName = "apple.xls";
    a.modified = pf::Date{100};
    b.fileName = "Banana.xls";
    b.modified = pf::Date{200};
    undated.fileName = "APPLE.XLS";
    // compareFileName ignores case, so "apple.xls" and "APPLE.XLS" are equal, and "Banana" follows
    // "apple" despite its capital. compareModified is negative when the receiver is the newer
    // file, and a dated file goes before an undated one.
    EXPECT_LT(a.compareFileName(b), 0);
    EXPECT_GT(b.compareFileName(a), 0);
    EXPECT_EQ(a.compareFileName(undated), 0);
    EXPECT_LT(b.compareModified(a), 0);  // newer first
    EXPECT_GT(a.compareModified(b), 0);
    EXPECT_LT(a.compareModified(undated), 0);  // no date sorts last
    EXPECT_EQ(a.compareModified(a), 0);

    fileObject older, newer;
    older.fileName = "b";
    older.modified = pf::Date{1};
    newer.fileName = "A";
    newer.modified = pf::Date{2};
    // fileObject is expected to order by the same rules: by date the newer file comes first, and
    // by name "A" comes before "b".
    EXPECT_LT(newer.compareModified(older), 0);
    EXPECT_LT(newer.compareFileName(older), 0);

    // Names in the order of the user's language, not of code points (É after Z).
    VTFileObject accented, plain;
    accented.fileName = "Élèves.xls";
    plain.fileName = "Zoo.xls";
    EXPECT_LT(accented.compareFileName(plain), 0);
    older.fileName = "Élèves.csv";
    newer.fileName = "zoo.csv";
    EXPECT_LT(older.compareFileName(newer), 0);
}

TEST(VTFileObject, DateTexts) {
    // An absent date prints as empty text. Text that is empty or is not a date parses to nothing.
    EXPECT_EQ(VTFileObject::stringFromDate(std::nullopt), "");
    EXPECT_EQ(VTFileObject::dateFromString(""), std::nullopt);
    EXPECT_EQ(VTFileObject::dateFromString("not a date"), std::nullopt);
    // A day survives the trip through its text (the time of day is not kept).
    const std::string text = VTFileObject::stringFromDate(pf::Date{1700000000});
    ASSERT_FALSE(text.empty());
    auto back = VTFileObject::dateFromString(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(VTFileObject::stringFromDate(back), text);
    // The parsed day lies before the original moment by less than a day and a half, which allows
    // for the lost time of day and the zone offset.
    EXPECT_LT(1700000000 - back->secondsSince1970, 86400 * 1.5);
}

// The texts are made by a formatter kept from call to call: a change of the
// user's locale or of the time zone between two calls is still seen.
TEST(VTFileObject, DateTextsFollowTheLocaleAndZoneOfTheMoment) {
    // Returns whether ICU accepted the zone name, so an unknown zone stops the test instead of
    // quietly keeping the old zone.
    auto setZone = [](const std::u16string& zone) {
        UErrorCode status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(zone.c_str()), &status);
        return U_SUCCESS(status);
    };
    // The current default zone and locale are saved so both can be restored. The buffer size, 128,
    // is passed so ICU writes no further, and savedLength gives the part actually written.
    UChar saved[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t savedLength = ucal_getDefaultTimeZone(saved, 128, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string savedLocale = pf::Device::shared().locale();

    const pf::Date date{1700000000};  // 2023-11-14 22:13:20 UTC
    pf::Device::shared().setLocale("en_US");
    ASSERT_TRUE(setZone(u"Pacific/Pago_Pago"));  // UTC-11: still the 14th
    const std::string american = VTFileObject::stringFromDate(date);
    ASSERT_TRUE(setZone(u"Pacific/Kiritimati"));  // UTC+14: already the 15th
    const std::string laterZone = VTFileObject::stringFromDate(date);
    pf::Device::shared().setLocale("de_DE");
    const std::string german = VTFileObject::stringFromDate(date);

    // Both are restored before the checks, so a failed expectation does not leave later tests in
    // this zone or locale.
    setZone(std::u16string(reinterpret_cast<const char16_t*>(saved), static_cast<std::size_t>(savedLength)));
    pf::Device::shared().setLocale(savedLocale);
    EXPECT_NE(american.find("14"), std::string::npos) << american;
    EXPECT_NE(laterZone.find("15"), std::string::npos) << laterZone;
    // Formatted in German and still in the UTC+14 zone, the date is expected in day.month.year
    // form, on the 15th.
    EXPECT_NE(german.find("15.11.2023"), std::string::npos) << german;
}

}  // namespace
