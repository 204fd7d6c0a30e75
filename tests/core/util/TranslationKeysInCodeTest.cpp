// Every text the code hands to the translation lookup is in the English
// table and in the nine other languages' tables: a key missing from a table
// is shown in English to a user of that language, and the revision screens
// (which list the English table's keys) cannot offer it for translation.
//
// The keys are read from the program's sources: the string literals given
// to tr(), trKey() (a table's or a constant's key), localizedStringForKey()
// and the few helpers that hand an argument on to the lookup.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringsFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The functions whose argument (counted from 0) is a key of the lookup.
const struct {
    const char* name;
    std::size_t argument;
} kLookups[] = {
    {"tr", 0},
    {"trKey", 0},
    {"localizedStringForKey", 0},
    {"importFailure", 0},  // the sheet imports' messages
    // What a stored file holds, named to the user (translated) when the
    // file is set aside.
    {"loadPropertyList", 2},
    {"copyAside", 1},
    {"moveAside", 1},
};

// The folders of the program's own code.
const char* const kCodeFolders[] = {"app",      "compose", "contacts", "core", "crashreporter",
                                    "http",     "platform", "shell",   "sms",  "upload"};

struct Token {
    enum Kind { Word, Text, Mark } kind;
    std::string text;  // a word, a string literal's decoded bytes, or one punctuation character
    int line;
};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text of an ordinary string literal's body, escapes decoded.
std::string decodeLiteral(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char e = body[++i];
        auto hexDigits = [&](std::size_t most) {
            std::uint32_t value = 0;
            for (std::size_t n = 0; n < most && i + 1 < body.size(); ++n) {
                const char h = body[i + 1];
                if (!std::isxdigit(static_cast<unsigned char>(h))) break;
                value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                                    ? h - '0'
                                                                    : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
                ++i;
            }
            return value;
        };
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'x': out += static_cast<char>(hexDigits(2)); break;
        case 'u': appendUtf8(out, hexDigits(4)); break;
        case 'U': appendUtf8(out, hexDigits(8)); break;
        default:
            if (e >= '0' && e <= '7') {
                std::uint32_t value = static_cast<std::uint32_t>(e - '0');
                for (int n = 0; n < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++n)
                    value = value * 8 + static_cast<std::uint32_t>(body[++i] - '0');
                out += static_cast<char>(value);
            } else {
                out += e;  // \" \' \\ \? and the like
            }
        }
    }
    return out;
}

// The source as words, string literals and punctuation; comments, character
// literals and raw strings left out (nothing a lookup is given is written
// in them).
std::vector<Token> tokens(std::string_view s) {
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    auto skipTo = [&](std::size_t end) {
        for (; i < end && i < s.size(); ++i)
            if (s[i] == '\n') ++line;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (s.substr(i, 2) == "//") {
            skipTo(s.find('\n', i));
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t end = s.find("*/", i + 2);
            skipTo(end == std::string_view::npos ? s.size() : end + 2);
        } else if (c == '"' || c == '\'') {
            const bool raw = !out.empty() && out.back().kind == Token::Word && out.back().text.back() == 'R' &&
                             c == '"';
            if (raw) {
                // R"delim( ... )delim"
                const std::size_t open = s.find('(', i);
                const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
                const std::size_t end = s.find(close, open);
                out.pop_back();
                skipTo(end == std::string_view::npos ? s.size() : end + close.size());
                continue;
            }
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
            if (c == '"') out.push_back({Token::Text, decodeLiteral(s.substr(i + 1, j - i - 1)), line});
            i = j + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number, digit separators (1'000) and all.
            while (i < s.size() && (isWordChar(s[i]) || s[i] == '.' || s[i] == '\'')) ++i;
        } else if (isWordChar(c)) {
            const std::size_t start = i;
            while (i < s.size() && isWordChar(s[i])) ++i;
            out.push_back({Token::Word, std::string(s.substr(start, i - start)), line});
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) out.push_back({Token::Mark, std::string(1, c), line});
            ++i;
        }
    }
    return out;
}

struct Use {
    std::string key;
    int line;
};

// The keys handed to the lookups of kLookups: the string literals of the
// argument that is the key (adjacent literals joined; each branch of a
// choice is a key of its own).
std::vector<Use> keysPassed(const std::vector<Token>& t) {
    std::vector<Use> uses;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].kind != Token::Word || t[i + 1].text != "(" || t[i + 1].kind != Token::Mark) continue;
        const auto* lookup = std::find_if(std::begin(kLookups), std::end(kLookups),
                                          [&](const auto& l) { return t[i].text == l.name; });
        if (lookup == std::end(kLookups)) continue;
        int depth = 0;
        std::size_t argument = 0;
        bool joining = false;
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            const Token& k = t[j];
            if (k.kind == Token::Mark && (k.text == "(" || k.text == "[" || k.text == "{")) ++depth;
            if (k.kind == Token::Mark && (k.text == ")" || k.text == "]" || k.text == "}") && --depth == 0) break;
            if (depth == 1 && k.kind == Token::Mark && k.text == ",") ++argument;
            const bool ours = argument == lookup->argument && k.kind == Token::Text;
            if (ours && joining) uses.back().key += k.text;
            else if (ours) uses.push_back({k.text, k.line});
            joining = ours;
        }
    }
    return uses;
}

std::vector<Use> keysIn(const std::string& source) { return keysPassed(tokens(source)); }

std::vector<std::string> keysOnly(const std::vector<Use>& uses) {
    std::vector<std::string> keys;
    for (const Use& u : uses) keys.push_back(u.key);
    return keys;
}

// A text without a letter ("", " ", "%@") is the same in every language.
bool needsATranslation(const std::string& key) {
    return std::any_of(key.begin(), key.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80); });
}

// The reading of the sources itself: a fault here would let a missing key
// through unseen.
TEST(TranslationKeysInCode, AreReadAsTheCompilerReadsThem) {
    const struct {
        const char* name;
        const char* source;
        std::vector<std::string> keys;
    } cases[] = {
        {"a plain key", R"(x = tr("Send");)", {"Send"}},
        {"keys of each branch", R"(tr(all ? "Deselect All" : "Select All"))", {"Deselect All", "Select All"}},
        {"adjacent literals joined", "tr(\"The file \"\n    \"is empty\")", {"The file is empty"}},
        {"inside a format", R"(pf::format(tr("%d contacts"), n))", {"%d contacts"}},
        {"escapes decoded", R"(tr("a\nb \"c\" \u2019"))", {"a\nb \"c\" \xE2\x80\x99"}},
        {"a table's key", R"({1, trKey("Groups"), "vt_groups.png"})", {"Groups"}},
        {"only the key argument", R"(helper().localizedStringForKey(key_, "en"))", {}},
        {"a stored file's contents", R"(StoredFile::loadPropertyList(path, Kind::Array, "message templates"))",
         {"message templates"}},
        {"a key in a comment is not used", "// tr(\"Old\")\n/* tr(\"Older\") */ tr(\"New\")", {"New"}},
        {"a raw string is no call", "auto s = R\"x(tr(\"Not\"))x\"; tr(\"Yes\");", {"Yes"}},
        {"digit separators", "int n = 1'000'000; tr(\"After\");", {"After"}},
        {"a character literal", "char q = '\"'; tr(\"Quote\");", {"Quote"}},
        {"another function", R"(str("Nope"); attr("No"))", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOnly(keysIn(c.source)), c.keys);
    }
}

TEST(TranslationKeysInCode, AreInTheEnglishTableAndTranslatedInEveryOther) {
    const fs::path root = std::getenv("TABULINK_SOURCE_DIR");
    std::map<std::string, std::string> where;  // key -> the first place that passes it
    for (const char* folder : kCodeFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
            auto bytes = pf::FileManager::readFile(path);
            ASSERT_TRUE(bytes) << path;
            for (const Use& u : keysIn(*bytes))
                if (needsATranslation(u.key))
                    where.emplace(u.key, fs::relative(path, root).string() + ":" + std::to_string(u.line));
        }
    }
    // The hub's menu, the month names and a day note at least: a reading
    // that finds nothing would pass.
    for (const char* key : {"Anniversries", "December", "%d Days left", "Updating..."})
        EXPECT_TRUE(where.count(key)) << key;

    for (const std::string& language : pf::Device::supportedLanguages()) {
        SCOPED_TRACE(language);
        const auto table = tabulink::test::shippedStrings(language);
        ASSERT_FALSE(table.empty());
        std::string missing;
        for (const auto& [key, place] : where)
            if (!table.count(key)) missing += "  \"" + key + "\" (" + place + ")\n";
        EXPECT_TRUE(missing.empty()) << "not in " << language << ".lproj/Localizable.strings:\n" << missing;
    }
}

}  // namespace
