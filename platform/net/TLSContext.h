#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/TLSSettings.h"

struct ssl_ctx_st;
struct ssl_st;

namespace pf::net {

// The process's TLS configuration: which roots are trusted, and the OpenSSL
// client context built from them. Roots are the system's trust store, the
// file $SSL_CERT_FILE names (in addition, not instead) and any file added
// here (a test's authority).
//
// Thread safety: every function may be called from any thread.
class TLSContext {
public:
    // Trusts the PEM certificates in `path` from now on; false (and `error`)
    // when the file holds none that can be read.
    static bool addTrustedCertificateFile(const std::string& path, Error* error = nullptr);
    // Forgets every certificate added above.
    static void removeAddedCertificates();

    // A new client connection object over `fd`, set up for `host` with
    // `settings` (verification, SNI, client identity); nullptr with `error`
    // when the settings cannot be applied. The caller owns the result
    // (SSL_free).
    static ssl_st* newClientSession(int fd, const std::string& host, const TLSSettings& settings, Error* error);

    // The error for a failed handshake: the TLS code the failure maps to
    // (expired, not yet valid, unknown root, chain or host name, alert,
    // negotiation, closed). `sslError` is SSL_get_error's answer and
    // `savedErrno` errno right after the failing call.
    static Error handshakeError(ssl_st* ssl, int sslError, int savedErrno);
};

}  // namespace pf::net
