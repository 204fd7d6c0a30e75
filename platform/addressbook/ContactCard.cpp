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
    // A blank after the prefix is no part of the id either: "UID: x" and
    // "UID:urn:uuid: x" name one card.
    if (hasPrefixIgnoringCase(v, kUuidUrn)) v = trim(std::string_view(v).substr(kUuidUrn.size()));
    return v;
}

// The table entry whose TYPE values the line all has, first match.
const LabelTypes* entryForTypes(const std::vector<std::string>& types, const std::vector<LabelTypes>& table) {
    auto has = [&](const std::string& t) {
        return std::any_of(types.begin(), types.end(), [&](const std::string& x) { return equalsIgnoringCase(x, t); });
    };
    for (const LabelTypes& entry : table)
        if (std::all_of(entry.types.begin(), entry.types.end(), has)) return &entry;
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

// Text as the store keeps it: line breaks (CRLF, CR, LF) as LF, no other
// control character (a tab stays).
std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
        } else if (c == '\n' || c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) {
            out += c;
        }
    }
    return out;
}

std::string textOf(const VCardProperty& p) { return trim(cleanText(p.text())); }

// A value's components between unescaped ";", escapes left as written.
std::vector<std::string> splitComponentsAsWritten(std::string_view text) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

// The label of a 2.1 X-CUSTOM(...) parameter: the text after its CHARSET=
// and ENCODING= pieces, decoded as they say.
std::string customLabel(std::string_view inner) {
    VCardProperty label;
    std::vector<std::string> rest;
    for (const std::string& piece : split(inner, ",")) {
        const std::size_t eq = piece.find('=');
        const std::string name = eq == std::string::npos ? std::string() : uppercase(trim(piece.substr(0, eq)));
        if (rest.empty() && (name == "CHARSET" || name == "ENCODING"))
            label.parameters.push_back({name, {trim(piece.substr(eq + 1))}});
        else
            rest.push_back(piece);
    }
    label.value = join(rest, ",");
    return trim(cleanText(label.convertedText()));
}

// A parameter's value as the store keeps it: UTF-8 (other bytes read as
// Windows-1252, as for text without a charset), no control character.
std::string paramText(std::string_view value) { return cleanText(convertToUtf8(value, {})); }

std::vector<std::string> componentsOf(const VCardProperty& p) {
    std::vector<std::string> parts = p.components();
    for (std::string& part : parts) part = trim(cleanText(part));
    return parts;
}

// The parts of a name as written, blanks and all: in 3.0 and 4.0 each part
// may be a list ("Smith,Jones"), whose values are joined by a blank.
std::vector<std::string> namePartsOf(const VCardProperty& p) {
    if (p.legacyText) {
        std::vector<std::string> parts = p.components();
        for (std::string& part : parts) part = cleanText(part);
        return parts;
    }
    VCardProperty piece = p;
    piece.parameters.clear();  // the text is decoded already
    std::vector<std::string> parts;
    for (const std::string& raw : splitComponentsAsWritten(p.convertedText())) {
        piece.value = raw;
        std::vector<std::string> values = piece.listValues();
        for (std::string& v : values) v = cleanText(v);
        parts.push_back(join(values, " "));
    }
    return parts;
}

// A token of a line's group, name or parameter name as vCard 4.0 allows
// them: letters, digits and "-"; anything else becomes "-".
std::string token(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) c = '-';
    return out;
}

// "type/subtype" in lower case when `text` is one (RFC 6838 names), else
// empty: never anything that could end the data: URI or the line.
std::string mediaTypeOf(std::string_view text) {
    const std::string v = lowercase(trim(text.substr(0, std::min(text.find(';'), text.size()))));
    const std::size_t slash = v.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == v.size() || v.size() > 127) return {};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (i == slash) continue;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$&^_.+-").find(c) != std::string_view::npos))
            return {};
    }
    return v;
}

// True when `text` decodes as base64 (blanks and line breaks allowed), as
// base64Decode takes it; checked without decoding the picture.
bool isBase64Text(std::string_view text) {
    int count = 0, padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            if (count % 4 + padding < 2 || count % 4 + ++padding > 4) return false;
            continue;
        }
        const bool sextet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!sextet || padding) return false;
        ++count;
    }
    if (padding) return count % 4 + padding == 4;
    return count % 4 != 1;
}

std::string withoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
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
        if (date.year && digitsNameYear(omit, *date.year)) date.year.reset();
    const std::vector<std::string> scale = p.parameterValues("CALSCALE");
    if (!scale.empty() && !trim(paramText(scale.front())).empty()) date.calendar = lowercase(trim(paramText(scale.front())));
    return date;
}

std::string formatDate(const ContactDate& d) {
    char text[32];
    if (d.year)
        std::snprintf(text, sizeof text, "%04d%02d%02d", *d.year, d.month, d.day);
    else
        std::snprintf(text, sizeof text, "--%02d%02d", d.month, d.day);
    return text;
}

// ";CALSCALE=..." for a date of another calendar than the Gregorian one.
std::string calendarParameter(const ContactDate& d) {
    if (d.calendar == ContactDate::kGregorian) return {};
    return ";CALSCALE=" + encodeVCardParameterValue(d.calendar);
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

bool isBinaryEncoding(const VCardProperty& p) {
    for (const std::string& e : p.parameterValues("ENCODING"))
        if (equalsIgnoringCase(e, "B") || equalsIgnoringCase(e, "BASE64")) return true;
    return false;
}

// A kept line in vCard 4.0 form: charsets and quoted-printable decoded,
// base64 as a data: URI, 2.1 and 3.0 parameters in their 4.0 form.
std::string keptLine(const VCardProperty& p) {
    std::string line = p.group.empty() ? std::string() : token(p.group) + ".";
    line += token(p.name);
    // Data that does not decode (or is none) is written as the text it is.
    const bool binary = isBinaryEncoding(p) && isBase64Text(p.value) && !withoutBlanks(p.value).empty();
    std::string mediaType;
    // Parameter values as the line will read again: control characters out.
    std::vector<std::string> types;
    for (const std::string& t : p.types())
        if (!trim(paramText(t)).empty()) types.push_back(paramText(t));
    if (binary && !types.empty()) {
        // The first TYPE of base64 data names its format ("PNG", "image/png").
        mediaType = mediaTypeOf(types.front());
        if (mediaType.empty() && isGroupToken(types.front()) && (p.name == "PHOTO" || p.name == "LOGO"))
            mediaType = "image/" + lowercase(types.front());
        if (!mediaType.empty()) types.erase(types.begin());
    }
    if (!types.empty()) {
        std::vector<std::string> encoded;
        for (const std::string& t : types) encoded.push_back(encodeVCardParameterValue(t));
        line += ";TYPE=" + join(encoded, ",");
    }
    for (const VCardParameter& param : p.parameters) {
        const std::string name = token(param.name);
        if (name.empty() || name == "TYPE" || name == "ENCODING" || name == "CHARSET") continue;
        std::vector<std::string> values;
        for (const std::string& v : param.values) {
            if (name == "VALUE") {
                const std::string kind = lowercase(trim(paramText(v)));
                if (kind == "url") values.push_back("uri");
                else if (kind != "inline" && kind != "binary" && kind != "content-id" && kind != "cid" && !binary)
                    values.push_back(encodeVCardParameterValue(paramText(v)));
                continue;
            }
            values.push_back(encodeVCardParameterValue(paramText(v)));
        }
        if (name == "VALUE" && values.empty()) continue;
        line += ";" + name + "=" + join(values, ",");
    }
    line += ":";
    if (binary) line += "data:" + mediaType + ";base64," + withoutBlanks(p.value);
    else line += p.escapedValue();
    return line;
}

class Writer {
public:
    Writer(const std::vector<VCardProperty>& unknown, const std::map<std::string, std::vector<std::string>>& keptTypes)
        : keptTypes_(keptTypes) {
        for (const VCardProperty& p : unknown)
            if (!p.group.empty()) keptGroups_.insert(lowercase(token(p.group)));
        for (const VCardProperty& p : unknown) noteGroup(token(p.group));
    }

    void line(const std::string& text) { appendFolded(out_, text); }

    // A labelled line: TYPE values for a label of the table (and those the
    // value kept beyond it), else an item group with X-ABLabel. A value that
    // had an item group that kept lines still use keeps it, so they stay
    // together.
    void labelled(const std::string& name, const std::string& params, const std::string& value,
                  const std::string& label, const std::string& identifier, const std::vector<LabelTypes>* table,
                  const std::string& typesKey = {}) {
        std::string group;
        if (isGroupToken(identifier) && keptGroups_.count(lowercase(identifier))) group = identifier;
        std::vector<std::string> types;
        bool pref = false;
        const LabelTypes* entry = entryForLabel(label, table);
        if (entry) types = entry->types;
        if (!typesKey.empty()) {
            auto it = keptTypes_.find(typesKey);
            if (it != keptTypes_.end())
                for (const std::string& t : it->second) {
                    if (t == "pref") pref = true;
                    else if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
                }
        }
        // A label of no table needs its label line; so does one whose kept
        // TYPE values name another label for a reader ("other,home" reads
        // as home).
        const bool needsLabelLine = entry ? entryForTypes(types, *table) != entry : !label.empty();
        if (needsLabelLine && group.empty()) group = freshGroup();
        std::string typeParam;
        if (!types.empty()) {
            std::vector<std::string> encoded;
            for (const std::string& t : types) encoded.push_back(encodeVCardParameterValue(t));
            typeParam = ";TYPE=" + join(encoded, ",");
        }
        const std::string prefix = group.empty() ? std::string() : group + ".";
        line(prefix + name + typeParam + (pref ? ";PREF=1" : "") + params + ":" + value);
        if (needsLabelLine) line(prefix + "X-ABLabel:" + escapeVCardText(label));
    }

    std::string take() { return std::move(out_); }

private:
    void noteGroup(std::string_view g) {
        if (hasPrefixIgnoringCase(g, "item") && isDigits(g.substr(4))) {
            const std::string digits(g.substr(4));
            if (digits.size() < 9) nextItem_ = std::max(nextItem_, std::stoi(digits) + 1);
        }
    }
    std::string freshGroup() {
        std::string g;
        do g = "item" + std::to_string(nextItem_++);
        while (keptGroups_.count(g));
        return g;
    }

    const std::map<std::string, std::vector<std::string>>& keptTypes_;
    std::string out_;
    std::set<std::string> keptGroups_;
    int nextItem_ = 1;
};

std::string namePartsKey(const ContactFields& c) {
    return c.familyName + '\x1f' + c.givenName + '\x1f' + c.middleName + '\x1f' + c.namePrefix + '\x1f' + c.nameSuffix;
}

std::string addressKey(const PostalAddress& a) {
    return a.street + '\x1f' + a.city + '\x1f' + a.state + '\x1f' + a.postalCode + '\x1f' + a.country;
}

std::string imKey(const InstantMessageAddress& im) { return im.service + '\x1f' + im.username; }

}  // namespace

std::string valueTypesKey(std::string_view property, std::string_view value, std::string_view label) {
    return std::string(property) + '\x1e' + std::string(value) + '\x1e' + std::string(label);
}

std::string formattedContactName(const ContactFields& c, ContactSortOrder nameOrder) {
    const bool familyFirst = nameOrder == ContactSortOrder::FamilyName;
    std::vector<std::string> parts;
    for (const std::string* p : {&c.namePrefix, familyFirst ? &c.familyName : &c.givenName, &c.middleName,
                                 familyFirst ? &c.givenName : &c.familyName, &c.nameSuffix})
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
        const std::string kind = lowercase(textOf(p));
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && kind == "group") card.isGroup = true;
        if ((p.name == "KIND" && kind == "org") || (p.name == "X-ABSHOWAS" && kind == "company"))
            card.contact.contactType = ContactType::Organization;
    }

    // X-ABLabel lines by their item group, and which groups a known line used.
    std::map<std::string, std::string> labelOfGroup;
    std::map<std::string, std::string> isoCountryOfGroup;
    for (const VCardProperty& p : props) {
        if (p.group.empty()) continue;
        if (p.name == "X-ABLABEL") labelOfGroup[lowercase(p.group)] = cleanText(p.text());
        if (p.name == "X-ABADR") isoCountryOfGroup[lowercase(p.group)] = lowercase(textOf(p));
    }
    std::set<std::string> consumedGroups;
    // The label of a line, and the TYPE values it has beyond those the label
    // stands for.
    auto labelOf = [&](const VCardProperty& p, const std::vector<LabelTypes>* table,
                       std::vector<std::string>* extra = nullptr) {
        std::string label;
        bool fromGroup = false;
        if (!p.group.empty()) {
            auto it = labelOfGroup.find(lowercase(p.group));
            if (it != labelOfGroup.end()) {
                consumedGroups.insert(lowercase(p.group));
                // An empty label line names no label: the TYPE values do.
                if (!it->second.empty()) {
                    label = it->second;
                    fromGroup = true;
                }
            }
        }
        std::vector<std::string> types;
        for (const std::string& t : p.types()) {
            const std::string v = lowercase(trim(paramText(t)));
            if (!v.empty() && std::find(types.begin(), types.end(), v) == types.end()) types.push_back(v);
        }
        if (!fromGroup) {
            const std::vector<std::string> custom = p.parameterValues("X-CUSTOM");
            if (!custom.empty() && !(label = customLabel(custom.front())).empty()) fromGroup = true;
        }
        const LabelTypes* entry = nullptr;
        if (!fromGroup && table && (entry = entryForTypes(types, *table))) label = entry->label;
        if (extra) {
            // A standard label the line's group named stands for its TYPE
            // values as well.
            if (fromGroup) entry = entryForLabel(label, table);
            // "pref" last: 4.0 writes it as a parameter of its own.
            for (const std::string& t : types)
                if (t != "pref" && (!entry || std::find(entry->types.begin(), entry->types.end(), t) == entry->types.end()))
                    extra->push_back(t);
            if (p.hasParameter("PREF") || std::find(types.begin(), types.end(), "pref") != types.end())
                extra->push_back("pref");
        }
        return label;
    };
    auto keepTypes = [&](std::string_view property, std::string_view value, const std::string& label,
                         std::vector<std::string> extra) {
        if (extra.empty()) return;
        std::vector<std::string>& kept = card.keptTypes[valueTypesKey(property, value, label)];
        for (std::string& t : extra)
            if (std::find(kept.begin(), kept.end(), t) == kept.end()) kept.push_back(std::move(t));
        // Two lines of one value: "pref" stays last, as one line has it.
        std::stable_partition(kept.begin(), kept.end(), [](const std::string& t) { return t != "pref"; });
    };

    // The name and formatted name are those of the first line without an
    // ALTID: the others are the same name in other languages or scripts,
    // kept as they are.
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

    std::string formattedName;
    bool hasName = false;
    ContactFields& c = card.contact;
    std::vector<const VCardProperty*> rest;
    for (const VCardProperty& p : props) {
        const std::string& n = p.name;
        bool used = true;
        if ((n == "N" && &p != primaryName) || (n == "FN" && &p != primaryFormattedName)) {
            used = false;
        } else if (n.empty() || n == "BEGIN" || n == "END") {
            // No property, or another object's bounds: nothing a card holds.
        } else if (n == "VERSION" || n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND" || n == "X-ABSHOWAS") {
        } else if (n == "UID") {
            card.setIdentifier(stripUuidUrn(cleanText(p.text())));
        } else if (n == "FN") {
            formattedName = textOf(p);
        } else if (n == "N") {
            const std::vector<std::string> parts = namePartsOf(p);
            card.nameAsRead = p.escapedValue();
            auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
            c.familyName = part(0);
            c.givenName = part(1);
            c.middleName = part(2);
            c.namePrefix = part(3);
            c.nameSuffix = part(4);
            hasName = !(c.familyName + c.givenName + c.middleName + c.namePrefix + c.nameSuffix).empty();
        } else if (card.isGroup) {
            if (n == "MEMBER" || n == "X-ADDRESSBOOKSERVER-MEMBER") {
                const std::string id = trim(cleanText(percentDecoded(stripUuidUrn(cleanText(p.text())))));
                if (!id.empty()) {
                    card.members.push_back(id);
                    card.memberValues.emplace(id, p.escapedValue());
                }
            } else {
                used = false;
            }
        } else if (n == "NICKNAME") {
            c.nickname = textOf(p);
        } else if (n == "ORG") {
            const std::vector<std::string> parts = componentsOf(p);
            c.organizationName = parts.empty() ? std::string() : parts[0];
            c.departmentName = parts.size() > 1 ? parts[1] : std::string();
        } else if (n == "TITLE") {
            c.jobTitle = textOf(p);
        } else if (n == "X-PHONETIC-FIRST-NAME") {
            c.phoneticGivenName = textOf(p);
        } else if (n == "X-PHONETIC-MIDDLE-NAME") {
            c.phoneticMiddleName = textOf(p);
        } else if (n == "X-PHONETIC-LAST-NAME") {
            c.phoneticFamilyName = textOf(p);
        } else if (n == "X-PHONETIC-ORG") {
            c.phoneticOrganizationName = textOf(p);
        } else if (n == "X-MAIDENNAME") {
            c.previousFamilyName = textOf(p);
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
            std::string number = textOf(p);
            // A tel: URI; a number written as text stays as it is.
            bool text = false;
            for (const std::string& v : p.parameterValues("VALUE"))
                text = text || equalsIgnoringCase(trim(paramText(v)), "text");
            if (!text && hasPrefixIgnoringCase(number, "tel:")) number = trim(number.substr(4));
            std::vector<std::string> extra;
            const std::string label = labelOf(p, &phoneLabels(), &extra);
            keepTypes("TEL", number, label, std::move(extra));
            c.phoneNumbers.push_back({label, number, p.group});
        } else if (n == "EMAIL") {
            std::vector<std::string> extra;
            const std::string label = labelOf(p, &placeLabels(), &extra);
            const std::string value = textOf(p);
            keepTypes("EMAIL", value, label, std::move(extra));
            c.emailAddresses.push_back({label, value, p.group});
        } else if (n == "URL") {
            std::vector<std::string> extra;
            const std::string label = labelOf(p, &placeLabels(), &extra);
            const std::string value = textOf(p);
            keepTypes("URL", value, label, std::move(extra));
            c.urlAddresses.push_back({label, value, p.group});
        } else if (n == "ADR") {
            const std::vector<std::string> parts = componentsOf(p);
            auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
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
            std::vector<std::string> extra;
            const std::string label = labelOf(p, &placeLabels(), &extra);
            keepTypes("ADR", addressKey(a), label, std::move(extra));
            c.postalAddresses.push_back({label, a, p.group});
            card.addressesAsRead.emplace_back(a, p.escapedValue());
        } else if (n == "X-ABRELATEDNAMES" || (n == "RELATED" && p.hasParameter("VALUE"))) {
            if (n == "RELATED" && !equalsIgnoringCase(trim(paramText(p.parameterValues("VALUE").front())), "text")) {
                used = false;
            } else {
                c.contactRelations.push_back({labelOf(p, &relationLabels()), {textOf(p)}, p.group});
            }
        } else if (n == "X-SOCIALPROFILE") {
            SocialProfile s;
            s.urlString = textOf(p);
            const std::vector<std::string> user = p.parameterValues("X-USER");
            const std::vector<std::string> userId = p.parameterValues("X-USERID");
            s.username = user.empty() ? std::string() : paramText(user.front());
            s.userIdentifier = userId.empty() ? std::string() : paramText(userId.front());
            for (const std::string& t : p.types())
                if (!equalsIgnoringCase(paramText(t), "pref") && !paramText(t).empty()) {
                    s.service = paramText(t);
                    break;
                }
            c.socialProfiles.push_back({labelOf(p, nullptr), s, p.group});
        } else if (n == "IMPP") {
            InstantMessageAddress im;
            const std::string v = textOf(p);
            const std::size_t colon = v.find(':');
            const std::string scheme = colon == std::string::npos ? std::string() : lowercase(v.substr(0, colon));
            im.username = colon == std::string::npos ? v : v.substr(colon + 1);
            const std::vector<std::string> service = p.parameterValues("X-SERVICE-TYPE");
            if (!service.empty()) im.service = paramText(service.front());
            for (const auto& [s, name] : imSchemes())
                if (im.service.empty() && s == scheme) im.service = name;
            // "x-im" stands for an address that names no service.
            if (im.service.empty() && scheme != "x-im") im.service = scheme;
            std::vector<std::string> extra;
            const std::string label = labelOf(p, &placeLabels(), &extra);
            keepTypes("IMPP", imKey(im), label, std::move(extra));
            c.instantMessageAddresses.push_back({label, im, p.group});
        } else if (n == "PHOTO") {
            std::string mediaType;
            VCardProperty clean = p;  // control characters are no part of the data
            clean.value = cleanText(p.value);
            std::optional<std::string> base64 = clean.inlineBase64(&mediaType);
            // A link to a picture elsewhere is never fetched, and text that is
            // no base64 is no picture: both are kept as they stand.
            if (!base64 || !isBase64Text(*base64) || withoutBlanks(*base64).empty()) used = false;
            else c.image = ContactImage::fromBase64(withoutBlanks(*base64), mediaTypeOf(mediaType));
        } else if (n == "CATEGORIES") {
            for (const std::string& cat : p.listValues())
                if (!trim(cleanText(cat)).empty()) card.categories.push_back(trim(cleanText(cat)));
            used = false;
        } else {
            bool legacyIm = false;
            for (const auto& [prop, service] : imProperties())
                if (n == prop) {
                    c.instantMessageAddresses.push_back({labelOf(p, &placeLabels()), {textOf(p), service}, p.group});
                    legacyIm = true;
                }
            used = legacyIm;
        }
        if (!used) rest.push_back(&p);
    }
    for (const VCardProperty* p : rest) {
        // A label line whose value the store read is written again with it.
        if (p->name == "X-ABLABEL" && consumedGroups.count(lowercase(p->group))) continue;
        card.unknown.push_back(*p);
    }

    if (card.isGroup) {
        card.group.name = !formattedName.empty() ? formattedName : trim(c.familyName + " " + c.givenName);
        card.contact = ContactFields{};
    } else {
        if (!hasName && !formattedName.empty() && c.contactType == ContactType::Person &&
            formattedName != c.organizationName) {
            // A card with only a formatted name (as some programs write): the
            // name goes where readers look for it.
            c.givenName = formattedName;
        }
        card.formattedName = formattedName;
        card.namePartsAsRead = namePartsKey(c);
    }
    return card;
}

std::string ContactCard::toVCardText(ContactSortOrder nameOrder) const {
    Writer w(unknown, keptTypes);
    w.line("BEGIN:VCARD");
    w.line("VERSION:4.0");
    const std::string& id = identifier();
    // The reader takes one "urn:uuid:" off: an id that begins with one more
    // gets it back.
    if (!id.empty()) w.line("UID:" + std::string(hasPrefixIgnoringCase(id, kUuidUrn) ? kUuidUrn : "") + escapeVCardText(id));
    if (isGroup) {
        w.line("KIND:group");
        w.line("FN:" + escapeVCardText(group.name));
        w.line("N:" + escapeVCardText(group.name) + ";;;;");
        for (const std::string& m : members) {
            // A member line read stays as written: not every member is a
            // urn:uuid (mailto: is as good).
            auto read = memberValues.find(m);
            w.line("MEMBER:" + (read != memberValues.end() ? read->second : memberUri(m)));
        }
    } else {
        const ContactFields& c = contact;
        if (c.contactType == ContactType::Organization) w.line("KIND:org");
        std::string fn = !formattedName.empty() && namePartsKey(c) == namePartsAsRead ? formattedName
                                                                                      : formattedContactName(c, nameOrder);
        if (fn.empty()) fn = c.organizationName;
        w.line("FN:" + escapeVCardText(fn));
        // The name as read while its parts are, lists and blanks included.
        if (nameAsRead && namePartsKey(c) == namePartsAsRead)
            w.line("N:" + *nameAsRead);
        else if (!(c.familyName + c.givenName + c.middleName + c.namePrefix + c.nameSuffix).empty())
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
        if (c.birthday) w.line("BDAY" + calendarParameter(*c.birthday) + ":" + formatDate(*c.birthday));
        if (c.nonGregorianBirthday)
            w.line("X-ALTBDAY;CALSCALE=" + encodeVCardParameterValue(c.nonGregorianBirthday->calendar) + ":" +
                   formatDate(*c.nonGregorianBirthday));
        if (!c.image.empty()) {
            // A picture whose format the card did not say stays unnamed: a
            // guess would label a PNG as JPEG.
            w.line("PHOTO:data:" + mediaTypeOf(c.image.mediaType()) + ";base64," + withoutBlanks(c.image.base64()));
        }
        for (const auto& v : c.phoneNumbers)
            w.labelled("TEL", ";VALUE=text", escapeVCardText(v.value), v.label, v.identifier, &phoneLabels(),
                       valueTypesKey("TEL", v.value, v.label));
        for (const auto& v : c.emailAddresses)
            w.labelled("EMAIL", "", escapeVCardText(v.value), v.label, v.identifier, &placeLabels(),
                       valueTypesKey("EMAIL", v.value, v.label));
        std::vector<bool> addressUsed(addressesAsRead.size());
        for (const auto& v : c.postalAddresses) {
            const PostalAddress& a = v.value;
            std::string value = ";;" + escapeVCardText(a.street) + ";" + escapeVCardText(a.city) + ";" +
                                escapeVCardText(a.state) + ";" + escapeVCardText(a.postalCode) + ";" +
                                escapeVCardText(a.country);
            for (std::size_t i = 0; i < addressesAsRead.size(); ++i)
                if (!addressUsed[i] && addressesAsRead[i].first == a) {
                    addressUsed[i] = true;
                    value = addressesAsRead[i].second;
                    break;
                }
            w.labelled("ADR", "", value, v.label, v.identifier, &placeLabels(),
                       valueTypesKey("ADR", addressKey(a), v.label));
        }
        for (const auto& v : c.urlAddresses)
            w.labelled("URL", "", escapeVCardText(v.value), v.label, v.identifier, &placeLabels(),
                       valueTypesKey("URL", v.value, v.label));
        // The first anniversary is vCard 4.0's own ANNIVERSARY; other dates
        // are labelled X-ABDATE lines.
        bool anniversaryWritten = false;
        for (const auto& v : c.dates) {
            if (!anniversaryWritten && v.label == kLabelDateAnniversary) {
                anniversaryWritten = true;
                w.line("ANNIVERSARY" + calendarParameter(v.value) + ":" + formatDate(v.value));
                continue;
            }
            w.labelled("X-ABDATE", calendarParameter(v.value), formatDate(v.value), v.label, v.identifier, nullptr);
        }
        for (const auto& v : c.contactRelations)
            w.labelled("X-ABRELATEDNAMES", "", escapeVCardText(v.value.name), v.label, v.identifier, nullptr);
        for (const auto& v : c.socialProfiles) {
            std::string params;
            if (!v.value.service.empty()) params += ";TYPE=" + encodeVCardParameterValue(v.value.service);
            if (!v.value.username.empty()) params += ";X-USER=" + encodeVCardParameterValue(v.value.username);
            if (!v.value.userIdentifier.empty())
                params += ";X-USERID=" + encodeVCardParameterValue(v.value.userIdentifier);
            w.labelled("X-SOCIALPROFILE", params, escapeVCardText(v.value.urlString), v.label, v.identifier, nullptr);
        }
        for (const auto& v : c.instantMessageAddresses) {
            std::string scheme = lowercase(v.value.service);
            for (const auto& [s, name] : imSchemes())
                if (equalsIgnoringCase(name, v.value.service)) scheme = s;
            scheme.erase(std::remove_if(scheme.begin(), scheme.end(),
                                        [](char ch) { return !((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')); }),
                         scheme.end());
            // A scheme must begin with a letter; "x-im" names no service.
            if (scheme.empty() || !(scheme[0] >= 'a' && scheme[0] <= 'z')) scheme = "x-im";
            const std::string params =
                v.value.service.empty() ? std::string() : ";X-SERVICE-TYPE=" + encodeVCardParameterValue(v.value.service);
            w.labelled("IMPP", params, scheme + ":" + escapeVCardText(v.value.username), v.label, v.identifier,
                       &placeLabels(), valueTypesKey("IMPP", imKey(v.value), v.label));
        }
    }
    for (const VCardProperty& p : unknown) w.line(keptLine(p));
    w.line("END:VCARD");
    return w.take();
}

}  // namespace pf::addressbook
