#pragma once

#include <string>

namespace pf::ui {

// A font as a name, a size and a weight. Nothing is rasterised; TextMetrics
// measures text in it.
struct Font {
    std::string family = "System";
    double pointSize = 17;
    bool bold = false;

    static Font system(double size) { return {"System", size, false}; }
    static Font boldSystem(double size) { return {"System", size, true}; }
    // A named face; a name ending in "-Bold" (as "Helvetica-Bold") is bold.
    static Font named(const std::string& name, double size);

    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace pf::ui
