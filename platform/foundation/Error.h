#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace pf {

// Error domains that callers compare.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

// An error object: a domain, an integer code, a message for the user and any
// further facts under named keys. A default-constructed Error means "no error".
struct Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    Dictionary userInfo;

    bool isError() const { return !domain.empty() || code != 0 || !localizedDescription.empty(); }
    explicit operator bool() const { return isError(); }
};

// An error in the POSIX domain for `err` (an errno value), saying what was
// being done to which path: "<doing> <path>: <strerror>".
Error posixError(int err, const std::string& doing, const std::string& path);

// An error carried inside another's user information under `key`, as a
// dictionary (user information holds property-list values only).
// underlyingError answers nullopt when `key` holds no such dictionary.
void setUnderlyingError(Error& error, const std::string& key, const Error& underlying);
std::optional<Error> underlyingError(const Error& error, const std::string& key);

}  // namespace pf
