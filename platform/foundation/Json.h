#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

// JSON text to and from Value. Objects become dictionaries, arrays arrays,
// whole numbers integers (an unsigned one past the 64-bit signed range a
// real), other numbers reals, true/false booleans, null the null value.
//
// Writing has no JSON form for dates and data: a date is written as its
// "2024-03-01T12:30:05Z" text and data as base64 text, and they read back as
// text. Reals that are not finite have no form either and are refused.
// Stateless; safe from any thread.
class Json {
public:
    static constexpr int kMaxDepth = 256;  // arrays and objects inside one another
    static constexpr long kJsonReadError = 3840;
    static constexpr long kJsonWriteError = 3851;

    // Malformed text, or nesting deeper than kMaxDepth, gives nullopt and an
    // error (Cocoa domain, kJsonReadError) saying where.
    static std::optional<Value> valueFromText(std::string_view text, Error* error = nullptr);
    // Compact text, or indented by four blanks when `pretty`. Keys are in
    // byte order.
    static std::optional<std::string> textFromValue(const Value& value, bool pretty = false, Error* error = nullptr);
};

}  // namespace pf
