#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/Color.h"

namespace pf::ui {

// A stretch of text drawn in its own colour. Positions count UTF-16 units,
// as the platform's string ranges do.
struct ColorRun {
    std::size_t location = 0;
    std::size_t length = 0;
    Color color;
    friend bool operator==(const ColorRun&, const ColorRun&) = default;
};

// Text with coloured stretches; the rest takes the label's own colour.
struct AttributedText {
    std::string text;
    std::vector<ColorRun> runs;
    friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

}  // namespace pf::ui
