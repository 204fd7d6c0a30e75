#include "platform/addressbook/ContactCard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/addressbook/CardLines.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/ValueAlignment.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf::addressbook {

namespace {

using LineRole = ContactCard::LineRole;
using Field = LineRole::Field;

constexpr std::string_view kUuidUrn = "urn:uuid:";
constexpr const char* kProductId = "-//Tabulink//Tabulink//EN";

// A label and the TYPE values that stand for it. Reading takes the first
// entry whose values the line all has; writing gives the entry's values.
struct LabelTypes {
    const char* label;
    std::vector<std::string> types;
};

const std::vector<LabelTypes>& phoneLabels() {
    static const std::vector<LabelTypes> table = {
        {kLabelPhoneNumberHomeFax, {"home", "fax"}},
        {kLabelPhoneNumberWorkFax, {"work", "fax"}},
        {kLabelPhoneNumberOtherFax, {"fax"}},
        {kLabelPhoneNumberiPhone, {"iphone"}},
        {kLabelPhoneNumberMobile, {"cell"}},
        {kLabelPhoneNumberMain, {"main"}},
        {kLabelPhoneNumberPager, {"pager"}},
        {kLabelHome, {"home"}},
        {kLabelWork, {"work"}},
        {kLabelOther, {"other"}},
    };
    return table;
}

const std::vector<LabelTypes>& placeLabels() {
    static const std::vector<LabelTypes> table = {
        {kLabelHome, {"home"}},
        {kLabelWork, {"work"}},
        {kLabelOther, {"other"}},
    };
    return table;
}

const std::vector<LabelTypes>& relationLabels() {
    static const std::vector<LabelTypes> table = {
        {kLabelSpouse, {"spouse"}},   {kLabelChild, {"child"}},     {kLabelParent, {"parent"}},
        {kLabelFriend, {"friend"}},   {kLabelSister, {"sister"}},   {kLabelBrother, {"brother"}},
        {kLabelMother, {"mother"}},   {kLabelFather, {"father"}},   {kLabelPartner, {"partner"}},
        {kLabelAssistant, {"assistant"}}, {kLabelManager, {"manager"}},
    };
    return table;
}

// Messaging services by the URI scheme an IMPP line uses, and the older
// one-line-per-service properties.
const std::vector<std::pair<std::string, std::string>>& imSchemes() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"xmpp", "Jabber"}, {"skype", "Skype"}, {"aim", "AIM"},       {"ymsgr", "Yahoo"},
        {"msnim", "MSN"},   {"icq", "ICQ"},     {"gg", "GaduGadu"}, {"qq", "QQ"},
        {"gtalk", "GoogleTalk"}, {"facebook", "Facebook"},
    };
    return table;
}

const std::vector<std::pair<std::string, std::string>>& imProperties() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"X-JABBER", "Jabber"}, {"X-SKYPE", "Skype"}, {"X-SKYPE-USERNAME", "Skype"}, {"X-AIM", "AIM"},
        {"X-YAHOO", "Yahoo"},   {"X-MSN", "MSN"},     {"X-ICQ", "ICQ"},   {"X-GADUGADU", "GaduGadu"},
        {"X-QQ", "QQ"},         {"X-GOOGLE-TALK", "GoogleTalk"},
    };
    return table;
}

std::string stripUuidUrn(std::string_view value) {
    std::string v = trim(value);
    // A blank after the prefix is no part of the id either: "UID: x" and
    // "UID:urn:uuid: x" name one card.
    if (hasPrefixIgnoringCase(v, kUuidUrn)) v = trim(std::string_view(v).substr(kUuidUrn.size()));
    return v;
}

bool hasAnyType(const std::vector<std::string>& types, const std::string& t) {
    return std::any_of(types.begin(), types.end(), [&](const std::string& x) { return equalsIgnoringCase(x, t); });
}

// The table entry whose TYPE values the line all has, first match.
const LabelTypes* entryForTypes(const std::vector<std::string>& types, const std::vector<LabelTypes>& table) {
    for (const LabelTypes& entry : table)
        if (std::all_of(entry.types.begin(), entry.types.end(), [&](const std::string& t) { return hasAnyType(types, t); }))
            return &entry;
    return nullptr;
}

const LabelTypes* entryForLabel(const std::string& label, const std::vector<LabelTypes>* table) {
    if (!table || label.empty()) return nullptr;
    for (const LabelTypes& e : *table)
        if (label == e.label) return &e;
    return nullptr;
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string textOf(const VCardProperty& p) { return trim(cleanText(p.text())); }

std::vector<std::string> componentsOf(const VCardProperty& p) {
    std::vector<std::string> parts = p.components();
    for (std::string& part : parts) part = trim(cleanText(part));
    return parts;
}

// One component of a value as written: its list values, unescaped.
std::vector<std::string> listOf(const std::string& written) {
    VCardProperty piece;
    piece.value = written;
    return piece.listValues();
}

// The parts of a name as written, blanks and all: in 3.0 and 4.0 each part
// may be a list ("Smith,Jones"), whose values are joined by a blank.
std::vector<std::string> namePartsOf(const VCardProperty& p) {
    std::vector<std::string> parts;
    if (p.legacyText) {
        parts = p.components();
    } else {
        for (const std::string& raw : splitAsWritten(p.convertedText(), ';')) parts.push_back(join(listOf(raw), " "));
    }
    for (std::string& part : parts) part = cleanText(part);
    return parts;
}

// The values of a NICKNAME line: a list in 3.0 and 4.0, one text in 2.1.
std::vector<std::string> nicknamesOf(const VCardProperty& p) {
    std::vector<std::string> values = p.legacyText ? std::vector<std::string>{p.text()} : p.listValues();
    for (std::string& v : values) v = trim(cleanText(v));
    return values;
}

// A member id as a URI: bytes outside letters, digits and "-._~:@!$&'()*+=/"
// are percent-encoded, so an id never ends the line or holds an escape.
std::string memberUri(std::string_view id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out(kUuidUrn);
    for (const char ch : id) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~:@!$&'()*+=/").find(ch) != std::string_view::npos;
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string memberIdOf(const VCardProperty& p) {
    return trim(cleanText(percentDecoded(stripUuidUrn(cleanText(p.text())))));
}

// Whether digits name a year, compared as text so that no number of them
// can overflow: "0042" names 42.
bool digitsNameYear(std::string_view text, int year) {
    const std::string digits = trim(text);
    if (!isDigits(digits)) return false;
    const std::size_t first = digits.find_first_not_of('0');
    return (first == std::string::npos ? std::string("0") : digits.substr(first)) == std::to_string(year);
}

// "1985-04-12", "19850412", "--04-12", "--0412", "1985-04-12T10:00:00Z";
// a year equal to X-APPLE-OMIT-YEAR means none.
std::optional<ContactDate> parseDate(const VCardProperty& p) {
    std::string v = trim(cleanText(p.text()));
    const std::size_t t = v.find('T');
    if (t != std::string::npos) v.erase(t);
    ContactDate date;
    std::string monthDay;
    if (v.starts_with("--")) {
        monthDay = v.substr(2);
    } else {
        std::string digits;
        for (char c : v)
            if (c != '-') digits += c;
        if (digits.size() != 8 || !isDigits(digits)) return std::nullopt;
        date.year = std::stoi(digits.substr(0, 4));
        monthDay = digits.substr(4);
    }
    monthDay.erase(std::remove(monthDay.begin(), monthDay.end(), '-'), monthDay.end());
    if (monthDay.size() != 4 || !isDigits(monthDay)) return std::nullopt;
    date.month = std::stoi(monthDay.substr(0, 2));
    date.day = std::stoi(monthDay.substr(2, 2));
    if (date.month < 1 || date.month > 13 || date.day < 1 || date.day > 31) return std::nullopt;
    for (const std::string& omit : p.parameterValues("X-APPLE-OMIT-YEAR"))
        if (date.year && digitsNameYear(parameterText(omit), *date.year)) date.year.reset();
    const std::vector<std::string> scale = p.parameterValues("CALSCALE");
    if (!scale.empty() && !trim(parameterText(scale.front())).empty()) date.calendar = lowercase(trim(parameterText(scale.front())));
    return date;
}

// The number of a tel: URI as people write it: its extension after it
// ("+1-555-0100 ext. 204"); any other of its parameters as written.
std::string telUriNumber(std::string_view uri) {
    const std::vector<std::string> pieces = split(uri, ";");
    std::string number = pieces.empty() ? std::string() : pieces.front();
    std::string extension, rest;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        if (hasPrefixIgnoringCase(pieces[k], "ext=") && extension.empty() && pieces[k].size() > 4)
            extension = pieces[k].substr(4);
        else
            rest += ";" + pieces[k];
    }
    if (!extension.empty()) number += " ext. " + extension;
    return number + rest;
}

std::string namePartsKey(const ContactFields& c) {
    return c.familyName + '\x1f' + c.givenName + '\x1f' + c.middleName + '\x1f' + c.namePrefix + '\x1f' + c.nameSuffix;
}

}  // namespace

std::string formattedContactName(const ContactFields& c, ContactSortOrder nameOrder) {
    const bool familyFirst = nameOrder == ContactSortOrder::FamilyName;
    std::vector<std::string> parts;
    for (const std::string* p : {&c.namePrefix, familyFirst ? &c.familyName : &c.givenName, &c.middleName,
                                 familyFirst ? &c.givenName : &c.familyName, &c.nameSuffix})
        if (!trim(*p).empty()) parts.push_back(trim(*p));
    return join(parts, " ");
}

std::string phoneKey(std::string_view number) {
    std::string out;
    for (char c : number)
        if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out += c;
    return out;
}

std::vector<std::string> personKeys(const ContactFields& c) {
    const std::string name = lowercase(formattedContactName(c));
    std::vector<std::string> keys;
    if (name.empty()) return keys;
    if (!c.phoneNumbers.empty() && !phoneKey(c.phoneNumbers.front().value).empty())
        keys.push_back(name + "\ntel:" + phoneKey(c.phoneNumbers.front().value));
    if (!c.emailAddresses.empty() && !trim(c.emailAddresses.front().value).empty())
        keys.push_back(name + "\nmail:" + lowercase(trim(c.emailAddresses.front().value)));
    return keys;
}

void ContactCard::setIdentifier(const std::string& id) {
    if (isGroup)
        group.identifier = id;
    else
        contact.identifier = id;
}

ContactCard ContactCard::forContact(ContactFields fields) {
    ContactCard card;
    card.contact = std::move(fields);
    return card;
}

ContactCard ContactCard::forGroup(Group group, std::vector<std::string> members) {
    ContactCard card;
    card.isGroup = true;
    card.group = std::move(group);
    card.members = std::move(members);
    return card;
}

std::vector<const VCardProperty*> ContactCard::keptLines() const {
    std::vector<const VCardProperty*> out;
    if (!asRead) return out;
    for (std::size_t i = 0; i < asRead->lines.size(); ++i)
        if (asRead->roles[i].field == Field::Kept) out.push_back(&asRead->lines[i]);
    return out;
}

std::string ContactCard::writtenVersion() const {
    if (asRead && (asRead->version == "3.0" || asRead->version == "4.0")) return asRead->version;
    // 3.0 is what the programs that share the folder write and read whole
    // (a picture stays base64 through their saves); a group needs 4.0's
    // KIND and MEMBER.
    return isGroup ? "4.0" : "3.0";
}

ContactCard ContactCard::fromVCard(VCard vcard) {
    ContactCard card;
    auto read = std::make_shared<AsRead>();
    read->version = vcard.version();
    // Only property lines belong to the card: no line without a name, no
    // bounds of another object.
    read->lines.reserve(vcard.properties.size());
    for (VCardProperty& p : vcard.properties) {
        // An empty line is no line that was lost (2.1 ends base64 data so).
        if (p.name.empty() && !trim(p.value).empty()) read->linesLeftOut.push_back(p.line);
        else if (!p.name.empty() && p.name != "BEGIN" && p.name != "END") read->lines.push_back(std::move(p));
    }
    const std::vector<VCardProperty>& props = read->lines;
    std::vector<LineRole>& roles = read->roles;
    roles.resize(props.size());

    for (const VCardProperty& p : props) {
        if (p.name != "KIND" && p.name != "X-ADDRESSBOOKSERVER-KIND" && p.name != "X-ABSHOWAS") continue;
        const std::string kind = lowercase(textOf(p));
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && kind == "group") card.isGroup = true;
        if ((p.name == "KIND" && kind == "org") || (p.name == "X-ABSHOWAS" && kind == "company"))
            card.contact.contactType = ContactType::Organization;
    }

    // X-ABLabel lines by their item group, and which value used each group.
    std::map<std::string, std::string> labelOfGroup;
    std::map<std::string, std::string> isoCountryOfGroup;
    for (const VCardProperty& p : props) {
        if (p.group.empty()) continue;
        if (p.name == "X-ABLABEL") labelOfGroup[lowercase(p.group)] = cleanText(p.text());
        if (p.name == "X-ABADR") isoCountryOfGroup[lowercase(p.group)] = lowercase(textOf(p));
    }
    std::map<std::string, LineRole> valueOfGroup;  // the first value whose label a group's line gave
    std::map<std::string, std::size_t> addressOfGroup;
    // A parameter says what it will say once its line is written in the
    // clean form (a line with control characters or no UTF-8 text is): in
    // 3.0 without a line break or a double quote, which 3.0 cannot hold.
    // A 2.1 card is written as 3.0, a group as 4.0.
    auto asKept = [&](std::string_view value) {
        const bool converted = read->version != "3.0" && read->version != "4.0";
        const bool written3 = read->version == "3.0" || (converted && !card.isGroup);
        return written3 ? version3ParameterText(parameterText(value)) : parameterText(value);
    };
    // The label of a line. A standard label the line's group named stands
    // for its TYPE values as well.
    auto labelOf = [&](const VCardProperty& p, const std::vector<LabelTypes>* table, LineRole role) {
        std::string label;
        bool fromGroup = false;
        if (!p.group.empty()) {
            auto it = labelOfGroup.find(lowercase(p.group));
            if (it != labelOfGroup.end()) {
                valueOfGroup.emplace(lowercase(p.group), role);
                // An empty label line names no label: the TYPE values do.
                if (!it->second.empty()) {
                    label = it->second;
                    fromGroup = true;
                }
            }
        }
        const bool converted = read->version != "3.0" && read->version != "4.0";
        if (!fromGroup) {
            const std::vector<std::string> custom = p.parameterValues("X-CUSTOM");
            // A 2.1 label's charset applies to its bytes as read.
            if (!custom.empty() &&
                !(label = customLabel(converted ? custom.front() : asKept(custom.front()))).empty())
                fromGroup = true;
        }
        std::vector<std::string> types;
        for (const std::string& t : p.types()) types.push_back(lowercase(trim(asKept(t))));
        const LabelTypes* entry = nullptr;
        if (!fromGroup && table && (entry = entryForTypes(types, *table))) label = entry->label;
        return label;
    };

    // The name and formatted name are those of the first line without an
    // ALTID: the others are the same name in other languages or scripts,
    // kept as they are. So are the organisation and the job title.
    auto primary = [&](std::string_view name) -> const VCardProperty* {
        const VCardProperty* first = nullptr;
        for (const VCardProperty& p : props) {
            if (p.name != name) continue;
            if (!p.hasParameter("ALTID")) return &p;
            if (!first) first = &p;
        }
        return first;
    };
    const VCardProperty* primaryName = primary("N");
    const VCardProperty* primaryFormattedName = primary("FN");
    const VCardProperty* primaryOrganization = primary("ORG");
    const VCardProperty* primaryTitle = primary("TITLE");

    std::string formattedName;
    bool hasName = false;
    ContactFields& c = card.contact;
    std::set<Field> taken;  // single fields a line has given already
    // The first line of a single field gives it; the others stay as they are.
    auto first = [&](Field f) { return taken.insert(f).second; };
    for (std::size_t i = 0; i < props.size(); ++i) {
        const VCardProperty& p = props[i];
        const std::string& n = p.name;
        LineRole& role = roles[i];
        auto give = [&](Field f, std::size_t index = 0) {
            role.field = f;
            role.index = index;
        };
        if (n == "VERSION") {
            give(Field::Version);
        } else if (n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND" || n == "X-ABSHOWAS") {
            give(Field::Kind);
        } else if (n == "UID") {
            if (first(Field::Uid)) {
                give(Field::Uid);
                read->identifier = stripUuidUrn(cleanText(p.text()));
            }
        } else if (n == "REV") {
            if (first(Field::Revision)) give(Field::Revision);
        } else if (n == "PRODID") {
            if (first(Field::ProductId)) give(Field::ProductId);
        } else if (n == "FN") {
            if (&p == primaryFormattedName) {
                give(Field::FormattedName);
                formattedName = textOf(p);
            }
        } else if (n == "N") {
            if (&p == primaryName) {
                give(Field::Name);
                const std::vector<std::string> parts = namePartsOf(p);
                auto part = [&](std::size_t k) { return k < parts.size() ? parts[k] : std::string(); };
                c.familyName = part(0);
                c.givenName = part(1);
                c.middleName = part(2);
                c.namePrefix = part(3);
                c.nameSuffix = part(4);
                hasName = !(c.familyName + c.givenName + c.middleName + c.namePrefix + c.nameSuffix).empty();
            }
        } else if (card.isGroup) {
            if (n == "MEMBER" || n == "X-ADDRESSBOOKSERVER-MEMBER") {
                const std::string id = memberIdOf(p);
                if (!id.empty()) {
                    give(Field::Member, card.members.size());
                    card.members.push_back(id);
                }
            }
        } else if (n == "NICKNAME") {
            if (c.nickname.empty()) {
                const std::vector<std::string> values = nicknamesOf(p);
                for (std::size_t k = 0; k < values.size() && c.nickname.empty(); ++k)
                    if (!values[k].empty()) {
                        c.nickname = values[k];
                        give(Field::Nickname, k);
                    }
            }
        } else if (n == "ORG") {
            if (&p == primaryOrganization) {
                give(Field::Organization);
                const std::vector<std::string> parts = componentsOf(p);
                c.organizationName = parts.empty() ? std::string() : parts[0];
                c.departmentName = parts.size() > 1 ? parts[1] : std::string();
            }
        } else if (n == "TITLE") {
            if (&p == primaryTitle) {
                give(Field::JobTitle);
                c.jobTitle = textOf(p);
            }
        } else if (n == "X-PHONETIC-FIRST-NAME") {
            if (first(Field::PhoneticGivenName)) give(Field::PhoneticGivenName), c.phoneticGivenName = textOf(p);
        } else if (n == "X-PHONETIC-MIDDLE-NAME") {
            if (first(Field::PhoneticMiddleName)) give(Field::PhoneticMiddleName), c.phoneticMiddleName = textOf(p);
        } else if (n == "X-PHONETIC-LAST-NAME") {
            if (first(Field::PhoneticFamilyName)) give(Field::PhoneticFamilyName), c.phoneticFamilyName = textOf(p);
        } else if (n == "X-PHONETIC-ORG") {
            if (first(Field::PhoneticOrganizationName))
                give(Field::PhoneticOrganizationName), c.phoneticOrganizationName = textOf(p);
        } else if (n == "X-MAIDENNAME") {
            if (first(Field::PreviousFamilyName)) give(Field::PreviousFamilyName), c.previousFamilyName = textOf(p);
        } else if (n == "BDAY" || n == "X-ALTBDAY") {
            // One that does not parse is kept as it stands rather than lost.
            if (const std::optional<ContactDate> d = parseDate(p)) {
                const bool gregorian = d->calendar == ContactDate::kGregorian && n == "BDAY";
                const Field f = gregorian ? Field::Birthday : Field::NonGregorianBirthday;
                if (first(f)) {
                    give(f);
                    (gregorian ? c.birthday : c.nonGregorianBirthday) = d;
                }
            }
        } else if (n == "ANNIVERSARY" || n == "X-ABDATE") {
            if (const std::optional<ContactDate> d = parseDate(p)) {
                give(Field::Date, c.dates.size());
                std::string label = labelOf(p, nullptr, role);
                if (n == "ANNIVERSARY" && label.empty()) label = kLabelDateAnniversary;
                if (label.empty() && p.hasType("anniversary")) label = kLabelDateAnniversary;
                c.dates.push_back({label, *d, p.group});
            }
        } else if (n == "TEL") {
            std::string number = textOf(p);
            // A tel: URI; a number written as text stays as it is.
            bool text = false;
            for (const std::string& v : p.parameterValues("VALUE"))
                text = text || equalsIgnoringCase(trim(parameterText(v)), "text");
            if (!text && hasPrefixIgnoringCase(number, "tel:")) number = telUriNumber(trim(number.substr(4)));
            give(Field::Phone, c.phoneNumbers.size());
            c.phoneNumbers.push_back({labelOf(p, &phoneLabels(), role), number, p.group});
        } else if (n == "EMAIL") {
            give(Field::Email, c.emailAddresses.size());
            c.emailAddresses.push_back({labelOf(p, &placeLabels(), role), textOf(p), p.group});
        } else if (n == "URL") {
            give(Field::Url, c.urlAddresses.size());
            c.urlAddresses.push_back({labelOf(p, &placeLabels(), role), textOf(p), p.group});
        } else if (n == "ADR") {
            const std::vector<std::string> parts = componentsOf(p);
            auto part = [&](std::size_t k) { return k < parts.size() ? parts[k] : std::string(); };
            PostalAddress a;
            std::vector<std::string> street;
            for (std::size_t k : {0u, 1u, 2u})
                if (!part(k).empty()) street.push_back(part(k));
            a.street = join(street, "\n");
            a.city = part(3);
            a.state = part(4);
            a.postalCode = part(5);
            a.country = part(6);
            if (!p.group.empty()) {
                auto it = isoCountryOfGroup.find(lowercase(p.group));
                if (it != isoCountryOfGroup.end()) a.isoCountryCode = it->second;
                addressOfGroup.emplace(lowercase(p.group), c.postalAddresses.size());
            }
            give(Field::Address, c.postalAddresses.size());
            c.postalAddresses.push_back({labelOf(p, &placeLabels(), role), a, p.group});
        } else if (n == "X-ABRELATEDNAMES" || (n == "RELATED" && p.hasParameter("VALUE"))) {
            if (n == "X-ABRELATEDNAMES" ||
                equalsIgnoringCase(trim(parameterText(p.parameterValues("VALUE").front())), "text")) {
                give(Field::Relation, c.contactRelations.size());
                c.contactRelations.push_back({labelOf(p, &relationLabels(), role), {textOf(p)}, p.group});
            }
        } else if (n == "X-SOCIALPROFILE") {
            SocialProfile s;
            s.urlString = textOf(p);
            const std::vector<std::string> user = p.parameterValues("X-USER");
            const std::vector<std::string> userId = p.parameterValues("X-USERID");
            s.username = user.empty() ? std::string() : parameterText(user.front());
            s.userIdentifier = userId.empty() ? std::string() : parameterText(userId.front());
            for (const std::string& t : p.types())
                if (!equalsIgnoringCase(parameterText(t), "pref") && !parameterText(t).empty()) {
                    s.service = parameterText(t);
                    break;
                }
            give(Field::SocialProfile, c.socialProfiles.size());
            c.socialProfiles.push_back({labelOf(p, nullptr, role), s, p.group});
        } else if (n == "IMPP") {
            InstantMessageAddress im;
            const std::string v = textOf(p);
            const std::size_t colon = v.find(':');
            const std::string scheme = colon == std::string::npos ? std::string() : lowercase(v.substr(0, colon));
            im.username = colon == std::string::npos ? v : v.substr(colon + 1);
            const std::vector<std::string> service = p.parameterValues("X-SERVICE-TYPE");
            if (!service.empty()) im.service = asKept(service.front());
            for (const auto& [s, name] : imSchemes())
                if (im.service.empty() && s == scheme) im.service = name;
            // "x-im" stands for an address that names no service.
            if (im.service.empty() && scheme != "x-im") im.service = scheme;
            give(Field::InstantMessage, c.instantMessageAddresses.size());
            c.instantMessageAddresses.push_back({labelOf(p, &placeLabels(), role), im, p.group});
        } else if (n == "PHOTO") {
            std::string mediaType;
            // Control characters are no part of the data; bytes that are no
            // UTF-8 are the text a save writes them as (a data: URI's type).
            // The format a TYPE names reads as a save writes the parameter.
            VCardProperty clean = p;
            clean.value = cleanText(utf8OrWindows1252(p.value));
            for (VCardParameter& param : clean.parameters)
                if (equalsIgnoringCase(param.name, "TYPE"))
                    for (std::string& v : param.values) v = parameterText(v);
            std::optional<std::string> base64 = clean.inlineBase64(&mediaType);
            // A link to a picture elsewhere is never fetched, and text that is
            // no base64 is no picture: both are kept as they stand.
            if (base64 && isBase64Text(*base64) && !withoutBlanks(*base64).empty() && first(Field::Photo)) {
                give(Field::Photo);
                c.image = ContactImage::fromBase64(paddedBase64(withoutBlanks(*base64)), mediaTypeOf(mediaType));
            }
        } else if (n == "CATEGORIES") {
            for (const std::string& cat : p.listValues())
                if (!trim(cleanText(cat)).empty()) card.categories.push_back(trim(cleanText(cat)));
        } else {
            for (const auto& [prop, service] : imProperties())
                if (n == prop) {
                    give(Field::InstantMessage, c.instantMessageAddresses.size());
                    c.instantMessageAddresses.push_back({labelOf(p, &placeLabels(), role), {textOf(p), service}, p.group});
                }
        }
    }
    // A nickname given where the card has only an empty NICKNAME line goes
    // on that line, not on one more.
    if (!card.isGroup && c.nickname.empty())
        for (std::size_t i = 0; i < props.size(); ++i)
            if (props[i].name == "NICKNAME" && roles[i].field == Field::Kept) {
                roles[i] = LineRole{Field::Nickname, 0, Field::Kept};
                break;
            }
    // A label line whose value the store read goes with that value; so does
    // an address's country code.
    for (std::size_t i = 0; i < props.size(); ++i) {
        const VCardProperty& p = props[i];
        if (roles[i].field != Field::Kept || p.group.empty()) continue;
        if (p.name == "X-ABLABEL") {
            auto it = valueOfGroup.find(lowercase(p.group));
            if (it != valueOfGroup.end()) roles[i] = LineRole{Field::Label, it->second.index, it->second.field};
        } else if (p.name == "X-ABADR" && !card.isGroup) {
            auto it = addressOfGroup.find(lowercase(p.group));
            if (it != addressOfGroup.end()) roles[i] = LineRole{Field::AddressCountry, it->second, Field::Kept};
        }
    }

    if (card.isGroup) {
        card.group.name = !formattedName.empty() ? formattedName : trim(c.familyName + " " + c.givenName);
        card.contact = ContactFields{};
    } else if (!hasName && !formattedName.empty() && c.contactType == ContactType::Person &&
               formattedName != c.organizationName) {
        // A card with only a formatted name (as some programs write): the
        // name goes where readers look for it.
        c.givenName = formattedName;
    }
    card.setIdentifier(read->identifier);
    read->isGroup = card.isGroup;
    read->contact = card.contact;
    read->group = card.group;
    read->members = card.members;
    read->formattedName = formattedName;
    card.asRead = std::move(read);
    return card;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// A group's members now against those read, by id: a group of thousands
// is aligned in one pass.
ValueAlignment alignMembers(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    ValueAlignment a{std::vector<long>(before.size(), -1), std::vector<long>(after.size(), -1)};
    std::unordered_map<std::string_view, std::vector<std::size_t>> unpaired;  // id -> lines read, last first
    for (std::size_t o = before.size(); o-- > 0;) unpaired[before[o]].push_back(o);
    for (std::size_t n = 0; n < after.size(); ++n) {
        auto it = unpaired.find(after[n]);
        if (it == unpaired.end() || it->second.empty()) continue;
        const std::size_t o = it->second.back();
        it->second.pop_back();
        a.newOfOld[o] = static_cast<long>(n);
        a.oldOfNew[n] = static_cast<long>(o);
    }
    return a;
}

// 4.0's basic form ("19850412", "--0412"); 3.0's extended one.
std::string dateValue(const ContactDate& d, bool version4) {
    char text[32];
    if (version4 && d.year)
        std::snprintf(text, sizeof text, "%04d%02d%02d", *d.year, d.month, d.day);
    else if (version4)
        std::snprintf(text, sizeof text, "--%02d%02d", d.month, d.day);
    else
        // A day without a year as 3.0 writers give it: a year they mark as none.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year.value_or(1604), d.month, d.day);
    return text;
}

std::string revisionValue(Date now, bool version4) {
    const std::time_t t = static_cast<std::time_t>(now.secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, version4 ? "%Y%m%dT%H%M%SZ" : "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The name parts joined as the formatted name was: family name first or
// not, with blanks or without (as "王小明").
std::string joinedName(const ContactFields& c, bool familyFirst, std::string_view separator) {
    std::vector<std::string> parts;
    for (const std::string* p : {&c.namePrefix, familyFirst ? &c.familyName : &c.givenName, &c.middleName,
                                 familyFirst ? &c.givenName : &c.familyName, &c.nameSuffix})
        if (!trim(*p).empty()) parts.push_back(trim(*p));
    return join(parts, separator);
}

class CardWriter {
public:
    CardWriter(const ContactCard& card, const ContactCard::AsRead& read, Date now)
        : card_(card), c_(card.contact), was_(read.contact), read_(read), now_(now),
          convert_(read.version != "3.0" && read.version != "4.0"),
          out_(card.writtenVersion(), read.lines) {
        if (card.isGroup) {
            changed_ = card.group.name != read.group.name || card.members != read.members;
        } else if (c_.identifier == was_.identifier) {
            changed_ = c_ != was_ || card.isGroup != read.isGroup;
        } else {
            ContactFields fields = card.contact;  // a new id alone changes no field
            fields.identifier = was_.identifier;
            changed_ = fields != was_ || card.isGroup != read.isGroup;
        }
        for (std::size_t i = 0; i < read.lines.size(); ++i) lastLine_[slot(read.roles[i].field)] = static_cast<long>(i);
        kindChanged_ = card.isGroup != read.isGroup || (!card.isGroup && c_.contactType != was_.contactType);
        nameChanged_ = card.isGroup ? card.group.name != read.group.name : namePartsKey(c_) != namePartsKey(was_);
        if (card.isGroup) {
            formattedName_ = nameChanged_ ? std::optional<std::string>(card.group.name) : std::nullopt;
        } else if (nameChanged_) {
            formattedName_ = formattedNameFromParts();
        } else if (joinedName(c_, false, "").empty() && !read.formattedName.empty() &&
                   read.formattedName == was_.organizationName && c_.organizationName != was_.organizationName) {
            formattedName_ = c_.organizationName;  // a company's card named after the company
        }
        if (!changed_) return;  // every line but VERSION and UID as it was
        phones_ = alignValues(was_.phoneNumbers, c_.phoneNumbers);
        emails_ = alignValues(was_.emailAddresses, c_.emailAddresses);
        addresses_ = alignValues(was_.postalAddresses, c_.postalAddresses);
        dates_ = alignValues(was_.dates, c_.dates);
        urls_ = alignValues(was_.urlAddresses, c_.urlAddresses);
        relations_ = alignValues(was_.contactRelations, c_.contactRelations);
        profiles_ = alignValues(was_.socialProfiles, c_.socialProfiles);
        messaging_ = alignValues(was_.instantMessageAddresses, c_.instantMessageAddresses);
        members_ = alignMembers(read.members, card.members);
        for (std::size_t i = 0; i < read.lines.size(); ++i) {
            if (read.roles[i].field == Field::Member && memberName_.empty()) memberName_ = read.lines[i].name;
            if (read.lines[i].name == "ANNIVERSARY") anniversaryWritten_ = true;
        }
        if (memberName_.empty()) memberName_ = out_.isVersion4() ? "MEMBER" : "X-ADDRESSBOOKSERVER-MEMBER";
    }

    std::string write() {
        out_.add(std::string_view("BEGIN:VCARD"));
        // VERSION first, where 4.0 asks for it, even when the card had lines
        // before it: a reader takes the lines after it in its version's
        // grammar (a 2.1 one would run base64 data on over the next lines).
        const auto version = std::find_if(read_.roles.begin(), read_.roles.end(),
                                          [](const LineRole& r) { return r.field == Field::Version; });
        const std::size_t versionLine = static_cast<std::size_t>(version - read_.roles.begin());
        if (version == read_.roles.end()) out_.add("VERSION:" + out_.version());
        else emit(versionLine);
        header();
        for (std::size_t i = 0; i < read_.lines.size(); ++i)
            if (i != versionLine) emit(i);
        rest();
        out_.add(std::string_view("END:VCARD"));
        return out_.take();
    }

private:
    bool v4() const { return out_.isVersion4(); }

    // The lines after (the first) VERSION a card lacks: its UID, its kind.
    void header() {
        if (std::exchange(headerWritten_, true)) return;
        if (!has(Field::Uid) && !card_.identifier().empty()) out_.add("UID:" + uidValue(false));
        if (!kindChanged_) return;
        if (card_.isGroup) out_.add(v4() ? "KIND:group" : "X-ADDRESSBOOKSERVER-KIND:group");
        else if (c_.contactType == ContactType::Organization) out_.add(v4() ? "KIND:org" : "X-ABShowAs:COMPANY");
    }

    std::string uidValue(bool readWithUrn) const {
        const std::string& id = card_.identifier();
        // The reader takes one "urn:uuid:" off: an id that begins with one
        // more gets it back.
        const bool urn = readWithUrn || hasPrefixIgnoringCase(id, kUuidUrn);
        return std::string(urn ? kUuidUrn : "") + escapeVCardText(id);
    }

    // A line as read, in the form it is written in.
    void keep(std::size_t i) {
        if (!convert_) return out_.keep(read_.lines[i], mayHoldData(i));
        for (const CardLine& line : converted(i)) out_.add(line);
    }
    // Inline data is a picture's, or of a line the store keeps unread.
    bool mayHoldData(std::size_t i) const {
        const Field f = read_.roles[i].field;
        return f == Field::Kept || f == Field::Photo;
    }
    // An own label is a value's.
    std::vector<CardLine> converted(std::size_t i) {
        const Field f = read_.roles[i].field;
        const bool labelled = f >= Field::Phone && f <= Field::InstantMessage;
        return convertedLine(read_.lines[i], out_, mayHoldData(i), labelled);
    }
    // A line as read in the form a new value starts from: its group and
    // parameters (and, converted from 2.1, the label line it came with).
    std::vector<CardLine> base(std::size_t i) {
        if (convert_) return converted(i);
        return {lineAsRead(read_.lines[i], mayHoldData(i))};
    }

    void emit(std::size_t i) {
        const LineRole& role = read_.roles[i];
        const VCardProperty& p = read_.lines[i];
        if (!changed_ && role.field != Field::Version && role.field != Field::Uid) return keep(i);
        switch (role.field) {
            case Field::Kept: return keep(i);
            case Field::Version: return convert_ ? out_.add("VERSION:" + out_.version()) : keep(i);
            case Field::Uid:
                if (card_.identifier() == read_.identifier) return keep(i);
                return out_.add(withValue(base(i).front(), uidValue(hasPrefixIgnoringCase(trim(p.text()), kUuidUrn))));
            case Field::Revision:
                return changed_ ? out_.add(withValue(base(i).front(), revisionValue(now_, v4()))) : keep(i);
            case Field::ProductId: return changed_ ? out_.add(withValue(base(i).front(), kProductId)) : keep(i);
            case Field::Kind: return kindChanged_ ? void() : keep(i);
            case Field::FormattedName:
                return formattedName_ ? out_.add(withValue(base(i).front(), escapeVCardText(*formattedName_))) : keep(i);
            case Field::Name:
                if (!nameChanged_) return keep(i);
                return card_.isGroup ? out_.add(withComponents(base(i).front(), {{0, card_.group.name}}))
                                     : out_.add(withComponents(sortedAsNow(base(i).front()), nameChanges()));
            case Field::Nickname: return c_.nickname == was_.nickname ? keep(i) : nickname(i);
            case Field::Organization: return organization(i);
            case Field::JobTitle: return text(i, c_.jobTitle, was_.jobTitle);
            case Field::PhoneticGivenName: return text(i, c_.phoneticGivenName, was_.phoneticGivenName);
            case Field::PhoneticMiddleName: return text(i, c_.phoneticMiddleName, was_.phoneticMiddleName);
            case Field::PhoneticFamilyName: return text(i, c_.phoneticFamilyName, was_.phoneticFamilyName);
            case Field::PhoneticOrganizationName:
                return text(i, c_.phoneticOrganizationName, was_.phoneticOrganizationName);
            case Field::PreviousFamilyName: return text(i, c_.previousFamilyName, was_.previousFamilyName);
            case Field::Birthday:
                if (c_.birthday == was_.birthday) return keep(i);
                if (c_.birthday) birthday(*c_.birthday, false, &base(i).front());
                return;
            case Field::NonGregorianBirthday:
                if (c_.nonGregorianBirthday == was_.nonGregorianBirthday) return keep(i);
                if (c_.nonGregorianBirthday) birthday(*c_.nonGregorianBirthday, true, &base(i).front());
                return;
            case Field::Photo:
                if (c_.image == was_.image) return keep(i);
                if (!c_.image.empty()) photo(&base(i).front());
                return;
            case Field::Member:
                if (members_.newOfOld[role.index] >= 0) keep(i);
                if (isLastLine(i, Field::Member)) newMembers();
                return;
            case Field::Label: return keepIf(i, labelStays(role.of, role.index));
            case Field::AddressCountry: {
                const long n = addresses_.newOfOld[role.index];
                return keepIf(i, n >= 0 && c_.postalAddresses[n].value.isoCountryCode ==
                                               was_.postalAddresses[role.index].value.isoCountryCode);
            }
            default: return value(i);
        }
    }

    void keepIf(std::size_t i, bool stays) {
        if (stays) keep(i);
    }

    static CardLine withValue(CardLine line, std::string value) {
        line.value = std::move(value);
        return line;
    }

    // A structured value with some components replaced (escaped here); the
    // others stay as written.
    static CardLine withComponents(CardLine line, const std::vector<std::pair<std::size_t, std::string>>& changes) {
        std::vector<std::string> parts = splitAsWritten(line.value, ';');
        for (const auto& [k, text] : changes) {
            if (parts.size() <= k) parts.resize(k + 1);
            parts[k] = escapeVCardText(text);
        }
        line.value = join(parts, ";");
        return line;
    }

    std::vector<std::pair<std::size_t, std::string>> nameChanges() const {
        std::vector<std::pair<std::size_t, std::string>> changes;
        const std::string ContactFields::* parts[] = {&ContactFields::familyName, &ContactFields::givenName,
                                                      &ContactFields::middleName, &ContactFields::namePrefix,
                                                      &ContactFields::nameSuffix};
        for (std::size_t k = 0; k < 5; ++k)
            if (c_.*parts[k] != was_.*parts[k]) changes.emplace_back(k, c_.*parts[k]);
        // A new name has all five parts.
        if (!has(Field::Name)) changes.emplace_back(4, c_.nameSuffix);
        return changes;
    }

    // A name line's SORT-AS (the sort strings of its family and given
    // names) after a change of the name: a sort string that was the old
    // name part itself becomes the new one; one that said something else
    // of a changed part (a "van" left out) can no longer be right, and the
    // parameter goes rather than sort the card under the old name.
    CardLine sortedAsNow(CardLine line) const {
        std::vector<std::string> sortAs;
        for (const std::string& v : line.parameterValues("SORT-AS"))
            for (const std::string& piece : split(v, ",")) sortAs.push_back(piece);
        if (sortAs.empty()) return line;
        line.removeParameter("SORT-AS");
        const std::pair<std::string, std::string> parts[] = {{was_.familyName, c_.familyName},
                                                             {was_.givenName, c_.givenName}};
        for (std::size_t k = 0; k < 2 && k < sortAs.size(); ++k) {
            if (parts[k].first == parts[k].second) continue;
            if (trim(sortAs[k]) != trim(parts[k].first)) return line;
            sortAs[k] = parts[k].second;
        }
        if (std::all_of(sortAs.begin(), sortAs.end(), [](const std::string& v) { return trim(v).empty(); })) return line;
        line.parameters.push_back({"SORT-AS", {join(sortAs, ",")}});
        return line;
    }

    // The formatted name of changed name parts: given name first, unless
    // the card's own was written family name first.
    std::string formattedNameFromParts() const {
        const std::string& fn = read_.formattedName;
        std::string out;
        if (!fn.empty() && fn != joinedName(was_, false, " ") && fn == joinedName(was_, true, " "))
            out = joinedName(c_, true, " ");
        else if (!fn.empty() && fn != joinedName(was_, false, " ") && fn == joinedName(was_, true, ""))
            out = joinedName(c_, true, "");
        else
            out = joinedName(c_, false, " ");
        return out.empty() ? c_.organizationName : out;
    }

    void text(std::size_t i, const std::string& now, const std::string& was) {
        if (now == was) return keep(i);
        if (!now.empty()) out_.add(withValue(base(i).front(), escapeVCardText(now)));
    }

    void nickname(std::size_t i) {
        CardLine line = base(i).front();
        std::vector<std::string> values = splitAsWritten(line.value, ',');
        const std::size_t k = read_.roles[i].index;
        if (k < values.size()) {
            if (c_.nickname.empty()) values.erase(values.begin() + static_cast<long>(k));
            else values[k] = escapeVCardText(c_.nickname);
        }
        if (std::all_of(values.begin(), values.end(), [](const std::string& v) { return trim(v).empty(); })) return;
        line.value = join(values, ",");
        out_.add(line);
    }

    void organization(std::size_t i) {
        if (c_.organizationName == was_.organizationName && c_.departmentName == was_.departmentName) return keep(i);
        CardLine line = base(i).front();
        const std::size_t units = splitAsWritten(line.value, ';').size();
        if (c_.organizationName.empty() && c_.departmentName.empty() && units <= 2) return;
        std::vector<std::pair<std::size_t, std::string>> changes;
        if (c_.organizationName != was_.organizationName) changes.emplace_back(0, c_.organizationName);
        if (c_.departmentName != was_.departmentName) changes.emplace_back(1, c_.departmentName);
        line = withComponents(line, changes);
        // An emptied department at the end takes no place.
        if (c_.departmentName.empty() && units <= 2 && line.value.ends_with(";")) line.value.pop_back();
        out_.add(line);
    }

    void birthday(const ContactDate& d, bool otherCalendar, const CardLine* from) {
        CardLine line = from ? *from : CardLine{"", otherCalendar ? "X-ALTBDAY" : "BDAY", {}, ""};
        dateLine(line, d, otherCalendar);
        out_.add(line);
    }

    void dateLine(CardLine& line, const ContactDate& d, bool calendarAlways) const {
        line.removeParameter("CALSCALE");
        line.removeParameter("X-APPLE-OMIT-YEAR");
        line.removeParameter("VALUE");
        if (calendarAlways || d.calendar != ContactDate::kGregorian) line.parameters.push_back({"CALSCALE", {d.calendar}});
        if (!v4() && !d.year) line.parameters.push_back({"X-APPLE-OMIT-YEAR", {"1604"}});
        line.value = dateValue(d, v4());
    }

    void photo(const CardLine* from) {
        CardLine line{from ? from->group : std::string(), "PHOTO", {}, ""};
        const std::string mediaType = mediaTypeOf(c_.image.mediaType());
        // A picture whose format the card did not say stays unnamed: a guess
        // would label a PNG as JPEG.
        if (v4()) {
            line.value = "data:" + mediaType + ";base64," + paddedBase64(withoutBlanks(c_.image.base64()));
        } else {
            line.parameters.push_back({"ENCODING", {"b"}});
            if (!mediaType.empty()) line.parameters.push_back({"TYPE", {uppercase(mediaType.substr(mediaType.find('/') + 1))}});
            line.value = paddedBase64(withoutBlanks(c_.image.base64()));
        }
        out_.add(line);
    }

    // --- Multi-valued fields -------------------------------------------

    const ValueAlignment& alignment(Field f) const {
        switch (f) {
            case Field::Phone: return phones_;
            case Field::Email: return emails_;
            case Field::Address: return addresses_;
            case Field::Date: return dates_;
            case Field::Url: return urls_;
            case Field::Relation: return relations_;
            case Field::SocialProfile: return profiles_;
            default: return messaging_;
        }
    }

    template <typename Fn>
    auto withList(Field f, Fn&& fn) const {
        switch (f) {
            case Field::Phone: return fn(was_.phoneNumbers, c_.phoneNumbers);
            case Field::Email: return fn(was_.emailAddresses, c_.emailAddresses);
            case Field::Address: return fn(was_.postalAddresses, c_.postalAddresses);
            case Field::Date: return fn(was_.dates, c_.dates);
            case Field::Url: return fn(was_.urlAddresses, c_.urlAddresses);
            case Field::Relation: return fn(was_.contactRelations, c_.contactRelations);
            case Field::SocialProfile: return fn(was_.socialProfiles, c_.socialProfiles);
            default: return fn(was_.instantMessageAddresses, c_.instantMessageAddresses);
        }
    }

    bool labelStays(Field f, std::size_t k) const {
        const long n = alignment(f).newOfOld[k];
        return n >= 0 && withList(f, [&](const auto& before, const auto& after) {
                   return before[k].label == after[static_cast<std::size_t>(n)].label;
               });
    }

    // A value's line: as it was, written anew on its line, or gone; after
    // the field's last line, its new values.
    void value(std::size_t i) {
        const LineRole& role = read_.roles[i];
        const long n = alignment(role.field).newOfOld[role.index];
        if (n >= 0) {
            const bool same = withList(role.field, [&](const auto& before, const auto& after) {
                return before[role.index] == after[static_cast<std::size_t>(n)];
            });
            if (same) keep(i);
            else writeValue(role.field, static_cast<std::size_t>(n), i);
        }
        if (isLastLine(i, role.field)) newValues(role.field);
    }

    void newValues(Field f) {
        const ValueAlignment& a = alignment(f);
        for (std::size_t n = 0; n < a.oldOfNew.size(); ++n)
            if (a.oldOfNew[n] < 0) writeValue(f, n, std::nullopt);
    }

    // Value `n` of field `f`, on the line `at` read (its group and
    // parameters kept) or on a new one.
    void writeValue(Field f, std::size_t n, std::optional<std::size_t> at) {
        std::vector<CardLine> from = at ? base(*at) : std::vector<CardLine>{};
        const LineRole* role = at ? &read_.roles[*at] : nullptr;
        std::string oldLabel;
        if (role) withList(f, [&](const auto& before, const auto&) { oldLabel = before[role->index].label; });
        CardLine line = from.empty() ? CardLine{} : from.front();
        const std::vector<LabelTypes>* table = nullptr;
        std::string label;
        switch (f) {
            case Field::Phone: {
                const auto& v = c_.phoneNumbers[n];
                line.name = "TEL";
                line.removeParameter("VALUE");
                if (v4()) line.parameters.push_back({"VALUE", {"text"}});
                line.value = escapeVCardText(v.value);
                table = &phoneLabels();
                label = v.label;
                break;
            }
            case Field::Email:
                line.name = "EMAIL";
                line.value = escapeVCardText(c_.emailAddresses[n].value);
                table = &placeLabels();
                label = c_.emailAddresses[n].label;
                break;
            case Field::Url:
                line.name = "URL";
                line.value = escapeVCardText(c_.urlAddresses[n].value);
                table = &placeLabels();
                label = c_.urlAddresses[n].label;
                break;
            case Field::Address: {
                const PostalAddress& a = c_.postalAddresses[n].value;
                line.name = "ADR";
                if (!role) line.value = ";;;;;;";
                const PostalAddress was = role ? was_.postalAddresses[role->index].value : PostalAddress{};
                std::vector<std::pair<std::size_t, std::string>> changes;
                // The box and extended part stay while the street they make
                // up with it does.
                if (a.street != was.street) changes = {{0, ""}, {1, ""}, {2, a.street}};
                const std::pair<const std::string PostalAddress::*, std::size_t> parts[] = {
                    {&PostalAddress::city, 3}, {&PostalAddress::state, 4}, {&PostalAddress::postalCode, 5},
                    {&PostalAddress::country, 6}};
                for (const auto& [part, k] : parts)
                    if (a.*part != was.*part) changes.emplace_back(k, a.*part);
                line = withComponents(line, changes);
                table = &placeLabels();
                label = c_.postalAddresses[n].label;
                break;
            }
            case Field::Date: {
                const auto& v = c_.dates[n];
                if (line.name.empty() || (line.name == "ANNIVERSARY" && v.label != kLabelDateAnniversary))
                    line.name = "X-ABDATE";
                // The first anniversary of a 4.0 card is its own ANNIVERSARY.
                if (!role && v4() && !anniversaryWritten_ && v.label == kLabelDateAnniversary) line.name = "ANNIVERSARY";
                if (line.name == "ANNIVERSARY") anniversaryWritten_ = true;
                dateLine(line, v.value, false);
                label = v.label;
                break;
            }
            case Field::Relation:
                line.name = line.name.empty() ? "X-ABRELATEDNAMES" : line.name;
                line.value = escapeVCardText(c_.contactRelations[n].value.name);
                label = c_.contactRelations[n].label;
                break;
            case Field::SocialProfile: {
                const SocialProfile& s = c_.socialProfiles[n].value;
                line.name = "X-SOCIALPROFILE";
                for (const char* param : {"TYPE", "X-USER", "X-USERID"}) line.removeParameter(param);
                if (!s.service.empty()) line.parameters.push_back({"TYPE", {s.service}});
                if (!s.username.empty()) line.parameters.push_back({"X-USER", {s.username}});
                if (!s.userIdentifier.empty()) line.parameters.push_back({"X-USERID", {s.userIdentifier}});
                line.value = escapeVCardText(s.urlString);
                label = c_.socialProfiles[n].label;
                break;
            }
            default: {
                const InstantMessageAddress& im = c_.instantMessageAddresses[n].value;
                std::string scheme = lowercase(im.service);
                for (const auto& [s, name] : imSchemes())
                    if (equalsIgnoringCase(name, im.service)) scheme = s;
                std::erase_if(scheme, [](char ch) { return !((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')); });
                // A scheme must begin with a letter; "x-im" names no service.
                if (scheme.empty() || !(scheme[0] >= 'a' && scheme[0] <= 'z')) scheme = "x-im";
                line.name = "IMPP";
                line.removeParameter("X-SERVICE-TYPE");
                if (!im.service.empty()) line.parameters.push_back({"X-SERVICE-TYPE", {im.service}});
                line.value = scheme + ":" + escapeVCardText(im.username);
                table = &placeLabels();
                label = c_.instantMessageAddresses[n].label;
            }
        }
        labelled(line, label, role ? std::optional<std::string>(oldLabel) : std::nullopt, table, from);
        if (f == Field::Address) {
            const PostalAddress& a = c_.postalAddresses[n].value;
            const bool isoKept = role && a.isoCountryCode == was_.postalAddresses[role->index].value.isoCountryCode;
            if (!isoKept && !a.isoCountryCode.empty()) {
                if (line.group.empty()) line.group = out_.freshGroup();
                out_.add(CardLine{line.group, "X-ABADR", {}, escapeVCardText(a.isoCountryCode)});
            }
        }
    }

    // A labelled value's line and, where a reader needs one, its label line.
    // On a line read with the same label, the line's own TYPE values and
    // label line stay; else TYPE values for a label of the table (and those
    // the line had beyond its old label), or an item group with X-ABLabel.
    void labelled(CardLine& line, const std::string& label, const std::optional<std::string>& oldLabel,
                  const std::vector<LabelTypes>* table, const std::vector<CardLine>& from) {
        if (oldLabel && *oldLabel == label) {
            out_.add(line);
            for (std::size_t k = 1; k < from.size(); ++k) out_.add(from[k]);  // the label a 2.1 line came with
            return;
        }
        const LabelTypes* entry = entryForLabel(label, table);
        std::vector<std::string> types;
        if (table) {
            const LabelTypes* old = oldLabel ? entryForLabel(*oldLabel, table) : nullptr;
            for (const std::string& t : line.parameterValues("TYPE"))
                for (const std::string& piece : split(t, ","))
                    if (!trim(piece).empty() && !(old && hasAnyType(old->types, trim(piece)))) types.push_back(trim(piece));
            if (entry)
                for (const std::string& t : entry->types)
                    if (!hasAnyType(types, t)) types.insert(types.begin(), t);
            line.removeParameter("TYPE");
            if (!types.empty()) line.parameters.insert(line.parameters.begin(), VCardParameter{"TYPE", types});
        }
        // A label of no table needs its label line; so does one whose TYPE
        // values name another label for a reader ("other,home" reads as home).
        std::vector<std::string> lower;
        for (const std::string& t : types) lower.push_back(lowercase(t));
        // An ANNIVERSARY line is its own label.
        const bool needsLabelLine = entry ? entryForTypes(lower, *table) != entry
                                          : !label.empty() && !(line.name == "ANNIVERSARY" && label == kLabelDateAnniversary);
        if (needsLabelLine && line.group.empty()) line.group = out_.freshGroup();
        out_.add(line);
        if (needsLabelLine) out_.add(CardLine{line.group, "X-ABLabel", {}, escapeVCardText(label)});
    }

    void newMembers() {
        for (std::size_t n = 0; n < members_.oldOfNew.size(); ++n)
            if (members_.oldOfNew[n] < 0) out_.add(CardLine{"", memberName_, {}, memberUri(card_.members[n])});
    }

    // Fields the card had no line for.
    void rest() {
        auto add = [&](const char* name, const std::string& value, const std::string& was) {
            if (value != was && !value.empty()) out_.add(std::string(name) + ":" + escapeVCardText(value));
        };
        // 3.0 and 4.0 cards have a formatted name: one read without gets it.
        if (!has(Field::FormattedName))
            out_.add("FN:" + escapeVCardText(formattedName_.value_or(card_.isGroup ? card_.group.name
                                                                                   : formattedNameFromParts())));
        if (!has(Field::Name) && nameChanged_) {
            if (card_.isGroup) out_.add("N:" + escapeVCardText(card_.group.name) + ";;;;");
            else out_.add(withComponents(CardLine{"", "N", {}, ""}, nameChanges()));
        }
        if (card_.isGroup) {
            if (!has(Field::Member)) newMembers();
        } else {
            if (!has(Field::Nickname)) add("NICKNAME", c_.nickname, was_.nickname);
            if (!has(Field::Organization) && (!c_.organizationName.empty() || !c_.departmentName.empty()) &&
                (c_.organizationName != was_.organizationName || c_.departmentName != was_.departmentName))
                out_.add("ORG:" + escapeVCardText(c_.organizationName) +
                         (c_.departmentName.empty() ? std::string() : ";" + escapeVCardText(c_.departmentName)));
            if (!has(Field::JobTitle)) add("TITLE", c_.jobTitle, was_.jobTitle);
            if (!has(Field::PhoneticGivenName))
                add("X-PHONETIC-FIRST-NAME", c_.phoneticGivenName, was_.phoneticGivenName);
            if (!has(Field::PhoneticMiddleName))
                add("X-PHONETIC-MIDDLE-NAME", c_.phoneticMiddleName, was_.phoneticMiddleName);
            if (!has(Field::PhoneticFamilyName))
                add("X-PHONETIC-LAST-NAME", c_.phoneticFamilyName, was_.phoneticFamilyName);
            if (!has(Field::PhoneticOrganizationName))
                add("X-PHONETIC-ORG", c_.phoneticOrganizationName, was_.phoneticOrganizationName);
            if (!has(Field::PreviousFamilyName)) add("X-MAIDENNAME", c_.previousFamilyName, was_.previousFamilyName);
            if (!has(Field::Birthday) && c_.birthday && c_.birthday != was_.birthday)
                birthday(*c_.birthday, false, nullptr);
            if (!has(Field::NonGregorianBirthday) && c_.nonGregorianBirthday &&
                c_.nonGregorianBirthday != was_.nonGregorianBirthday)
                birthday(*c_.nonGregorianBirthday, true, nullptr);
            if (!has(Field::Photo) && !c_.image.empty() && !(c_.image == was_.image)) photo(nullptr);
            for (const Field f : {Field::Phone, Field::Email, Field::Address, Field::Url, Field::Date, Field::Relation,
                                  Field::SocialProfile, Field::InstantMessage})
                if (!has(f)) newValues(f);
        }
        if (!has(Field::Revision) && changed_) out_.add("REV:" + revisionValue(now_, v4()));
    }

    const ContactCard& card_;
    const ContactFields& c_;
    const ContactFields& was_;
    const ContactCard::AsRead& read_;
    const Date now_;
    const bool convert_;  // a 2.1 card (or one of no known version) becomes 3.0 (a group 4.0)
    CardLines out_;
    bool changed_ = false;      // a field differs from the card read
    bool kindChanged_ = false;  // group, organisation or person
    bool nameChanged_ = false;  // the name parts (a group's name)
    std::optional<std::string> formattedName_;  // a new formatted name
    ValueAlignment phones_, emails_, addresses_, dates_, urls_, relations_, profiles_, messaging_, members_;
    static constexpr std::size_t kFields = static_cast<std::size_t>(Field::Member) + 1;
    static std::size_t slot(Field f) { return static_cast<std::size_t>(f); }
    bool has(Field f) const { return lastLine_[slot(f)] >= 0; }
    bool isLastLine(std::size_t i, Field f) const { return lastLine_[slot(f)] == static_cast<long>(i); }
    std::array<long, kFields> lastLine_ = filled(-1);  // each field's last line read, or -1: none
    static std::array<long, kFields> filled(long v) {
        std::array<long, kFields> a;
        a.fill(v);
        return a;
    }
    std::string memberName_;                 // MEMBER, or the 3.0 group form
    bool anniversaryWritten_ = false;        // a 4.0 ANNIVERSARY line is there
    bool headerWritten_ = false;
};

}  // namespace

std::string ContactCard::toVCardText(Date now) const {
    static const AsRead nothing;  // a card the program made: no line read
    return CardWriter(*this, asRead ? *asRead : nothing, now).write();
}

}  // namespace pf::addressbook
