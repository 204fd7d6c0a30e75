#pragma once

#include <cstddef>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URL.h"

namespace pf::net {

// A synchronous HTTP exchange for code that needs one reply and no more: it
// sends one request, follows no redirect (a 3xx is handed back as it is),
// sends and stores cookies through CookieStorage::shared(), verifies TLS, uses
// the system's proxy settings, and gives up after its time-out on the clock.
//
// Thread safety: call from any thread; it runs that thread's run loop in a
// private mode until the exchange is over.
class URLLoader {
public:
    // The most reply body bytes a request takes by default.
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

    struct Request {
        URL url;
        std::string method = "GET";
        HTTPHeaderFields headers;
        std::string body;
        double timeoutSeconds = 60;  // the whole exchange
        bool validatesSecureCertificate = true;
        bool useCookies = true;
        // A reply body beyond this fails with kURLErrorDataLengthExceedsMaximum.
        std::size_t maximumBodyBytes = kMaxBodyBytes;
    };
    struct Response {
        int statusCode = 0;  // 0 when there is no reply
        HTTPHeaderFields headers;
        std::string body;
        Error error;         // set when there is no whole reply
    };

    static Response sendSynchronousRequest(const Request& request);
};

}  // namespace pf::net
