// The contact record: copying over an older copy, the archive a search
// index keeps, the "nameless" and "no phone" rules, the texts it is found by
// and the field a search word is shown in.
#include "contacts/VTContact.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/search/VTSearchHit.h"
#include "core/search/VTSearchIndex.h"
#include "tests/support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Copying takes every value from the fresh record, but pads each shorter list with empty entries
// up to the old length. For example, 3 old phones and 1 new one give "new0", "", "". Row indexes
// held elsewhere therefore stay in range. The selected and selectedTemp ticks are kept from the
// old record.
TEST(VTContact, CopyingKeepsTheScreensRowIndexesAndTheTicks) {
    const struct {
        const char* name;
        std::size_t oldPhones, newPhones, oldEmails, newEmails, oldDates, newDates;
    } cases[] = {
        {"shorter lists are padded", 3, 1, 2, 0, 2, 1},
        {"longer lists are taken whole", 1, 3, 0, 2, 0, 2},
        {"equal lengths", 2, 2, 1, 1, 1, 1},
        {"emptied", 2, 0, 2, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTContact old("id1", "Old Name");
        old.selected = true;
        old.selectedTemp = true;
        for (std::size_t i = 0; i < c.oldPhones; ++i) old.addAPhoneNumber("old" + std::to_string(i), "Work");
        for (std::size_t i = 0; i < c.oldEmails; ++i) old.addAnEmailAddress("o" + std::to_string(i) + "@x", "Work");
        for (std::size_t i = 0; i < c.oldDates; ++i) old.addAAnniversary(pf::Date{1.0 * i}, "Old");
        VTContact fresh("id1", "New Name");
        fresh.firstName = "New";
        fresh.addCity("Oslo");
        for (std::size_t i = 0; i < c.newPhones; ++i) fresh.addAPhoneNumber("new" + std::to_string(i), "Home");
        for (std::size_t i = 0; i < c.newEmails; ++i) fresh.addAnEmailAddress("n" + std::to_string(i) + "@x", "Home");
        for (std::size_t i = 0; i < c.newDates; ++i) fresh.addAAnniversary(pf::Date{100.0 + i}, "New");

        old.copyFromAnother(fresh);
        // The expected length is the larger of the old and new counts, in each of the four cases.
        const std::size_t phones = std::max(c.oldPhones, c.newPhones);
        ASSERT_EQ(old.phoneNumbers.size(), phones);
        ASSERT_EQ(old.phoneNumberLabels.size(), phones);
        for (std::size_t i = 0; i < phones; ++i) {
            EXPECT_EQ(old.phoneNumbers[i], i < c.newPhones ? "new" + std::to_string(i) : "");
            EXPECT_EQ(old.phoneNumberLabels[i], i < c.newPhones ? "Home" : "");
        }
        EXPECT_EQ(old.emailAddresses.size(), std::max(c.oldEmails, c.newEmails));
        EXPECT_EQ(old.emailAddressLabels.size(), old.emailAddresses.size());
        ASSERT_EQ(old.anniversaries.size(), std::max(c.oldDates, c.newDates));
        EXPECT_EQ(old.anniversaryLabels.size(), old.anniversaries.size());
        // Padded dates are empty optionals, and their labels are empty strings.
        for (std::size_t i = c.newDates; i < old.anniversaries.size(); ++i) {
            EXPECT_FALSE(old.anniversaries[i].has_value());
            EXPECT_EQ(old.anniversaryLabels[i], "");
        }
        EXPECT_EQ(old.fullName, "New Name");
        EXPECT_EQ(old.firstName, "New");
        EXPECT_EQ(old.addressCities, Strings{"Oslo"});
        EXPECT_TRUE(old.selected);
        EXPECT_TRUE(old.selectedTemp);
    }
}

// An empty phone or email value is dropped together with its label. An empty label beside a value
// is kept, so "555" keeps "". An absent anniversary is dropped with its label too.
TEST(VTContact, AddingIgnoresEmptyValuesAndKeepsCitiesDistinct) {
    VTContact c("id", "Ann");
    c.addAPhoneNumber("", "Work");
    c.addAPhoneNumber("555", "");
    c.addAnEmailAddress("", "Home");
    c.addAAnniversary(std::nullopt, "Wedding");
    EXPECT_EQ(c.phoneNumbers, Strings{"555"});
    EXPECT_EQ(c.phoneNumberLabels, Strings{""});
    EXPECT_TRUE(c.emailAddresses.empty());
    EXPECT_TRUE(c.anniversaries.empty() && c.anniversaryLabels.empty());

    // Cities are trimmed and blank ones are dropped. Duplicates are found by exact comparison
    // after trimming, so " Oslo " adds nothing after "Oslo", but "oslo" is kept.
    for (const char* city : {" Oslo ", "Oslo", "oslo", "  ", "\tBergen\n"}) c.addCity(city);
    EXPECT_EQ(c.addressCities, (Strings{"Oslo", "oslo", "Bergen"}));  // exact comparison: the case counts
    // The zip " 0150" trims to a duplicate and "" is blank, so only one zip remains.
    for (const char* zip : {"0150", " 0150", ""}) c.addZipCode(zip);
    EXPECT_EQ(c.addressZipcodes, Strings{"0150"});
}

// isNoName holds only when both the full name and the company are empty. isNoPhoneAndEmail holds
// only when both a phone and an email are missing.
TEST(VTContact, NamelessAndPhonelessRules) {
    const struct {
        const char* fullName;
        const char* company;
        bool phone, email;
        bool noName, noPhone, noEmail, noPhoneAndEmail;
    } cases[] = {
        {"Ann", "", true, true, false, false, false, false},
        {"", "Acme", true, false, false, false, true, false},  // a company is a name
        {"", "", false, true, true, true, false, false},
        {"Ann", "Acme", false, false, false, true, true, true},
        {"", "", false, false, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fullName) + "/" + c.company);
        VTContact contact("id", c.fullName);
        contact.company = c.company;
        if (c.phone) contact.addAPhoneNumber("1", "Work");
        if (c.email) contact.addAnEmailAddress("a@b", "Work");
        EXPECT_EQ(contact.isNoName(), c.noName);
        EXPECT_EQ(contact.isNoPhone(), c.noPhone);
        EXPECT_EQ(contact.isNoEmail(), c.noEmail);
        EXPECT_EQ(contact.isNoPhoneAndEmail(), c.noPhoneAndEmail);
    }
}

// compare returns -1, 0 or 1 and ignores letter case, as "ANNA" against "anna" gives 0. A record
// with neither a name nor a company sorts after all others.
TEST(VTContact, ComparesByNameWithTheNamelessLast) {
    // A record as the reader makes it: the full name in the user's order,
    // the name parts, the company. A search hit's copy has no name parts.
    struct Record {
        const char* fullName;
        const char* first = "";
        const char* last = "";
        const char* company = "";
        bool givenNameFirst = true;
    };
    const struct {
        Record a, b;
        int expected;
    } cases[] = {
        {{"anna"}, {"Bert"}, -1}, {{"Bert"}, {"anna"}, 1}, {{"ANNA"}, {"anna"}, 0},
        {{""}, {"Zed"}, 1},       {{"Zed"}, {""}, -1},     {{""}, {""}, 0},
        // In the order of the user's language, not of code points (É after Z).
        {{"Émile Zola"}, {"Zoë Ball"}, -1}, {{"Zoë Ball"}, {"Émile Zola"}, 1}, {{"ÉMILE"}, {"émile"}, 0},
        // A company alone sorts as the name it is; only a record with
        // neither name nor company comes last.
        {{"", "", "", "Acme"}, {"Bert"}, -1}, {{"Zed"}, {"", "", "", "Acme"}, 1},
        {{""}, {"", "", "", "Zenith"}, 1}, {{"", "", "", "acme"}, {"", "", "", "Acme"}, 0},
        {{"Acme Bauer", "Acme", "Bauer"}, {"", "", "", "Acme"}, 1},  // the same first word, then the rest
        // By the given and family names, as the address book orders them:
        // neither a middle name nor a prefix comes first.
        {{"Ann Zoe Adams", "Ann", "Adams"}, {"Ann Brown", "Ann", "Brown"}, -1},
        {{"Dr. Ann Lee", "Ann", "Lee"}, {"Bob Ray", "Bob", "Ray"}, -1},
        // The family name first: by it, then by the given name.
        {{"Lee Zed", "Zed", "Lee", "", false}, {"Ray Ann", "Ann", "Ray", "", false}, -1},
        {{"Lee Zed", "Zed", "Lee", "", false}, {"Lee Ann", "Ann", "Lee", "", false}, 1},
        // One part alone sorts by it among the others.
        {{"Cher", "Cher"}, {"Bob Ray", "Bob", "Ray"}, 1}, {{"Madonna", "", "Madonna"}, {"Nia Ray", "Nia", "Ray"}, -1},
        // Neither a given nor a family name (a middle name alone): the name shown.
        {{"Nell"}, {"Bob Ray", "Bob", "Ray"}, 1}, {{"Nell", "", "", "Acme"}, {"Nia Ray", "Nia", "Ray"}, -1},
    };
    // Builds a contact from a case's record, filling in the name parts, the company and the name
    // order.
    auto record = [](const Record& r) {
        VTContact c("id", r.fullName);
        c.firstName = r.first;
        c.lastName = r.last;
        c.company = r.company;
        c.givenNameFirst = r.givenNameFirst;
        return c;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a.fullName) + "/" + c.a.company + " vs " + c.b.fullName + "/" + c.b.company);
        // Each comparison builds fresh records, so no case depends on the one before it.
        EXPECT_EQ(record(c.a).compare(record(c.b)), c.expected);
    }
}

TEST(VTContact, ArchiveHoldsTheIndexedFieldsAndNoTicks) {
    VTContact c("id7", "Ann Lee");
    c.sourceId = "local";
    c.firstName = "Ann";
    c.middleName = "M";
    c.lastName = "Lee";
    c.nickName = "Annie";
    c.company = "Acme";
    c.department = "Sales";
    c.jobTitle = "Boss";
    c.birthday = pf::Date{1000};
    c.addAPhoneNumber("555", "Mobile");
    c.addAPhoneNumber("556", "Boat");
    c.addAnEmailAddress("ann@x", "Work");
    c.addAAnniversary(pf::Date{2000}, "Wedding");
    c.addCity("Oslo");
    c.addZipCode("0150");
    c.selected = true;
    c.selectedTemp = true;

    // The archive is a dictionary whose keys must be exactly this set. A key added to or removed
    // from the archive fails the comparison.
    const pf::Value archive = pf::KeyedArchiver::archivedValue(c);
    std::set<std::string> keys;
    for (const auto& [key, value] : archive.dictionaryValue()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"$class", "sourceId", "contactId", "fullName", "nickName", "company",
                                           "department", "jobTitle", "note", "birthday", "phoneNumbers",
                                           "phoneNumberLabels", "emailAddresses", "emailAddressLabels",
                                           "anniversaries", "anniversaryLabels"}));

    // A round trip restores the archived fields. The name parts, cities, zips and ticks come back
    // at their defaults.
    auto back = pf::KeyedUnarchiver::unarchive<VTContact>(pf::KeyedArchiver::archivedData(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->contactId, "id7");
    EXPECT_EQ(back->sourceId, "local");
    EXPECT_EQ(back->fullName, "Ann Lee");
    EXPECT_EQ(back->phoneNumberLabels, (Strings{"Mobile", "Boat"}));
    EXPECT_EQ(back->emailAddresses, Strings{"ann@x"});
    ASSERT_EQ(back->anniversaries.size(), 1u);
    EXPECT_EQ(back->anniversaries[0], pf::Date{2000});
    EXPECT_EQ(back->birthday, pf::Date{1000});
    // Not archived.
    EXPECT_EQ(back->firstName, "");
    EXPECT_EQ(back->middleName, "");
    EXPECT_EQ(back->lastName, "");
    EXPECT_TRUE(back->addressCities.empty());
    EXPECT_TRUE(back->addressZipcodes.empty());
    EXPECT_FALSE(back->selected);
    EXPECT_FALSE(back->selectedTemp);
}

// An empty padding date pushed by hand survives the round trip as an empty entry, so the dates
// stay the same length as their labels.
TEST(VTContact, AnArchivedPaddingDateComesBackEmpty) {
    VTContact c("id", "Ann");
    c.addAAnniversary(pf::Date{5}, "A");
    c.anniversaries.push_back(std::nullopt);
    c.anniversaryLabels.push_back("");
    auto back = pf::KeyedUnarchiver::unarchive<VTContact>(pf::KeyedArchiver::archivedData(c));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->anniversaries.size(), 2u);
    EXPECT_EQ(back->anniversaries[0], pf::Date{5});
    EXPECT_FALSE(back->anniversaries[1].has_value());
    EXPECT_EQ(back->anniversaryLabels.size(), 2u);
}

// The indexed texts come in a fixed order: the full name, company, job title, birthday as text,
// phones, emails, then anniversary dates as text. The first name and the city add nothing.
TEST(VTContact, IndexesItsTextsInOrder) {
    VTContact c("id", "Ann Lee");
    c.company = "Acme";
    c.jobTitle = "Boss";
    c.firstName = "Ann";  // the parts are in the full name already
    c.birthday = pf::Date{86400 * 400};
    c.addAPhoneNumber("555", "Mobile");
    c.addAnEmailAddress("ann@x", "Work");
    c.addAAnniversary(pf::Date{86400 * 800}, "Wedding");
    c.addCity("Oslo");  // not searched
    EXPECT_EQ(c.textToIndex(),
              (Strings{"Ann Lee", "Acme", "Boss", VTContact::stringFromDate(c.birthday), "555", "ann@x",
                       VTContact::stringFromDate(pf::Date{86400 * 800})}));
    // A record with only an empty full name gives an empty list, so empty fields are not indexed.
    EXPECT_EQ(VTContact("id", "").textToIndex(), Strings{});
}

class VTContactHighlight : public tabulink::test::TempHomeTest {};

// The search word's match is wrapped in <b></b> in the first field that holds it, with the
// original letter case kept. Fields are tried after the full name, which is skipped. label is set
// to the field's name, or to the entry's own label for a phone or email, and to "" when nothing
// matches.
TEST_F(VTContactHighlight, ShowsTheFirstFieldTheWordIsIn) {
    auto index = VTSearchIndex::createWithName("HighlightTest", {}, "VTContact");
    ASSERT_TRUE(index);
    VTContact c("id", "Harbour Master");
    c.company = "Acme Harbour";
    c.department = "Docks";
    c.nickName = "Skipper";
    c.addAPhoneNumber("+47 555 1234", "Boat");
    c.addAnEmailAddress("sea@docks.example", "Work");
    c.addAAnniversary(pf::Date{1e9}, "Wedding");
    const std::string weddingText = VTContact::stringFromDate(pf::Date{1e9});
    const struct {
        const char* word;
        std::optional<std::string> text;
        const char* label;
    } cases[] = {
        {"harb", "Acme <b>Harb</b>our", "Company"},  // not the full name, which is not tried
        {"dock", "<b>Dock</b>s", "Department"},     // the department comes before the e-mail address
        {"skip", "<b>Skip</b>per", "Nickname"},
        {"1234", "+47 555 <b>1234</b>", "Boat"},
        {"sea", "<b>sea</b>@docks.example", "Work"},
        {"master", std::nullopt, ""},  // only in the full name
        {"zzz", std::nullopt, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.word);
        // label starts as "unset" so that every case shows the call writes it, even on a miss.
        VTSearchHit hit({k.word}, "id");
        std::string label = "unset";
        EXPECT_EQ(c.hightlighedText(*index, hit, label), k.text);
        EXPECT_EQ(label, k.label);
    }
    // A dated entry shows with its own label.
    const std::string year = weddingText.substr(weddingText.size() - 4);
    VTSearchHit hit({year}, "id");
    std::string label;
    auto text = c.hightlighedText(*index, hit, label);
    ASSERT_TRUE(text);
    EXPECT_EQ(label, "Wedding");
    EXPECT_NE(text->find("<b>" + year + "</b>"), std::string::npos);
}

}  // namespace
