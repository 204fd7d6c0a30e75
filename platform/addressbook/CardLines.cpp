#include "platform/addressbook/CardLines.h"

#include <algorithm>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf::addressbook {

namespace {

bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\t') || b == 0x7F;
}

// The physical lines of a line as read, without their line ends (a run of
// CRs before an LF ends one line, as the reader reads it).
std::vector<std::string_view> physicalLines(std::string_view raw) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = start;
        while (end < raw.size() && raw[end] != '\r' && raw[end] != '\n') ++end;
        out.push_back(raw.substr(start, end - start));
        std::size_t next = end;
        while (next < raw.size() && raw[next] == '\r') ++next;
        if (next < raw.size() && raw[next] == '\n') ++next;
        else if (end < raw.size()) next = end + 1;
        start = next;
    }
    return out;
}

// Whether a continuation's text (after its blank) reads as the start of a
// card: BEGIN:VCARD in any case, after byte-order marks and blanks, blanks
// after it. A reader takes such a line for the next card.
bool readsAsCardStart(std::string_view piece) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    constexpr std::string_view begin = "BEGIN:VCARD";
    for (;;) {
        if (piece.starts_with(mark)) piece.remove_prefix(mark.size());
        else if (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        else break;
    }
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    return piece.size() == begin.size() && equalsIgnoringCase(piece, begin);
}

// Splits a long line into 75-byte pieces, never inside a UTF-8 character
// and never after "=": a reader takes a quoted-printable line that ends in
// "=" to go on with the next line whole, blank and all. No piece after the
// first reads as the start of a card.
void appendFolded(std::string& out, std::string_view line) {
    std::size_t start = 0;
    std::size_t limit = 75;
    while (line.size() - start > limit || (start > 0 && readsAsCardStart(line.substr(start)))) {
        std::size_t cut = std::min(start + limit, line.size());
        while (cut > start + 1 && cut < line.size() &&
               ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80 || line[cut - 1] == '='))
            --cut;
        // Such a piece is cut after its first character: the rest of it is
        // no card's start.
        if (start > 0 && readsAsCardStart(line.substr(start, cut - start))) {
            cut = start + 1;
            while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
        }
        out.append(line.substr(start, cut - start));
        out += "\r\n ";
        start = cut;
        limit = 74;  // the blank that begins a continuation counts
    }
    out.append(line.substr(start));
    out += "\r\n";
}

bool isCleanText(std::string_view text) {
    return isValidUtf8(text) && std::none_of(text.begin(), text.end(), isControl);
}

}  // namespace

std::vector<std::string> CardLine::parameterValues(std::string_view name) const {
    std::vector<std::string> out;
    for (const VCardParameter& p : parameters)
        if (equalsIgnoringCase(p.name, name)) out.insert(out.end(), p.values.begin(), p.values.end());
    return out;
}

void CardLine::removeParameter(std::string_view name) {
    std::erase_if(parameters, [&](const VCardParameter& p) { return equalsIgnoringCase(p.name, name); });
}

CardLines::CardLines(std::string version, const std::vector<VCardProperty>& inUse)
    : version_(std::move(version)), inUse_(inUse) {}

std::string CardLines::freshGroup() {
    if (groups_.empty())
        for (const VCardProperty& p : inUse_)
            if (!p.group.empty()) groups_.insert(lowercase(vcardToken(p.group)));
    std::string g;
    do g = "item" + std::to_string(nextItem_++);
    while (groups_.count(g));
    groups_.insert(g);
    return g;
}

std::string CardLines::parameterValue(std::string_view value) const {
    if (isVersion4()) return encodeVCardParameterValue(value);
    // A caret a reader would take for the start of an escape ("^^", "^n",
    // "^'") is written as one; other carets stay as they are.
    std::string out;
    const std::string text = version3ParameterText(value);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '^' && i + 1 < text.size() && std::string_view("^n'").find(text[i + 1]) != std::string_view::npos)
            out += '^';
    }
    if (out.find_first_of(",;:") != std::string::npos) return "\"" + out + "\"";
    return out;
}

std::string version3ParameterText(std::string_view value) {
    std::string out;
    for (const char c : value)
        if (c == '\r' || c == '\n') out += ' ';
        else if (c != '"' && !isControl(c)) out += c;
    return out;
}

void CardLines::add(std::string_view text) { appendFolded(out_, text); }

void CardLines::add(const CardLine& line) {
    std::string text = line.group.empty() ? std::string() : line.group + ".";
    text += line.name;
    for (const VCardParameter& param : line.parameters) {
        std::vector<std::string> values;
        for (const std::string& v : param.values) values.push_back(parameterValue(v));
        text += ";" + param.name + "=" + join(values, ",");
    }
    text += ":" + line.value;
    add(std::string_view(text));
}

void CardLines::keep(const VCardProperty& p, bool mayHoldData) {
    if (standsAsWritten(p)) {
        // Byte for byte: a line folded with blanks only, each piece short
        // enough.
        if (!p.embeddedCard && !p.raw.empty() && p.raw[0] != ' ' && p.raw[0] != '\t') {
            const std::vector<std::string_view> pieces = physicalLines(p.raw);
            bool plain = !pieces.empty();
            for (std::size_t i = 0; plain && i < pieces.size(); ++i)
                plain = pieces[i].size() <= 75 && isCleanText(pieces[i]) &&
                        (i == 0 || (!pieces[i].empty() && (pieces[i][0] == ' ' || pieces[i][0] == '\t')));
            if (plain) {
                for (const std::string_view piece : pieces) {
                    out_.append(piece);
                    out_ += "\r\n";
                }
                return;
            }
        }
        // Unfolded as read (a lost fold joined) and folded anew.
        const std::string logical = p.head + p.value;
        if (isCleanText(logical)) {
            add(std::string_view(logical));
            return;
        }
    }
    // Not text as written, or not as the grammar has it: the form the store
    // reads it in (charset and quoted-printable decoded, tokens and
    // parameters as the grammar allows them, base64 data padded, an encoding
    // the data does not have left out).
    CardLine line = lineAsRead(p, mayHoldData);
    line.group = p.group.empty() ? std::string() : vcardToken(p.group);
    line.name = vcardToken(p.name);
    std::erase_if(line.parameters, [](const VCardParameter& param) { return !isGroupToken(param.name); });
    for (VCardParameter& param : line.parameters)
        for (std::string& v : param.values) v = parameterText(v);
    if (mayHoldData && isBinaryEncoding(p)) {
        const std::string data = withoutBlanks(cleanText(p.convertedText()));
        if (isBase64Text(data) && !data.empty()) line.value = paddedBase64(data);
    }
    add(line);
}

namespace {

// Whether a line's part before its value follows the grammar the readers
// hold it to: [group "."] name *(";" param-name ["=" value *("," value)])
// ":", names of letters, digits, "-" and "_", a value quoted without a
// quote inside or holding no quote, ";", ":" or ",".
bool headFollowsGrammar(std::string_view head) {
    std::size_t i = endOfVCardPropertyName(head);
    if (i == std::string_view::npos) return false;
    while (i < head.size() && head[i] == ';') {
        ++i;
        const std::size_t start = i;
        while (i < head.size() && isVCardNameCharacter(head[i])) ++i;
        if (i == start) return false;
        if (i < head.size() && head[i] == '=') {
            do {
                ++i;
                if (i < head.size() && head[i] == '"') {
                    const std::size_t close = head.find('"', i + 1);
                    if (close == std::string_view::npos) return false;
                    i = close + 1;
                } else {
                    while (i < head.size() && std::string_view("\";:,").find(head[i]) == std::string_view::npos) ++i;
                }
            } while (i < head.size() && head[i] == ',');
        }
    }
    return i + 1 == head.size() && head[i] == ':';
}

// Base64 a strict decoder takes whole: letters of its alphabet (blanks
// between them), padded to a multiple of four; or none.
bool isPaddedBase64(std::string_view text) {
    const std::string data = withoutBlanks(text);
    return data.size() % 4 == 0 && isBase64Text(data);
}

}  // namespace

bool standsAsWritten(const VCardProperty& p) {
    if (p.name.empty() || !headFollowsGrammar(p.head)) return false;
    // 3.0 and 4.0 know base64 (ENCODING=b) and no other encoding; the
    // readers decode any ENCODING as base64.
    for (const std::string& e : p.parameterValues("ENCODING")) {
        const std::string encoding = trim(e);
        if (!equalsIgnoringCase(encoding, "b") && !equalsIgnoringCase(encoding, "BASE64")) return false;
        if (!isPaddedBase64(cleanText(p.value))) return false;
    }
    return true;
}

CardLine lineAsRead(const VCardProperty& p, bool mayHoldData) {
    // A line that stands as written, in text, keeps its escapes; one decoded
    // or cleaned is written anew, in its version's grammar.
    const bool asWritten = standsAsWritten(p) && isCleanText(p.head + p.value);
    CardLine line{p.group, p.name, {}, asWritten ? p.escapedValue() : p.valueWrittenAnew()};
    // Base64 that is no base64 is the text it is.
    const bool binary =
        mayHoldData && isBinaryEncoding(p) && isBase64Text(withoutBlanks(cleanText(p.convertedText())));
    for (const VCardParameter& param : p.parameters) {
        if (equalsIgnoringCase(param.name, "CHARSET")) continue;
        if (equalsIgnoringCase(param.name, "ENCODING")) {
            // Base64 is the one encoding kept: readers take the first
            // ENCODING they meet for the data's.
            if (!binary) continue;
            VCardParameter base64{param.name, {}};
            for (const std::string& e : param.values)
                if (equalsIgnoringCase(e, "B") || equalsIgnoringCase(e, "BASE64")) base64.values.push_back(e);
            if (!base64.values.empty()) line.parameters.push_back(base64);
            continue;
        }
        line.parameters.push_back(param);
    }
    return line;
}

std::vector<CardLine> convertedLine(const VCardProperty& p, CardLines& out, bool mayHoldData, bool labelled) {
    CardLine line;
    line.group = p.group.empty() ? std::string() : vcardToken(p.group);
    line.name = vcardToken(p.name);
    // Data that does not decode (or is none) is written as the text it is;
    // control characters are no part of it.
    const std::string data = paddedBase64(withoutBlanks(cleanText(p.value)));
    const bool binary = mayHoldData && isBinaryEncoding(p) && isBase64Text(data) && !data.empty();
    std::string mediaType;
    std::vector<std::string> types;
    bool pref = false;
    for (const std::string& t : p.types()) {
        const std::string v = parameterText(t);
        if (equalsIgnoringCase(trim(v), "pref")) pref = true;
        else if (!trim(v).empty()) types.push_back(v);
    }
    const bool v4 = out.isVersion4();
    if (binary && !types.empty() && v4) {
        // The first TYPE of base64 data names its format ("PNG", "image/png"),
        // which 4.0 writes in the data: URI (3.0 keeps it a TYPE).
        mediaType = mediaTypeOf(types.front());
        // A picture's bare format ("PNG", "SVG+XML") is an image type, as
        // the card's reader takes it.
        const bool picture = p.name == "PHOTO" || p.name == "LOGO";
        if (mediaType.empty() && picture && types.front().find('/') == std::string::npos)
            mediaType = mediaTypeOf("image/" + types.front());
        if (!mediaType.empty()) types.erase(types.begin());
    }
    // 3.0 says its base64 data so; a preferred value is a TYPE there.
    if (binary && !v4) line.parameters.push_back({"ENCODING", {"b"}});
    if (pref && !v4) types.push_back("pref");
    if (!types.empty()) line.parameters.push_back({"TYPE", types});
    if (pref && v4 && !p.hasParameter("PREF")) line.parameters.push_back({"PREF", {"1"}});
    std::string label;
    bool customSeen = false;  // the label is the first X-CUSTOM value, as read
    bool hasValueType = false;
    for (const VCardParameter& param : p.parameters) {
        // A parameter name 4.0 cannot hold names nothing a reader knows:
        // made a token, it could name one that means something.
        if (!isGroupToken(param.name)) continue;
        const std::string& name = param.name;
        if (name == "TYPE" || name == "ENCODING" || name == "CHARSET") continue;
        if (name == "X-CUSTOM" && labelled) {
            if (!customSeen && !param.values.empty()) label = customLabel(param.values.front());
            customSeen = customSeen || !param.values.empty();
            continue;
        }
        std::vector<std::string> values;
        for (const std::string& v : param.values) {
            if (name == "VALUE") {
                const std::string kind = lowercase(trim(parameterText(v)));
                if (kind == "url") values.push_back("uri");
                else if (kind != "inline" && kind != "binary" && kind != "content-id" && kind != "cid" && !binary)
                    values.push_back(parameterText(v));
                continue;
            }
            values.push_back(parameterText(v));
        }
        if (name == "VALUE" && values.empty()) continue;
        hasValueType = hasValueType || name == "VALUE";
        line.parameters.push_back({name, values});
    }
    if (binary) {
        line.value = v4 ? "data:" + mediaType + ";base64," + data : data;
    } else {
        line.value = p.valueWrittenAnew();
        // A number as 4.0 reads text: its own URI form stays one.
        if (v4 && line.name == "TEL" && !hasValueType && !hasPrefixIgnoringCase(trim(p.text()), "tel:"))
            line.parameters.push_back({"VALUE", {"text"}});
        // A name has its five parts, an address its seven, however few the
        // 2.1 line wrote; inline data is no name.
        const std::size_t parts = line.name == "N" ? 5 : line.name == "ADR" ? 7 : 0;
        if (parts && !p.embeddedCard && !p.holdsInlineData())
            for (std::size_t n = splitAsWritten(line.value, ';').size(); n < parts; ++n) line.value += ';';
    }
    if (label.empty()) return {line};
    if (line.group.empty()) line.group = out.freshGroup();
    return {line, CardLine{line.group, "X-ABLabel", {}, escapeVCardText(label)}};
}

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

std::string parameterText(std::string_view value) { return cleanText(convertToUtf8(value, {})); }

std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
        } else if (c == '\n' || !isControl(c)) {
            out += c;
        }
    }
    return out;
}

std::string vcardToken(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) c = '-';
    return out;
}

bool isGroupToken(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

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

std::string paddedBase64(std::string text) {
    // Padding after padding, or after one letter of four, makes no base64.
    if (text.find('=') == std::string::npos && text.size() % 4 > 1) text.append(4 - text.size() % 4, '=');
    return text;
}

std::string withoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

bool isBinaryEncoding(const VCardProperty& p) {
    for (const std::string& e : p.parameterValues("ENCODING"))
        if (equalsIgnoringCase(e, "B") || equalsIgnoringCase(e, "BASE64")) return true;
    return false;
}

std::vector<std::string> splitAsWritten(std::string_view text, char separator) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

}  // namespace pf::addressbook
