#pragma once

#include <cstdint>
#include <string>

#include "platform/net/HTTPHeaderFields.h"

// A body the HTTP server sends, read in slices from an offset. A response
// may add header fields and carry a status other than 200 (a refusal with a
// page that says why).
class HSResponse {
public:
    virtual ~HSResponse() = default;

    virtual std::uint64_t contentLength() = 0;
    virtual std::uint64_t offset() = 0;
    virtual void setOffset(std::uint64_t offset) = 0;
    // At most `length` bytes from the offset, which moves past them; empty
    // at the end (or when the source fails).
    virtual std::string readDataOfLength(unsigned length) = 0;

    virtual pf::net::HTTPHeaderFields httpHeaders() { return {}; }
    virtual int status() { return 200; }
};
