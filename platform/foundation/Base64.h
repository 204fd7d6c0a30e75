#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace pf {

// Standard base64 (RFC 4648, with padding), as property lists and JSON carry
// raw bytes.
std::string base64Encode(const Data& data);

// Decodes base64 text; blanks and line breaks anywhere are ignored. Returns
// nullopt for any other character outside the alphabet, bad padding or a
// length that is not a whole number of groups.
std::optional<Data> base64Decode(std::string_view text);

}  // namespace pf
