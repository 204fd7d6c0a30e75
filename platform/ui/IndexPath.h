#pragma once

#include <compare>

namespace pf::ui {

// A row of a table: its section and its place within the section, both from 0.
struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace pf::ui
