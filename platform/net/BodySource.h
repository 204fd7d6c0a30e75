#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace pf::net {

// The body of a request, pulled by the read stream on its run loop's thread
// as the socket can take more. The stream owns its source (shared so the
// caller may keep a view of it for counting) and reads it once, from the
// start; a retry needs a new source.
class BodySource {
public:
    virtual ~BodySource() = default;

    // Copies up to `max` bytes into `buffer`: the count (> 0), 0 at the end,
    // or -1 on a failure described by error().
    virtual long read(std::uint8_t* buffer, std::size_t max) = 0;
    // The whole length when known in advance.
    virtual std::optional<std::uint64_t> length() const = 0;
    virtual Error error() const { return {}; }

    // Over bytes in memory, read in place.
    static std::shared_ptr<BodySource> fromData(std::shared_ptr<const std::string> bytes);
    static std::shared_ptr<BodySource> fromData(std::string bytes);
    // Over a file, opened now; nullptr (and `error` set) when it cannot be.
    static std::shared_ptr<BodySource> fromFile(const std::string& path, Error* error = nullptr);
};

}  // namespace pf::net
