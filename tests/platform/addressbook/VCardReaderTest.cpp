// The tolerant vCard reader and the store's card mapping: a table of card
// snippets and the fields they must give, the lines kept byte for byte, and
// what the reader does with cards that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/ContactDate.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/VCardReader.h"
#include "tests/platform/addressbook/CardFields.h"
#include "tests/platform/addressbook/VCardCheck.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/support/TestSupport.h"

using namespace pf::addressbook;
using tabulink::test::cardField;
using tabulink::test::invalidVCard;
using tabulink::test::withoutPlaces;

namespace {

// The first card of `text`; a failed test when there is none.
ContactCard readOne(const std::string& text) {
    VCardReader reader(text);
    auto item = reader.next();
    EXPECT_TRUE(item && item->ok) << (item ? item->problem : "no card");
    return item && item->ok ? ContactCard::fromVCard(item->card) : ContactCard{};
}

std::string card(const std::string& version, const std::string& body) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

// A 1x1 PNG (70 bytes).
const std::string kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

struct Snippet {
    const char* name;
    std::string text;
    const char* field;
    std::string expected;
};

}  // namespace

TEST(VCardReader, SnippetsGiveTheirFields) {
    const Snippet cases[] = {
        // 2.1 quoted-printable with a charset and a soft line break.
        {"QpLatin1", card("2.1", "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FC=\r\nrgen;;;\r\n"),
         "given", "J\xC3\xBCrgen"},
        {"QpLatin1Family", card("2.1", "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\r\n"),
         "family", "M\xC3\xBCller"},
        {"QpUtf8BareEncoding", card("2.1", "N;CHARSET=UTF-8;QUOTED-PRINTABLE:=C3=98rsted;Bj=C3=B8rn\r\n"), "given",
         "Bj\xC3\xB8rn"},
        {"QpSoftBreakBeforeNextLine",
         card("2.1", "ORG;ENCODING=QUOTED-PRINTABLE:Acme=\r\n Widgets=20Ltd\r\nTITLE:Boss\r\n"), "title", "Boss"},
        {"Latin1WithoutCharsetIsWindows1252", card("2.1", "N:Gro\xDF;Hans\r\n"), "family", "Gro\xC3\x9F"},
        // Bare 2.1 parameters.
        {"BareCell", card("2.1", "TEL;CELL;PREF:+4520304050\r\n"), "phoneLabel0", kLabelPhoneNumberMobile},
        {"BareWorkFax", card("2.1", "TEL;FAX;WORK:+49 30 1\r\n"), "phoneLabel0", kLabelPhoneNumberWorkFax},
        {"BareHomeVoice", card("2.1", "TEL;HOME;VOICE:+1 555\r\n"), "phoneLabel0", kLabelHome},
        // Folding: CRLF or LF, then one blank or tab that is not content.
        {"FoldedCrlf", card("3.0", "NOTE:x\r\nFN:Ann\r\n  Marie\r\nN:Lee;Ann Mar\r\n\tie;;;\r\n"), "given",
         "Ann Marie"},
        {"FoldedLf", "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Jo\n hn;;;\nEND:VCARD\n", "given", "John"},
        {"BareCrLineEnds", "BEGIN:VCARD\rVERSION:3.0\rN:Lee;Kim;;;\rEND:VCARD\r", "given", "Kim"},
        // CR CR LF (a CRLF file converted once more) is one line end: the
        // line after it still continues the one before.
        {"CrCrLfFolded", "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Lee;Jo\r\r\n hn;;;\r\r\nEND:VCARD\r\r\n", "given", "John"},
        {"CrCrLfSoftBreak",
         "BEGIN:VCARD\r\r\nVERSION:2.1\r\r\nN;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FC=\r\r\nrgen;;;\r\r\nEND:VCARD\r\r\n",
         "given", "J\xC3\xBCrgen"},
        {"CrCrLfBase64",
         "BEGIN:VCARD\r\r\nVERSION:2.1\r\r\nPHOTO;ENCODING=BASE64;PNG:" + kPng.substr(0, 40) + "\r\r\n " + kPng.substr(40) +
             "\r\r\n\r\r\nEND:VCARD\r\r\n",
         "imageBytes", "70"},
        {"ByteOrderMark", "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Bo;;;\r\nEND:VCARD\r\n", "given", "Bo"},
        // 2.1 text has no backslash escapes; "\;" only between components.
        {"Backslash21", card("2.1", "N:Back\\slash;Ann\\Marie;;;\r\n"), "given", "Ann\\Marie"},
        {"EscapedSemicolon21", card("2.1", "ORG:R\\&D;Optics\\; Lasers\r\n"), "department", "Optics; Lasers"},
        {"EmailBackslash21", card("2.1", "EMAIL:a\\b@x.org\r\n"), "email0", "a\\b@x.org"},
        {"CommaIn21Name", card("2.1", "N:Smith,Jones;Ann;;;\r\n"), "family", "Smith,Jones"},
        // A 3.0 name part may hold several values; a blank after one stays.
        {"TwoFamilyNames", card("3.0", "N:Smith,Jones;Ann\\,Marie;;;\r\n"), "family", "Smith Jones"},
        {"EscapedCommaInName", card("3.0", "N:Smith,Jones;Ann\\,Marie;;;\r\n"), "given", "Ann,Marie"},
        {"TrailingBlankInName", card("3.0", "N:Lee ;Ann ;;;\r\n"), "given", "Ann "},
        // Alternate-language names (ALTID) beside the name, before or after
        // it: the name is the one without an ALTID, else the first.
        {"AlternateNameAfter",
         card("4.0", "N:Tanaka;Kenji;;;\r\nN;ALTID=1;LANGUAGE=ja:\xE7\x94\xB0\xE4\xB8\xAD;\xE5\x81\xA5\xE4\xBA\x8C;;;\r\n"),
         "family", "Tanaka"},
        {"AlternateNameFirst",
         card("4.0", "N;ALTID=1;LANGUAGE=ja:\xE7\x94\xB0\xE4\xB8\xAD;\xE5\x81\xA5\xE4\xBA\x8C;;;\r\nN:Tanaka;Kenji;;;\r\n"),
         "given", "Kenji"},
        {"EveryNameWithAltid",
         card("4.0", "N;ALTID=1;LANGUAGE=en:Tanaka;Kenji;;;\r\nN;ALTID=1;LANGUAGE=ja:\xE7\x94\xB0\xE4\xB8\xAD;;;;\r\n"),
         "family", "Tanaka"},
        // A phone's own label in a 2.1 X-CUSTOM parameter, plain or encoded.
        {"CustomLabel", card("2.1", "TEL;X-CUSTOM(CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE,Dienst):+49 1\r\n"),
         "phoneLabel0", "Dienst"},
        {"CustomLabelEncoded", card("2.1", "TEL;X-CUSTOM(CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE,=42=6F=61=74):+1\r\n"),
         "phoneLabel0", "Boat"},
        {"CustomLabelBare", card("2.1", "TEL;X-CUSTOM(Ferienhaus):+1\r\n"), "phoneLabel0", "Ferienhaus"},
        {"CustomLabelLatin1", card("2.1", "TEL;X-CUSTOM(CHARSET=ISO-8859-1,ENCODING=QUOTED-PRINTABLE,B=FCro):+1\r\n"),
         "phoneLabel0", "B\xC3\xBCro"},
        // A 3.0 or 4.0 line's parameters say what they will once the line is
        // written without its control characters.
        {"CustomLabelWithControlCharacter3",
         card("3.0", "TEL;X-CUSTOM(ENCOD\x01ING=QUOTED-PRINTABLE,Wochen=65nde):+1\r\n"), "phoneLabel0", "Wochenende"},
        // Escapes and structured values.
        {"EscapedSemicolonInFamily", card("3.0", "N:Smith\\; Jones;Pat;;;\r\n"), "family", "Smith; Jones"},
        {"EscapedCommaNewline", card("3.0", "N:;;;;\r\nTITLE:Head\\, Sales\\nNorth\r\n"), "title",
         "Head, Sales\nNorth"},
        {"NameParts", card("3.0", "N:Okafor;Amara;Ngozi;Dr.;PhD\r\n"), "fullName", "Dr. Amara Ngozi Okafor PhD"},
        {"OrgAndDepartment", card("3.0", "ORG:Acme\\, Inc.;Research;Lab 3\r\n"), "department", "Research"},
        {"OrgName", card("3.0", "ORG:Acme\\, Inc.;Research\r\n"), "org", "Acme, Inc."},
        {"Address", card("3.0", "ADR;TYPE=WORK:;Suite 4;1 Main St;Springfield;IL;62701;USA\r\n"), "adr0",
         "Suite 4\n1 Main St|Springfield|IL|62701|USA"},
        {"AddressLabel", card("3.0", "ADR;TYPE=WORK:;;1 Main St;Springfield;;;\r\n"), "adrLabel0", kLabelWork},
        {"OnlyFormattedName", card("4.0", "FN:Cher\r\n"), "given", "Cher"},
        {"OrgCardKeepsNameEmpty", card("3.0", "FN:Acme\r\nORG:Acme\r\nX-ABShowAs:COMPANY\r\n"), "given", ""},
        {"OrgCardType", card("3.0", "FN:Acme\r\nORG:Acme\r\nX-ABShowAs:COMPANY\r\n"), "type", "org"},
        {"Kind4Org", card("4.0", "KIND:org\r\nFN:Acme\r\nORG:Acme\r\n"), "type", "org"},
        // itemN groups with X-ABLabel: custom and wrapped standard labels.
        {"ItemCustomLabel", card("3.0", "item1.TEL:+1 555 0100\r\nitem1.X-ABLabel:Boat\r\n"), "phoneLabel0", "Boat"},
        {"ItemWrappedLabel", card("3.0", "item2.EMAIL:a@b.c\r\nitem2.X-ABLabel:_$!<Other>!$_\r\n"), "emailLabel0",
         kLabelOther},
        {"ItemLabelDoesNotLeak",
         card("3.0", "item1.TEL:+1\r\nitem1.X-ABLabel:Boat\r\nTEL;TYPE=HOME:+2\r\n"), "phoneLabel1", kLabelHome},
        {"ItemDate", card("3.0", "item3.X-ABDATE:2009-06-13\r\nitem3.X-ABLabel:_$!<Anniversary>!$_\r\n"),
         "dateLabel0", kLabelDateAnniversary},
        {"ItemDateValue", card("3.0", "item3.X-ABDATE;type=pref:2009-06-13\r\nitem3.X-ABLabel:Wedding\r\n"), "date0",
         "2009-06-13"},
        {"ItemRelation", card("3.0", "item4.X-ABRELATEDNAMES:Kim\r\nitem4.X-ABLabel:_$!<Spouse>!$_\r\n"), "relation0",
         "Kim|" + std::string(kLabelSpouse)},
        // Birthdays: with a year, without one, 29 February, other calendars.
        {"Birthday", card("3.0", "BDAY:1985-04-12\r\n"), "birthday", "1985-04-12"},
        {"BirthdayBasic", card("4.0", "BDAY:19850412\r\n"), "birthday", "1985-04-12"},
        {"BirthdayWithTime", card("3.0", "BDAY:1985-04-12T00:00:00Z\r\n"), "birthday", "1985-04-12"},
        {"YearlessBirthday4", card("4.0", "BDAY:--0412\r\n"), "birthday", "--04-12"},
        {"YearlessOmitYear", card("3.0", "BDAY;X-APPLE-OMIT-YEAR=1604:1604-04-12\r\n"), "birthday", "--04-12"},
        {"OmitYearWithZeros", card("3.0", "BDAY;X-APPLE-OMIT-YEAR=01604:1604-04-12\r\n"), "birthday", "--04-12"},
        // More digits than any number holds once ended the reading with an exception.
        {"OmitYearOverlong", card("3.0", "BDAY;X-APPLE-OMIT-YEAR=44444444444444444444:1604-04-12\r\n"), "birthday",
         "1604-04-12"},
        {"LeapDay", card("3.0", "BDAY:1980-02-29\r\n"), "birthday", "1980-02-29"},
        {"YearlessLeapDay", card("4.0", "BDAY:--0229\r\n"), "birthday", "--02-29"},
        {"OtherCalendar", card("3.0", "X-ALTBDAY;CALSCALE=hebrew:57450315\r\n"), "altBirthday", "5745-03-15 hebrew"},
        {"AnniversaryLine", card("4.0", "ANNIVERSARY:20090613\r\n"), "dateLabel0", kLabelDateAnniversary},
        {"BadBirthdayIsKept", card("3.0", "BDAY:someday\r\n"), "unknownCount", "1"},
        // Photos, decoded only when asked.
        {"PhotoBase64v3", card("3.0", "PHOTO;ENCODING=b;TYPE=PNG:" + kPng + "\r\n"), "imageBytes", "70"},
        {"PhotoBase64v3Type", card("3.0", "PHOTO;ENCODING=b;TYPE=PNG:" + kPng + "\r\n"), "imageType", "image/png"},
        {"PhotoBase64v21Folded",
         card("2.1", "PHOTO;ENCODING=BASE64;PNG:" + kPng.substr(0, 40) + "\r\n " + kPng.substr(40) + "\r\n\r\n"),
         "imageBytes", "70"},
        {"PhotoDataUri", card("4.0", "PHOTO:data:image/png;base64," + kPng + "\r\n"), "imageBytes", "70"},
        {"PhotoLinkIsKeptNotFetched", card("4.0", "PHOTO:https://example.org/me.jpg\r\n"), "unknownCount", "1"},
        // vCard 4 groups and vCard 3 group cards.
        {"Group4", card("4.0", "KIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:a\r\nMEMBER:urn:uuid:b\r\n"), "members", "a,b"},
        {"Group4Name", card("4.0", "KIND:group\r\nFN:Team\r\n"), "groupName", "Team"},
        {"Group3",
         card("3.0", "X-ADDRESSBOOKSERVER-KIND:group\r\nN:Family\r\nFN:Family\r\n"
                     "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:c\r\n"),
         "members", "c"},
        {"Group3IsGroup", card("3.0", "X-ADDRESSBOOKSERVER-KIND:group\r\nFN:Family\r\n"), "isGroup", "yes"},
        {"UidUrnStripped", card("4.0", "UID:urn:uuid:1234\r\n"), "uid", "1234"},
        // Other known lines.
        {"Categories", card("3.0", "CATEGORIES:Friends,Work\\, Paid\r\n"), "categories", "Friends,Work, Paid"},
        {"TelUri", card("4.0", "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555\r\n"), "phone0", "+1-555"},
        {"TelUriLabel", card("4.0", "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555\r\n"), "phoneLabel0",
         kLabelPhoneNumberMobile},
        // A tel: URI's extension as people write it, apart from the number.
        {"TelUriExtension", card("4.0", "TEL;VALUE=uri;TYPE=work:tel:+1-555-0100;ext=204\r\n"), "phone0",
         "+1-555-0100 ext. 204"},
        {"TelUriExtensionAndContext", card("4.0", "TEL;VALUE=uri:tel:7042;phone-context=example.com;EXT=9\r\n"),
         "phone0", "7042 ext. 9;phone-context=example.com"},
        // Shift_JIS as code page 932: a 0x5C after a lead byte is part of its
        // character, a lone one the backslash of an escape.
        {"ShiftJis21Family",
         card("2.1", "N;CHARSET=SHIFT_JIS:\x83\x5C\x83\x6A\x81\x5B" "\\;Co;\x91\xBE\x98\x59;;\r\n"), "family",
         "\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\xBC;Co"},
        {"ShiftJis21Given",
         card("2.1", "N;CHARSET=SHIFT_JIS:\x83\x5C\x83\x6A\x81\x5B" "\\;Co;\x91\xBE\x98\x59;;\r\n"), "given",
         "\xE5\xA4\xAA\xE9\x83\x8E"},
        {"ShiftJisNote21", card("2.1", "TITLE;CHARSET=Shift_JIS:C:\\\x95\x5C\r\n"), "title", "C:\\\xE8\xA1\xA8"},
        {"Impp", card("3.0", "IMPP;X-SERVICE-TYPE=Skype:skype:jdoe\r\n"), "im0", "Skype|jdoe"},
        {"LegacyIm", card("3.0", "X-JABBER:jd@example.org\r\n"), "im0", "Jabber|jd@example.org"},
        {"Social", card("3.0", "X-SOCIALPROFILE;TYPE=twitter;X-USER=jd:https://twitter.com/jd\r\n"), "social0",
         "twitter|jd|https://twitter.com/jd"},
        {"Phonetic", card("3.0", "X-PHONETIC-FIRST-NAME:Yoo-kee\r\n"), "phoneticGiven", "Yoo-kee"},
        {"MaidenName", card("3.0", "X-MAIDENNAME:Berg\r\n"), "maiden", "Berg"},
        {"CaretParameter", card("4.0", "item1.TEL;X-NOTE=\"a^'b\":+1\r\nitem1.X-ABLabel:Car\r\n"), "phoneLabel0",
         "Car"},
        // A fold inside the parameters: "QUOTED-PRINTABLE=1" declares no
        // encoding, so the "=" at the end of the value joins no next line.
        {"FoldInsideParameters", card("3.0", "NOTE;QUOTED-PRINTABLE\r\n =1:a=\r\nTEL:+1\r\n"), "phone0", "+1"},
        // A 3.0 or 4.0 line without a colon: a property that lost it (a
        // name, ";" and parameters) is no fold, and the value before it
        // stays whole; the piece of a value a lost fold leaves goes on it,
        // ";" and all.
        {"PropertiesWithoutAColonAreNoFold", card("3.0", "FN:Cat Lee\r\nTEL;TYPE=cell\r\nNOTE;LANGUAGE=en\r\n"), "given",
         "Cat Lee"},
        {"GroupedBareParametersWithoutAColon", card("4.0", "FN:Cat Lee\r\nitem1.TEL;CELL;PREF\r\n"), "given", "Cat Lee"},
        {"QuotedParameterWithoutAColon", card("4.0", "FN:Cat Lee\r\nADR;LABEL=\"a;b\"\r\n"), "given", "Cat Lee"},
        {"LostFoldOfAnAddress", card("3.0", "ADR;TYPE=home:;;1 Main St;Spring\r\nfield;IL;62701;USA\r\n"), "adr0",
         "1 Main St|Springfield|IL|62701|USA"},
        {"LostFoldOfAName", card("3.0", "N:Lee;\r\nAnn;;;\r\n"), "given", "Ann"},
        {"LostFoldOfText", card("3.0", "TITLE:Head of\r\nSales;North\r\n"), "title", "Head ofSales;North"},
        // A word with "=" after a blank is no parameter name.
        {"LostFoldWithAnEqualsSign", card("3.0", "TITLE:Head of\r\nSales;North = East\r\n"), "title",
         "Head ofSales;North = East"},
        // An empty label line names no label: the TYPE's stands.
        {"EmptyLabelLine", card("3.0", "item1.TEL;TYPE=CELL:+1\r\nitem1.X-ABLabel:\r\n"), "phoneLabel0",
         kLabelPhoneNumberMobile},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cardField(readOne(c.text), c.field), c.expected);
    }
}

TEST(VCardReader, KeptLinesAreWrittenAsVCard3) {
    // Lines the store does not interpret, and the line each becomes in the
    // 3.0 card it writes: decoded from quoted-printable and their charset,
    // 2.1 parameters as TYPE values, base64 as ENCODING=b, folded anew.
    const struct {
        const char* name;
        std::string line;
        std::string written;
    } kept[] = {
        {"Folded", "X-CUSTOM;X-PARAM=\"a;b\":first half\r\n  second half\r\n",
         "X-CUSTOM;X-PARAM=\"a;b\":first half second half\r\n"},
        {"LfOnly", "NOTE:line ends with LF only\n", "NOTE:line ends with LF only\r\n"},
        {"QuotedPrintableSoftBreak", "X-NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:=C4rger=\r\nweiter\r\n",
         "X-NOTE:\xC3\x84rgerweiter\r\n"},
        {"QuotedPrintableLineBreak", "NOTE;ENCODING=QUOTED-PRINTABLE:one=0D=0Atwo=0Athree\r\n",
         "NOTE:one\\ntwo\\nthree\r\n"},
        {"BareParameters", "LABEL;HOME;ENCODING=QUOTED-PRINTABLE:Weg 1=0D=0ABonn\r\n",
         "LABEL;TYPE=HOME:Weg 1\\nBonn\r\n"},
        {"Grouped", "item7.X-ABADR:de\r\n", "item7.X-ABADR:de\r\n"},
        {"Base64Logo", "LOGO;ENCODING=BASE64;TYPE=PNG:" + kPng.substr(0, 30) + "\r\n " + kPng.substr(30) + "\r\n",
         "LOGO;ENCODING=b;TYPE=PNG:" + kPng.substr(0, 50) + "\r\n " + kPng.substr(50) + "\r\n"},
        {"Agent", "AGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Bond;James\r\nEND:VCARD\r\n",
         "AGENT:BEGIN:VCARD\\nVERSION:2.1\\nN:Bond\\;James\\nEND:VCARD\\n\r\n"},
        {"Categories", "CATEGORIES:Friends\r\n", "CATEGORIES:Friends\r\n"},
        {"UrlValue", "SOUND;VALUE=URL:http://example.org/a.wav\r\n", "SOUND;VALUE=uri:http://example.org/a.wav\r\n"},
        // A backslash before a line break the decoding brought out is 2.1
        // text, no escape: both stay.
        {"BackslashBeforeQuotedPrintableLineBreak", "X-NOTE;ENCODING=QUOTED-PRINTABLE:a\\=0D=0Ab\r\n",
         "X-NOTE:a\\\\\\nb\r\n"},
        // 2.1 text has no escapes: a comma, a semicolon and a backslash are
        // escaped in 3.0; components stay components.
        {"Note21Escaped", "NOTE:C:\\new, a; b\r\n", "NOTE:C:\\\\new\\, a\\; b\r\n"},
        {"CompoundKept", "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Jo, Jr;1\r\n",
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Jo\\, Jr;1\r\n"},
        // Text that only begins like inline data is of its property's kind:
        // its escaped semicolon stays one.
        {"DataPrefixNotInline", "X-OTHER:data:\\;x\r\n", "X-OTHER:data:\\;x\r\n"},
    };
    std::string body = "N:Lee;Ann;;;\r\nitem7.ADR;TYPE=HOME:;;Weg 1;Bonn;;53111;DE\r\n";
    for (const auto& k : kept) body += k.line;
    const ContactCard first = readOne(card("2.1", body));
    EXPECT_EQ(first.keptLines().size(), std::size(kept) - 1);  // X-ABADR goes with its address
    const std::string written = first.toVCardText();
    for (const auto& k : kept) {
        SCOPED_TRACE(k.name);
        EXPECT_NE(written.find("\r\n" + k.written), std::string::npos) << written;
    }
    // The address keeps the item group its X-ABADR line still names.
    EXPECT_NE(written.find("item7.ADR"), std::string::npos) << written;

    // Read again and written again: the same text.
    const ContactCard second = readOne(written);
    EXPECT_EQ(second.toVCardText(), written);
    EXPECT_EQ(cardField(second, "given"), "Ann");
    EXPECT_EQ(cardField(second, "adr0"), "Weg 1|Bonn||53111|DE");
}

namespace {

// Read, write, read and write again: both writes must be valid in the
// card's version (3.0 for a 2.1 card) and the same, so a save never changes
// the card it saves again.
ContactCard roundTrip(const std::string& text) {
    const ContactCard first = readOne(text);
    const std::string written = first.toVCardText();
    const bool converted = first.asRead->version != "3.0" && first.asRead->version != "4.0";
    EXPECT_EQ(invalidVCard(written, first.writtenVersion(), converted), "") << written;
    const ContactCard second = readOne(written);
    EXPECT_EQ(second.toVCardText(), written);
    return second;
}

}  // namespace

TEST(VCardWriter, NoValueStartsALineOrACardAndASecondSaveChangesNothing) {
    const std::string png = kPng;
    const Snippet cases[] = {
        // A PHOTO TYPE with escaped line breaks once landed in the data: URI
        // as real ones, and a second card came out of one.
        {"PhotoTypeWithLineBreaks",
         card("3.0", "PHOTO;ENCODING=b;TYPE=\"image/jpeg^nEND:VCARD^nBEGIN:VCARD^nFN:Injected\":" + png +
                         "\r\nTEL;TYPE=CELL:+1 555 0100\r\nEMAIL:ann@example.org\r\n"),
         "phone0", "+1 555 0100"},
        {"PhotoTypeWithLineBreaksKeepsPicture",
         card("3.0", "PHOTO;ENCODING=b;TYPE=\"image/png^nX:y\":" + png + "\r\n"), "imageBytes", "70"},
        // An indented first line became the continuation of the last field.
        {"IndentedFirstLine", "BEGIN:VCARD\n VERSION:3.0\nEMAIL:jane@example.com\nEND:VCARD\n", "email0",
         "jane@example.com"},
        // "=00" decoded into a NUL the store then refused.
        {"QuotedPrintableNul", card("2.1", "N;ENCODING=QUOTED-PRINTABLE:Doe;Ja=00ne;;;\r\n"), "given", "Jane"},
        {"QuotedPrintableCarriageReturn", card("2.1", "TITLE;ENCODING=QUOTED-PRINTABLE:Head=0Dof=0D=0ASales\r\n"),
         "title", "Head\nof\nSales"},
        // Member ids with line breaks and escapes stay inside their line.
        {"MemberWithLineBreak",
         card("4.0", "KIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:a\\nEND:VCARD\\nBEGIN:VCARD\\nFN:x\r\nMEMBER:urn:uuid:b\\,c\r\n"),
         "members", "a\nEND:VCARD\nBEGIN:VCARD\nFN:x,b,c"},
        {"MemberPercent", card("4.0", "KIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:50%25 off\r\n"), "members", "50% off"},
        // Other calendars stay in their calendar.
        {"HebrewAnniversary", card("4.0", "ANNIVERSARY;CALSCALE=hebrew:57450315\r\n"), "date0", "5745-03-15 hebrew"},
        {"HebrewAnniversaryLabel", card("4.0", "ANNIVERSARY;CALSCALE=hebrew:57450315\r\n"), "dateLabel0",
         kLabelDateAnniversary},
        {"ChineseDate", card("3.0", "item1.X-ABDATE;CALSCALE=chinese:20230102\r\nitem1.X-ABLabel:Festival\r\n"),
         "date0", "2023-01-02 chinese"},
        // A prefix written twice is taken off once, every time.
        {"DoubledUuidPrefix", card("4.0", "UID:urn:uuid:urn:uuid:1234\r\n"), "uid", "urn:uuid:1234"},
        // A blank after the prefix is no part of the id, before and after a save.
        {"BlankAfterUuidPrefix", card("4.0", "UID:urn:uuid: 1234\r\n"), "uid", "1234"},
        {"BlankBetweenDoubledPrefixes", card("4.0", "UID:urn:uuid: urn:uuid:1234\r\n"), "uid", "urn:uuid:1234"},
        {"DoubledTelPrefix", card("4.0", "TEL:tel:tel:+1555\r\n"), "phone0", "tel:+1555"},
        {"TelTextKeepsItsPrefix", card("4.0", "TEL;VALUE=text:tel:+1555\r\n"), "phone0", "tel:+1555"},
        // An address without scheme names no service.
        {"ImppWithoutScheme", card("4.0", "IMPP:jdoe\r\n"), "im0", "|jdoe"},
        {"ImppOddService", card("4.0", "IMPP;X-SERVICE-TYPE=\"9 Chat\":9chat:jdoe\r\n"), "im0", "9 Chat|jdoe"},
        // A picture is not labelled JPEG for want of a type.
        {"PhotoWithoutType", card("3.0", "PHOTO;ENCODING=b:" + png + "\r\n"), "imageType", ""},
        {"PhotoNoBase64IsKept", card("3.0", "PHOTO;ENCODING=b:not*base64\r\n"), "unknownCount", "1"},
        // Kept types and labels.
        {"VoiceAndPrefKept", card("3.0", "TEL;TYPE=CELL,VOICE,PREF:+1\r\n"), "phoneLabel0", kLabelPhoneNumberMobile},
        {"CustomTypeKept", card("4.0", "TEL;TYPE=x-boat:+1\r\n"), "phoneLabel0", ""},
        // Control characters are no text.
        {"ControlCharacters", card("3.0", "TITLE:a\x01" "b\x7F" "c\r\n"), "title", "abc"},
        // A control character is left out before escapes are read, as in a
        // card written without it: the backslash escapes what follows, in
        // a text and in a picture's data alike.
        {"EscapedControlInCategory", card("3.0", "CATEGORIES:a\\\x04nb\r\n"), "categories", "a\nb"},
        {"EscapedControlInPhotoData", card("4.0", "PHOTO:data:;base64,\\\x04" "c2\r\n"), "unknownCount", "1"},
        // A label whose TYPE values name another label keeps its label line.
        {"OtherLabelWithHomeType", card("3.0", "item3.ADR;TYPE=HOME:;;Weg 1;Bonn;;;\r\nitem3.X-ABLabel:_$!<Other>!$_\r\n"),
         "adrLabel0", kLabelOther},
        // A VALUE parameter is read as the writer writes it (Latin-1 here).
        {"RelatedValueTextLatin1", card("4.0", "RELATED;VALUE=text\xA0:Kim\r\n"), "relation0", "Kim|"},
        // Junk after "UTF8" still names UTF-8 to iconv, which then passes
        // bytes above U+10FFFF through: they are no text.
        {"JunkAfterUtf8Charset", card("3.0", "X-NOTE;CHARSET=UTF8\xAB:E\xF5\xA5\x88\x9A\r\n"), "unknownCount", "1"},
        {"LineBreakInLabel", card("3.0", "item1.TEL:+1\r\nitem1.X-ABLabel:Boat\\nEND:VCARD\r\n"), "phoneLabel0",
         "Boat\nEND:VCARD"},
        // A value whose fold would put BEGIN:VCARD alone on a line: a reader
        // would take that for the next card.
        {"NoFoldReadsAsACardsStart", card("3.0", "X-NOTE:" + std::string(68, 'x') + "BEGIN:VCARD\r\nTEL:+1\r\n"),
         "phone0", "+1"},
        {"NoFoldReadsAsACardsStartInAnyCase",
         card("3.0", "X-NOTE:" + std::string(68, 'x') + "\xEF\xBB\xBF begin:vcard \r\nTEL:+1\r\n"), "unknownCount", "1"},
        // Lines outside the grammar the readers sharing the folder hold it
        // to are written in the form they read: base64 that is no base64 as
        // text, an encoding other than base64 left out, a parameter name
        // with a blank left out, base64 padded.
        {"Base64NotBase64", card("3.0", "LOGO;ENCODING=BASE64;TYPE=PNG:not base64\r\n"), "unknownCount", "1"},
        {"EightBitEncoding", card("3.0", "X-NOTE;ENCODING=8BIT:plain\r\n"), "unknownCount", "1"},
        {"QuotedPrintable3", card("3.0", "X-NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=X-UNKNOWN:a=3Db\r\n"),
         "unknownCount", "1"},
        {"BlankInParameterName", card("3.0", "X-NOTE;X FLAG=1;TYPE=a\"b\"c:v\r\n"), "unknownCount", "1"},
        {"UnpaddedPhoto", card("3.0", "PHOTO;ENCODING=b;TYPE=PNG:" + kPng.substr(0, kPng.size() - 2) + "\r\n"),
         "imageBytes", "70"},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cardField(roundTrip(c.text), c.field), c.expected);
    }
}

TEST(VCardWriter, ASavedCardReadsAsTheContactItSaved) {
    // Cards whose save once read back as another contact.
    const Snippet cases[] = {
        // A name part ending in a backslash, in a card converted to 3.0: the
        // parts added to the name made the backslash escape a ";".
        {"BackslashEndsANamePartOfACardWithoutVersion", "BEGIN:VCARD\r\nN:Lee;Ann\\\r\nEND:VCARD\r\n", "given",
         "Ann\\"},
        {"BackslashEndsANamePartOf21", card("2.1", "N:Lee;Ann\\\r\n"), "given", "Ann\\"},
        // A picture's TYPE with a control character: the save writes the
        // format without it, and so it reads from the first.
        {"PhotoTypeWithControlCharacter", card("4.0", "PHOTO;ENCODING=b;TYPE=P\x04NG:" + kPng + "\r\n"), "imageType",
         "image/png"},
        // An email is text whatever ENCODING its line names: base64 that is
        // not padded stays the text it was, not padded data.
        {"EmailUnpaddedBase64", card("3.0", "EMAIL;ENCODING=b:iVB\r\n"), "email0", "iVB"},
        {"EmailUnpaddedBase64Converted", card("2.1", "EMAIL;ENCODING=b:iVB\r\n"), "email0", "iVB"},
        // A data: URI under a base64 ENCODING: the picture the URI holds,
        // before and after the save leaves the ENCODING out.
        {"DataUriUnderBase64Encoding", card("4.0", "PHOTO;ENCODING=BASE64:data:image/png;base64," + kPng + "\r\n"),
         "imageBytes", "70"},
        // A parameter with a control character says what it says once a
        // save writes it without: a year-less birthday stays year-less.
        {"OmitYearWithControlCharacter", card("3.0", "BDAY;X-APPLE-OMIT-YEAR=16\x05" "04:1604-02-29\r\n"), "birthday",
         "--02-29"},
        // Carets a 3.0 reader takes for escapes are written as escapes.
        {"CaretsInAConvertedParameter", card("2.1", "IMPP;X-SERVICE-TYPE=S^^^^^^kype:skype:ann\r\n"), "im0",
         "S^^^kype|ann"},
        // A service a 3.0 line cannot hold as it stands reads as the save
        // writes it: a line break as a blank, no quote.
        {"ServiceWithLineBreakAndQuote", card("2.1", "IMPP;X-SERVICE-TYPE=S^n^'kype:skype:ann\r\n"), "im0",
         "S kype|ann"},
        // Of two labels a 2.1 line names, the first is its own.
        {"TwoCustomLabels", card("2.1", "TEL;X-CUSTOM=Boat;X-CUSTOM=Barn:+1\r\n"), "phoneLabel0", "Boat"},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.name);
        const ContactCard first = readOne(c.text);
        EXPECT_EQ(cardField(first, c.field), c.expected);
        const ContactCard second = roundTrip(c.text);
        EXPECT_EQ(cardField(second, c.field), c.expected);
        EXPECT_TRUE(withoutPlaces(second.contact) == withoutPlaces(first.contact)) << first.toVCardText();
    }
}

TEST(VCardWriter, ALineWrittenAnewSaysWhatItSaid) {
    // Lines outside the grammar, written in the form they are read in.
    const struct {
        const char* name;
        const char* version;
        std::string line;
        std::string written;
    } cases[] = {
        // Readers take the first ENCODING for the data's: base64 is the one
        // kept.
        {"QuotedPrintableBeforeBase64", "3.0", "X-NOTE;ENCODING=QUOTED-PRINTABLE;ENCODING=b:iVBORw0KGgo=\r\n",
         "X-NOTE;ENCODING=b:iVBORw0KGgo=\r\n"},
        {"QuotedPrintableAndBase64InOne", "3.0", "X-NOTE;ENCODING=QUOTED-PRINTABLE,BASE64:iVBORw0KGgo=\r\n",
         "X-NOTE;ENCODING=BASE64:iVBORw0KGgo=\r\n"},
        // Inline data in a line written anew (cleaned of a control
        // character) stays a URI: its ";" and "," are no text to escape.
        {"InlineDataInACleanedNote", "3.0", "NOTE:data:image/png;base64,iVBOR\x01w0KGgo=\r\n",
         "NOTE:data:image/png;base64,iVBORw0KGgo=\r\n"},
        {"TextInACleanedNote", "3.0", "NOTE:data:a;b,c\x01\r\n", "NOTE:data:a\\;b\\,c\r\n"},
        // A second name that is inline data is no name: no parts are added
        // to it as it is converted.
        {"InlineDataAsASecondName", "2.1", "N:Lee;Ann\r\nN:data:image/png;base64,iVBORw0KGgo=\r\n",
         "N:data:image/png;base64,iVBORw0KGgo=\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = readOne(card(c.version, c.line)).toVCardText();
        EXPECT_NE(written.find("\r\n" + c.written), std::string::npos) << written;
        roundTrip(written);
    }
}

TEST(VCardWriter, TypesAnniversariesAndNamesSurviveASave) {
    // A 3.0 card keeps its lines as they were; a 2.1 card's TYPE values go
    // to 3.0, PREF as the TYPE value it is there.
    std::string written = roundTrip(card("3.0", "TEL;TYPE=CELL,VOICE,PREF:+1 555\r\nEMAIL;TYPE=INTERNET,HOME:a@b.c\r\n"
                                                "TEL;TYPE=x-boat:+2\r\n")).toVCardText();
    EXPECT_NE(written.find("\r\nVERSION:3.0\r\nTEL;TYPE=CELL,VOICE,PREF:+1 555\r\nEMAIL;TYPE=INTERNET,HOME:a@b.c\r\n"
                           "TEL;TYPE=x-boat:+2\r\n"),
              std::string::npos)
        << written;
    written = roundTrip(card("2.1", "TEL;CELL;VOICE;PREF:+1 555\r\nEMAIL;INTERNET;HOME:a@b.c\r\n")).toVCardText();
    EXPECT_NE(written.find("\r\nVERSION:3.0\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("TEL;TYPE=CELL,VOICE,pref:+1 555\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("EMAIL;TYPE=INTERNET,HOME:a@b.c\r\n"), std::string::npos) << written;
    // A changed number keeps its line's TYPE values; a new one on a 3.0
    // card is a 3.0 line.
    ContactCard changed = readOne(card("3.0", "TEL;TYPE=CELL,VOICE,PREF:+1 555\r\n"));
    changed.contact.phoneNumbers[0].value = "+1 999";
    changed.contact.phoneNumbers.push_back({kLabelHome, "+1 777"});
    written = changed.toVCardText();
    EXPECT_NE(written.find("\r\nTEL;TYPE=CELL,VOICE,PREF:+1 999\r\nTEL;TYPE=home:+1 777\r\n"), std::string::npos)
        << written;
    // A 4.0 ANNIVERSARY stays one.
    written = roundTrip(card("4.0", "FN:A\r\nANNIVERSARY:20090613\r\n")).toVCardText();
    EXPECT_NE(written.find("\r\nANNIVERSARY:20090613\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("X-ABDATE"), std::string::npos) << written;
    // A name written family-first keeps its FN, and its order when the
    // name changes; any other formatted name of changed parts puts the
    // given name first, as a new card's does.
    const struct {
        const char* name;
        std::string text;
        const char* given;
        const char* fn;
    } names[] = {
        {"FamilyFirstWithoutBlank", card("4.0", "N:\xE7\x8E\x8B;\xE5\xB0\x8F\xE6\x98\x8E;;;\r\nFN:\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\r\n"),
         "\xE5\xB0\x8F\xE7\xBA\xA2", "FN:\xE7\x8E\x8B\xE5\xB0\x8F\xE7\xBA\xA2\r\n"},
        {"FamilyFirst", card("3.0", "N:Zola;Emil;;;\r\nFN:Zola Emil\r\n"), "Emile", "FN:Zola Emile\r\n"},
        {"GivenFirst", card("3.0", "N:Zola;Emil;;;\r\nFN:Emil Zola\r\n"), "Emile", "FN:Emile Zola\r\n"},
        {"OwnFormattedName", card("4.0", "N:Lee;Ann;;;\r\nFN:Dr Ann Lee\r\n"), "Anna", "FN:Anna Lee\r\n"},
        {"NoFormattedName", card("3.0", "N:Zola;Emil;;;\r\n"), "Emile", "FN:Emile Zola\r\n"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // Unchanged: as it was, but that a card without FN gets one.
        const std::string asItWas = n.text.find("FN:") != std::string::npos
                                        ? n.text
                                        : card("3.0", "N:Zola;Emil;;;\r\nFN:Emil Zola\r\n");
        EXPECT_EQ(readOne(n.text).toVCardText(), asItWas);
        ContactCard renamed = readOne(n.text);
        renamed.contact.givenName = n.given;
        written = renamed.toVCardText();
        EXPECT_NE(written.find("\r\n" + std::string(n.fn)), std::string::npos) << written;
        EXPECT_EQ(cardField(readOne(written), "given"), n.given);
    }
    ContactFields zola;
    zola.givenName = "Emil";
    zola.familyName = "Zola";
    EXPECT_NE(ContactCard::forContact(zola).toVCardText().find("\r\nFN:Emil Zola\r\n"), std::string::npos);
}

// A 3.0 card's picture and key stay base64 (ENCODING=b) at a save, as
// read when unchanged and for a new or changed picture too; a 4.0 card's
// new picture is a data: URI. python3-vobject decodes what was written.
TEST(VCardWriter, PicturesAndKeysKeepTheirVersionsForm) {
    // A 2x1 PNG (70 bytes), another picture than kPng.
    const std::string otherPng =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";
    const std::string key = "KEY;ENCODING=b;TYPE=PGP:S2V5IGJ5dGVzIDEy";  // 12 bytes
    const std::string pictured = "PHOTO;ENCODING=b;TYPE=PNG:" + kPng + "\r\n" + key + "\r\nTITLE:Pilot\r\n";
    const struct {
        const char* name;  // also the card's FN
        std::string text;
        bool newPicture;  // else the job title changes
        std::vector<std::string> lines;  // unfolded, in the written card
        std::map<std::string, std::string> vobject;  // property -> value as vobject reads it
    } cases[] = {
        {"Kept Three", card("3.0", "FN:Kept Three\r\n" + pictured), false,
         {"PHOTO;ENCODING=b;TYPE=PNG:" + kPng, key, "TITLE:Captain"},
         {{"PHOTO", "<70 bytes>"}, {"KEY", "<12 bytes>"}}},
        {"Changed Three", card("3.0", "FN:Changed Three\r\n" + pictured), true,
         {"PHOTO;ENCODING=b;TYPE=PNG:" + otherPng, key, "TITLE:Pilot"},
         {{"PHOTO", "<70 bytes>"}, {"KEY", "<12 bytes>"}}},
        {"New Three", card("3.0", "FN:New Three\r\n"), true, {"PHOTO;ENCODING=b;TYPE=PNG:" + otherPng},
         {{"PHOTO", "<70 bytes>"}}},
        // A 2.1 picture stays base64 in 3.0, its format a TYPE; a picture
        // a 2.1 card is given is one too.
        {"Converted Two", card("2.1", "FN:Converted Two\r\nPHOTO;ENCODING=BASE64;TYPE=SVG+XML:" + kPng + "\r\n"), false,
         {"PHOTO;ENCODING=b;TYPE=SVG+XML:" + kPng}, {{"PHOTO", "<70 bytes>"}}},
        {"Pictured Two", card("2.1", "FN:Pictured Two\r\n"), true, {"PHOTO;ENCODING=b;TYPE=PNG:" + otherPng},
         {{"PHOTO", "<70 bytes>"}}},
        // vobject reads 3.0 only: a data: URI ends for it at the comma.
        {"New Four", card("4.0", "FN:New Four\r\n"), true, {"PHOTO:data:image/png;base64," + otherPng}, {}},
    };
    tabulink::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactCard edited = readOne(c.text);
        if (c.newPicture) edited.contact.image = ContactImage::fromBase64(otherPng, "image/png");
        else edited.contact.jobTitle = "Captain";
        const std::string written = edited.toVCardText();
        std::string unfolded = written;
        for (std::size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 3);
        for (const std::string& line : c.lines)
            EXPECT_NE(unfolded.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << written;
        EXPECT_EQ(readOne(written).contact.image, edited.contact.image);
        tabulink::test::writeFileBytes(dir.path() / (std::string(c.name) + ".vcf"), written);
    }
    const auto run = tabulink::test::readCardsWithVobject(dir.path());
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json lines = tabulink::test::vobjectLinesOf(run.json, c.name);
        ASSERT_TRUE(lines.is_array()) << run.json.dump();
        std::map<std::string, std::string> got;
        for (const auto& line : lines)
            if (c.vobject.count(line["name"])) got[line["name"]] = line["value"];
        EXPECT_EQ(got, c.vobject);
    }
}

// VERSION is written first, even when the card had lines before it: a line
// there that declares 2.1 base64 data would otherwise take the next line,
// folded anew, as its data.
// A name's sort strings (SORT-AS) follow an edit of the name they sort: a
// sort string that was the name part itself becomes the new one; one that
// said something else of a changed part goes, with the parameter.
TEST(VCardWriter, ANameEditUpdatesOrDropsItsSortStrings) {
    const struct {
        const char* name;
        std::string line;  // the N line read
        const char* family;
        const char* given;
        const char* middle;
        const char* written;  // the N line written
    } cases[] = {
        {"FamilyChanged", "N;SORT-AS=\"Lee,Ann\":Lee;Ann;;;", "Li", "Ann", "", "N;SORT-AS=\"Li,Ann\":Li;Ann;;;"},
        {"BothChanged", "N;SORT-AS=Lee,Ann:Lee;Ann;;;", "Li", "Anna", "", "N;SORT-AS=\"Li,Anna\":Li;Anna;;;"},
        {"SortStringOfItsOwn", "N;SORT-AS=\"Gogh,Vincent\":van Gogh;Vincent;;;", "van Rijn", "Vincent", "",
         "N:van Rijn;Vincent;;;"},
        {"GivenOnlyKeepsFamilysString", "N;SORT-AS=Lee:Lee;Ann;;;", "Lee", "Anna", "", "N;SORT-AS=Lee:Lee;Anna;;;"},
        {"MiddleChanged", "N;SORT-AS=\"Gogh,Vincent\":van Gogh;Vincent;;;", "van Gogh", "Vincent", "Willem",
         "N;SORT-AS=\"Gogh,Vincent\":van Gogh;Vincent;Willem;;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactCard edited = readOne(card("4.0", "FN:x\r\n" + c.line + "\r\n"));
        edited.contact.familyName = c.family;
        edited.contact.givenName = c.given;
        edited.contact.middleName = c.middle;
        const std::string written = edited.toVCardText();
        EXPECT_NE(written.find("\r\n" + std::string(c.written) + "\r\n"), std::string::npos) << written;
    }
}

TEST(VCardWriter, VersionComesFirst) {
    const std::string text = "BEGIN:VCARD\r\nX-DATA;b:\r\n" + std::string(90, 'A') +
                             ":v\r\nVERSION:3.0\r\nFN:Late Version\r\nEND:VCARD\r\n";
    const ContactCard first = readOne(text);
    ASSERT_EQ(first.keptLines().size(), 2u);
    const std::string written = first.toVCardText();
    EXPECT_EQ(written.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\nX-DATA;b:\r\n", 0), 0u) << written;
    EXPECT_EQ(readOne(written).keptLines().size(), 2u) << written;
}

TEST(VCardWriter, AGroupCardKeepsTheMemberLinesItStillHas) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> kept;   // lines that must stay as they were
        const char* added;               // the line of the member added
    } cases[] = {
        // A member that is no urn:uuid (RFC 6350 allows any URI) stays so.
        {"Version4", card("4.0", "KIND:group\r\nFN:Team\r\nMEMBER:mailto:someone@example.org\r\n"
                                 "MEMBER:urn:uuid:ann\r\nMEMBER:urn:uuid:bob\r\n"),
         {"MEMBER:mailto:someone@example.org", "MEMBER:urn:uuid:ann"}, "MEMBER:urn:uuid:cy"},
        {"Version3", card("3.0", "X-ADDRESSBOOKSERVER-KIND:group\r\nN:Team\r\nFN:Team\r\n"
                                 "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:ann\r\nX-ADDRESSBOOKSERVER-MEMBER:urn:uuid:bob\r\n"),
         {"X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:ann", "X-ADDRESSBOOKSERVER-KIND:group"},
         "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:cy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readOne(c.text).toVCardText(), c.text);
        ContactCard group = readOne(c.text);
        ASSERT_TRUE(group.isGroup);
        // Renamed, Bob out and Cy in.
        group.group.name = "Crew";
        std::erase(group.members, "bob");
        group.members.push_back("cy");
        const std::string written = group.toVCardText();
        for (const std::string& line : c.kept) EXPECT_NE(written.find("\r\n" + line + "\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find(std::string("\r\n") + c.added + "\r\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("bob"), std::string::npos) << written;
        EXPECT_NE(written.find("\r\nFN:Crew\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find("\r\nVERSION:" + group.writtenVersion() + "\r\n"), std::string::npos);
        const ContactCard back = readOne(written);
        EXPECT_EQ(back.group.name, "Crew");
        EXPECT_EQ(back.members, group.members);
    }
}

TEST(VCardReader, WrittenCardsReadBackTheSameFields) {
    ContactFields f;
    f.identifier = "id/with/../slashes";
    f.namePrefix = "Dr.";
    f.givenName = "Zoë";
    f.familyName = "Ng; Smith";
    f.organizationName = "Acme, Inc.";
    f.departmentName = "R&D";
    f.jobTitle = "Line one\nline two";
    f.birthday = ContactDate{std::nullopt, 2, 29};
    f.phoneNumbers = {{kLabelPhoneNumberMobile, "+47 1"}, {"Boat", "+47 2"}, {"", "+47 3"},
                      {kLabelPhoneNumberWorkFax, "+47 4"}, {kLabelPhoneNumberiPhone, "+47 5"}};
    f.emailAddresses = {{kLabelWork, "z@example.org"}};
    f.dates = {{kLabelDateAnniversary, ContactDate{2001, 5, 6}}};
    f.contactRelations = {{kLabelMother, {"Ada"}}};
    f.instantMessageAddresses = {{kLabelHome, {"zoe", "Skype"}}};
    f.socialProfiles = {{"", {"https://x.example/zoe", "zoe", "", "x"}}};
    f.postalAddresses = {{kLabelHome, {"Gate 1\nFlat 2", "", "Oslo", "", "", "0150", "Norway", ""}}};
    f.image = ContactImage::fromBase64(kPng, "image/png");
    const ContactCard back = readOne(ContactCard::forContact(f).toVCardText());
    // A label's item group is where the writer put it; the rest must match.
    EXPECT_EQ(withoutPlaces(back.contact), f);
}

TEST(VCardReader, UnreadableCardsAreSkippedWithTheirLine) {
    const std::string good = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Good;One;;;\r\nEND:VCARD\r\n";  // 4 lines
    struct Case {
        const char* name;
        std::string text;
        int badLine;
        const char* why;
    };
    std::string endless = "BEGIN:VCARD\r\nNOTE:x";
    endless.reserve(VCardReader::kMaxCardBytes + 100'000);
    while (endless.size() < VCardReader::kMaxCardBytes + 10) endless += "\r\n xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    endless += "\r\nEND:VCARD\r\n";
    std::string nul = "BEGIN:VCARD\r\nN:A";
    nul += '\0';
    nul += "B;;;;\r\nEND:VCARD\r\n";
    std::string manyLines = "BEGIN:VCARD\r\n";
    for (int i = 0; i < 100'000; ++i) manyLines += "X-L:" + std::to_string(i) + "\r\n";
    manyLines += "END:VCARD\r\n";
    const Case cases[] = {
        {"NulByte", nul, 5, "NUL"},
        {"EndlessFoldedLine", endless, 5, "larger than 16 MiB"},
        {"HundredThousandLines", manyLines, 5, "more than 10000 lines"},
        {"NoEnd", "BEGIN:VCARD\r\nN:Cut;Off;;;\r\n", 5, "no END:VCARD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good card before and after: both still read.
        const std::string text = good + c.text + (std::string(c.name) == "NoEnd" ? "" : good);
        VCardReader reader(text);
        auto first = reader.next();
        ASSERT_TRUE(first && first->ok);
        auto bad = reader.next();
        ASSERT_TRUE(bad);
        EXPECT_FALSE(bad->ok);
        EXPECT_EQ(bad->line, c.badLine);
        EXPECT_NE(bad->problem.find(c.why), std::string::npos) << bad->problem;
        if (std::string(c.name) != "NoEnd") {
            auto after = reader.next();
            ASSERT_TRUE(after && after->ok);
            EXPECT_EQ(cardField(ContactCard::fromVCard(after->card), "given"), "One");
        }
        EXPECT_FALSE(reader.next());
    }
}

TEST(ContactDate, ResolvesInItsCalendar) {
    const struct {
        const char* name;
        ContactDate date;
        bool resolves;
        const char* utcDay;  // the day in UTC when resolved in UTC
    } cases[] = {
        {"Gregorian", {1985, 4, 12, "gregorian"}, true, "1985-04-12"},
        {"YearlessLeapDayStaysItself", {std::nullopt, 2, 29, "gregorian"}, true, "2000-02-29"},
        {"NoThirtiethOfFebruary", {1985, 2, 30, "gregorian"}, false, ""},
        {"LeapDayInCommonYear", {1985, 2, 29, "gregorian"}, false, ""},
        {"UnknownCalendar", {1985, 1, 1, "martian"}, false, ""},
        {"Hebrew", {5784, 1, 1, "hebrew"}, true, "2023-09-16"},  // 1 Tishrei 5784
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto date = c.date.date("UTC");
        ASSERT_EQ(date.has_value(), c.resolves);
        if (!date) continue;
        const long days = static_cast<long>(date->secondsSince1970 / 86400);
        char text[64];
        const long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
        const long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        const long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
        std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", y, m, d);
        EXPECT_STREQ(text, c.utcDay);
    }
}

TEST(VCardReader, AnUnfinishedCardEndsWhereTheNextBegins) {
    auto person = [](const std::string& name) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";  // 4 lines
    };
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> read;  // each item: the family name, or "!<line>" for a skipped card
    } cases[] = {
        {"EndMissingInTheMiddle",
         person("A") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;;;;\r\n" + person("B") + person("C"),
         {"A", "!5", "B", "C"}},
        {"EndMissingAtTheEnd", person("A") + person("B") + "BEGIN:VCARD\r\nN:Cut;;;;\r\n", {"A", "B", "!9"}},
        {"NulInTheMiddle", person("A") + "BEGIN:VCARD\r\nN:N" + std::string(1, '\0') + "ul;;;;\r\n" + person("B"),
         {"A", "!5", "B"}},
        {"NulAndNoEnd",
         "BEGIN:VCARD\r\nN:N" + std::string(1, '\0') + "ul;;;;\r\nAGENT:\r\n" + person("Agent") + person("B"),
         {"!1", "B"}},
        {"CardAtTheStartOfACard", "BEGIN:VCARD\r\n" + person("Inner") + "FN:Outer\r\nEND:VCARD\r\n" + person("B"),
         {"!1", "Inner", "B"}},
        // Two files joined, the first cut short: a byte-order mark, or
        // blanks, before the next BEGIN make it neither a line of the card
        // nor a fold of its last line.
        {"MarkBeforeTheNextBegin", person("A") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;;;;\r\n\xEF\xBB\xBF" + person("B"),
         {"A", "!5", "B"}},
        {"BlanksBeforeTheNextBegin", person("A") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;;;;\r\n  " + person("B"),
         {"A", "!5", "B"}},
        {"MarkBeforeTheNextBeginAfterAQuotedPrintableLine",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n\xEF\xBB\xBF" + person("B"), {"!1", "B"}},
        {"AgentCardStaysInside",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;;;;\r\nAGENT:\r\n" + person("Agent") + "END:VCARD\r\n" + person("B"),
         {"Boss", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        VCardReader reader(c.text);
        while (auto item = reader.next())
            got.push_back(item->ok ? cardField(ContactCard::fromVCard(item->card), "family")
                                   : "!" + std::to_string(item->line));
        EXPECT_EQ(got, c.read);
    }
    const std::string text = person("A") + "BEGIN:VCARD\r\nN:Broken;;;;\r\n" + person("B");
    VCardReader reader(text);
    reader.next();
    const auto broken = reader.next();
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->problem, "the card has no END:VCARD before the card at line 7");
}
