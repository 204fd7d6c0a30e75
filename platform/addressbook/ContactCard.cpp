#include "platform/addressbook/ContactCard.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/addressbook/Labels.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

constexpr std::string_view kUuidUrn = "urn:uuid:";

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
    if (hasPrefixIgnoringCase(v, kUuidUrn)) v.erase(0, kUuidUrn.size());
    return v;
}

std::string labelFromTypes(const VCardProperty& p, const std::vector<LabelTypes>& table) {
    const std::vector<std::string> types = p.types();
    auto has = [&](const std::string& t) {
        return std::any_of(types.begin(), types.end(), [&](const std::string& x) { return equalsIgnoringCase(x, t); });
    };
    for (const LabelTypes& entry : table)
        if (std::all_of(entry.types.begin(), entry.types.end(), has)) return entry.label;
    return {};
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1985-04-12", "19850412", "--04-12", "--0412", "1985-04-12T10:00:00Z";
// a year equal to X-APPLE-OMIT-YEAR means none.
std::optional<ContactDate> parseDate(const VCardProperty& p) {
    std::string v = trim(p.text());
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
        if (date.year && isDigits(trim(omit)) && std::stoi(trim(omit)) == *date.year) date.year.reset();
    const std::vector<std::string> scale = p.parameterValues("CALSCALE");
    if (!scale.empty() && !trim(scale.front()).empty()) date.calendar = lowercase(trim(scale.front()));
    return date;
}

std::string formatDate(const ContactDate& d) {
    char text[16];
    if (d.year)
        std::snprintf(text, sizeof text, "%04d%02d%02d", *d.year, d.month, d.day);
    else
        std::snprintf(text, sizeof text, "--%02d%02d", d.month, d.day);
    return text;
}

// A parameter value, quoted when it holds a character that would end it.
std::string parameterValue(std::string_view v) {
    std::string clean;
    for (char c : v) {
        if (c == '"') clean += '\'';
        else if (c == '\r' || c == '\n') clean += ' ';
        else clean += c;
    }
    if (clean.find_first_of(",;:") != std::string::npos) return "\"" + clean + "\"";
    return clean;
}

// Splits a long line into 75-byte pieces, never inside a UTF-8 character.
void appendFolded(std::string& out, std::string_view line) {
    std::size_t start = 0;
    std::size_t limit = 75;
    while (line.size() - start > limit) {
        std::size_t cut = start + limit;
        while (cut > start + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(start, cut - start));
        out += "\r\n ";
        start = cut;
        limit = 74;  // the blank that begins a continuation counts
    }
    out.append(line.substr(start));
    out += "\r\n";
}

bool isGroupToken(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

class Writer {
public:
    explicit Writer(const std::vector<VCardProperty>& unknown) {
        for (const VCardProperty& p : unknown)
            if (!p.group.empty()) keptGroups_.insert(lowercase(p.group));
        for (const VCardProperty& p : unknown) noteGroup(p.group);
    }

    void line(const std::string& text) { appendFolded(out_, text); }

    // A labelled line: TYPE values for a label of the table, else an item
    // group with X-ABLabel. A value that had an item group that unknown lines
    // still use keeps it, so they stay together.
    void labelled(const std::string& name, const std::string& params, const std::string& value,
                  const std::string& label, const std::string& identifier, const std::vector<LabelTypes>* table) {
        std::string group;
        if (isGroupToken(identifier) && keptGroups_.count(lowercase(identifier))) group = identifier;
        std::string types;
        bool needsLabelLine = false;
        if (!label.empty()) {
            const LabelTypes* entry = nullptr;
            if (table)
                for (const LabelTypes& e : *table)
                    if (label == e.label) entry = &e;
            if (entry) {
                types = ";TYPE=" + join(entry->types, ",");
            } else {
                needsLabelLine = true;
                if (group.empty()) group = freshGroup();
            }
        }
        const std::string prefix = group.empty() ? std::string() : group + ".";
        line(prefix + name + types + params + ":" + value);
        if (needsLabelLine) line(prefix + "X-ABLabel:" + escapeVCardText(label));
    }

    void unknownLine(const VCardProperty& p) {
        if (trim(p.raw).empty()) return;
        out_ += p.raw;
        if (!p.raw.empty() && p.raw.back() != '\n' && p.raw.back() != '\r') out_ += "\r\n";
    }

    std::string take() { return std::move(out_); }

private:
    void noteGroup(std::string_view g) {
        if (hasPrefixIgnoringCase(g, "item") && isDigits(g.substr(4))) {
            const std::string digits(g.substr(4));
            if (digits.size() < 9) nextItem_ = std::max(nextItem_, std::stoi(digits) + 1);
        }
    }
    std::string freshGroup() { return "item" + std::to_string(nextItem_++); }

    std::string out_;
    std::set<std::string> keptGroups_;
    int nextItem_ = 1;
};

}  // namespace

std::string formattedContactName(const ContactFields& c) {
    std::vector<std::string> parts;
    for (const std::string* p : {&c.namePrefix, &c.givenName, &c.middleName, &c.familyName, &c.nameSuffix})
        if (!trim(*p).empty()) parts.push_back(trim(*p));
    return join(parts, " ");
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

ContactCard ContactCard::fromVCard(const VCard& vcard) {
    ContactCard card;
    card.sourceVersion = vcard.version();
    const std::vector<VCardProperty>& props = vcard.properties;

    for (const VCardProperty& p : props) {
        if (p.name != "KIND" && p.name != "X-ADDRESSBOOKSERVER-KIND" && p.name != "X-ABSHOWAS") continue;
        const std::string kind = lowercase(trim(p.text()));
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && kind == "group") card.isGroup = true;
        if ((p.name == "KIND" && kind == "org") || (p.name == "X-ABSHOWAS" && kind == "company"))
            card.contact.contactType = ContactType::Organization;
    }

    // X-ABLabel lines by their item group, and which groups a known line used.
    std::map<std::string, std::string> labelOfGroup;
    std::map<std::string, std::string> isoCountryOfGroup;
    for (const VCardProperty& p : props) {
        if (p.group.empty()) continue;
        if (p.name == "X-ABLABEL") labelOfGroup[lowercase(p.group)] = p.text();
        if (p.name == "X-ABADR") isoCountryOfGroup[lowercase(p.group)] = lowercase(trim(p.text()));
    }
    std::set<std::string> consumedGroups;
    auto labelOf = [&](const VCardProperty& p, const std::vector<LabelTypes>* table) {
        if (!p.group.empty()) {
            auto it = labelOfGroup.find(lowercase(p.group));
            if (it != labelOfGroup.end()) {
                consumedGroups.insert(lowercase(p.group));
                return it->second;
            }
        }
        return table ? labelFromTypes(p, *table) : std::string();
    };

    std::string formattedName;
    bool hasName = false;
    ContactFields& c = card.contact;
    std::vector<const VCardProperty*> rest;
    for (const VCardProperty& p : props) {
        const std::string& n = p.name;
        bool used = true;
        if (n == "VERSION" || n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND" || n == "X-ABSHOWAS") {
        } else if (n == "UID") {
            card.setIdentifier(stripUuidUrn(p.text()));
        } else if (n == "FN") {
            formattedName = trim(p.text());
        } else if (n == "N") {
            const std::vector<std::string> parts = p.components();
            auto part = [&](std::size_t i) { return i < parts.size() ? trim(parts[i]) : std::string(); };
            c.familyName = part(0);
            c.givenName = part(1);
            c.middleName = part(2);
            c.namePrefix = part(3);
            c.nameSuffix = part(4);
            hasName = !(c.familyName + c.givenName + c.middleName + c.namePrefix + c.nameSuffix).empty();
        } else if (card.isGroup) {
            if (n == "MEMBER" || n == "X-ADDRESSBOOKSERVER-MEMBER") {
                const std::string id = stripUuidUrn(p.text());
                if (!id.empty()) card.members.push_back(id);
            } else {
                used = false;
            }
        } else if (n == "NICKNAME") {
            c.nickname = trim(p.text());
        } else if (n == "ORG") {
            const std::vector<std::string> parts = p.components();
            c.organizationName = parts.empty() ? std::string() : trim(parts[0]);
            c.departmentName = parts.size() > 1 ? trim(parts[1]) : std::string();
        } else if (n == "TITLE") {
            c.jobTitle = trim(p.text());
        } else if (n == "X-PHONETIC-FIRST-NAME") {
            c.phoneticGivenName = trim(p.text());
        } else if (n == "X-PHONETIC-MIDDLE-NAME") {
            c.phoneticMiddleName = trim(p.text());
        } else if (n == "X-PHONETIC-LAST-NAME") {
            c.phoneticFamilyName = trim(p.text());
        } else if (n == "X-PHONETIC-ORG") {
            c.phoneticOrganizationName = trim(p.text());
        } else if (n == "X-MAIDENNAME") {
            c.previousFamilyName = trim(p.text());
        } else if (n == "BDAY" || n == "X-ALTBDAY") {
            const std::optional<ContactDate> d = parseDate(p);
            if (!d) used = false;  // kept as it stands rather than lost
            else if (d->calendar == ContactDate::kGregorian && n == "BDAY") c.birthday = d;
            else c.nonGregorianBirthday = d;
        } else if (n == "ANNIVERSARY" || n == "X-ABDATE") {
            const std::optional<ContactDate> d = parseDate(p);
            if (!d) {
                used = false;
            } else {
                std::string label = labelOf(p, nullptr);
                if (n == "ANNIVERSARY" && label.empty()) label = kLabelDateAnniversary;
                if (label.empty() && p.hasType("anniversary")) label = kLabelDateAnniversary;
                c.dates.push_back({label, *d, p.group});
            }
        } else if (n == "TEL") {
            std::string number = trim(p.text());
            if (hasPrefixIgnoringCase(number, "tel:")) number.erase(0, 4);
            c.phoneNumbers.push_back({labelOf(p, &phoneLabels()), number, p.group});
        } else if (n == "EMAIL") {
            c.emailAddresses.push_back({labelOf(p, &placeLabels()), trim(p.text()), p.group});
        } else if (n == "URL") {
            c.urlAddresses.push_back({labelOf(p, &placeLabels()), trim(p.text()), p.group});
        } else if (n == "ADR") {
            const std::vector<std::string> parts = p.components();
            auto part = [&](std::size_t i) { return i < parts.size() ? trim(parts[i]) : std::string(); };
            PostalAddress a;
            std::vector<std::string> street;
            for (std::size_t i : {0u, 1u, 2u})
                if (!part(i).empty()) street.push_back(part(i));
            a.street = join(street, "\n");
            a.city = part(3);
            a.state = part(4);
            a.postalCode = part(5);
            a.country = part(6);
            if (!p.group.empty()) {
                auto it = isoCountryOfGroup.find(lowercase(p.group));
                if (it != isoCountryOfGroup.end()) a.isoCountryCode = it->second;
            }
            c.postalAddresses.push_back({labelOf(p, &placeLabels()), a, p.group});
        } else if (n == "X-ABRELATEDNAMES" || (n == "RELATED" && p.hasParameter("VALUE"))) {
            if (n == "RELATED" && !equalsIgnoringCase(p.parameterValues("VALUE").front(), "text")) {
                used = false;
            } else {
                c.contactRelations.push_back({labelOf(p, &relationLabels()), {trim(p.text())}, p.group});
            }
        } else if (n == "X-SOCIALPROFILE") {
            SocialProfile s;
            s.urlString = trim(p.text());
            const std::vector<std::string> user = p.parameterValues("X-USER");
            const std::vector<std::string> userId = p.parameterValues("X-USERID");
            s.username = user.empty() ? std::string() : user.front();
            s.userIdentifier = userId.empty() ? std::string() : userId.front();
            const std::vector<std::string> types = p.types();
            for (const std::string& t : types)
                if (!equalsIgnoringCase(t, "pref")) {
                    s.service = t;
                    break;
                }
            c.socialProfiles.push_back({labelOf(p, nullptr), s, p.group});
        } else if (n == "IMPP") {
            InstantMessageAddress im;
            const std::string v = trim(p.text());
            const std::size_t colon = v.find(':');
            const std::string scheme = colon == std::string::npos ? std::string() : lowercase(v.substr(0, colon));
            im.username = colon == std::string::npos ? v : v.substr(colon + 1);
            const std::vector<std::string> service = p.parameterValues("X-SERVICE-TYPE");
            if (!service.empty()) im.service = service.front();
            for (const auto& [s, name] : imSchemes())
                if (im.service.empty() && s == scheme) im.service = name;
            if (im.service.empty()) im.service = scheme;
            c.instantMessageAddresses.push_back({labelOf(p, &placeLabels()), im, p.group});
        } else if (n == "PHOTO") {
            std::string mediaType;
            std::optional<std::string> base64 = p.inlineBase64(&mediaType);
            if (!base64) used = false;  // a link to a picture elsewhere is never fetched
            else c.image = ContactImage::fromBase64(std::move(*base64), mediaType);
        } else if (n == "CATEGORIES") {
            for (const std::string& cat : p.listValues())
                if (!trim(cat).empty()) card.categories.push_back(trim(cat));
            used = false;
        } else {
            bool legacyIm = false;
            for (const auto& [prop, service] : imProperties())
                if (n == prop) {
                    c.instantMessageAddresses.push_back({labelOf(p, &placeLabels()), {trim(p.text()), service}, p.group});
                    legacyIm = true;
                }
            used = legacyIm;
        }
        if (!used) rest.push_back(&p);
    }
    for (const VCardProperty* p : rest) {
        // A label line whose value the store read is written again with it.
        if (p->name == "X-ABLABEL" && consumedGroups.count(lowercase(p->group))) continue;
        if (trim(p->raw).empty()) continue;
        card.unknown.push_back(*p);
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
    return card;
}

std::string ContactCard::toVCardText() const {
    Writer w(unknown);
    w.line("BEGIN:VCARD");
    w.line("VERSION:4.0");
    const std::string& id = identifier();
    if (!id.empty()) w.line("UID:" + escapeVCardText(id));
    if (isGroup) {
        w.line("KIND:group");
        w.line("FN:" + escapeVCardText(group.name));
        w.line("N:" + escapeVCardText(group.name) + ";;;;");
        for (const std::string& m : members) w.line("MEMBER:urn:uuid:" + m);
    } else {
        const ContactFields& c = contact;
        if (c.contactType == ContactType::Organization) w.line("KIND:org");
        std::string fn = formattedContactName(c);
        if (fn.empty()) fn = c.organizationName;
        w.line("FN:" + escapeVCardText(fn));
        if (!(c.familyName + c.givenName + c.middleName + c.namePrefix + c.nameSuffix).empty())
            w.line("N:" + escapeVCardText(c.familyName) + ";" + escapeVCardText(c.givenName) + ";" +
                   escapeVCardText(c.middleName) + ";" + escapeVCardText(c.namePrefix) + ";" +
                   escapeVCardText(c.nameSuffix));
        auto text = [&](const char* name, const std::string& v) {
            if (!v.empty()) w.line(std::string(name) + ":" + escapeVCardText(v));
        };
        text("NICKNAME", c.nickname);
        if (!c.organizationName.empty() || !c.departmentName.empty())
            w.line("ORG:" + escapeVCardText(c.organizationName) +
                   (c.departmentName.empty() ? std::string() : ";" + escapeVCardText(c.departmentName)));
        text("TITLE", c.jobTitle);
        text("X-PHONETIC-FIRST-NAME", c.phoneticGivenName);
        text("X-PHONETIC-MIDDLE-NAME", c.phoneticMiddleName);
        text("X-PHONETIC-LAST-NAME", c.phoneticFamilyName);
        text("X-PHONETIC-ORG", c.phoneticOrganizationName);
        text("X-MAIDENNAME", c.previousFamilyName);
        if (c.birthday) w.line("BDAY:" + formatDate(*c.birthday));
        if (c.nonGregorianBirthday)
            w.line("X-ALTBDAY;CALSCALE=" + parameterValue(c.nonGregorianBirthday->calendar) + ":" +
                   formatDate(*c.nonGregorianBirthday));
        if (!c.image.empty()) {
            std::string b64;
            for (char ch : c.image.base64())
                if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') b64 += ch;
            const std::string media = c.image.mediaType().empty() ? "image/jpeg" : c.image.mediaType();
            w.line("PHOTO:data:" + media + ";base64," + b64);
        }
        for (const auto& v : c.phoneNumbers)
            w.labelled("TEL", ";VALUE=text", escapeVCardText(v.value), v.label, v.identifier, &phoneLabels());
        for (const auto& v : c.emailAddresses)
            w.labelled("EMAIL", "", escapeVCardText(v.value), v.label, v.identifier, &placeLabels());
        for (const auto& v : c.postalAddresses) {
            const PostalAddress& a = v.value;
            w.labelled("ADR", "",
                       ";;" + escapeVCardText(a.street) + ";" + escapeVCardText(a.city) + ";" +
                           escapeVCardText(a.state) + ";" + escapeVCardText(a.postalCode) + ";" +
                           escapeVCardText(a.country),
                       v.label, v.identifier, &placeLabels());
        }
        for (const auto& v : c.urlAddresses)
            w.labelled("URL", "", escapeVCardText(v.value), v.label, v.identifier, &placeLabels());
        for (const auto& v : c.dates)
            w.labelled("X-ABDATE", "", formatDate(v.value), v.label, v.identifier, nullptr);
        for (const auto& v : c.contactRelations)
            w.labelled("X-ABRELATEDNAMES", "", escapeVCardText(v.value.name), v.label, v.identifier, nullptr);
        for (const auto& v : c.socialProfiles) {
            std::string params;
            if (!v.value.service.empty()) params += ";TYPE=" + parameterValue(v.value.service);
            if (!v.value.username.empty()) params += ";X-USER=" + parameterValue(v.value.username);
            if (!v.value.userIdentifier.empty()) params += ";X-USERID=" + parameterValue(v.value.userIdentifier);
            w.labelled("X-SOCIALPROFILE", params, escapeVCardText(v.value.urlString), v.label, v.identifier, nullptr);
        }
        for (const auto& v : c.instantMessageAddresses) {
            std::string scheme = lowercase(v.value.service);
            for (const auto& [s, name] : imSchemes())
                if (equalsIgnoringCase(name, v.value.service)) scheme = s;
            scheme.erase(std::remove_if(scheme.begin(), scheme.end(),
                                        [](char ch) { return !((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')); }),
                         scheme.end());
            if (scheme.empty()) scheme = "x-im";
            const std::string params =
                v.value.service.empty() ? std::string() : ";X-SERVICE-TYPE=" + parameterValue(v.value.service);
            w.labelled("IMPP", params, scheme + ":" + escapeVCardText(v.value.username), v.label, v.identifier,
                       &placeLabels());
        }
    }
    for (const VCardProperty& p : unknown) w.unknownLine(p);
    w.line("END:VCARD");
    return w.take();
}

}  // namespace pf::addressbook
