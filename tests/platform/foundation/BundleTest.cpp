/*
 * These tests cover resource lookup and localized strings against a throwaway resources folder
 * that each test points the main bundle at. SetUp builds en and fr language folders, a strings
 * file cut short so it cannot parse, plain and nested resources, and a file just outside the
 * folder for escape attempts. TearDown restores the saved path so later tests see the real bundle.
 * Strings fall back from the asked language to English, then to the given default or the key
 * itself.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using pf::Bundle;
using tabulink::test::writeFileBytes;

// A bundle of its own for each case; the real one is put back afterwards.
class BundleTest : public testing::Test {
protected:
    void SetUp() override {
        // The path is saved before SetUp replaces it, so TearDown can put it back.
        saved_ = Bundle::main().resourcesPath();
        const fs::path r = root();
        fs::create_directories(r / "en.lproj");
        fs::create_directories(r / "fr.lproj");
        fs::create_directories(r / "images");
        writeFileBytes(r / "en.lproj/Localizable.strings",
                       "\"Files\" = \"Files\";\n\"Only English\" = \"English text\";\n");
        writeFileBytes(r / "fr.lproj/Localizable.strings", "\"Files\" = \"Fichiers\";\n");
        // The file stops after "=", so the table cannot be parsed.
        writeFileBytes(r / "fr.lproj/Broken.strings", "\"Files\" = ");
        writeFileBytes(r / "sample.xlsx", "x");
        writeFileBytes(r / "images/icon.png", "p");
        writeFileBytes(r / "fr.lproj/faqs.txt", "fr");
        // This file sits beside the resources folder, not in it. Lookups that use ".." to reach it
        // must fail.
        writeFileBytes(dir_.path() / "secret.txt", "outside the bundle");
        Bundle::main().setResourcesPath(r);
    }
    void TearDown() override { Bundle::main().setResourcesPath(saved_); }
    fs::path root() const { return dir_.path() / "resources"; }

    tabulink::test::TempDir dir_;
    fs::path saved_;
};

// These values come from the bundle's info, not from the files written in SetUp.
TEST_F(BundleTest, InfoNamesTheApplication) {
    EXPECT_EQ(Bundle::name(), "Tabulink");
    EXPECT_EQ(Bundle::version(), "3.3.10");
    EXPECT_EQ(Bundle::infoDictionary()["CFBundleName"], pf::Value("Tabulink"));
}

TEST_F(BundleTest, FindsResourcesByNameAndExtension) {
    const struct {
        const char* name;
        const char* extension;
        const char* subfolder;
        const char* language;
        std::optional<std::string> expected;  // relative to the bundle
    } cases[] = {
        {"sample", "xlsx", "", "en", "sample.xlsx"},
        {"sample.xlsx", "", "", "en", "sample.xlsx"},
        {"sample", ".xlsx", "", "en", "sample.xlsx"},
        {"icon", "png", "images", "en", "images/icon.png"},
        {"faqs", "txt", "", "fr", "fr.lproj/faqs.txt"},
        {"faqs", "txt", "", "de", std::nullopt},
        {"missing", "txt", "", "en", std::nullopt},
        {"../secret", "txt", "", "en", std::nullopt},
        {"secret", "txt", "..", "en", std::nullopt},
        {"images", "", "", "en", std::nullopt},  // a folder is not a resource file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subfolder) + "/" + c.name + "." + c.extension);
        auto p = Bundle::main().pathForResource(c.name, c.extension, c.subfolder, c.language);
        ASSERT_EQ(p.has_value(), c.expected.has_value());
        if (p) {
            EXPECT_EQ(*p, root() / *c.expected);
        }
    }
}

TEST_F(BundleTest, LooksUpStringsByLanguageThenEnglish) {
    const Bundle& b = Bundle::main();
    // Only the two .lproj folders count as localizations; "images" does not.
    EXPECT_EQ(b.localizations(), (std::vector<std::string>{"en", "fr"}));
    EXPECT_EQ(b.localizedString("Files", "", "Localizable", "fr"), "Fichiers");
    // A key missing from the fr table is taken from English.
    EXPECT_EQ(b.localizedString("Only English", "", "Localizable", "fr"), "English text");
    EXPECT_EQ(b.localizedString("Unknown key", "", "Localizable", "fr"), "Unknown key");
    EXPECT_EQ(b.localizedString("Unknown key", "Default", "Localizable", "fr"), "Default");
    EXPECT_EQ(b.localizedString("Files", "", "Localizable", "ja"), "Files");
    // The unreadable table is treated as missing, so the key itself comes back.
    EXPECT_EQ(b.localizedString("Files", "", "Broken", "fr"), "Files");  // unreadable: logged, key kept
    EXPECT_FALSE(b.stringsTable("Broken", "fr"));
    EXPECT_FALSE(b.stringsTable("../Localizable", "fr"));
    EXPECT_FALSE(b.stringsTable("Localizable", "../fr"));
    auto table = b.stringsTable("Localizable", "fr");
    ASSERT_TRUE(table);
    // The fr table holds only its own single entry; English entries are not merged into it.
    EXPECT_EQ(table->size(), 1u);
}

// With no language given, the lookup uses the device's language. The saved language is restored so
// later tests are unaffected.
TEST_F(BundleTest, UsesTheDevicesLanguageByDefault) {
    const std::string saved = pf::Device::shared().language();
    pf::Device::shared().setLanguage("fr");
    EXPECT_EQ(Bundle::main().localizedString("Files"), "Fichiers");
    pf::Device::shared().setLanguage(saved);
}

}  // namespace
