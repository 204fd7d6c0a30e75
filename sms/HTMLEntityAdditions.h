#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Escaping of text for HTML with named character references, and the
// reverse. Service replies may carry such references in their messages.
// Stateless; safe from any thread.

// One named reference and the UTF-16 unit it stands for.
struct HTMLEscapeMap {
    const char* escapeSequence;  // with "&" and ";"
    char16_t unit;
};

// The HTML 4.01 special set plus "&apos;" (33 entries), and every HTML 4.01
// named reference plus "&apos;" (253 entries); each sorted by unit.
std::span<const HTMLEscapeMap> gHTMLMarkupEscapeTable();
std::span<const HTMLEscapeMap> gHTMLUnicodeEscapeTable();

// Replaces each UTF-16 unit of `text` found in `table` by its reference; with
// `escapingUnicode`, any other unit from 128 up by "&#<decimal>;". An empty
// text comes back unchanged; text that is not UTF-8 gives nullopt.
std::optional<std::string> he_stringByEscapingHTMLUsingTable(std::string_view text,
                                                            std::span<const HTMLEscapeMap> table,
                                                            bool escapingUnicode);
// The markup table, other characters left as they are.
std::optional<std::string> he_stringByEscapingForHTML(std::string_view text);
// The full table, and every other character above 127 as a number.
std::optional<std::string> he_stringByEscapingForAsciiHTML(std::string_view text);

// Replaces the references of `text`: names of the full table (letter case
// counts) and numbers "&#65;", "&#x41;" from 1 up to 65534, each 4 to 10
// characters long with its ";". Anything else stays as written, a number of
// a surrogate (0xD800 to 0xDFFF) too, so the result is always valid UTF-8.
// Runs in time linear in the text's length.
std::string he_stringByUnescapingFromHTML(std::string_view text);
