/*
 * Exercises CommonUtilObject's static helpers: home-relative paths, the crash-log check, listing
 * and naming files in Documents, language and system-version checks, device naming, prefix
 * trimming, date texts, box fitting and the local address. The file tests run in a temporary home
 * from TempHomeTest. The other tests drive shared platform state, namely Device, the virtual clock
 * and the interface source, and restore it because that state outlives a single test.
 */
#include "core/util/CommonUtilObject.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Empty subclass so the file tests get TempHomeTest's home() under their own suite name.
class CommonUtilFiles : public tabulink::test::TempHomeTest {};

TEST_F(CommonUtilFiles, PathsAndTheCrashLog) {
    // The folder paths end in a slash so that a file name can be appended directly; the crash-log
    // path does not.
    EXPECT_EQ(CommonUtilObject::documentFilePath(), (home() / "Documents").string() + "/");
    EXPECT_EQ(CommonUtilObject::libraryFilePath(), (home() / "Library").string() + "/");
    EXPECT_EQ(CommonUtilObject::getCrashReportFilePath(), (home() / "Library" / "Tabulink.crash").string());
    // False before the file is written, so the check depends on the file existing and not just on
    // the path.
    EXPECT_FALSE(CommonUtilObject::crashReportExist());
    tabulink::test::writeFileBytes(home() / "Library" / "Tabulink.crash", "log");
    EXPECT_TRUE(CommonUtilObject::crashReportExist());
}

TEST_F(CommonUtilFiles, OlderFileList) {
    const fs::path docs = home() / "Documents";
    tabulink::test::writeFileBytes(docs / "b.xls", "x");
    tabulink::test::writeFileBytes(docs / "A.csv", "x");
    tabulink::test::writeFileBytes(docs / "c.txt", "x");
    // Makes b.xls an hour newer than A.csv so that date order and name order differ.
    fs::last_write_time(docs / "b.xls", fs::last_write_time(docs / "A.csv") + std::chrono::hours(1));

    auto names = [](const std::vector<std::shared_ptr<fileObject>>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f->fileName);
        return out;
    };
    // Only the listed extensions come back, so c.txt is left out. FILENAME gives name order, and
    // date puts the newer b.xls first.
    EXPECT_EQ(names(CommonUtilObject::filesInSharingFolder("xls,csv", "FILENAME")),
              (std::vector<std::string>{"A.csv", "b.xls"}));
    EXPECT_EQ(names(CommonUtilObject::filesInSharingFolder("xls,csv", "date")),
              (std::vector<std::string>{"b.xls", "A.csv"}));
    EXPECT_TRUE(CommonUtilObject::fileExistInSharingFolder("txt"));
    EXPECT_FALSE(CommonUtilObject::fileExistInSharingFolder("pdf"));
    // B.XLS is taken as clashing with b.xls, so the first free name gets " (2)" before the
    // extension and keeps the spelling that was asked for.
    EXPECT_EQ(CommonUtilObject::unusedFileNameInSharingFolder("B.XLS"), "B (2).XLS");
}

TEST(CommonUtilObject, LanguageSystemAndDevice) {
    pf::Device& device = pf::Device::shared();
    const struct {
        const char* language;
        const char* current;
    } languages[] = {{"zh-Hans", "zh-Hans"}, {"zh-Hant", "zh-Hant"}, {"pt", "pt"},
                     {"ko", "ko"},           {"fr", "fr"},           {"nl", "en"}, {"en", "en"}};
    // A language without its own entry, such as nl, falls back to en; the Chinese variants keep
    // their script suffix.
    for (const auto& c : languages) {
        SCOPED_TRACE(c.language);
        device.setLanguage(c.language);
        EXPECT_EQ(CommonUtilObject::currentLanguage(), c.current);
    }

    const struct {
        const char* version;
        bool below4, below4_1, below5, below6, below7;
    } versions[] = {
        {"3.1.3", true, true, true, true, true},   {"4.0", false, true, true, true, true},
        {"4.1", false, false, true, true, true},   {"5.1.1", false, false, false, true, true},
        {"6.0", false, false, false, false, true}, {"15.0", false, false, false, false, false},
    };
    // Each belowOSn is a strict, numeric less-than. 4.0 is not below 4 but is below 4.1. 15.0 is
    // below none, whereas as text "15.0" would sort before "4".
    for (const auto& c : versions) {
        SCOPED_TRACE(c.version);
        device.setSystemVersion(c.version);
        EXPECT_EQ(CommonUtilObject::belowOS4(), c.below4);
        EXPECT_EQ(CommonUtilObject::belowOS4_1(), c.below4_1);
        EXPECT_EQ(CommonUtilObject::belowOS5(), c.below5);
        EXPECT_EQ(CommonUtilObject::belowOS6(), c.below6);
        EXPECT_EQ(CommonUtilObject::belowOS7(), c.below7);
    }

    const struct {
        const char* model;
        const char* name;
    } models[] = {{"iPhone", "iPhone"}, {"iPod touch", "iPod"}, {"iPad", "iPad"}, {"Linux", "iPhone"}};
    // An unrecognised model gets the same short name as the first model listed.
    for (const auto& c : models) {
        SCOPED_TRACE(c.model);
        device.setModel(c.model);
        EXPECT_EQ(CommonUtilObject::deviceName(), c.name);
    }
    // Puts the shared device back to its defaults so the app name and later tests are unaffected
    // by the settings above.
    device.reset();
    EXPECT_EQ(CommonUtilObject::appName(), "Cellcast");
}

// The prefix is removed only when all of it leads the text; a shorter text, or one without it,
// comes back unchanged.
TEST(CommonUtilObject, TrimIPPrefix) {
    EXPECT_EQ(CommonUtilObject::trimIPPrefix("http://10.0.0.1", "http://"), "10.0.0.1");
    EXPECT_EQ(CommonUtilObject::trimIPPrefix("10.0.0.1", "http://"), "10.0.0.1");
    EXPECT_EQ(CommonUtilObject::trimIPPrefix("http:", "http://"), "http:");
}

TEST(CommonUtilObject, DateTextsUseTheClockInLocalTime) {
    // Fixes the clock; the expected text is built with localtime_r and strftime so the test holds
    // in any time zone.
    pf::ScopedVirtualClock clock(1700000000.0);
    std::time_t seconds = 1700000000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y%m%d%H%M%S", &local);
    EXPECT_EQ(CommonUtilObject::currentDateTime(), expected);
    // The date is the first 8 characters of the date-time text, YYYYMMDD.
    EXPECT_EQ(CommonUtilObject::currentDate(), std::string(expected, 8));
}

TEST(CommonUtilObject, ScaledSizeFitsTheBox) {
    const struct {
        double w, h, maxW, maxH, outW, outH;
    } cases[] = {
        {200, 100, 100, 100, 100, 50},     // landscape, by width
        {100, 200, 100, 100, 50, 100},     // portrait, by height
        {200, 100, 1000, 100, 200, 100},   // by width it would be 1000 x 500
        {100, 400, 50, 1000, 50, 200},     // by height it would be 250 x 1000
        {50, 50, 100, 200, 100, 100},      // grows to fit
        {0, 100, 100, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH);
        // Takes the smaller of the two scale factors. Example: 200x100 in 1000x100 gives factors 5
        // and 1, so 1 applies and the result is 200x100. A zero side gives 0x0, not the 0x100 that
        // the smaller factor alone would give.
        auto size = CommonUtilObject::scaledSize(c.w, c.h, c.maxW, c.maxH);
        EXPECT_DOUBLE_EQ(size.width, c.outW);
        EXPECT_DOUBLE_EQ(size.height, c.outH);
    }
}

TEST(CommonUtilObject, LocalAddress) {
    // Replaces the interface list with one wlan0 address, so both address lookups have a single
    // candidate.
    pf::sysconfig::NetworkInterfaces::setSource([] {
        return std::vector<pf::sysconfig::InterfaceAddress>{{"wlan0", true, "192.168.1.9", true, false}};
    });
    EXPECT_EQ(CommonUtilObject::localIPAddress(), "192.168.1.9");
    EXPECT_EQ(CommonUtilObject::localIPAddress_2(), "192.168.1.9");
    // Clears the substituted source so later tests do not see this list.
    pf::sysconfig::NetworkInterfaces::setSource({});
}

}  // namespace
