#include "tests/platform/addressbook/CardFields.h"

#include <cstdio>

#include "platform/foundation/Strings.h"

namespace tabulink::test {

namespace {

// A known year gives "1990-03-07", and no year gives "--03-07". Any calendar other than
// "gregorian" is appended after a space, so two dates that differ only in calendar never compare
// equal.
std::string dateText(const pf::addressbook::ContactDate& d) {
    // The buffer has room for three ints at full width plus the dashes, and snprintf cuts off
    // anything longer.
    char text[48];
    if (d.year)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", *d.year, d.month, d.day);
    else
        std::snprintf(text, sizeof text, "--%02d-%02d", d.month, d.day);
    std::string out = text;
    if (d.calendar != "gregorian") out += " " + d.calendar;
    return out;
}

// "phone12" -> ("phone", 12); no digits -> (field, -1).
std::pair<std::string, int> splitIndex(const std::string& field) {
    // Walks back over trailing digits, so "phoneLabel1" gives ("phoneLabel", 1) and "adr" stops at
    // once and gives ("adr", -1).
    std::size_t i = field.size();
    while (i > 0 && field[i - 1] >= '0' && field[i - 1] <= '9') --i;
    if (i == field.size()) return {field, -1};
    return {field.substr(0, i), std::stoi(field.substr(i))};
}

}  // namespace

std::string cardField(const pf::addressbook::ContactCard& card, const std::string& field) {
    const auto& c = card.contact;
    const auto [name, index] = splitIndex(field);
    // No index counts as entry 0, so "phone" reads the same entry as "phone0".
    const std::size_t n = index < 0 ? 0 : static_cast<std::size_t>(index);
    const std::string none = "<none>";
    auto at = [&](const auto& list, auto render) -> std::string {
        return n < list.size() ? render(list[n]) : none;
    };
    if (field == "uid") return card.identifier();
    if (field == "isGroup") return card.isGroup ? "yes" : "no";
    if (field == "groupName") return card.group.name;
    if (field == "members") return pf::join(card.members, ",");
    if (field == "categories") return pf::join(card.categories, ",");
    // Every type other than Organization reads as "person".
    if (field == "type") return c.contactType == pf::addressbook::ContactType::Organization ? "org" : "person";
    if (field == "prefix") return c.namePrefix;
    if (field == "given") return c.givenName;
    if (field == "middle") return c.middleName;
    if (field == "family") return c.familyName;
    if (field == "suffix") return c.nameSuffix;
    if (field == "maiden") return c.previousFamilyName;
    if (field == "nickname") return c.nickname;
    if (field == "org") return c.organizationName;
    if (field == "department") return c.departmentName;
    if (field == "title") return c.jobTitle;
    if (field == "phoneticGiven") return c.phoneticGivenName;
    if (field == "phoneticFamily") return c.phoneticFamilyName;
    if (field == "fullName") return pf::addressbook::formattedContactName(c);
    if (field == "birthday") return c.birthday ? dateText(*c.birthday) : none;
    if (field == "altBirthday") return c.nonGregorianBirthday ? dateText(*c.nonGregorianBirthday) : none;
    if (field == "imageBytes") {
        auto data = c.image.data();
        return data ? std::to_string(data->bytes.size()) : none;
    }
    if (field == "imageType") return c.image.mediaType();
    // Counts the lines the card kept without mapping them to a field.
    if (field == "unknownCount") return std::to_string(card.keptLines().size());
    if (name == "phone") return at(c.phoneNumbers, [](const auto& v) { return v.value; });
    if (name == "phoneLabel") return at(c.phoneNumbers, [](const auto& v) { return v.label; });
    if (name == "email") return at(c.emailAddresses, [](const auto& v) { return v.value; });
    if (name == "emailLabel") return at(c.emailAddresses, [](const auto& v) { return v.label; });
    if (name == "url") return at(c.urlAddresses, [](const auto& v) { return v.value; });
    if (name == "date") return at(c.dates, [](const auto& v) { return dateText(v.value); });
    if (name == "dateLabel") return at(c.dates, [](const auto& v) { return v.label; });
    if (name == "adr")
        return at(c.postalAddresses, [](const auto& v) {
            // The five address parts are joined with "|" in a fixed order, so an empty part shows
            // up as two bars side by side.
            return v.value.street + "|" + v.value.city + "|" + v.value.state + "|" + v.value.postalCode + "|" +
                   v.value.country;
        });
    if (name == "adrLabel") return at(c.postalAddresses, [](const auto& v) { return v.label; });
    if (name == "relation") return at(c.contactRelations, [](const auto& v) { return v.value.name + "|" + v.label; });
    if (name == "social")
        return at(c.socialProfiles,
                  [](const auto& v) { return v.value.service + "|" + v.value.username + "|" + v.value.urlString; });
    if (name == "im") return at(c.instantMessageAddresses, [](const auto& v) { return v.value.service + "|" + v.value.username; });
    // Reached by an unknown name or by a list name that none of the checks above recognise.
    return none;
}

}  // namespace tabulink::test
