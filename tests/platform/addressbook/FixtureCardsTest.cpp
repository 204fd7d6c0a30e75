// Cards written by other programs (tests/fixtures/vcard): python3-vobject's
// vCard 3.0, a vCard 4.0 file with a group, and 2.1 cards as phones export
// them. Each reads with the names, numbers and labels it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/VCardReader.h"
#include "tests/platform/addressbook/CardFields.h"
#include "tests/support/TestSupport.h"

using namespace pf::addressbook;
using tabulink::test::cardField;

namespace {

// Reads one file from the vcard fixtures folder and returns each card that parses, in file order,
// as a ContactCard. A card the reader marks not ok fails the test with its line and problem but is
// left out, so each dropped card shifts the indexes of the cards after it down by one.
std::vector<ContactCard> readFixture(const std::string& name) {
    const auto bytes = tabulink::test::readFileBytes(tabulink::test::fixturePath("vcard/" + name));
    const std::string text(bytes.begin(), bytes.end());
    // An empty text most likely means the fixture path is wrong. The expectation names the file,
    // but reading goes on and yields no cards, which the callers' size checks then catch.
    EXPECT_FALSE(text.empty()) << name;
    std::vector<ContactCard> cards;
    VCardReader reader(text);
    // next() returns one item per card until it returns an empty result. The loop keeps going
    // after a failed card, so every problem in a file is reported in one run.
    while (auto item = reader.next()) {
        EXPECT_TRUE(item->ok) << name << " line " << item->line << ": " << item->problem;
        if (item->ok) cards.push_back(ContactCard::fromVCard(item->card));
    }
    return cards;
}

// One expected value: the card at index `card` of `file`, read through cardField by the field
// name, must equal `value` as text. Counts such as imageBytes and unknownCount are compared as
// decimal strings, e.g. "70" or "2".
struct Expect {
    const char* file;
    std::size_t card;
    const char* field;
    std::string value;
};

}  // namespace

TEST(FixtureCards, ReadAsTheirWritersMeantThem) {
    const Expect cases[] = {
        {"vobject-3.0.vcf", 0, "uid", "vobject-ann"},
        {"vobject-3.0.vcf", 0, "fullName", "Ann Lindqvist"},
        {"vobject-3.0.vcf", 0, "phone0", "+46 8 123 45 67"},
        {"vobject-3.0.vcf", 0, "phoneLabel0", kLabelPhoneNumberMobile},
        {"vobject-3.0.vcf", 0, "phoneLabel1", kLabelWork},
        {"vobject-3.0.vcf", 0, "email0", "ann@example.org"},
        {"vobject-3.0.vcf", 0, "org", "Lindqvist AB"},
        {"vobject-3.0.vcf", 0, "department", "Sales"},
        {"vobject-3.0.vcf", 0, "title", "Director"},
        {"vobject-3.0.vcf", 0, "birthday", "1980-02-29"},
        {"vobject-3.0.vcf", 0, "adr0", "Storgatan 1|Uppsala||753 20|Sweden"},
        {"vobject-3.0.vcf", 0, "categories", "Friends,Work"},
        {"vobject-3.0.vcf", 0, "nickname", "Annie"},
        {"vobject-3.0.vcf", 0, "imageBytes", "70"},
        {"vobject-3.0.vcf", 1, "fullName", "Bj\xC3\xB8rn \xC3\x98rsted"},
        {"vobject-3.0.vcf", 1, "phoneLabel0", kLabelHome},
        {"vobject-3.0.vcf", 1, "unknownCount", "1"},  // the NOTE
        {"vobject-3.0.vcf", 2, "emailLabel0", kLabelWork},
        {"desktop-4.0.vcf", 0, "uid", "4fbe8971-0bc3-424c-9c26-36c3e1eff6b1"},
        {"desktop-4.0.vcf", 0, "fullName", "Dr. Amara Ngozi Okafor"},
        {"desktop-4.0.vcf", 0, "phone0", "+234-803-555-0101"},
        {"desktop-4.0.vcf", 0, "phoneLabel0", kLabelPhoneNumberMobile},
        {"desktop-4.0.vcf", 0, "phoneLabel1", kLabelWork},
        {"desktop-4.0.vcf", 0, "birthday", "--02-29"},
        {"desktop-4.0.vcf", 0, "date0", "2009-06-13"},
        {"desktop-4.0.vcf", 0, "dateLabel0", kLabelDateAnniversary},
        {"desktop-4.0.vcf", 0, "imageBytes", "70"},
        {"desktop-4.0.vcf", 0, "url0", "https://example.ng/okafor"},
        {"desktop-4.0.vcf", 0, "unknownCount", "1"},  // X-TOOL-SPECIFIC
        {"desktop-4.0.vcf", 1, "phoneLabel1", "Boat"},
        {"desktop-4.0.vcf", 2, "isGroup", "yes"},
        {"desktop-4.0.vcf", 2, "groupName", "Doctors"},
        {"desktop-4.0.vcf", 2, "members", "4fbe8971-0bc3-424c-9c26-36c3e1eff6b1"},
        {"phone-2.1.vcf", 0, "fullName", "S\xC3\xB8ren \xC3\x98stergaard"},
        {"phone-2.1.vcf", 0, "phone0", "+4520304050"},
        {"phone-2.1.vcf", 0, "phoneLabel0", kLabelPhoneNumberMobile},
        {"phone-2.1.vcf", 0, "phoneLabel1", kLabelHome},
        {"phone-2.1.vcf", 0, "emailLabel0", kLabelHome},
        {"phone-2.1.vcf", 0, "adr0", "N\xC3\xB8rregade 7|K\xC3\xB8" "benhavn||1165|Danmark"},
        {"phone-2.1.vcf", 0, "birthday", "1975-07-04"},
        {"phone-2.1.vcf", 1, "fullName", "J\xC3\xBCrgen M\xC3\xBCller"},
        {"phone-2.1.vcf", 1, "phoneLabel0", kLabelWork},
        {"phone-2.1.vcf", 1, "phoneLabel1", kLabelPhoneNumberWorkFax},
        {"phone-2.1.vcf", 1, "unknownCount", "2"},  // NOTE across a soft break, X-ANDROID-CUSTOM
        {"phone-2.1.vcf", 2, "fullName", "Yuki Nakamura"},
        {"phone-2.1.vcf", 2, "imageBytes", "70"},
    };
    // Each case reads its fixture again, so no case depends on another. SCOPED_TRACE labels a
    // failure with file, index and field, e.g. "phone-2.1.vcf #1 unknownCount".
    for (const Expect& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.card) + " " + c.field);
        const std::vector<ContactCard> cards = readFixture(c.file);
        // Stops only this case when the file gave too few cards, so cards[c.card] below stays in
        // range.
        ASSERT_GT(cards.size(), c.card);
        EXPECT_EQ(cardField(cards[c.card], c.field), c.value);
    }
}

// The NOTE in phone-2.1.vcf is quoted-printable in ISO-8859-1 and wraps with a soft break. text()
// must give the decoded value in UTF-8, without the soft break and with the encoded line end as
// CRLF. raw must keep the property exactly as the file had it, soft break included.
TEST(FixtureCards, TheQuotedPrintableNoteKeepsItsSoftBreak) {
    const std::vector<ContactCard> cards = readFixture("phone-2.1.vcf");
    ASSERT_EQ(cards.size(), 3u);
    // keptLines holds the properties the card did not map to fields. The NOTE must come first
    // among the second card's kept lines; the table above counts two for that card.
    ASSERT_FALSE(cards[1].keptLines().empty());
    const VCardProperty& note = *cards[1].keptLines().front();
    EXPECT_EQ(note.name, "NOTE");
    EXPECT_EQ(note.text(), "Erste Zeile\r\nZweite Zeile mit \xC3\x84rger");
    EXPECT_EQ(note.raw,
              "NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0A=\r\nZweite Zeile mit =C4rger\r\n");
}
