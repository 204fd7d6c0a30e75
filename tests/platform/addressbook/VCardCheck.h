#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/ContactFields.h"
#include "platform/addressbook/VCardReader.h"
#include "platform/foundation/Unicode.h"

namespace tabulink::test {

// `text` in UTF-16 with its byte-order mark, little- or big-endian, as
// older desktop programs export cards.
inline std::string utf16WithMark(const std::string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : pf::utf8ToUtf16(text)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// Whether a logical line is one python3-vobject (and khard through it)
// reads: [group "."] name *(";" param ["=" value *("," value)]) ":" value,
// names of letters, digits, "-" and "_", a value quoted without a quote in
// it or free of quotes, ";", ":" and ","; and, as they decode any ENCODING
// as base64, none but base64 that decodes (padded to a multiple of four).
inline std::string unreadableByVobject(const std::string& line) {
    auto nameChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    std::size_t i = 0;
    auto token = [&] {
        const std::size_t start = i;
        while (i < line.size() && nameChar(line[i])) ++i;
        return line.substr(start, i - start);
    };
    if (token().empty()) return "no name: " + line;
    if (i < line.size() && line[i] == '.' && (++i, token().empty())) return "no name after the group: " + line;
    std::vector<std::string> encodings;
    while (i < line.size() && line[i] == ';') {
        ++i;
        std::string name = token();
        if (name.empty()) return "a parameter without a name: " + line;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (i >= line.size() || line[i] != '=') continue;
        do {
            ++i;
            std::string value;
            if (i < line.size() && line[i] == '"') {
                const std::size_t close = line.find('"', i + 1);
                if (close == std::string::npos) return "an unclosed quote: " + line;
                value = line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                while (i < line.size() && std::string_view("\";:,").find(line[i]) == std::string_view::npos)
                    value += line[i++];
            }
            if (name == "ENCODING") encodings.push_back(value);
        } while (i < line.size() && line[i] == ',');
    }
    if (i >= line.size() || line[i] != ':') return "no colon after the parameters: " + line;
    if (encodings.empty()) return {};
    std::string data;
    for (const char c : line.substr(i + 1))
        if (c != ' ' && c != '\t') data += c;
    if (encodings.front().empty()) return {};
    std::string e = encodings.front();
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (e != "B" && e != "BASE64") return "an encoding vobject reads as base64: " + line;
    if (data.size() % 4 != 0) return "base64 data not padded: " + line;
    for (std::size_t k = 0; k < data.size(); ++k) {
        const char c = data[k];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || (c == '=' && k + 2 >= data.size());
        if (!letter) return "no base64 data: " + line;
    }
    return {};
}

// What a card the store writes must be: one whole card of vCard 3.0 or 4.0
// (`version`) whose every line, unfolded, is a property python3-vobject
// reads (unreadableByVobject);
// lines CRLF-ended, at most 75 bytes, UTF-8, with no BEGIN or END line
// inside. A card the store made or converted from 2.1 (`converted`) also
// has no 2.1 parameter form (CHARSET, a parameter without "=", an ENCODING
// but 3.0's ENCODING=b); a 3.0 or 4.0 card keeps the lines it was read with
// as they were.
// Empty when it is; else what is wrong. Shared by the tests and the fuzz
// target.
inline std::string invalidVCard(const std::string& text, const std::string& version, bool converted) {
    using namespace pf::addressbook;
    VCardReader reader(text);
    auto item = reader.next();
    if (!item || !item->ok) return "not one readable card";
    if (reader.next()) return "more than one card";
    if (!pf::isValidUtf8(text)) return "not UTF-8";
    if (text.rfind("BEGIN:VCARD\r\n", 0) != 0 || text.size() < 11 ||
        text.compare(text.size() - 11, 11, "END:VCARD\r\n") != 0)
        return "no card frame";
    if (item->card.version() != version) return "not version " + version;
    // Physical lines: CRLF-ended, at most 75 bytes; a blank or tab begins a
    // continuation. Then each logical line must be a property.
    std::vector<std::string> logical;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) return "a line without CRLF";
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "a bare line break or NUL: " + line;
        if (line.size() > 75) return "a line longer than 75 bytes: " + line;
        if (line.rfind(" ", 0) == 0 || line.rfind("\t", 0) == 0) {
            if (logical.empty()) return "a continuation of nothing";
            logical.back() += line.substr(1);
        } else {
            logical.push_back(line);
        }
    }
    for (std::size_t i = 0; i < logical.size(); ++i) {
        const std::string& line = logical[i];
        const VCardProperty p = parseVCardLine(line);
        if (p.name.empty()) return "a line that is no property: " + line;
        if (const std::string why = unreadableByVobject(line); !why.empty()) return why;
        if ((p.name == "BEGIN" && i != 0) || (p.name == "END" && i + 1 != logical.size()))
            return "a BEGIN or END inside: " + line;
        if (!converted) continue;
        for (const VCardParameter& param : p.parameters) {
            const bool base64In3 = version == "3.0" && param.values == std::vector<std::string>{"b"};
            if ((param.name == "ENCODING" && !base64In3) || param.name == "CHARSET") return "a 2.1 parameter: " + line;
        }
        // Each parameter after the name is NAME=value (quotes may hold ";").
        bool quoted = false;
        std::string piece;
        std::vector<std::string> pieces;
        for (const char ch : line) {
            if (ch == '"') quoted = !quoted;
            if (!quoted && (ch == ';' || ch == ':')) {
                pieces.push_back(piece);
                piece.clear();
                if (ch == ':') break;
                continue;
            }
            piece += ch;
        }
        for (std::size_t k = 1; k < pieces.size(); ++k)
            if (pieces[k].find('=') == std::string::npos) return "a bare parameter: " + line;
    }
    return {};
}

// A contact with its values' places in their card (item groups) left out:
// a writer may give a value a group of its own.
inline pf::addressbook::ContactFields withoutPlaces(pf::addressbook::ContactFields f) {
    auto clear = [](auto& list) {
        for (auto& v : list) v.identifier.clear();
    };
    clear(f.phoneNumbers);
    clear(f.emailAddresses);
    clear(f.postalAddresses);
    clear(f.dates);
    clear(f.urlAddresses);
    clear(f.contactRelations);
    clear(f.socialProfiles);
    clear(f.instantMessageAddresses);
    return f;
}

}  // namespace tabulink::test
