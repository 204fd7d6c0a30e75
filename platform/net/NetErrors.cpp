/*
 * Builds the Error values the network layer reports, in three domains: kCFNetworkErrorDomain with
 * a fixed description per code, the POSIX domain for socket failures, and kOSStatusErrorDomain for
 * TLS. Socket failures first pass through platformPOSIXCode, so callers compare against the
 * platform's numbers rather than Linux's. Each builder starts with empty user info, which callers
 * may extend with the stream's keys.
 */
#include "platform/net/NetErrors.h"

#include <cerrno>
#include <cstring>

namespace pf::net {

long platformPOSIXCode(int linuxErrno) {
    switch (linuxErrno) {
    case ENETDOWN: return kPOSIXNetworkDown;
    case ENETUNREACH: return kPOSIXNetworkUnreachable;
    case ECONNABORTED: return kPOSIXConnectionAborted;
    case ECONNRESET: return kPOSIXConnectionReset;
    case ENOTCONN: return kPOSIXNotConnected;
    case ETIMEDOUT: return kPOSIXTimedOut;
    case ECONNREFUSED: return kPOSIXConnectionRefused;
    case EHOSTUNREACH: return kPOSIXHostUnreachable;
    // Values the platform numbers the same way pass through unchanged. Mapped values change, for
    // example ECONNRESET (104 on Linux) becomes kPOSIXConnectionReset, 54.
    default: return linuxErrno;
    }
}

namespace {

const char* describe(long code) {
    switch (code) {
    case kURLErrorCancelled: return "The operation was cancelled";
    case kURLErrorBadURL: return "The URL is not valid";
    case kURLErrorTimedOut: return "The request timed out";
    case kURLErrorUnsupportedURL: return "The URL's scheme is not supported";
    case kURLErrorCannotFindHost: return "The server's name could not be resolved";
    case kURLErrorCannotConnectToHost: return "Could not connect to the server";
    case kURLErrorNetworkConnectionLost: return "The network connection was lost";
    case kURLErrorBadServerResponse: return "The server sent a reply that cannot be read";
    case kURLErrorDataLengthExceedsMaximum: return "The reply is larger than allowed";
    case kSOCKSErrorUnsupportedServerVersion: return "The SOCKS proxy speaks an unsupported version";
    case kSOCKS5ErrorBadState: return "The SOCKS proxy refused the connection";
    case kSOCKS5ErrorBadResponseAddr: return "The SOCKS proxy sent a malformed reply";
    case kSOCKS5ErrorNoAcceptableMethod: return "The SOCKS proxy wants an authentication this client does not offer";
    case kHTTPErrorAuthenticationTypeUnsupported: return "The server's authentication scheme is not supported";
    case kHTTPErrorBadCredentials: return "The credentials cannot be applied";
    case kHTTPErrorConnectionLost:
        return "The connection was lost after the request was sent; the server may have acted on it";
    case kHTTPErrorParseFailure: return "The request cannot be written";
    case kHTTPErrorProxyConnectionFailure: return "Could not connect through the proxy";
    // Any code not listed, including a positive platform code outside this table, gets this
    // generic text rather than failing.
    default: return "Network error";
    }
}

}  // namespace

Error networkError(long code, const std::string& detail) {
    std::string text = describe(code);
    // For example, kURLErrorCannotFindHost with detail "no such name" reads "The server's name
    // could not be resolved: no such name".
    if (!detail.empty()) text += ": " + detail;
    return Error{kCFNetworkErrorDomain, code, text, {}};
}

Error posixSocketError(int linuxErrno, const std::string& doing) {
    long code = platformPOSIXCode(linuxErrno);
    // The message text comes from strerror of the Linux value, while the code field holds the
    // platform number.
    Error e{kPOSIXErrorDomain, code, doing + ": " + std::strerror(linuxErrno), {}};
    // Repeats the platform number under kErrorKeyPOSIXCode, so the code is still available where
    // only the user info is examined.
    e.userInfo[kErrorKeyPOSIXCode] = Value(static_cast<long long>(code));
    return e;
}

Error tlsError(long code, const std::string& detail) {
    return Error{kOSStatusErrorDomain, code, detail.empty() ? std::string("TLS failure") : detail, {}};
}

bool isTLSError(const Error& error) {
    // Both tests are needed, so a POSIX or network error with a number in this range is not taken
    // for TLS. The bounds are inclusive, and kSSLErrorCertExpired (-9814) falls inside.
    return error.domain == kOSStatusErrorDomain && error.code >= kTLSErrorFirst && error.code <= kTLSErrorLast;
}

}  // namespace pf::net
