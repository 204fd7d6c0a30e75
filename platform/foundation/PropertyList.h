#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

// Property lists in the XML format:
//   <plist version="1.0"><dict><key>name</key><string>Ann</string>...</dict></plist>
// Every Value kind has its element: string, integer, real, true/false, date
// ("2024-03-01T12:30:05Z"), data (base64), array and dict.
//
// Reading never trusts the file: malformed XML, an unknown element, a number
// that is not one, a dict whose keys and values do not alternate, or nesting
// deeper than kMaxDepth gives nullopt and an error (Cocoa domain, code
// kPropertyListReadCorruptError) saying what was wrong.
//
// Stateless; safe from any thread.
class PropertyList {
public:
    static constexpr int kMaxDepth = 64;  // arrays and dicts inside one another
    static constexpr long kPropertyListReadCorruptError = 3840;
    static constexpr long kPropertyListWriteInvalidError = 3851;

    // XML text of `value`. Null entries of a dict are left out (they read back
    // as absent, which a lookup cannot tell apart). Fails (nullopt, with the
    // error) for a null at the root or in an array, or nesting past kMaxDepth.
    static std::optional<std::string> xmlFromValue(const Value& value, Error* error = nullptr);
    static std::optional<Value> valueFromXml(std::string_view xml, Error* error = nullptr);

    // The same for a file. writeFile writes atomically (FileManager).
    static bool writeFile(const std::filesystem::path& path, const Value& value, Error* error = nullptr);
    static std::optional<Value> readFile(const std::filesystem::path& path, Error* error = nullptr);
};

}  // namespace pf
