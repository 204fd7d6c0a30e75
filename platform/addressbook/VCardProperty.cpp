#include "platform/addressbook/VCardProperty.h"

#include <iconv.h>

#include <cerrno>
#include <set>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf::addressbook {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string decodeQuotedPrintable(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft break the reader left ("=" at the very end), or "=" then a
        // line break inside the value: nothing.
        if (i + 1 >= in.size()) break;
        if (in[i + 1] == '\r' || in[i + 1] == '\n') {
            ++i;
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
            continue;
        }
        const int hi = i + 2 < in.size() ? hexDigit(in[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(in[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            out += c;  // a lone "=" stays as written
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Splits at unescaped `separator`, resolving escapes in each piece. In 2.1
// text (`legacy`) only "\;" is an escape, and only between components.
std::vector<std::string> splitEscaped(std::string_view text, char separator, bool legacy) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (legacy && c == '\\' && separator == ';' && i + 1 < text.size() && text[i + 1] == ';') {
            pieces.back() += text[++i];
        } else if (!legacy && c == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            pieces.back() += (n == 'n' || n == 'N') ? '\n' : n;
        } else if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

// Each piece escaped as text, joined by `separator`.
std::string escapeEach(const std::vector<std::string>& pieces, const char* separator) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const std::string& piece : pieces) out.push_back(escapeVCardText(piece));
    return join(out, separator);
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct CloseIconv {
    iconv_t cd;
    ~CloseIconv() { iconv_close(cd); }
};

bool isUtf8Name(std::string_view charset) {
    return equalsIgnoringCase(charset, "UTF-8") || equalsIgnoringCase(charset, "UTF8");
}

// Shift_JIS as the writers of cards mean it: Windows code page 932, whose
// byte 0x5C is a backslash (an escape, as in "\;") where strict Shift_JIS
// reads a yen sign, and which has the characters Windows adds.
bool isShiftJisName(std::string_view charset) {
    for (const char* name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "X-SJIS", "MS_KANJI", "CSSHIFTJIS"})
        if (equalsIgnoringCase(charset, name)) return true;
    return false;
}

// Whether a value's text is inline data: a data: URI whose base64 gives
// bytes. Text that only begins like one is of its property's kind.
bool isInlineData(std::string_view text) {
    if (!hasPrefixIgnoringCase(text, "data:")) return false;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view head = text.substr(5, comma - 5);
    if (head.size() < 7 || !equalsIgnoringCase(head.substr(head.size() - 7), ";base64")) return false;
    const std::optional<Data> bytes = base64Decode(text.substr(comma + 1));
    return bytes && !bytes->bytes.empty();
}

}  // namespace

std::string convertToUtf8(std::string_view bytes, std::string_view charset) {
    if (charset.empty() || isUtf8Name(charset)) return utf8OrWindows1252(bytes);
    const std::string from = isShiftJisName(charset) ? std::string("CP932") : std::string(charset);
    iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8OrWindows1252(bytes);
    CloseIconv closer{cd};
    std::string out;
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // A byte the charset does not hold: the replacement character, and on.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // glibc's UTF-8 decoder passes bytes above U+10FFFF through unchanged
    // (and iconv_open takes "UTF8" with junk after it as UTF-8): what comes
    // out is made text all the same.
    if (!isValidUtf8(out)) {
        std::string valid;
        for (std::size_t i = 0; i < out.size();) appendUtf8(valid, decodeUtf8At(out, i));
        out = std::move(valid);
    }
    return out;
}

std::vector<std::string> VCardProperty::parameterValues(std::string_view paramName) const {
    std::vector<std::string> out;
    for (const VCardParameter& p : parameters)
        if (equalsIgnoringCase(p.name, paramName)) out.insert(out.end(), p.values.begin(), p.values.end());
    return out;
}

bool VCardProperty::hasParameter(std::string_view paramName) const {
    for (const VCardParameter& p : parameters)
        if (equalsIgnoringCase(p.name, paramName)) return true;
    return false;
}

std::vector<std::string> VCardProperty::types() const {
    std::vector<std::string> out;
    for (const std::string& v : parameterValues("TYPE"))
        for (const std::string& piece : split(v, ","))
            if (!piece.empty()) out.push_back(piece);
    return out;
}

bool VCardProperty::hasType(std::string_view type) const {
    for (const std::string& t : types())
        if (equalsIgnoringCase(t, type)) return true;
    return false;
}

std::string VCardProperty::decodedBytes() const {
    for (const std::string& e : parameterValues("ENCODING"))
        if (equalsIgnoringCase(e, "QUOTED-PRINTABLE")) return decodeQuotedPrintable(value);
    return value;
}

std::string VCardProperty::convertedText() const {
    const std::vector<std::string> charsets = parameterValues("CHARSET");
    std::string text = convertToUtf8(decodedBytes(), charsets.empty() ? std::string_view() : charsets.front());
    // Control characters are no text (tabs and line breaks are). They go
    // before escapes are read, so a backslash never escapes one: the
    // character after them is read as a card written without them reads.
    std::erase_if(text, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && c != '\t' && c != '\r' && c != '\n') || b == 0x7F;
    });
    return text;
}

std::string VCardProperty::text() const {
    if (embeddedCard) return unescape(convertedText());
    return legacyText ? convertedText() : unescape(convertedText());
}

std::vector<std::string> VCardProperty::components() const {
    return splitEscaped(convertedText(), ';', legacyText);
}

std::vector<std::string> VCardProperty::listValues() const {
    return splitEscaped(convertedText(), ',', legacyText);
}

std::string VCardProperty::escapedValue() const {
    if (embeddedCard) return convertedText();  // escaped as read, never a line break
    std::string text = convertedText();
    if (legacyText) {
        // Inline data is a URI whatever the property; text that only
        // begins like one is of the property's kind.
        const VCardValueKind kind = isInlineData(text) ? VCardValueKind::Uri : valueKindOf(name);
        switch (kind) {
            case VCardValueKind::Text: return escapeVCardText(text);
            case VCardValueKind::Compound: return escapeEach(splitEscaped(text, ';', true), ";");
            case VCardValueKind::List: return escapeEach(splitEscaped(text, ',', true), ",");
            case VCardValueKind::Uri: {
                // No text escapes in a URI, but readers unescape every value:
                // a backslash is written as one they read back.
                std::string out;
                for (const char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
                text.swap(out);
                break;
            }
        }
    }
    // Escapes stay as the card wrote them (a URI has none); line breaks the
    // decoding brought out are written as escapes. An escape is taken as a
    // pair, as the reader takes it, so an escaped line break is one. A
    // backslash that ends the value, which the reader takes as itself, is
    // written escaped: a name or address given its missing parts would
    // otherwise read it as an escaped ";".
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool escape = c == '\\' && i + 1 < text.size();
        const char d = escape ? text[++i] : c;
        if (d == '\r' || d == '\n') {
            if (d == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else {
            if (escape || d == '\\') out += '\\';
            out += d;
        }
    }
    return out;
}

std::string VCardProperty::valueWrittenAnew() const {
    if (legacyText || embeddedCard) return escapedValue();
    const std::string upper = uppercase(name);
    // A comma in a name's part separates its values: the part stays as
    // written. An address's and an organisation's components are text.
    if (upper == "ADR" || upper == "ORG") return escapeEach(components(), ";");
    if (upper == "CATEGORIES" || upper == "NICKNAME") return escapeEach(listValues(), ",");
    if (valueKindOf(upper) != VCardValueKind::Text) return escapedValue();
    // Values of a text property that are no free text: an identifier or a
    // key (a URI in 4.0), a sex with its text, a URI said so.
    if (upper == "UID" || upper == "KEY" || upper == "GENDER" || upper == "AGENT") return escapedValue();
    for (const std::string& v : parameterValues("VALUE"))
        if (equalsIgnoringCase(trim(v), "uri")) return escapedValue();
    // Inline data is a URI whatever the property, as in a 2.1 line.
    if (holdsInlineData()) return escapedValue();
    const std::string plain = text();
    if (upper == "TEL" && hasPrefixIgnoringCase(trim(plain), "tel:")) return escapedValue();
    return escapeVCardText(plain);
}

VCardValueKind valueKindOf(std::string_view name) {
    static const std::set<std::string, std::less<>> text = {
        "FN", "NOTE", "TITLE", "ROLE", "EMAIL", "TEL", "LABEL", "NICKNAME", "MAILER", "TZ", "CLASS", "PRODID",
        "REV", "SORT-STRING", "UID", "VERSION", "BDAY", "ANNIVERSARY", "KEY", "AGENT", "KIND", "GENDER", "LANG",
        "X-ABLABEL", "X-ABDATE", "X-ABADR", "X-ABRELATEDNAMES", "X-ANNIVERSARY", "X-ALTBDAY", "X-MAIDENNAME",
        "X-PHONETIC-FIRST-NAME", "X-PHONETIC-MIDDLE-NAME", "X-PHONETIC-LAST-NAME", "X-PHONETIC-ORG",
        "X-ASSISTANT", "X-MANAGER", "X-SPOUSE", "X-GENDER", "X-JABBER", "X-SKYPE", "X-SKYPE-USERNAME", "X-AIM",
        "X-YAHOO", "X-MSN", "X-ICQ", "X-GADUGADU", "X-QQ", "X-GOOGLE-TALK", "X-ADDRESSBOOKSERVER-KIND",
        "X-ABSHOWAS",
    };
    static const std::set<std::string, std::less<>> uri = {
        "URL", "SOURCE", "FBURL", "CALURI", "CALADRURI", "CAPURI", "MEMBER", "IMPP", "RELATED", "PHOTO", "LOGO",
        "SOUND", "X-SOCIALPROFILE", "X-ADDRESSBOOKSERVER-MEMBER",
    };
    const std::string upper = uppercase(name);
    if (upper == "CATEGORIES") return VCardValueKind::List;
    if (text.count(upper)) return VCardValueKind::Text;
    if (uri.count(upper)) return VCardValueKind::Uri;
    return VCardValueKind::Compound;
}

bool VCardProperty::holdsInlineData() const { return isInlineData(convertedText()); }

std::optional<std::string> VCardProperty::inlineBase64(std::string* mediaType) const {
    bool base64 = false;
    for (const std::string& e : parameterValues("ENCODING"))
        if (equalsIgnoringCase(e, "B") || equalsIgnoringCase(e, "BASE64")) base64 = true;
    // Base64 has no ":": a data: URI under a base64 ENCODING is the URI
    // it is, as it reads once a save leaves out the ENCODING its value
    // does not have.
    if (base64 && !hasPrefixIgnoringCase(value, "data:")) {
        if (mediaType) {
            const std::vector<std::string> t = types();
            std::string kind = t.empty() ? std::string() : lowercase(t.front());
            if (!kind.empty() && kind.find('/') == std::string::npos) kind = "image/" + kind;
            *mediaType = kind;
        }
        return value;
    }
    // data:[<media type>][;base64],<data>
    if (!hasPrefixIgnoringCase(value, "data:")) return std::nullopt;
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string head = value.substr(5, comma - 5);
    if (!equalsIgnoringCase(head.size() >= 7 ? std::string_view(head).substr(head.size() - 7) : "", ";base64"))
        return std::nullopt;
    if (mediaType) *mediaType = lowercase(head.substr(0, head.size() - 7));
    return value.substr(comma + 1);
}

bool isVCardNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::size_t endOfVCardPropertyName(std::string_view line) {
    std::size_t i = 0;
    auto token = [&] {
        const std::size_t start = i;
        while (i < line.size() && isVCardNameCharacter(line[i])) ++i;
        return i > start;
    };
    if (!token()) return std::string_view::npos;
    if (i < line.size() && line[i] == '.') {
        ++i;
        if (!token()) return std::string_view::npos;
    }
    return i;
}

std::string escapeVCardText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n': out += "\\n"; break;
            default:
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) break;
                out += c;
        }
    }
    return out;
}

std::string encodeVCardParameterValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            out += "^'";
        } else if (c == '^') {
            out += "^^";
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "^n";
        } else if ((static_cast<unsigned char>(c) >= 0x20 || c == '\t') && c != 0x7F) {
            out += c;
        }
    }
    if (out.find_first_of(",;:") != std::string::npos) return "\"" + out + "\"";
    return out;
}

}  // namespace pf::addressbook
