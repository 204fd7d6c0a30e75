// The contact vocabulary of the ten languages: property names to ids and
// back, custom phone names, and phone and e-mail labels, looked up in
// German and French as the screens do.
#include "contacts/NativePropertyObject.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"

namespace {

// Every test uses the one shared table.
const NativePropertyObject& table() { return NativePropertyObject::shared(); }

// Checks that the name list and the label list of each language have fixed lengths, and that all
// three maps cover exactly the device's supported languages.
TEST(NativePropertyObject, TablesHoldTenLanguagesAligned) {
    const std::set<std::string> languages(pf::Device::supportedLanguages().begin(),
                                          pf::Device::supportedLanguages().end());
    std::set<std::string> names, labels, suffixes;
    for (const auto& [language, list] : table().nativeProperties()) {
        names.insert(language);
        // Every language holds 56 names, aligned by index with propertyNameIDs, so entry i of any
        // language has id ids[i].
        EXPECT_EQ(list.size(), 56u) << language;
    }
    for (const auto& [language, list] : table().nativeLabels()) {
        labels.insert(language);
        EXPECT_EQ(list.size(), 29u) << language;
    }
    for (const auto& [language, suffix] : table().nativePhoneSuffixes()) suffixes.insert(language);
    EXPECT_EQ(names, languages);
    EXPECT_EQ(labels, languages);
    EXPECT_EQ(suffixes, languages);
    // The id list is one longer than the name lists.
    ASSERT_EQ(table().propertyNameIDs().size(), 57u);
    // The extra last id, at index 56, is the custom-phone id, which has no fixed name of its own
    // in any language.
    EXPECT_EQ(table().propertyNameIDs()[56], NativePropertyObject::kCustomPhoneId);
}

// Every name reads back as its own id in its own language (written without
// the characters the lookup ignores), and every id gives its first name: no
// entry hides another.
TEST(NativePropertyObject, EveryNameReadsBackAsItsId) {
    const auto& ids = table().propertyNameIDs();
    for (const auto& [language, list] : table().nativeProperties()) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(language + ": " + list[i]);
            // The entry is written the way a user would type it. Blanks and the listed punctuation
            // are stripped, because the lookup ignores them in the entries but not in the name it
            // is given.
            std::string written = pf::trim(list[i], pf::CharacterSet::Whitespace);
            for (const char* c : {" ", "_", "/", "(", ")", ":", "."}) written = pf::replaceAll(written, c, "");
            std::int32_t id = -1;
            std::string custom;
            int seq = -1;
            // A result of 0 means found, and seq is 0 when the name carries no trailing number.
            ASSERT_EQ(table().nativeProperty(written, language, id, custom, seq), 0);
            EXPECT_EQ(id, ids[i]);
            EXPECT_EQ(seq, 0);
            std::string back;
            ASSERT_EQ(table().propertyNameID(ids[i], language, back, "", 0), 0);
            // Two indices share id 30. Reverse lookup gives the name at index 32 for both of them,
            // so the other index cannot read its own name back.
            if (ids[i] != 30) {
                EXPECT_EQ(back, list[i]);
            } else {
                EXPECT_EQ(back, list[32]);  // 30 stands twice: the first entry wins
            }
        }
    }
}

// Each case gives the name, the language, the expected result, id, custom prefix and sequence
// number. Trailing digits become seq ("mobile3" gives 21 and 3), matching ignores case, and any
// text before a phone word becomes the custom part with id 29.
TEST(NativePropertyObject, NamesToIds) {
    const struct {
        const char* name;
        const char* language;
        int result;
        std::int32_t id;
        const char* custom;
        int seq;
    } cases[] = {
        {"mobile3", "en", 0, 21, "", 3},
        {"Mobile", "en", 0, 21, "", 0},
        {"EmailAddress", "en", 0, 30, "", 0},
        {"HomeZIP", "en", 0, 44, "", 0},
        {"Car Phone", "en", 0, 29, "Car", 0},
        {"Car Phone2", "en", 0, 29, "Car", 2},
        {"phone", "en", 0, 29, "", 0},
        {"Fax", "en", -1, -1, "", 0},
        {"42", "en", -1, -1, "", 42},  // all digits: no name is left
        // German: the entry's blanks and punctuation are removed, the name's not.
        {"TelefonArbeit", "de", 0, 23, "", 0},
        {"Telefon Arbeit", "de", -1, -1, "", 0},
        {"Fax,Privat", "de", 0, 26, "", 0},
        {"Fax, Privat", "de", -1, -1, "", 0},
        {"Mobil3", "de", 0, 21, "", 3},
        {"MOBIL", "de", 0, 21, "", 0},
        {"Boot Telefon", "de", 0, 29, "Boot", 0},
        {"Firma", "de", 0, 10, "", 0},
        {"PostleitzahlPrivat", "de", 0, 44, "", 0},
        // Not German: the English names answer, and the number stays the name's.
        {"Mobile3", "de", 0, 21, "", 3},
        {"Company", "de", 0, 10, "", 0},
        // French.
        {"TéléphoneBureau", "fr", 0, 23, "", 0},
        {"CodePostalDomicile", "fr", 0, 44, "", 0},
        {"AdressesÉlectroniques", "fr", 0, 30, "", 0},
        {"adresseséLECTRONIQUES2", "fr", 0, 30, "", 2},
        {"Société", "fr", 0, 10, "", 0},
        {"VoitureTéléphone ", "fr", 0, 29, "Voiture", 0},
        // A language the tables lack is English.
        {"Mobile", "de-AT", 0, 21, "", 0},
        {"Mobil", "de-AT", -1, -1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.language);
        std::int32_t id = -1;
        std::string custom;
        // seq starts at -7 so the test can see it is written even on failure: "Fax" fails but
        // still leaves seq at 0.
        int seq = -7;
        EXPECT_EQ(table().nativeProperty(c.name, c.language, id, custom, seq), c.result);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(custom, c.custom);
        EXPECT_EQ(seq, c.seq);
    }
}

// An empty name fails before any output is touched. A non-empty name that fails still resets id to
// -1 and seq to 0.
TEST(NativePropertyObject, AnEmptyNameLeavesTheCallersValues) {
    std::int32_t id = 5;
    std::string custom = "mine";
    int seq = 9;
    // The same -1 result as any unknown name, so only the untouched outputs tell the two cases
    // apart.
    EXPECT_EQ(table().nativeProperty("", "de", id, custom, seq), -1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(custom, "mine");
    EXPECT_EQ(seq, 9);
}

// The reverse of the lookup. A seq of 0 or 1 adds no number, while 2 and up are appended
// ("Mobil2"). A custom text is put in front of the phone word, and any trailing blank of the entry
// is kept.
TEST(NativePropertyObject, IdsToNames) {
    const struct {
        std::int32_t id;
        const char* language;
        const char* custom;
        int seq;
        int result;
        const char* name;
    } cases[] = {
        {21, "de", "", 3, 0, "Mobil3"},
        {21, "de", "", 1, 0, "Mobil"},
        {21, "de", "", 2, 0, "Mobil2"},
        {30, "de", "", 0, 0, "Arbeit E-mail-Adresse"},  // the first of the two entries with id 30
        {29, "de", "Car", 0, 0, "CarTelefon"},
        {29, "de", "Car", 2, 0, "CarTelefon2"},
        {29, "fr", "Car", 0, 0, "CarTéléphone "},
        {29, "en", "Car", 0, 0, "CarPhone"},
        {23, "fr", "", 0, 0, "Téléphone Bureau"},
        {23, "it", "", 0, 0, "Telefono Ufficio "},
        {44, "fr", "", 0, 0, "Code Postal (Domicile)"},
        {10, "fr", "", 0, 0, "Société"},
        {21, "de-AT", "", 0, 0, "Mobile"},
        {33, "de", "", 0, -1, "unset"},  // an id no entry has
        {99, "fr", "", 0, -1, "unset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " in " + c.language);
        // "unset" shows that a failed lookup leaves the caller's name as it was.
        std::string name = "unset";
        EXPECT_EQ(table().propertyNameID(c.id, c.language, name, c.custom, c.seq), c.result);
        EXPECT_EQ(name, c.name);
    }
    // Id 21 is not the custom-phone id, so the check fails even with a custom text, and the name
    // is left alone.
    std::string name = "unset";
    EXPECT_FALSE(table().isCustomPropertyNameID(21, "de", name, "Car", 0));
    EXPECT_EQ(name, "unset");
}

// englishLabel turns an English label into the language's word, ignoring case ("HOME" gives
// "Privat"). An unknown label returns -1 but still copies the label through, and a language
// without a table returns 0 with the label unchanged.
TEST(NativePropertyObject, Labels) {
    const struct {
        const char* label;
        const char* language;
        int toNativeResult;
        const char* native;
    } cases[] = {
        {"HOME", "de", 0, "Privat"},
        {"Work", "de", 0, "Arbeit"},
        {"Homefax", "de", 0, "FaxPrivat "},
        {"Car", "de", -1, "Car"},
        {"Mobile", "fr", 0, "Mobile"},
        {"Friend", "fr", 0, "Ami"},
        {"Home", "en", 0, "Home"},
        {"Home", "EN-gb", 0, "Home"},
        {"Home", "de-AT", 0, "Home"},  // no table: the label itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " in " + c.language);
        std::string native;
        // The output is always written, so a -1 result still leaves a usable label for display.
        EXPECT_EQ(table().englishLabel(c.label, c.language, native), c.toNativeResult);
        EXPECT_EQ(native, c.native);
    }
    // The opposite direction: the native word back to English. A word the table lacks fails but is
    // copied through unchanged.
    const struct {
        const char* label;
        const char* language;
        int result;
        const char* english;
    } back[] = {
        {"privat", "de", 0, "Home"},
        {"Bureau", "fr", 0, "Work"},
        {"Sœur", "fr", 0, "Sister"},
        {"Boot", "de", -1, "Boot"},
        {"Arbeit", "en", 0, "Arbeit"},
    };
    for (const auto& c : back) {
        SCOPED_TRACE(std::string(c.label) + " in " + c.language);
        std::string english;
        // For English, a German word is returned with 0 and left as it is, since there is no table
        // to translate from.
        EXPECT_EQ(table().nativeLabel(c.label, c.language, english), c.result);
        EXPECT_EQ(english, c.english);
    }
}

}  // namespace
