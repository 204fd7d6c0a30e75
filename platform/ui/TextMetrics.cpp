/*
 * Measures and wraps text by a fixed width for each code point, so that every routine gets the
 * same widths from advance. wrap decodes the UTF-8 into glyphs that keep each code point's byte
 * offset and length, then splits them into paragraphs at line breaks. LineBreaker fills lines
 * within each paragraph and cuts them from the original bytes. boundingSize wraps the text, keeps
 * only the whole lines that fit the height, and measures each kept line again by decoding it.
 */
#include "platform/ui/TextMetrics.h"

#include <algorithm>
#include <cmath>


namespace pf::ui {
namespace {

// One code point with where it sits in the UTF-8 text.
struct Glyph {
    char32_t codePoint;
    // offset and length are in bytes of the UTF-8 text, so emit can copy a character whole,
    // however many bytes it takes.
    std::size_t offset;
    std::size_t length;
};

// Decodes UTF-8; a byte that starts no valid sequence stands for itself as
// U+FFFD, so measuring never fails.
std::vector<Glyph> decode(std::string_view text) {
    std::vector<Glyph> out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length as UTF-8 defines it: one byte below 0x80, then
        // 110xxxxx, 1110xxxx and 11110xxx for two, three and four bytes; any other byte gets 0 and
        // is invalid.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // A sequence that would run past the end is refused before any of its bytes are read.
        bool ok = len != 0 && i + len <= text.size();
        // Keeps the payload bits of the lead byte. When len is 0 the value is never used.
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only one byte is consumed on failure, so decoding starts again at the next byte:
        // "\xE2\x41" gives U+FFFD and then 'A'.
        if (!ok) {
            out.push_back({0xFFFD, i, 1});
            ++i;
        } else {
            out.push_back({cp, i, len});
            i += len;
        }
    }
    return out;
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}

bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

// The text between line breaks, as glyph index ranges [first, last).
std::vector<std::pair<std::size_t, std::size_t>> paragraphs(const std::vector<Glyph>& g) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // "\r\n" is one break. The '\n' is skipped so that it opens no empty paragraph: "a\r\nb"
        // gives [0,1) and [3,4).
        if (g[i].codePoint == '\n' || g[i].codePoint == '\r') {
            out.emplace_back(start, i);
            if (g[i].codePoint == '\r' && i + 1 < g.size() && g[i + 1].codePoint == '\n') ++i;
            start = i + 1;
        }
    }
    // The last paragraph is always added, so text that ends in a break gets a final empty line:
    // "a\n" wraps to "a" and "".
    out.emplace_back(start, g.size());
    return out;
}

class LineBreaker {
public:
    // A negative width becomes 0, which run treats as no limit.
    LineBreaker(std::string_view text, const std::vector<Glyph>& glyphs, const Font& font, double maxWidth)
        : text_(text), g_(glyphs), font_(font), max_(maxWidth > 0 ? maxWidth : 0) {}

    std::vector<std::string> run(LineBreakMode mode) {
        for (auto [first, last] : paragraphs(g_)) {
            // An empty paragraph still yields an empty line, so blank lines keep their place.
            if (first == last) {
                lines_.emplace_back();
            } else if (max_ == 0) {
                // With no limit, the whole paragraph is one line without its trailing blanks.
                emit(first, trimEnd(first, last));
            } else if (mode == LineBreakMode::CharacterWrap) {
                byCharacters(first, last);
            } else {
                byWords(first, last);
            }
        }
        return std::move(lines_);
    }

private:
    double width(std::size_t first, std::size_t last) const {
        double w = 0;
        for (std::size_t i = first; i < last; ++i) w += TextMetrics::advance(g_[i].codePoint, font_);
        return w;
    }
    // Dropping trailing blanks here is what keeps them out of the line and out of its width.
    std::size_t trimEnd(std::size_t first, std::size_t last) const {
        while (last > first && isBlank(g_[last - 1].codePoint)) --last;
        return last;
    }
    void emit(std::size_t first, std::size_t last) {
        // A range of blanks only, trimmed to nothing, still gives an empty line.
        if (first >= last) {
            lines_.emplace_back();
            return;
        }
        std::size_t from = g_[first].offset;
        // The end is the last glyph's offset plus its length, so a final multi-byte character is
        // copied whole.
        std::size_t to = g_[last - 1].offset + g_[last - 1].length;
        lines_.emplace_back(text_.substr(from, to - from));
    }
    // Fills lines character by character; every line takes at least one.
    void byCharacters(std::size_t first, std::size_t last) {
        std::size_t start = first;
        double w = 0;
        for (std::size_t i = first; i < last; ++i) {
            double a = TextMetrics::advance(g_[i].codePoint, font_);
            // i > start keeps at least one character per line. A blank never triggers a break, so
            // blanks past the edge stay at the end of the line, where trimEnd drops them. For
            // example, with advance 2 and max 10, "abcdef" gives "abcde" and "f".
            if (i > start && w + a > max_ && !isBlank(g_[i].codePoint)) {
                emit(start, trimEnd(start, i));
                start = i;
                w = 0;
            }
            w += a;
        }
        emit(start, trimEnd(start, last));
    }
    void byWords(std::size_t first, std::size_t last) {
        std::size_t lineStart = first;
        std::size_t i = first;
        double lineWidth = 0;   // up to the end of the last word placed
        bool hasWord = false;
        while (i < last) {
            // Each pass takes the blanks before one word, then the word itself.
            std::size_t blankStart = i;
            while (i < last && isBlank(g_[i].codePoint)) ++i;
            std::size_t wordStart = i;
            while (i < last && !isBlank(g_[i].codePoint)) ++i;
            // Only trailing blanks remain, and the final emit trims them.
            if (wordStart == i) break;  // only blanks remain
            double blanks = width(blankStart, wordStart);
            double word = width(wordStart, i);
            // The word does not fit after what is already on the line. The line ends before the
            // blanks, and blanks is zeroed so the new line starts at the word.
            if (hasWord && lineWidth + blanks + word > max_) {
                emit(lineStart, trimEnd(lineStart, blankStart));
                lineStart = wordStart;
                lineWidth = 0;
                blanks = 0;
                hasWord = false;
            }
            // A word wider than the line fails this test even on an empty line, so it falls
            // through to breaking by characters.
            if (lineWidth + blanks + word <= max_) {
                lineWidth += blanks + word;
                hasWord = true;
                continue;
            }
            // The word alone is wider than the line: break it by characters.
            double w = lineWidth + blanks;
            for (std::size_t k = wordStart; k < i; ++k) {
                double a = TextMetrics::advance(g_[k].codePoint, font_);
                if (k > lineStart && w + a > max_) {
                    emit(lineStart, k);
                    lineStart = k;
                    w = 0;
                }
                w += a;
            }
            lineWidth = w;
            hasWord = true;
        }
        // The last line of the paragraph, with its trailing blanks trimmed.
        emit(lineStart, trimEnd(lineStart, last));
    }

    std::string_view text_;
    // g_ and font_ are references, so the breaker must not outlive the glyph vector and the font.
    // In wrap it is a temporary.
    const std::vector<Glyph>& g_;
    const Font& font_;
    double max_;
    std::vector<std::string> lines_;
};

}  // namespace

double TextMetrics::advance(char32_t codePoint, const Font& font) {
    // Combining marks take no width, so a base character and its marks measure as one.
    if (isCombining(codePoint)) return 0;
    // At 12 points an ordinary character advances 6, a wide one 12, and a wide one in bold 13.2.
    double share = font.bold ? 0.55 : 0.5;
    if (isWide(codePoint)) share *= 2;
    return share * font.pointSize;
}

std::vector<std::string> TextMetrics::wrap(std::string_view text, const Font& font, double maxWidth,
                                           LineBreakMode mode) {
    // Empty text gives no lines rather than one empty line, which is why it measures 0 by 0.
    if (text.empty()) return {};
    std::vector<Glyph> glyphs = decode(text);
    return LineBreaker(text, glyphs, font, maxWidth).run(mode);
}

Size TextMetrics::sizeOfText(std::string_view text, const Font& font) {
    // A {0, 0} constraint sets no limit either way, so only the text's own line breaks start new
    // lines.
    return boundingSize(text, font, {0, 0});
}

Size TextMetrics::boundingSize(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    std::vector<std::string> lines = wrap(text, font, constraint.width, mode);
    std::size_t visible = lines.size();
    double lh = lineHeight(font);
    if (constraint.height > 0 && lh > 0) {
        // The small epsilon keeps an exact multiple from losing a line to rounding. At 12 points a
        // line is 14.4, and a height of 43.2 should fit 3 lines even if the division comes out
        // just under 3. The max with 1 keeps one line even when the height is smaller than a line.
        auto fit = static_cast<std::size_t>(std::floor(constraint.height / lh + 1e-9));
        visible = std::min(visible, std::max<std::size_t>(fit, 1));
    }
    double widest = 0;
    for (std::size_t i = 0; i < visible; ++i) {
        double w = 0;
        // Each kept line is decoded again from its own bytes. Trailing blanks were trimmed by
        // wrap, so they add no width.
        for (const Glyph& g : decode(lines[i])) w += advance(g.codePoint, font);
        widest = std::max(widest, w);
    }
    // Empty lines count toward the height: "a\n" is two lines high.
    return {widest, visible * lh};
}

}  // namespace pf::ui
