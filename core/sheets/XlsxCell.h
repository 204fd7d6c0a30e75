#pragma once

#include <cstdint>
#include <string>

// One cell, or one picture anchored to a cell, as the .xlsx reader keeps it.
// Row and column are 0-based.
struct XlsxCell {
    int32_t row = 0;
    int32_t column = 0;
    // "text", "integer", "decimal", "date", "time", "duration" or "boolean"
    // for cells; "image" for pictures.
    std::string typeName;
    std::string text;           // the display text
    std::string rawValue;       // the stored value, for booleans, numbers and dates; else empty
    std::string pictureTarget;  // a picture's target as its drawing names it; empty for cells
};
