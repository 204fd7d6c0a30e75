/*
 * Builds errors of kHCHTTPRequestErrorDomain, keeping a real cause under kHCUnderlyingErrorKey,
 * and reads that cause back.
 */
#include "http/HCError.h"

pf::Error hcError(long code, std::string description, const pf::Error* underlying) {
    pf::Error error{kHCHTTPRequestErrorDomain, code, std::move(description), {}};
    if (underlying && underlying->isError()) pf::setUnderlyingError(error, kHCUnderlyingErrorKey, *underlying);
    return error;
}

std::optional<pf::Error> hcUnderlyingError(const pf::Error& error) {
    return pf::underlyingError(error, kHCUnderlyingErrorKey);
}
