#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

namespace pf {

// Strings tables in the platform's text format:
//
//   /* A comment */
//   "Send" = "Envoyer";
//   "Line\nbreak" = "Saut de \"ligne\"";   // escapes: \" \\ \n \t \r \U00E9 \101
//   "Same";                                // a key alone maps to itself
//
// Strings may also be written without quotes when they hold only letters,
// digits and _ $ + / : . -. The file may be UTF-8 or UTF-16 (with a byte
// order mark, or recognised by its zero bytes); an XML property list holding
// a dict of strings is read too. Stateless; safe from any thread.
class StringsFile {
public:
    using Table = std::map<std::string, std::string>;
    using Entries = std::vector<std::pair<std::string, std::string>>;

    static constexpr long kStringsFileReadError = 3840;

    // The entries in file order (a repeated key appears twice). A syntax
    // error gives nullopt and an error naming the line.
    static std::optional<Entries> parseEntries(std::string_view bytes, Error* error = nullptr);
    // The table; a repeated key keeps its last value.
    static std::optional<Table> parse(std::string_view bytes, Error* error = nullptr);

    // The bytes of a text file as UTF-8: a UTF-8 or UTF-16 byte order mark
    // decides; without one, zero bytes mark UTF-16 (little-endian unless the
    // first byte is zero), valid UTF-8 stays as it is, else Windows-1252.
    static std::string decodeText(std::string_view bytes);
};

}  // namespace pf
