#pragma once

namespace pf::ui {

// An RGB colour with alpha, each component from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;  // a default colour is clear

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // Components given out of 255, as designers write them.
    static Color rgb255(double r, double g, double b, double a = 1) { return {r / 255, g / 255, b / 255, a}; }
    static Color grey(double white, double a = 1) { return {white, white, white, a}; }
    static Color white() { return grey(1); }
    static Color black() { return grey(0); }
    static Color clear() { return {}; }
    static Color darkGrey() { return grey(1.0 / 3); }
    static Color midGrey() { return grey(0.5); }
    static Color lightGrey() { return grey(2.0 / 3); }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha == 0; }

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace pf::ui
