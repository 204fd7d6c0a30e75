#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/VCardProperty.h"

namespace pf::addressbook {

// One line a card is written with: its parts, the value already escaped or
// encoded as the version writes it.
struct CardLine {
    std::string group;
    std::string name;
    std::vector<VCardParameter> parameters;
    std::string value;

    // The values of the parameter `name` (any case), and the line without it.
    std::vector<std::string> parameterValues(std::string_view name) const;
    void removeParameter(std::string_view name);
};

// Writes the lines of one card in one version, "3.0" or "4.0": CRLF line
// ends, folded at 75 bytes, never inside a character.
//
// A line kept from the card as read is written as it was: byte for byte
// when it can be (a line folded with blanks into lines of at most 75 bytes,
// UTF-8 text without control characters), else unfolded and folded anew;
// only a line that is no UTF-8 text, holds control characters, or does not
// stand as written (standsAsWritten) is written in the clean form this
// store reads it in (charset and quoted-printable decoded, parameters as
// the grammar allows). So no value of a kept line can start a line or a
// card, and another program reads it as before. A line whose value the
// store reads as text (a phone, an email, a name) holds no data: base64 it
// claims is written as that text when it is written anew.
//
// Not thread-safe; one writer per card.
class CardLines {
public:
    // `inUse`: the lines whose item groups a fresh group must not take; they
    // must outlive the writer.
    CardLines(std::string version, const std::vector<VCardProperty>& inUse);
    CardLines(std::string version, const std::vector<VCardProperty>&& inUse) = delete;

    const std::string& version() const { return version_; }
    bool isVersion4() const { return version_ == "4.0"; }

    // `mayHoldData`: whether the line's value can be inline data (a
    // picture's, or a line the store keeps unread).
    void keep(const VCardProperty& p, bool mayHoldData = true);
    void add(const CardLine& line);
    // A whole logical line, folded.
    void add(std::string_view text);
    // An item group ("item7") no line of the card has.
    std::string freshGroup();

    std::string take() { return std::move(out_); }

    // A parameter value as this version writes it: 4.0 with RFC 6868
    // carets, 3.0 without (a double quote, which 3.0 cannot hold, is left
    // out); quoted when it holds ",", ";" or ":".
    std::string parameterValue(std::string_view value) const;

private:
    std::string version_;
    std::string out_;
    const std::vector<VCardProperty>& inUse_;
    std::set<std::string> groups_;  // lower case: those of inUse_ once a fresh one is asked for, and the fresh ones
    int nextItem_ = 1;
};

// A 2.1 line (or one of a card of no known version) in the form of the
// version `out` writes, as the store converts such cards: quoted-printable
// and charsets decoded, the value escaped as its kind asks, bare
// parameters as TYPE values, the own label (X-CUSTOM) of a `labelled`
// value (a number, an address) as an item group with an X-ABLabel line, a
// name with its five parts and an address with its seven. In 3.0 "pref" is
// a TYPE value and base64 data stays base64 (ENCODING=b, its format a
// TYPE); in 4.0 "pref" is PREF=1, base64 data a data: URI and a number
// VALUE=text. One or two lines. A line the store reads as text
// (`mayHoldData` false) is text whatever its encoding says.
std::vector<CardLine> convertedLine(const VCardProperty& p, CardLines& out, bool mayHoldData, bool labelled);

// A 3.0 or 4.0 line's parts as read: its parameters as parsed; its value
// as written when the line stands so (standsAsWritten, in UTF-8 text
// without control characters), else decoded from a charset or
// quoted-printable (whose parameters go; ENCODING goes too when the data is
// no base64, or the line holds no data: `mayHoldData` as CardLines::keep
// has it) and written anew in its version's grammar
// (VCardProperty::valueWrittenAnew).
CardLine lineAsRead(const VCardProperty& p, bool mayHoldData = true);

// Whether a 3.0 or 4.0 line as read is written as it stands: its group,
// name and parameters as the grammar has them (the readers that share the
// folder refuse the whole card otherwise), and no encoding but base64 that
// decodes whole (they decode any ENCODING as base64; 3.0 and 4.0 have no
// quoted-printable).
bool standsAsWritten(const VCardProperty& p);

// Helpers the card's reading and writing share.

// The label of a 2.1 X-CUSTOM(...) parameter: the text after its CHARSET=
// and ENCODING= pieces, decoded as they say.
std::string customLabel(std::string_view inner);

// Text as the store keeps it: line breaks (CRLF, CR, LF) as LF, no other
// control character (a tab stays).
std::string cleanText(std::string_view text);
// A parameter's value as the store keeps it: UTF-8 (other bytes read as
// Windows-1252, as for text without a charset), no control character.
std::string parameterText(std::string_view value);
// A parameter's value as a 3.0 line holds it: line breaks as blanks, no
// double quote (3.0 has no way to write one), no control character.
std::string version3ParameterText(std::string_view value);
// A token of a line's group, name or parameter name as vCard 4.0 allows
// them: letters, digits and "-"; anything else becomes "-".
std::string vcardToken(std::string_view s);
bool isGroupToken(std::string_view s);
// "type/subtype" in lower case when `text` is one, else empty.
std::string mediaTypeOf(std::string_view text);
// True when `text` decodes as base64 (blanks and line breaks allowed).
bool isBase64Text(std::string_view text);
std::string withoutBlanks(std::string_view text);
// Base64 without blanks padded with "=" to a multiple of four letters, as
// strict decoders take it; text with padding already, or that no padding
// makes base64, as it is.
std::string paddedBase64(std::string text);
bool isBinaryEncoding(const VCardProperty& p);
// The value's components between unescaped `separator`, escapes left as
// written.
std::vector<std::string> splitAsWritten(std::string_view text, char separator);

}  // namespace pf::addressbook
