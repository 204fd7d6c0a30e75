#include "platform/foundation/Error.h"

#include <cstring>

namespace pf {

Error posixError(int err, const std::string& doing, const std::string& path) {
    return Error{kPOSIXErrorDomain, err, doing + " " + path + ": " + std::strerror(err), {}};
}

}  // namespace pf
