#pragma once

#include <vector>

#include "platform/ui/Color.h"

namespace pf::ui {

// Colour stops for gradient fills: colour i sits at location i (0 at the
// start point, 1 at the end point). Both lists have the same length.
struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

}  // namespace pf::ui
