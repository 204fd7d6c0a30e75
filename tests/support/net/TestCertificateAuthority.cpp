/*
 * Builds two throwaway authorities with the openssl command line, a trusted one and a stranger,
 * and issues leaf certificates from either. The constructor makes both; issue() writes a per-tag
 * extension file and has the chosen authority sign a fresh P-256 key, returning the PEM paths,
 * while the named helpers fix names and dates for common cases. Any failing command throws.
 */
#include "tests/support/net/TestCertificateAuthority.h"

#include <stdexcept>

namespace tabulink::test {
namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

void run(const std::string& command) {
    CommandOutcome o = runCommand(command);
    // A non-zero status throws std::runtime_error carrying the command and its combined output, so
    // a missing openssl fails the test loudly.
    if (o.status != 0) throw std::runtime_error("test authority: `" + command + "` failed: " + o.output);
}

}  // namespace

TestCertificateAuthority& TestCertificateAuthority::shared() {
    // Allocated once and never deleted, so no destructor runs at program exit.
    static auto* ca = new TestCertificateAuthority;
    return *ca;
}

TestCertificateAuthority::TestCertificateAuthority() {
    caCertificate_ = makeAuthority("ca");
    // The stranger's certificate is kept but not handed out; that authority only signs untrusted()
    // leaves.
    strangerCertificate_ = makeAuthority("stranger");
}

std::string TestCertificateAuthority::makeAuthority(const std::string& name) {
    const std::string d = (dir_.path() / name).string();
    // Sets up the files openssl ca needs: an empty index, a folder for issued certificates and a
    // serial starting at 1000.
    run("mkdir -p " + quote(d + "/issued") + " && : > " + quote(d + "/index.txt") + " && echo 1000 > " +
        quote(d + "/serial"));
    // copy_extensions = none keeps request extensions out of issued certificates, unique_subject =
    // no lets the same tag be issued again, and the authority section marks the root as a CA.
    writeFileBytes(d + "/openssl.cnf",
                   "[ ca ]\ndefault_ca = local\n"
                   "[ local ]\ndir = " + d + "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/issued\n"
                   "serial = $dir/serial\ndefault_md = sha256\npolicy = any\ncopy_extensions = none\n"
                   "unique_subject = no\nemail_in_dn = no\n"
                   "[ any ]\ncommonName = supplied\n"
                   "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\nCN = unused\n"
                   "[ authority ]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                   "subjectKeyIdentifier = hash\n");
    // Self-signed from 1999 to 2100, wide enough to cover every leaf date used here; stderr is
    // folded into the output run() reports.
    run("cd " + quote(d) + " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key " +
        "-out ca.csr -subj '/CN=Tabulink test authority " + name + "' -config openssl.cnf 2>&1 && " +
        "openssl ca -batch -config openssl.cnf -selfsign -keyfile ca.key -in ca.csr -out ca.pem -notext " +
        "-startdate 19990101000000Z -enddate 21001231235959Z -extensions authority 2>&1");
    return d + "/ca.pem";
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(const std::string& tag,
                                                                 const std::vector<std::string>& subjectAltNames,
                                                                 const std::string& notBefore,
                                                                 const std::string& notAfter, bool byStranger) {
    // Leaf files sit in the top folder under their tag, so issuing a tag again overwrites them.
    const std::string ca = (dir_.path() / (byStranger ? "stranger" : "ca")).string();
    const std::string base = (dir_.path() / tag).string();
    std::string san;
    for (const std::string& n : subjectAltNames) san += (san.empty() ? "" : ",") + n;
    writeFileBytes(base + ".ext", "[ leaf ]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n"
                                  "extendedKeyUsage = serverAuth,clientAuth\nsubjectAltName = " + san + "\n");
    // Runs inside the authority's folder because -cert ca.pem and -keyfile ca.key are relative
    // paths.
    run("cd " + quote(ca) + " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
        quote(base + ".key") + " -out " + quote(base + ".csr") + " -subj '/CN=" + tag + "' -config openssl.cnf 2>&1 && " +
        "openssl ca -batch -config openssl.cnf -cert ca.pem -keyfile ca.key -in " + quote(base + ".csr") + " -out " +
        quote(base + ".pem") + " -notext -startdate " + notBefore + " -enddate " + notAfter + " -extfile " +
        quote(base + ".ext") + " -extensions leaf 2>&1");
    return Issued{base + ".pem", base + ".key"};
}

TestCertificateAuthority::Issued TestCertificateAuthority::valid(const std::vector<std::string>& extraNames) {
    std::vector<std::string> names{"IP:127.0.0.1", "IP:::1", "DNS:localhost"};
    std::string tag = "valid";
    // Each extra name adds a DNS entry and a tag suffix, so {"a.test"} issues "valid-a.test" and
    // different name sets keep separate files.
    for (const std::string& n : extraNames) {
        names.push_back("DNS:" + n);
        tag += "-" + n;
    }
    return issue(tag, names, "20000101000000Z", "20991231235959Z");
}

TestCertificateAuthority::Issued TestCertificateAuthority::expired() {
    return issue("expired", {"IP:127.0.0.1", "DNS:localhost"}, "20000101000000Z", "20010101000000Z");
}

TestCertificateAuthority::Issued TestCertificateAuthority::notYetValid() {
    return issue("not-yet-valid", {"IP:127.0.0.1", "DNS:localhost"}, "20900101000000Z", "20991231235959Z");
}

TestCertificateAuthority::Issued TestCertificateAuthority::wrongHost() {
    return issue("wrong-host", {"DNS:wrong.example"}, "20000101000000Z", "20991231235959Z");
}

TestCertificateAuthority::Issued TestCertificateAuthority::untrusted() {
    return issue("untrusted", {"IP:127.0.0.1", "DNS:localhost"}, "20000101000000Z", "20991231235959Z", true);
}

}  // namespace tabulink::test
