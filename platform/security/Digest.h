#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::security {

// Message digests of bytes. MD5 and SHA-1 are kept for the protocols and
// cache keys that name them (HTTP Digest authentication, cache file names);
// neither protects anything here. SHA-256 tells whether a file's contents
// are still the same bytes. Stateless; safe from any thread.
class Digest {
public:
    static Data md5(std::string_view bytes);     // 16 bytes
    static Data sha1(std::string_view bytes);    // 20 bytes
    static Data sha256(std::string_view bytes);  // 32 bytes
    // The SHA-256 of a regular file's bytes (a symbolic link is followed),
    // read in blocks: a file of any size costs the same little memory.
    // nullopt, with a POSIX-domain `error` naming the path, when it cannot be
    // read: a folder fails with EISDIR, a FIFO or a device with EINVAL
    // (never waiting for a writer, never reading without end).
    static std::optional<Data> sha256OfFile(const std::filesystem::path& path, Error* error = nullptr);
    // Lower-case hexadecimal text of the bytes, two digits each.
    static std::string hex(const Data& digest);
};

}  // namespace pf::security
