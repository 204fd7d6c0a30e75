#pragma once

#include <cstdint>
#include <string>

// A text with the matched word of a search hit marked for display.
struct VTSearchHighlightResult {
    // The text with every occurrence of the word enclosed in "<b>" and
    // "</b>"; the text as it was when nothing matched.
    std::string highlightedText;
    // 0: nothing matched; 1: at least one occurrence was marked.
    std::uint64_t textMatchedLevel = 0;
};
