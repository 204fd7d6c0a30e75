#include "crashreporter/TLCrashReporterError.h"

#include <cstring>

namespace {

// An error travels inside another's user information as a dictionary, since
// user information holds property-list values only.
pf::Value errorAsValue(const pf::Error& error) {
    return pf::Dictionary{
        {"domain", error.domain},
        {"code", static_cast<long long>(error.code)},
        {"localizedDescription", error.localizedDescription},
        {"userInfo", error.userInfo},
    };
}

}  // namespace

pf::Error tlCrashError(long code, std::string description, const pf::Error* underlying) {
    pf::Error error{kTLCrashReporterErrorDomain, code, std::move(description), {}};
    if (underlying && underlying->isError()) error.userInfo[kTLCrashUnderlyingErrorKey] = errorAsValue(*underlying);
    return error;
}

pf::Error tlCrashPosixError(std::string description, int err) {
    const pf::Error underlying{pf::kPOSIXErrorDomain, err, std::strerror(err), {}};
    return tlCrashError(TLCrashReporterErrorOperatingSystem, std::move(description), &underlying);
}

std::optional<pf::Error> tlCrashUnderlyingError(const pf::Error& error) {
    auto it = error.userInfo.find(kTLCrashUnderlyingErrorKey);
    if (it == error.userInfo.end() || !it->second.isDictionary()) return std::nullopt;
    const pf::Value& v = it->second;
    return pf::Error{v["domain"].stringValue(), static_cast<long>(v["code"].integerValue()),
                     v["localizedDescription"].stringValue(), v["userInfo"].dictionaryValue()};
}
