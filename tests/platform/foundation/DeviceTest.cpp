/*
 * Checks how Device gets its language and locale from POSIX locale names and the environment, its
 * built-in defaults, and its system version comparison. Device::shared() is one object that every
 * test here changes. Each test that sets values calls reset() before it ends, so later tests see
 * the defaults again. As the expectations after each setenv show, reset() is also what makes the
 * shared object read the environment again.
 */
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

namespace {

using pf::Device;

// Only the language part counts, matched without regard to case ("FR_fr" gives fr). Chinese is
// split by script: mainland, Singapore and bare zh give zh-Hans, while Taiwan and Hong Kong give
// zh-Hant. ko and nl, together with C, POSIX and the empty name, all fall back to en.
TEST(Device, LanguageFromThePosixLocale) {
    const struct {
        const char* posix;
        const char* expected;
    } cases[] = {
        {"fr_FR.UTF-8", "fr"},   {"de_AT", "de"},         {"ja_JP.eucJP", "ja"},  {"ru_RU.KOI8-R", "ru"},
        {"es_MX", "es"},         {"it_IT@euro", "it"},    {"pt_BR.UTF-8", "pt"},  {"pt_PT", "pt"},
        {"zh_CN.UTF-8", "zh-Hans"}, {"zh_SG", "zh-Hans"}, {"zh", "zh-Hans"},      {"zh_TW.Big5", "zh-Hant"},
        {"zh_HK", "zh-Hant"},    {"zh-Hant", "zh-Hant"},  {"zh_Hans_CN", "zh-Hans"}, {"en_GB", "en"},
        {"ko_KR.UTF-8", "en"},   {"nl_NL", "en"},         {"C", "en"},            {"POSIX", "en"},
        {"C.UTF-8", "en"},       {"", "en"},              {"FR_fr", "fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posix);
        EXPECT_EQ(Device::languageFromPosixLocale(c.posix), c.expected);
    }
    EXPECT_EQ(Device::supportedLanguages().size(), 10u);
}

// All four locale variables are saved and cleared first, so the runner's own environment cannot
// decide the result. Each unset variable is saved as nullopt, so the end can unset it again rather
// than set it to empty text.
TEST(Device, LanguageAndLocaleComeFromTheEnvironment) {
    const char* keep[] = {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* k : keep) {
        const char* v = std::getenv(k);
        saved.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(k);
    }
    ::setenv("LANG", "de_DE.UTF-8", 1);
    Device::shared().reset();
    EXPECT_EQ(Device::shared().language(), "de");
    EXPECT_EQ(Device::shared().locale(), "de_DE");
    ::setenv("LC_ALL", "zh_TW.UTF-8", 1);  // overrides LANG
    Device::shared().reset();
    EXPECT_EQ(Device::shared().language(), "zh-Hant");
    EXPECT_EQ(Device::shared().locale(), "zh_TW");
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
    // With none of the four variables set, the defaults are en and en_US.
    Device::shared().reset();
    EXPECT_EQ(Device::shared().language(), "en");
    EXPECT_EQ(Device::shared().locale(), "en_US");

    // Restoring comes before the last reset(), so the shared device rereads the runner's real
    // environment for later tests.
    for (const auto& [k, v] : saved) {
        if (v) ::setenv(k.c_str(), v->c_str(), 1);
        else ::unsetenv(k.c_str());
    }
    Device::shared().reset();
}

// After reset() the device reports fixed defaults: iOS 15.0, a portrait iPhone of 375 by 667 that
// can send mail and texts. A setSystemName value lasts only until the next reset().
TEST(Device, DefaultsAndVersionComparison) {
    Device& d = Device::shared();
    d.reset();
    EXPECT_EQ(d.systemVersion(), "15.0");
    EXPECT_EQ(d.systemName(), "iOS");
    d.setSystemName("Other");
    EXPECT_EQ(d.systemName(), "Other");
    d.reset();
    EXPECT_EQ(d.systemName(), "iOS");
    EXPECT_EQ(d.idiom(), Device::Idiom::Phone);
    EXPECT_EQ(d.orientation(), Device::Orientation::Portrait);
    EXPECT_FALSE(d.isLandscape());
    EXPECT_EQ(d.screenSize().width, 375);
    EXPECT_EQ(d.screenSize().height, 667);
    EXPECT_TRUE(d.canSendMail());
    EXPECT_TRUE(d.canSendText());
    EXPECT_EQ(d.model(), "iPhone");

    // Versions compare part by part as numbers, with missing parts counting as zero. So 4.1 is
    // below 4.10 because 1 < 10, 7.0 equals 7, and 5.0.1 is above 5.0 by its third part.
    // systemVersionAtLeast must agree with a comparison of zero or more.
    const struct {
        const char* system;
        const char* other;
        int sign;
    } cases[] = {
        {"15.0", "7", 1},    {"15.0", "15", 0},   {"6.1.3", "7.0", -1}, {"7.0", "7", 0},
        {"4.1", "4.10", -1}, {"10.0", "9.3", 1},  {"4", "4.1", -1},     {"5.0.1", "5.0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " vs " + c.other);
        d.setSystemVersion(c.system);
        const int r = d.compareSystemVersion(c.other);
        // Only the sign of compareSystemVersion is checked, so any magnitude it returns passes.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        EXPECT_EQ(d.systemVersionAtLeast(c.other), c.sign >= 0);
    }
    d.setOrientation(Device::Orientation::LandscapeLeft);
    EXPECT_TRUE(d.isLandscape());
    // The reset keeps the landscape orientation and the last version set from reaching other tests
    // that use the shared device.
    d.reset();
}

}  // namespace
