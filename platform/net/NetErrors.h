#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace pf::net {

// The error domains and numbers of the network layer, as the platform's
// callers compare them. Every error the layer reports is built here.

// Failures of the HTTP stream, its proxies and SOCKS.
inline constexpr const char* kCFNetworkErrorDomain = "kCFErrorDomainCFNetwork";
// TLS failures: the status codes of the platform's secure transport.
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
// Socket failures carry pf::kPOSIXErrorDomain with the numbers below.

// Codes in kCFNetworkErrorDomain.
inline constexpr long kURLErrorCancelled = -999;
inline constexpr long kURLErrorBadURL = -1000;
inline constexpr long kURLErrorTimedOut = -1001;
inline constexpr long kURLErrorUnsupportedURL = -1002;
inline constexpr long kURLErrorCannotFindHost = -1003;
inline constexpr long kURLErrorCannotConnectToHost = -1004;
// The connection broke before any byte of the reply came, on a connection
// that had carried an earlier exchange: the request can be repeated safely
// when it is idempotent.
inline constexpr long kURLErrorNetworkConnectionLost = -1005;
inline constexpr long kURLErrorBadServerResponse = -1011;
inline constexpr long kURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr long kSOCKSErrorUnsupportedServerVersion = 101;
inline constexpr long kSOCKS5ErrorBadState = 120;  // the proxy refused the connection; its reply code in "SOCKSReply"
inline constexpr long kSOCKS5ErrorBadResponseAddr = 121;
inline constexpr long kSOCKS5ErrorNoAcceptableMethod = 124;
inline constexpr long kHTTPErrorAuthenticationTypeUnsupported = 300;
inline constexpr long kHTTPErrorBadCredentials = 301;
// The connection broke after the whole request went out on a fresh
// connection, or after part of the reply came: the server may have acted on
// the request, so it must never be repeated on the caller's own account.
inline constexpr long kHTTPErrorConnectionLost = 302;
inline constexpr long kHTTPErrorParseFailure = 303;
inline constexpr long kHTTPErrorProxyConnectionFailure = 310;

// Reasons an authentication object turns invalid (HTTPAuthentication).
inline constexpr long kStreamErrorHTTPAuthenticationTypeUnsupported = -1000;
inline constexpr long kStreamErrorHTTPAuthenticationBadUserName = -1001;
inline constexpr long kStreamErrorHTTPAuthenticationBadPassword = -1002;

// TLS codes in kOSStatusErrorDomain; the range -9818..-9800 is what callers
// test for "a TLS problem".
inline constexpr long kTLSErrorFirst = -9818;
inline constexpr long kTLSErrorLast = -9800;
inline constexpr long kSSLErrorProtocol = -9800;            // the peer broke the protocol
inline constexpr long kSSLErrorNegotiation = -9801;         // no common version or cipher (handshake failure)
inline constexpr long kSSLErrorFatalAlert = -9802;          // the peer sent a fatal alert; its text in the description
inline constexpr long kSSLErrorClosedAbort = -9806;         // the connection closed during the handshake
inline constexpr long kSSLErrorXCertChainInvalid = -9807;   // chain invalid, host name mismatch included
inline constexpr long kSSLErrorBadCert = -9808;             // a certificate that cannot be read or is not fit for use
inline constexpr long kSSLErrorInternal = -9810;
inline constexpr long kSSLErrorUnknownRootCert = -9812;     // the chain ends in a root nobody trusts
inline constexpr long kSSLErrorNoRootCert = -9813;          // the chain cannot be completed
inline constexpr long kSSLErrorCertExpired = -9814;
inline constexpr long kSSLErrorCertNotYetValid = -9815;
// A host name mismatch is reported as kSSLErrorXCertChainInvalid, as the
// platform's streams do; the user info says "HostNameMismatch" = true.

// POSIX codes, numbered as the platform numbers them (its numbers differ from
// Linux for the socket errors).
inline constexpr long kPOSIXBrokenPipe = 32;
inline constexpr long kPOSIXNetworkDown = 50;
inline constexpr long kPOSIXNetworkUnreachable = 51;
inline constexpr long kPOSIXConnectionAborted = 53;
inline constexpr long kPOSIXConnectionReset = 54;
inline constexpr long kPOSIXNotConnected = 57;
inline constexpr long kPOSIXTimedOut = 60;
inline constexpr long kPOSIXConnectionRefused = 61;
inline constexpr long kPOSIXHostUnreachable = 65;

// User-info keys the stream's errors carry.
inline constexpr const char* kErrorKeyRequestSent = "RequestSent";          // bool: the whole request went out
inline constexpr const char* kErrorKeyReusedConnection = "ReusedConnection";  // bool
inline constexpr const char* kErrorKeyPOSIXCode = "POSIXCode";              // the platform's number, when a socket failed
inline constexpr const char* kErrorKeyHostNameMismatch = "HostNameMismatch";  // bool

// The platform's number for a Linux errno value (unchanged where they agree).
long platformPOSIXCode(int linuxErrno);

// Builders; `detail` is added to the description after ": " when not empty.
Error networkError(long code, const std::string& detail = {});
Error posixSocketError(int linuxErrno, const std::string& doing);
Error tlsError(long code, const std::string& detail);

// True for a TLS code in kOSStatusErrorDomain's TLS range.
bool isTLSError(const Error& error);

}  // namespace pf::net
