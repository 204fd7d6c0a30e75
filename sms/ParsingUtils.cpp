/*
 * Cuts the text between two tokens out of a larger text.
 */
#include "sms/ParsingUtils.h"

std::string ParsingUtils::removeTextSurrounding(std::string_view text, std::string_view start, std::string_view end,
                                                bool includingTokens) {
    // Both searches start at the beginning of the text. Example: in "a]b[c]" with "[" and "]", the
    // end is found at 1, before the start at 3, so the text comes back unchanged.
    const std::size_t from = text.find(start);
    const std::size_t to = text.find(end);
    // An end token before the start has nothing between them to give.
    if (from == std::string_view::npos || to == std::string_view::npos || to < from + start.size())
        return std::string(text);
    if (includingTokens) return std::string(text.substr(from, to + end.size() - from));
    return std::string(text.substr(from + start.size(), to - from - start.size()));
}
