#include "core/sheets/XlsxBlankText.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The whitespace before the end tag at `endTag` ("</"), when it is the whole
// content of a text element: its range, else an empty one.
std::pair<std::size_t, std::size_t> blankContentBefore(std::string_view xml, std::size_t endTag) {
    const std::size_t none = 0;
    // The end tag's name, and its local part.
    std::size_t nameEnd = endTag + 2;
    while (nameEnd < xml.size() && xml[nameEnd] != '>' && !isXmlSpace(xml[nameEnd])) ++nameEnd;
    const std::string_view name = xml.substr(endTag + 2, nameEnd - endTag - 2);
    const std::size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (local != "t" && local != "v") return {none, none};

    std::size_t blank = endTag;
    while (blank > 0 && isXmlSpace(xml[blank - 1])) --blank;
    if (blank < 2 || xml[blank - 1] != '>') return {none, none};
    const std::size_t close = blank - 1;
    // Not the end of an empty-element tag, a comment, an instruction or a CDATA section.
    const char before = xml[close - 1];
    if (before == '/' || before == '?' || before == ']' || before == '-') return {none, none};
    // The start tag: '<' cannot stand inside one, not even in an attribute value.
    const void* found = ::memrchr(xml.data(), '<', close);
    if (!found) return {none, none};
    const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(found) - xml.data());
    const std::size_t after = open + 1 + name.size();
    if (after > close || xml.substr(open + 1, name.size()) != name) return {none, none};
    if (after != close && !isXmlSpace(xml[after])) return {none, none};
    return {blank, endTag};
}

// Calls `candidate(i)` for every i at which "<" follows a whitespace byte, in order.
template <typename F>
void forEachLessThanAfterSpace(std::string_view xml, F&& candidate) {
    const char* const p = xml.data();
    const std::size_t n = xml.size();
    std::size_t i = 1;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(back, space), _mm_cmpeq_epi8(back, tab)),
                                           _mm_or_si128(_mm_cmpeq_epi8(back, lf), _mm_cmpeq_epi8(back, cr)));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lt), blank)));
        while (bits != 0) {
            candidate(i + static_cast<std::size_t>(__builtin_ctz(bits)));
            bits &= bits - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '<' && isXmlSpace(p[i - 1])) candidate(i);
}

}  // namespace

bool spellOutBlankText(std::string_view xml, std::string& out) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    forEachLessThanAfterSpace(xml, [&](std::size_t i) {
        if (i + 1 >= xml.size() || xml[i + 1] != '/') return;
        const auto run = blankContentBefore(xml, i);
        if (run.first != run.second) runs.push_back(run);
    });
    if (runs.empty()) return false;

    std::string spelled;
    spelled.reserve(xml.size() + 8 * runs.size());
    std::size_t copied = 0;
    for (const auto& [from, to] : runs) {
        spelled.append(xml, copied, from - copied);
        for (std::size_t k = from; k < to; ++k) {
            switch (xml[k]) {
            case ' ': spelled += "&#32;"; break;
            case '\t': spelled += "&#9;"; break;
            case '\n': spelled += "&#10;"; break;
            default:  // CR: a line break, one with an LF that follows it
                if (k + 1 < to && xml[k + 1] == '\n') ++k;
                spelled += "&#10;";
                break;
            }
        }
        copied = to;
    }
    spelled.append(xml, copied, std::string_view::npos);
    out = std::move(spelled);
    return true;
}
