#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tabulink::fuzz {

// How the sheet readers should show a number, worked out here on its own so
// that targets can judge them: the shortest digits that read back to the
// same double, in plain notation for magnitudes from 1e-9 up to 1e21 ("0"
// for zero, no decimal point for whole numbers), else "d.ddde+XX" as printf
// writes it with the fewest digits.
inline std::string shortestNumberText(double d) {
    if (d == 0) return "0";
    char buffer[64];
    for (int precision = 0; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision, d);
        if (std::strtod(buffer, nullptr) == d) break;
    }
    const std::string shortest = buffer;
    const double magnitude = std::fabs(d);
    if (!(magnitude >= 1e-9 && magnitude < 1e21)) return shortest;
    const std::size_t e = shortest.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (shortest[i] >= '0' && shortest[i] <= '9') digits += shortest[i];
    const long point = 1 + std::strtol(shortest.c_str() + e + 1, nullptr, 10);
    std::string out = d < 0 ? "-" : "";
    if (point <= 0) return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    if (static_cast<std::size_t>(point) >= digits.size())
        return out + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    return out + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

}  // namespace tabulink::fuzz
