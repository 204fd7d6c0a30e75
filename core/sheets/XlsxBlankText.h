#pragma once

#include <string>
#include <string_view>

// The text of a spreadsheet part's text elements ("t": a shared string, an
// inline string, a rich text run) may be whitespace alone: the blank between
// two formatted words, a line break, a tab; and so may a cell's value ("v")
// when it is a formula's text result (=" ", =CHAR(10)). tinyxml2 keeps no
// text node that is whitespace alone, whatever its whitespace mode, so such a
// run would read as empty and the words around it would run together.
//
// Finds every "t" or "v" element whose whole content is whitespace (blanks,
// tabs, line breaks) and writes that content into `out` as character
// references ("&#32;", "&#9;", "&#10;"), which the parser hands over as text:
// `out` becomes `xml` with those runs spelled out. A CR LF or a lone CR is one
// line break, as XML reads it. Other elements (under any namespace prefix),
// and whitespace between elements, are left as they are; whether a "v" of
// whitespace holds a value is the reader's to say. Returns false, leaving
// `out` untouched, when no run needed it.
bool spellOutBlankText(std::string_view xml, std::string& out);
