#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>

namespace pf {

std::string shortestNumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (value == 0) return "0";  // also turns -0 into "0"
    char buf[64];
    // Whole numbers up to 2^53 read as plain digits, never in exponent form.
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace pf
