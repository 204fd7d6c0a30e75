#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/addressbook/VCard.h"

namespace pf::addressbook {

// Reads the cards of a vCard file (2.1, 3.0 and 4.0) one at a time, and
// tolerates what phones and desktop programs write: a UTF-8 byte-order
// mark, LF, CRLF or CR line ends (CR CR LF, from a CRLF file converted once
// more, is one), folded lines, 2.1 quoted-printable soft line breaks, 2.1
// base64 data running on over unindented lines (not in a card that says it
// is 3.0 or 4.0), bare 2.1 parameters, quoted
// and caret-encoded parameter values, a 2.1 AGENT whose card follows on the
// next lines (kept in the AGENT line), a blank before the first line. In a
// 3.0 or 4.0 card a line that is no property line (no colon, a name or
// group outside the grammar) is a fold that lost its blank: it goes on the
// property line before it (not on VERSION); but a line that begins as a
// property with parameters and has no colon ("TEL;TYPE=cell") is a
// property that lost its colon, no fold. Any other line that is no
// property line is kept as it stands, with no name. The lines of a 2.1 card
// are marked so, as their text has other escapes.
//
// A card that cannot be read is skipped and reported with the line of its
// BEGIN:VCARD and why: one whose BEGIN:VCARD has something before it on its
// line (whatever else stands between cards is no card and is passed over),
// one holding a NUL byte, one larger than kMaxCardBytes (so an endless
// folded line ends there), one with more than kMaxProperties lines, one the
// file ends inside, and one that never ends: a BEGIN:VCARD line that no
// AGENT introduces, also after byte-order marks or blanks (which make it no
// fold), ends the card before it there, and begins the next. The reader
// always moves forward, so every file ends.
//
// Thread safety: one reader per thread; the text must outlive it.
class VCardReader {
public:
    static constexpr std::size_t kMaxCardBytes = 16u << 20;
    static constexpr std::size_t kMaxProperties = 10'000;

    struct Item {
        bool ok = false;
        VCard card;            // when ok
        int line = 0;          // the card's BEGIN:VCARD line
        std::string problem;   // when not ok: why it was skipped
    };

    explicit VCardReader(std::string_view text) : text_(text) {}

    // The next card, or one that was skipped; nullopt at the end.
    std::optional<Item> next();
    // Where the reader stands in the text: after the line that ended the
    // last card next() gave (its line end included).
    std::size_t position() const { return pos_; }

private:
    struct PhysicalLine {
        std::string_view content;  // without the line end
        std::string_view raw;      // with it
        int number = 0;
    };
    bool readPhysical(PhysicalLine& out);
    bool peekPhysical(PhysicalLine& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    int lineNumber_ = 0;
};

// A card file's bytes as the text the reader reads: UTF-8 (or 8-bit text)
// as it stands; UTF-16 with its byte-order mark (FF FE, FE FF), as older
// desktop exports write it, converted to UTF-8. False, and why in
// `problem`, for text in an encoding the reader cannot read: UTF-32, or
// UTF-16 without a byte-order mark.
bool decodeCardFile(std::string& bytes, std::string* problem);

// Splits one unfolded line into group, name, parameters and value; a line
// without a colon, or whose name or group is outside the grammar (more than
// one group), gives an empty name.
VCardProperty parseVCardLine(std::string_view logical);

}  // namespace pf::addressbook
