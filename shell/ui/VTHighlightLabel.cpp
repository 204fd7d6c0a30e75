#include "shell/ui/VTHighlightLabel.h"

#include <string_view>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Byte offset of the first `tag` (ASCII, any case) that lies wholly within
// text[from, end), or npos. The tags are ASCII, so a byte search cannot
// match inside a multi-byte character.
std::size_t findTag(std::string_view text, std::string_view tag, std::size_t from, std::size_t end) {
    if (end > text.size() || from > end || end - from < tag.size()) return std::string_view::npos;
    for (std::size_t i = from; i + tag.size() <= end; ++i) {
        std::size_t k = 0;
        while (k < tag.size() && asciiLower(text[i + k]) == tag[k]) ++k;
        if (k == tag.size()) return i;
    }
    return std::string_view::npos;
}

}  // namespace

void VTHighlightLabel::setText(const std::string& text) {
    const std::size_t units = pf::utf16Length(text);
    if (units == 0) {
        Label::setText(text);
        return;
    }
    static constexpr std::string_view kOpen = "<b>";
    static constexpr std::string_view kClose = "</b>";

    std::string out;
    std::vector<pf::ui::ColorRun> runs;
    std::size_t p = 0;  // byte offset into text
    // The opening tag is looked for up to, not including, the last character.
    const std::size_t lastChar = pf::byteOffsetOfUtf16(text, units - 1);
    if (units != 1) {
        while (p < lastChar) {
            const std::size_t open = findTag(text, kOpen, p, lastChar);
            if (open == std::string_view::npos) break;
            const std::size_t inner = open + kOpen.size();
            const std::size_t close = findTag(text, kClose, inner, text.size());
            if (close == std::string_view::npos) break;
            out.append(text, p, open - p);
            const std::string hit = text.substr(inner, close - inner);
            runs.push_back({pf::utf16Length(out), pf::utf16Length(hit), highlightColor()});
            out += hit;
            p = close + kClose.size();
        }
    }
    out.append(text, p, std::string::npos);
    if (runs.empty()) {
        Label::setText(out);
    } else {
        setAttributedText({out, runs});
    }
}
