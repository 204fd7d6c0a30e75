#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace tabulink::test {

// A certificate authority made at test time with the `openssl` command, and
// server certificates it issues. Dates are fixed far from today (valid from
// 2000 to 2099; expired in 2001; valid only from 2090), so a test on the
// virtual clock at any date in between sees the same outcome.
//
// Thread safety: one thread at a time.
class TestCertificateAuthority {
public:
    struct Issued {
        std::string certificateFile;  // PEM
        std::string privateKeyFile;   // PEM
    };

    // Makes the authority in a fresh temporary folder (a few openssl runs).
    TestCertificateAuthority();
    // One authority per test program, made on first use.
    static TestCertificateAuthority& shared();

    // The authority's own certificate, for TLSContext::addTrustedCertificateFile
    // or $SSL_CERT_FILE.
    const std::string& certificateFile() const { return caCertificate_; }

    // For 127.0.0.1, ::1, localhost and `extraNames`.
    Issued valid(const std::vector<std::string>& extraNames = {});
    Issued expired();
    Issued notYetValid();
    // Valid, but for "wrong.example" only.
    Issued wrongHost();
    // Valid for 127.0.0.1 and localhost, issued by an authority nobody trusts.
    Issued untrusted();

    // Any certificate: names ("DNS:x", "IP:y"), dates as YYYYMMDDHHMMSSZ.
    Issued issue(const std::string& tag, const std::vector<std::string>& subjectAltNames, const std::string& notBefore,
                 const std::string& notAfter, bool byStranger = false);

private:
    std::string makeAuthority(const std::string& name);

    TempDir dir_;
    std::string caCertificate_;
    std::string strangerCertificate_;
};

}  // namespace tabulink::test
