// Reads arbitrary bytes as a strings table, as the translations are read
// (the shipped tables, and ones a user revises and hands back). Text comes
// out as valid UTF-8 whatever the bytes; a table that reads is one table
// whether asked for as entries or as a map; and written out again, with
// every character that needs it escaped, it reads back to the same entries,
// in UTF-8 and in UTF-16 with a byte-order mark alike. A table that does
// not read says why, naming a line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/foundation/StringsFile.h"
#include "platform/foundation/Unicode.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\U%04X", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string written(const pf::StringsFile::Entries& entries) {
    std::string out = "/* written again */\n";
    for (const auto& [key, value] : entries) out += quoted(key) + " = " + quoted(value) + ";\n";
    return out;
}

std::string asUtf16WithMark(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (const char16_t unit : pf::utf8ToUtf16(text)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(pf::isValidUtf8(pf::StringsFile::decodeText(input)));

    pf::Error error;
    const auto entries = pf::StringsFile::parseEntries(input, &error);
    const auto table = pf::StringsFile::parse(input);
    FUZZ_CHECK(entries.has_value() == table.has_value());
    if (!entries) {
        FUZZ_CHECK(error.code == pf::StringsFile::kStringsFileReadError);
        FUZZ_CHECK(error.localizedDescription.find("line ") != std::string::npos ||
                   error.localizedDescription.find("property list") != std::string::npos);
        return 0;
    }
    pf::StringsFile::Table last;
    for (const auto& [key, value] : *entries) {
        FUZZ_CHECK(pf::isValidUtf8(key));
        FUZZ_CHECK(pf::isValidUtf8(value));
        last[key] = value;
    }
    FUZZ_CHECK(last == *table);

    const std::string again = written(*entries);
    const auto back = pf::StringsFile::parseEntries(again);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *entries);
    const auto wide = pf::StringsFile::parseEntries(asUtf16WithMark(again));
    FUZZ_CHECK(wide.has_value());
    FUZZ_CHECK(*wide == *entries);
    return 0;
}
