#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf::addressbook {

// One parameter of a card line: "TYPE=HOME,WORK" gives TYPE with two values.
// A bare 2.1 parameter ("TEL;HOME;VOICE:") is read as TYPE=HOME, TYPE=VOICE,
// and a bare encoding ("QUOTED-PRINTABLE", "BASE64") as ENCODING.
struct VCardParameter {
    std::string name;  // upper case
    std::vector<std::string> values;
};

// One logical line of a card: "item1.TEL;TYPE=CELL:+47 22 33 44 55".
//
// `raw` is the line exactly as the file holds it, folding and line ends
// included. `value` is the text after the colon with the folding and 2.1
// soft line breaks undone, nothing else decoded; for a 2.1 AGENT whose card
// stands on the lines after it, that card's lines, escaped as the value of a
// 3.0 AGENT holds them.
struct VCardProperty {
    std::string group;  // "item1", as written; empty without one
    std::string name;   // upper case; empty when the line is no property line
    std::vector<VCardParameter> parameters;
    std::string value;
    std::string head;  // the unfolded line before `value` (its colon included), as written
    std::string raw;
    int line = 0;  // the file's line number of its first physical line
    // A 2.1 card's line: a backslash is text, but "\;" in a compound value
    // (N, ADR, ORG) stands for a semicolon of a component; there are no
    // comma lists. The line of a 3.0 or 4.0 card (or of one without a
    // VERSION) reads backslash escapes.
    bool legacyText = false;
    // The value holds the card of a 2.1 AGENT that stood on the lines after
    // it, already escaped as 3.0 text (whatever the card's version).
    bool embeddedCard = false;

    // Every value of the parameters named `name` (any case), in order.
    std::vector<std::string> parameterValues(std::string_view name) const;
    bool hasParameter(std::string_view name) const;
    // True when a TYPE value (comma lists split) equals `type`, ignoring case.
    bool hasType(std::string_view type) const;
    // The TYPE values, comma lists split, in order.
    std::vector<std::string> types() const;

    // The value's bytes with any quoted-printable encoding undone.
    std::string decodedBytes() const;
    // The value as UTF-8: encodings undone, the CHARSET converted (iconv),
    // control characters other than tabs and line breaks left out, escapes
    // as they stand. Bytes in no charset that are not UTF-8 are read as
    // Windows-1252.
    std::string convertedText() const;
    // That text with its backslash escapes resolved (none in a 2.1 line).
    std::string text() const;
    // A structured value (N, ADR, ORG): the pieces between unescaped ";",
    // each unescaped.
    std::vector<std::string> components() const;
    // A list value (CATEGORIES, NICKNAME): the pieces between unescaped ",".
    std::vector<std::string> listValues() const;
    // The value as a 3.0 or 4.0 card writes it: a 2.1 line's text escaped
    // as its kind of value asks (valueKindOf), encodings and charset undone;
    // other lines as they stand, decoded. Line breaks are "\n" escapes and
    // control characters are left out, so the value stays on its line.
    std::string escapedValue() const;
    // The value of a line written anew in a 3.0 or 4.0 card (decoded from
    // its encoding or charset, or cleaned), in those versions' grammar and
    // read as the store reads it: a 2.1 line as escapedValue() says; text
    // escaped whole (",", ";" and "\" escaped); an address's and an
    // organisation's components, and a list's values (CATEGORIES,
    // NICKNAME), each escaped; a name's parts, whose commas separate
    // values, and values that are no free text (URIs, inline data,
    // identifiers, keys, values this code does not know) with their escapes
    // as they stand.
    std::string valueWrittenAnew() const;
    // Inline binary data: base64 (ENCODING=b / BASE64) or a "data:" URI
    // (under a base64 ENCODING too).
    // nullopt when the line holds none, or it does not decode. The media type
    // ("image/jpeg") goes to `mediaType` when given.
    std::optional<std::string> inlineBase64(std::string* mediaType = nullptr) const;
    // Whether the value's text is inline data: a data: URI whose base64
    // gives bytes. Text that only begins like one is of its property's kind.
    bool holdsInlineData() const;
};

// How a property's value is written: one text; components between ";"
// (N, ADR, ORG, and properties this code does not know, which other
// programs write with components, such as X-ANDROID-CUSTOM); a list
// between "," (CATEGORIES); a URI, which has no escapes.
enum class VCardValueKind { Text, Compound, List, Uri };
VCardValueKind valueKindOf(std::string_view name);

// Whether `c` may stand in a property's or a group's name: letters, digits,
// "-" and "_".
bool isVCardNameCharacter(char c);
// Where "[group "."] name" ends at the start of `line` (the offset just after
// the name), or npos when the line does not begin so.
std::size_t endOfVCardPropertyName(std::string_view line);

// Escapes text for a card value: backslash, comma and semicolon get a
// backslash, each line break (CRLF, CR or LF) is "\n", and the other control
// characters, which no card value may hold, are left out (a tab stays).
std::string escapeVCardText(std::string_view text);

// A parameter value as vCard 4.0 writes it: RFC 6868 carets for a double
// quote (^'), a line break (^n) and a caret (^^), other control characters
// left out, and quoted when it holds ",", ";" or ":".
std::string encodeVCardParameterValue(std::string_view value);

// Converts `bytes` in `charset` (an iconv name; empty for none) to UTF-8.
// An unknown charset, or bytes it cannot hold, fall back as text() says.
std::string convertToUtf8(std::string_view bytes, std::string_view charset);

}  // namespace pf::addressbook
