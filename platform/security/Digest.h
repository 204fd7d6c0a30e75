#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace pf::security {

// Message digests of bytes. MD5 and SHA-1 are kept for the protocols and
// cache keys that name them (HTTP Digest authentication, cache file names);
// neither protects anything here. Stateless; safe from any thread.
class Digest {
public:
    static Data md5(std::string_view bytes);   // 16 bytes
    static Data sha1(std::string_view bytes);  // 20 bytes
    // Lower-case hexadecimal text of the bytes, two digits each.
    static std::string hex(const Data& digest);
};

}  // namespace pf::security
