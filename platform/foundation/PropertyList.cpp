/*
 * Turns a Value into XML property-list text and back. Writing recurses through writeValue, which
 * appends tab-indented elements with escaped text. Reading first rewrites <string> and <key> texts
 * made only of blanks as character references. It then parses with tinyxml2, its reference
 * processing off and white space kept, and recurses through readValue, with leafText decoding
 * references itself. Both directions stop past kMaxDepth, and report failure through an Error
 * pointer that is filled only when it is non-null. The file functions wrap these two in a read or
 * an atomic write.
 */
#include "platform/foundation/PropertyList.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Unicode.h"

namespace pf {
namespace {

using tinyxml2::XMLElement;

Error plistReadError(const std::string& what) {
    return Error{kCocoaErrorDomain, PropertyList::kPropertyListReadCorruptError,
                 "The property list could not be read: " + what, {}};
}

Error plistWriteError(const std::string& what) {
    return Error{kCocoaErrorDomain, PropertyList::kPropertyListWriteInvalidError,
                 "The property list could not be written: " + what, {}};
}

// The six C white-space characters. appendEscaped and withBlankTextsAsReferences both use it, so
// they agree on what a blank-only text is.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Escapes text for element content. Control characters other than tab and
// line feed are written as character references so that they survive the
// line-end normalisation of a reader; NUL too, which XML cannot hold as it
// is. A text made only of blanks is written wholly as references: XML
// readers drop content that is only white space.
void appendEscaped(std::string& out, std::string_view text) {
    // Example: " \t" becomes "&#32;&#9;". An empty text skips this branch and appends nothing.
    if (!text.empty() && std::all_of(text.begin(), text.end(), isBlank)) {
        for (char ch : text) out += "&#" + std::to_string(static_cast<unsigned char>(ch)) + ";";
        return;
    }
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // Example: a carriage return becomes "&#13;". Bytes from 0x80 up pass through
                // untouched, so UTF-8 sequences stay whole.
                if (c < 0x20 && c != '\t' && c != '\n') {
                    out += "&#" + std::to_string(c) + ";";
                } else {
                    out += ch;
                }
        }
    }
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// NaN and the infinities get their own words. Any other value gets to_chars' shortest round-trip
// text, e.g. 0.1 gives "0.1" and 2.0 gives "2". readValue reads all three words back: it drops the
// plus, and from_chars accepts "infinity" and "nan".
std::string plistRealText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Appends one value indented depth-1 tabs, so the top value (depth 1) starts at the margin under
// <plist>. It stops at the first failure and leaves `out` partly written; xmlFromValue then
// discards it.
bool writeValue(std::string& out, const Value& v, int depth, Error* error) {
    // The top value is depth 1 and each container's items one more, so 64 nested levels pass and a
    // 65th fails.
    if (depth > PropertyList::kMaxDepth) {
        if (error) *error = plistWriteError("nested deeper than " + std::to_string(PropertyList::kMaxDepth));
        return false;
    }
    indent(out, depth - 1);
    switch (v.kind()) {
        case Value::Kind::Null:
            // The dict case skips null items before recursing, so this is reached only for a null
            // at the root or inside an array.
            if (error) *error = plistWriteError("a null value can only be left out of a dict");
            return false;
        case Value::Kind::String:
            out += "<string>";
            appendEscaped(out, v.stringValue());
            out += "</string>\n";
            return true;
        case Value::Kind::Integer: out += "<integer>" + std::to_string(v.integerValue()) + "</integer>\n"; return true;
        case Value::Kind::Real: out += "<real>" + plistRealText(v.doubleValue()) + "</real>\n"; return true;
        case Value::Kind::Boolean: out += v.boolValue() ? "<true/>\n" : "<false/>\n"; return true;
        case Value::Kind::Date: out += "<date>" + iso8601String(v.dateValue()) + "</date>\n"; return true;
        case Value::Kind::Data: out += "<data>" + base64Encode(v.dataValue()) + "</data>\n"; return true;
        case Value::Kind::Array:
            if (v.arrayValue().empty()) {
                out += "<array/>\n";
                return true;
            }
            out += "<array>\n";
            for (const auto& item : v.arrayValue())
                if (!writeValue(out, item, depth + 1, error)) return false;
            indent(out, depth - 1);
            out += "</array>\n";
            return true;
        case Value::Kind::Dictionary: {
            const auto& dict = v.dictionaryValue();
            // `any` delays the opening tag until the first non-null item, so a dict holding only
            // nulls is written as <dict/>, like an empty one.
            bool any = false;
            for (const auto& [key, item] : dict) {
                if (item.isNull()) continue;
                if (!any) out += "<dict>\n";
                any = true;
                // Keys take `depth` tabs, one more than the dict's own tag. The value, written at
                // depth+1, lines up with its key.
                indent(out, depth);
                out += "<key>";
                appendEscaped(out, key);
                out += "</key>\n";
                if (!writeValue(out, item, depth + 1, error)) return false;
            }
            if (!any) {
                out += "<dict/>\n";
                return true;
            }
            indent(out, depth - 1);
            out += "</dict>\n";
            return true;
        }
    }
    return false;
}

// Appends `raw` (element text as written, references and all) with its
// references decoded: the five named ones and numeric ones of any character,
// NUL included. A reference that is none of these stays as written.
void appendDecoded(std::string& out, std::string_view raw) {
    static const struct {
        std::string_view name;
        char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, amp - i));
        i = amp + 1;
        const std::size_t semi = raw.find(';', amp + 1);
        // An '&' with no ';' after it, or more than 12 bytes from '&' to ';', is copied as a plain
        // '&' and scanning resumes just after it. "&#x10FFFF;" spans 9 bytes and fits.
        if (semi == std::string_view::npos || semi - amp > 12) {
            out.push_back('&');
            continue;
        }
        const std::string_view body = raw.substr(amp + 1, semi - amp - 1);
        bool done = false;
        for (const auto& n : kNamed) {
            if (body == n.name) {
                out.push_back(n.c);
                done = true;
            }
        }
        // Example: "&#65;" gives "A" and "&#x263A;" gives code point 0x263A through appendUtf8.
        // Signs, "0x" prefixes, values that overflow 32 bits, surrogates and values past 0x10FFFF
        // all fail the test and stay as written.
        if (!done && body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF)) {
                appendUtf8(out, static_cast<char32_t>(cp));
                done = true;
            }
        }
        // Only the '&' is emitted on failure; the body is then copied as ordinary text on the next
        // round.
        if (done) {
            i = semi + 1;
        } else {
            out.push_back('&');
        }
    }
}

// Text content of a leaf element; "" for an empty one. Elements inside a leaf
// are an error. The document is read without tinyxml2's own reference
// processing, which ends a text at "&#0;": references are decoded here.
bool leafText(const XMLElement* e, std::string& text, Error* error) {
    // A child element is an error, but comments and other nodes that are not text are skipped
    // below.
    if (e->FirstChildElement()) {
        if (error) *error = plistReadError(std::string("unexpected element inside <") + e->Name() + ">");
        return false;
    }
    text.clear();
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        const auto* t = n->ToText();
        if (!t) continue;
        // A CDATA section is literal text, so any '&' in it is not decoded.
        if (t->CData()) {
            text += t->Value();
        } else {
            appendDecoded(text, t->Value());
        }
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return s;
}

// Chooses the Value kind by element name. Containers recurse with depth+1, and leaves go through
// leafText.
bool readValue(const XMLElement* e, int depth, Value& out, Error* error) {
    const std::string name = e->Name();
    if (depth > PropertyList::kMaxDepth) {
        if (error) *error = plistReadError("nested deeper than " + std::to_string(PropertyList::kMaxDepth));
        return false;
    }
    if (name == "dict") {
        Dictionary dict;
        for (const XMLElement* k = e->FirstChildElement(); k; k = k->NextSiblingElement()) {
            if (std::strcmp(k->Name(), "key") != 0) {
                if (error) *error = plistReadError(std::string("expected <key> in <dict>, found <") + k->Name() + ">");
                return false;
            }
            std::string key;
            if (!leafText(k, key, error)) return false;
            // Keys and values must alternate: each <key> takes the next sibling element as its
            // value, and a dict that ends on a key fails.
            const XMLElement* valueElement = k->NextSiblingElement();
            if (!valueElement) {
                if (error) *error = plistReadError("key \"" + key + "\" has no value");
                return false;
            }
            Value item;
            if (!readValue(valueElement, depth + 1, item, error)) return false;
            dict[key] = std::move(item);  // a repeated key: the later value wins
            // Advancing to the value makes the loop's next step land on the following <key>.
            k = valueElement;
        }
        out = Value(std::move(dict));
        return true;
    }
    if (name == "array") {
        Array items;
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            Value item;
            if (!readValue(c, depth + 1, item, error)) return false;
            items.push_back(std::move(item));
        }
        out = Value(std::move(items));
        return true;
    }
    if (name == "true" || name == "false") {
        // Only a child element is rejected; text inside <true> or <false> is ignored.
        if (e->FirstChildElement()) {
            if (error) *error = plistReadError("unexpected element inside <" + name + ">");
            return false;
        }
        out = Value(name == "true");
        return true;
    }
    std::string text;
    if (!leafText(e, text, error)) return false;
    if (name == "string") {
        out = Value(std::move(text));
        return true;
    }
    if (name == "integer") {
        std::string_view t = trimmed(text);
        // from_chars rejects a leading '+', so it is dropped after trimming. Example: " +42 "
        // reads 42. "42abc" fails because parsing stops before the end, and a number past long
        // long fails as out of range.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        long long i = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), i);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            if (error) *error = plistReadError("\"" + text + "\" is not an integer");
            return false;
        }
        out = Value(i);
        return true;
    }
    if (name == "real") {
        std::string_view t = trimmed(text);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        double d = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        if (t.empty() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
            r.ptr != t.data() + t.size()) {
            if (error) *error = plistReadError("\"" + text + "\" is not a real number");
            return false;
        }
        out = Value(d);
        return true;
    }
    if (name == "date") {
        // Blanks around the date are trimmed before dateFromIso8601 reads it.
        auto d = dateFromIso8601(trimmed(text));
        if (!d) {
            if (error) *error = plistReadError("\"" + text + "\" is not a date");
            return false;
        }
        out = Value(*d);
        return true;
    }
    if (name == "data") {
        // The text goes to base64Decode untrimmed; anything it refuses fails the read.
        auto d = base64Decode(text);
        if (!d) {
            if (error) *error = plistReadError("<data> is not base64");
            return false;
        }
        out = Value(std::move(*d));
        return true;
    }
    if (error) *error = plistReadError("unknown element <" + name + ">");
    return false;
}

// `xml` with the blanks of each <string> and <key> that holds only blanks
// written as references: XML readers drop content that is only white space,
// and such a text must read back as it was written (by any program).
std::string withBlankTextsAsReferences(std::string_view xml) {
    std::string out;
    out.reserve(xml.size());
    std::size_t i = 0;
    while (i < xml.size()) {
        // Each '<' is a candidate. It is rewritten only when it opens exactly <string> or <key>,
        // with '>' right after the name, so <string/> and tags with attributes are copied as they
        // are.
        const std::size_t open = xml.find('<', i);
        if (open == std::string_view::npos) break;
        out.append(xml.substr(i, open - i));
        i = open;
        bool rewritten = false;
        for (std::string_view tag : {std::string_view("string"), std::string_view("key")}) {
            const std::size_t textStart = open + 1 + tag.size() + 1;
            if (xml.compare(open + 1, tag.size(), tag) != 0 || textStart > xml.size() || xml[textStart - 1] != '>')
                continue;
            std::size_t end = textStart;
            while (end < xml.size() && isBlank(xml[end])) ++end;
            // Empty content, or content holding anything but blanks before the closing tag, leaves
            // the tag untouched. Example: "<key> </key>" becomes "<key>&#32;</key>".
            if (end == textStart || xml.compare(end, 2, "</") != 0 || xml.compare(end + 2, tag.size(), tag) != 0)
                continue;
            out.append(xml.substr(open, textStart - open));
            appendEscaped(out, xml.substr(textStart, end - textStart));
            i = end;
            rewritten = true;
            break;
        }
        // Copies the '<' and moves one past it, so the next search starts after it.
        if (!rewritten) {
            out.push_back('<');
            ++i;
        }
    }
    // Copies the text after the last '<'; min guards the case where i already sits at the end.
    out.append(xml.substr(std::min(i, xml.size())));
    return out;
}

}  // namespace

std::optional<std::string> PropertyList::xmlFromValue(const Value& value, Error* error) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n";
    // The top value is written at depth 1, which is also the depth readValue starts from.
    if (!writeValue(out, value, 1, error)) return std::nullopt;
    out += "</plist>\n";
    return out;
}

std::optional<Value> PropertyList::valueFromXml(std::string_view xml, Error* error) {
    // With reference processing off, tinyxml2 leaves every "&...;" in the text for appendDecoded.
    // Keeping white space preserves the blanks of texts that hold other characters too.
    tinyxml2::XMLDocument doc(/*processEntities=*/false, tinyxml2::PRESERVE_WHITESPACE);
    // The rewrite must come before parsing, or blank-only strings and keys would come back empty.
    const std::string text = withBlankTextsAsReferences(xml);
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        if (error) *error = plistReadError(std::string("malformed XML (") + doc.ErrorStr() + ")");
        return std::nullopt;
    }
    const XMLElement* root = doc.RootElement();
    if (!root) {
        if (error) *error = plistReadError("no root element");
        return std::nullopt;
    }
    // A document whose root is a bare value, with no <plist> around it, is read as that value.
    const XMLElement* top = root;
    if (std::strcmp(root->Name(), "plist") == 0) {
        top = root->FirstChildElement();
        if (!top || top->NextSiblingElement()) {
            if (error) *error = plistReadError("<plist> must hold exactly one value");
            return std::nullopt;
        }
    }
    Value v;
    if (!readValue(top, 1, v, error)) return std::nullopt;
    return v;
}

bool PropertyList::writeFile(const std::filesystem::path& path, const Value& value, Error* error) {
    auto xml = xmlFromValue(value, error);
    if (!xml) return false;
    // If the value cannot be turned into XML, the file is not touched and the error comes from
    // xmlFromValue.
    return FileManager::writeAtomically(path, *xml, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, Error* error) {
    auto bytes = FileManager::readFile(path, error);
    if (!bytes) return std::nullopt;
    // A failed read returns at once with FileManager's error; otherwise the bytes are parsed as
    // XML text.
    return valueFromXml(*bytes, error);
}

}  // namespace pf
