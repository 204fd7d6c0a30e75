/*
 * Builds POSIX-domain errors and nests one error inside another's userInfo as a plain dictionary,
 * which underlyingError turns back into an Error.
 */
#include "platform/foundation/Error.h"

#include <cstring>

namespace pf {

Error posixError(int err, const std::string& doing, const std::string& path) {
    return Error{kPOSIXErrorDomain, err, doing + " " + path + ": " + std::strerror(err), {}};
}

void setUnderlyingError(Error& error, const std::string& key, const Error& underlying) {
    // The code is stored as long long, the integer form the dictionary holds; underlyingError
    // narrows it back to long.
    error.userInfo[key] = Dictionary{
        {"domain", underlying.domain},
        {"code", static_cast<long long>(underlying.code)},
        {"localizedDescription", underlying.localizedDescription},
        {"userInfo", underlying.userInfo},
    };
}

std::optional<Error> underlyingError(const Error& error, const std::string& key) {
    auto it = error.userInfo.find(key);
    // A key that holds something other than a dictionary counts as absent.
    if (it == error.userInfo.end() || !it->second.isDictionary()) return std::nullopt;
    const Value& v = it->second;
    return Error{v["domain"].stringValue(), static_cast<long>(v["code"].integerValue()),
                 v["localizedDescription"].stringValue(), v["userInfo"].dictionaryValue()};
}

}  // namespace pf
