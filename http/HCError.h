#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

// The domain of every error the HTTP client library makes.
inline constexpr const char* kHCHTTPRequestErrorDomain = "HCHTTPRequestErrorDomain";

// The error codes of that domain. Callers compare them; never renumber.
enum HCErrorCode : long {
    HCErrorConnectionFailure = 1,
    HCErrorTimedOut = 2,
    HCErrorAuthentication = 3,
    HCErrorCancelled = 4,
    HCErrorUnableToCreateRequest = 5,
    HCErrorBuildingRequest = 6,
    HCErrorApplyingCredentials = 7,
    HCErrorFileManagement = 8,
    HCErrorTooManyRedirects = 9,
    HCErrorUnexpectedException = 10,
    HCErrorCompression = 11,
};

// The user-information key of the error that caused another.
inline constexpr const char* kHCUnderlyingErrorKey = "NSUnderlyingError";

// An error of the library's domain with `description` as the text shown to
// the user; `underlying`, when given, is kept under kHCUnderlyingErrorKey.
pf::Error hcError(long code, std::string description, const pf::Error* underlying = nullptr);

// The error kept under kHCUnderlyingErrorKey; nullopt when there is none.
std::optional<pf::Error> hcUnderlyingError(const pf::Error& error);
