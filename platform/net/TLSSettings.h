#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace pf::net {

// How a stream's TLS connection checks the server and presents itself.
// TLS 1.2 is the lowest version spoken; the server's chain and host name are
// verified against the system's trust store, $SSL_CERT_FILE and the
// certificates added through TLSContext, at the clock's time.
struct TLSSettings {
    // A client certificate with its private key, PEM text; `chain` holds
    // further certificates sent after it.
    struct ClientIdentity {
        std::string certificatePEM;
        std::string privateKeyPEM;
        std::vector<std::string> chainPEM;

        // Reads both files; nullopt (and `error`) when either cannot be read.
        static std::optional<ClientIdentity> fromFiles(const std::string& certificatePath,
                                                       const std::string& privateKeyPath, Error* error = nullptr);
    };

    // Off only through the request's explicit flag: then no chain or name is
    // checked, and every connection made so logs a warning.
    bool validatesCertificateChain = true;
    // The name the certificate must carry; empty: the URL's host.
    std::string peerName;
    std::optional<ClientIdentity> clientIdentity;
};

}  // namespace pf::net
