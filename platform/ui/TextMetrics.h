#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace pf::ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// How text that does not fit is broken into lines (and, on a phone, cut).
// Headless, the cutting modes only decide where lines break.
enum class LineBreakMode {
    WordWrap = 0,       // break between words; a word wider than the line breaks by characters
    CharacterWrap = 1,  // break after whatever character reaches the edge
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

// Deterministic text measurement, so that layout formulas give the same
// result on every machine.
//
// Each code point advances by a fixed share of the font size: 0.5 (0.55 in
// bold) for ordinary characters, twice that for East Asian wide characters
// and emoji, nothing for combining marks. A line is 1.2 times the font size
// high. Lines end at "\n", "\r\n" and "\r"; trailing blanks of a wrapped line
// take no width.
class TextMetrics {
public:
    static constexpr double kLineHeightFactor = 1.2;

    static double lineHeight(const Font& font) { return font.pointSize * kLineHeightFactor; }

    // Advance width of one code point.
    static double advance(char32_t codePoint, const Font& font);

    // Width and height of `text` on one line; line breaks in the text still
    // start new lines. Empty text measures 0 by 0.
    static Size sizeOfText(std::string_view text, const Font& font);

    // The lines `text` breaks into within `maxWidth` (no limit when it is 0 or
    // less). Every line is kept, however many.
    static std::vector<std::string> wrap(std::string_view text, const Font& font, double maxWidth,
                                         LineBreakMode mode = LineBreakMode::WordWrap);

    // Size of `text` wrapped within `constraint.width` and cut to the whole
    // lines that fit in `constraint.height` (at least one line; a non-positive
    // width or height means no limit). The width is that of the widest line.
    static Size boundingSize(std::string_view text, const Font& font, Size constraint,
                             LineBreakMode mode = LineBreakMode::WordWrap);
};

}  // namespace pf::ui
