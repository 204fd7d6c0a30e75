#pragma once

#include <string>

namespace pf {

// The shortest decimal text that reads back to the same double: 12.6 gives
// "12.6", 13 gives "13" (whole numbers carry no decimal point), 1e21 gives
// "1e+21". Used wherever a spreadsheet number becomes text.
std::string shortestNumberText(double value);

}  // namespace pf
