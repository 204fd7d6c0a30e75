#include "http/HCError.h"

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

pf::Error hcError(long code, std::string description, const pf::Error* underlying) {
    pf::Error error{kHCHTTPRequestErrorDomain, code, std::move(description), {}};
    if (underlying && underlying->isError()) error.userInfo[kHCUnderlyingErrorKey] = errorAsValue(*underlying);
    return error;
}

std::optional<pf::Error> hcUnderlyingError(const pf::Error& error) {
    auto it = error.userInfo.find(kHCUnderlyingErrorKey);
    if (it == error.userInfo.end() || !it->second.isDictionary()) return std::nullopt;
    const pf::Value& v = it->second;
    return pf::Error{v["domain"].stringValue(), static_cast<long>(v["code"].integerValue()),
                     v["localizedDescription"].stringValue(), v["userInfo"].dictionaryValue()};
}
