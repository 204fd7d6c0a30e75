/*
 * Reads a strings table: decodeText turns the raw bytes into UTF-8, then parseEntries reads either
 * an XML property list whose root is a dictionary or the quoted key = value; syntax through
 * Parser. parse builds a Table from the entries in their order, so a key given twice keeps its
 * later value. Failures come back as nullopt with a kCocoaErrorDomain error, whose message for the
 * quoted syntax carries the line where reading stopped.
 */
#include "platform/foundation/StringsFile.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Unicode.h"

namespace pf {
namespace {

// Pairs of bytes become UTF-16 units in the given byte order, and an odd last byte is dropped:
// bytes 0x41 0x00 give U+0041 little-endian and U+4100 big-endian.
std::u16string unitsFrom(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    return units;
}

// Characters allowed in an unquoted key or value, such as both words of title = Report;.
bool isBareCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_$+/:.-").find(c) != std::string_view::npos;
}

// The value of one hex digit, or -1 for anything else, which ends a \U escape.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Scans the decoded text once from start to end: i_ is the read position every step advances, and
// problem_ holds the message a failed readString leaves for run.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Each entry is a key, then either ';' alone, which maps the key to itself, or '=', a value
    // and ';', with blanks and comments allowed between any two of these. Reaching the end between
    // entries ends the table, so an empty or comment-only text gives no entries.
    std::optional<StringsFile::Entries> run(Error* error) {
        StringsFile::Entries entries;
        for (;;) {
            if (!skipBlanksAndComments()) return fail(error, "unterminated comment");
            if (i_ >= s_.size()) return entries;
            std::string key;
            if (!readString(key)) return fail(error, problem_.empty() ? "expected a quoted key" : problem_);
            if (!skipBlanksAndComments()) return fail(error, "unterminated comment");
            if (i_ < s_.size() && s_[i_] == ';') {
                ++i_;
                entries.emplace_back(key, key);
                continue;
            }
            if (i_ >= s_.size() || s_[i_] != '=')
                return fail(error, "expected \"=\" after the key \"" + key + "\"");
            ++i_;
            if (!skipBlanksAndComments()) return fail(error, "unterminated comment");
            std::string value;
            if (!readString(value))
                return fail(error, problem_.empty() ? "expected a quoted value for \"" + key + "\"" : problem_);
            if (!skipBlanksAndComments()) return fail(error, "unterminated comment");
            if (i_ >= s_.size() || s_[i_] != ';') return fail(error, "expected \";\" after the value of \"" + key + "\"");
            ++i_;
            entries.emplace_back(std::move(key), std::move(value));
        }
    }

private:
    std::optional<StringsFile::Entries> fail(Error* error, const std::string& what) {
        // Counts the line breaks before the stop position, giving a 1-based line; an unterminated
        // string reports the line of its opening quote because readString moves i_ back there.
        int line = 1;
        for (std::size_t k = 0; k < i_ && k < s_.size(); ++k)
            if (s_[k] == '\n') ++line;
        if (error)
            *error = Error{kCocoaErrorDomain, StringsFile::kStringsFileReadError,
                           "The strings table could not be read: line " + std::to_string(line) + ": " + what, {}};
        return std::nullopt;
    }

    // False only for a comment that never ends.
    bool skipBlanksAndComments() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++i_;
            } else if (s_.substr(i_, 2) == "//") {
                std::size_t end = s_.find('\n', i_);
                i_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else if (s_.substr(i_, 2) == "/*") {
                std::size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) return false;
                i_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool readString(std::string& out) {
        out.clear();
        if (i_ >= s_.size()) return false;
        // An unquoted word is taken whole; when there is none, false comes back without problem_,
        // and run reports its generic expected-key or expected-value message.
        if (s_[i_] != '"') {
            std::size_t start = i_;
            while (i_ < s_.size() && isBareCharacter(s_[i_])) ++i_;
            out = std::string(s_.substr(start, i_ - start));
            return i_ > start;
        }
        std::size_t open = i_++;
        // Holds at most one unit; a high surrogate followed by anything but a \U low surrogate
        // becomes U+FFFD when flushed. Example: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = U+1F600.
        std::u16string pendingHigh;  // a \U high surrogate waiting for its pair
        auto flushSurrogate = [&] {
            if (!pendingHigh.empty()) appendUtf8(out, 0xFFFD);
            pendingHigh.clear();
        };
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') {
                flushSurrogate();
                return true;
            }
            if (c != '\\') {
                flushSurrogate();
                // The text is already UTF-8, so copying it byte by byte keeps multi-byte
                // characters whole.
                out += c;
                continue;
            }
            // A backslash as the very last character leaves the string unterminated.
            if (i_ >= s_.size()) break;
            char e = s_[i_++];
            if (e == 'U' || e == 'u') {
                unsigned v = 0;
                int n = 0;
                while (n < 4 && i_ < s_.size() && hexDigitValue(s_[i_]) >= 0) v = v * 16 + static_cast<unsigned>(hexDigitValue(s_[i_++])), ++n;
                if (n == 0) {
                    flushSurrogate();
                    out += e;
                    continue;
                }
                if (v >= 0xD800 && v <= 0xDBFF) {
                    flushSurrogate();
                    pendingHigh = static_cast<char16_t>(v);
                    continue;
                }
                if (v >= 0xDC00 && v <= 0xDFFF && !pendingHigh.empty()) {
                    appendUtf8(out, 0x10000 + ((pendingHigh[0] - 0xD800u) << 10) + (v - 0xDC00));
                    pendingHigh.clear();
                    continue;
                }
                flushSurrogate();
                appendUtf8(out, v);
                continue;
            }
            flushSurrogate();
            if (e >= '0' && e <= '7') {
                // Up to three octal digits give one code point, written as UTF-8: \101 gives "A",
                // \351 gives U+00E9.
                unsigned v = static_cast<unsigned>(e - '0');
                for (int n = 1; n < 3 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                    v = v * 8 + static_cast<unsigned>(s_[i_++] - '0');
                appendUtf8(out, v);
                continue;
            }
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                default: out += e; break;  // \" \\ \' and any other character stand for themselves
            }
        }
        i_ = open;
        problem_ = "unterminated quoted string";
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string problem_;
};

}  // namespace

std::string StringsFile::decodeText(std::string_view bytes) {
    // A UTF-8 byte order mark is dropped before decoding; text without any mark also goes through
    // utf8OrWindows1252 below.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8OrWindows1252(bytes.substr(3));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return utf16ToUtf8(unitsFrom(bytes.substr(2), false));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return utf16ToUtf8(unitsFrom(bytes.substr(2), true));
    // Without a mark, any NUL byte marks UTF-16, with the order taken from the first byte since
    // ASCII starts with 0x00 in big-endian order: "\0A\0B" reads as "AB".
    if (bytes.size() >= 2 && bytes.find('\0') != std::string_view::npos)
        return utf16ToUtf8(unitsFrom(bytes, bytes[0] == '\0'));
    return utf8OrWindows1252(bytes);
}

std::optional<StringsFile::Entries> StringsFile::parseEntries(std::string_view bytes, Error* error) {
    const std::string text = decodeText(bytes);
    // A '<' as the first non-blank character selects the XML property list form; anything else is
    // parsed as the quoted syntax.
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && text[start] == '<') {
        auto plist = PropertyList::valueFromXml(text, error);
        if (!plist) return std::nullopt;
        if (!plist->isDictionary()) {
            if (error)
                *error = Error{kCocoaErrorDomain, kStringsFileReadError,
                               "The strings table could not be read: the property list is not a dict", {}};
            return std::nullopt;
        }
        Entries entries;
        // Entries whose value is not a string are left out without an error.
        for (const auto& [key, value] : plist->dictionaryValue())
            if (value.isString()) entries.emplace_back(key, value.stringValue());
        return entries;
    }
    return Parser(text).run(error);
}

std::optional<StringsFile::Table> StringsFile::parse(std::string_view bytes, Error* error) {
    auto entries = parseEntries(bytes, error);
    if (!entries) return std::nullopt;
    Table table;
    // Assigning in entry order lets a later duplicate key replace an earlier one.
    for (auto& [key, value] : *entries) table[key] = std::move(value);
    return table;
}

}  // namespace pf
