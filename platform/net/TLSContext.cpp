#include "platform/net/TLSContext.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/net/NetErrors.h"

namespace pf::net {
namespace {

struct FreeContext {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

struct FreeSession {
    void operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); }
};
using SessionHandle = std::unique_ptr<SSL_SESSION, FreeSession>;

std::mutex gTLSMutex;
std::vector<std::string> gAddedFiles;       // guarded by gTLSMutex
std::shared_ptr<SSL_CTX> gContext;          // rebuilt when gAddedFiles changes
// The last session each service gave, by sessionKey(), for the next fresh
// connection to resume; made under gContext and dropped with it. Guarded by
// gTLSMutex. Never destroyed: OpenSSL may be cleaned up before static objects.
std::map<std::string, SessionHandle>& gSessions = *new std::map<std::string, SessionHandle>;

// Which sessions a connection may resume: those of the same name, port and
// verification. A session made without checking the certificate is never
// offered to a connection that checks it.
std::string sessionKey(int fd, const std::string& name, const TLSSettings& settings) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int port = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        if (a.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        if (a.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    }
    return name + "\n" + std::to_string(port) + "\n" + (settings.validatesCertificateChain ? "verified" : "unverified");
}

// The slot of a connection object that holds its session key (a heap
// string, freed with the object); -1 when none could be had.
void freeKey(void*, void* key, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(key); }
int keyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeKey);
    return index;
}

// OpenSSL hands over each session a server gives (in TLS 1.3 after the
// handshake, as tickets arrive): kept for the next connection of its key
// when it came from the current context and passed verification.
int rememberSession(SSL* ssl, SSL_SESSION* session) {
    const int index = keyIndex();
    const auto* key = index >= 0 ? static_cast<const std::string*>(SSL_get_ex_data(ssl, index)) : nullptr;
    if (!key || !SSL_SESSION_is_resumable(session)) return 0;
    if (SSL_get_verify_mode(ssl) != SSL_VERIFY_NONE && SSL_get_verify_result(ssl) != X509_V_OK) return 0;
    // A copy: OpenSSL marks the connection's own session unusable when the
    // connection is freed without a closing alert, as every connection
    // closed after its one exchange is. The ticket in it stays good.
    SessionHandle copy(SSL_SESSION_dup(session));
    if (!copy) return 0;
    std::lock_guard<std::mutex> lock(gTLSMutex);
    if (!gContext || SSL_get_SSL_CTX(ssl) != gContext.get()) return 0;
    gSessions[*key] = std::move(copy);
    return 0;  // OpenSSL keeps its reference to the original
}

// A socket BIO that writes with MSG_NOSIGNAL: a peer that went away must give
// EPIPE, not kill the process with SIGPIPE.
int bioWrite(BIO* b, const char* data, int length) {
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
    BIO_clear_retry_flags(b);
    ssize_t n = ::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
    return static_cast<int>(n);
}

int bioRead(BIO* b, char* data, int length) {
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b)));
    BIO_clear_retry_flags(b);
    ssize_t n = ::recv(fd, data, static_cast<std::size_t>(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
    return static_cast<int>(n);
}

long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pf.net socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

bool loadFileInto(X509_STORE* store, const std::string& path) {
    return X509_STORE_load_file(store, path.c_str()) == 1;
}

std::shared_ptr<SSL_CTX> buildContext(const std::vector<std::string>& added) {
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), FreeContext{});
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // Sessions are resumed on fresh connections to the same service: the
    // client cache, kept here (rememberSession) rather than in OpenSSL's
    // store, which a client cannot look up by service.
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx.get(), rememberSession);
    // The system's store; with $SSL_CERT_FILE set OpenSSL reads that file
    // instead of the system bundle, so the bundle is loaded as well.
    SSL_CTX_set_default_verify_paths(ctx.get());
    X509_STORE* store = SSL_CTX_get_cert_store(ctx.get());
    if (std::getenv(X509_get_default_cert_file_env())) loadFileInto(store, X509_get_default_cert_file());
    for (const std::string& path : added)
        if (!loadFileInto(store, path)) log(LogLevel::Warning, "TLS: cannot load trusted certificates from " + path);
    ERR_clear_error();
    return ctx;
}

std::shared_ptr<SSL_CTX> currentContext() {
    std::lock_guard<std::mutex> lock(gTLSMutex);
    if (!gContext) gContext = buildContext(gAddedFiles);
    return gContext;
}

std::string opensslErrorText() {
    unsigned long e = ERR_peek_last_error();
    if (!e) return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

bool usePEMIdentity(SSL* ssl, const TLSSettings::ClientIdentity& id, Error* error) {
    auto readCert = [](const std::string& pem) -> X509* {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        return cert;
    };
    X509* cert = readCert(id.certificatePEM);
    BIO* keyBio = BIO_new_mem_buf(id.privateKeyPEM.data(), static_cast<int>(id.privateKeyPEM.size()));
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyBio);
    bool ok = cert && key && SSL_use_certificate(ssl, cert) == 1 && SSL_use_PrivateKey(ssl, key) == 1 &&
              SSL_check_private_key(ssl) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    for (std::size_t i = 0; ok && i < id.chainPEM.size(); ++i) {
        X509* extra = readCert(id.chainPEM[i]);
        ok = extra && SSL_add1_chain_cert(ssl, extra) == 1;
        X509_free(extra);
    }
    if (!ok && error) *error = tlsError(kSSLErrorBadCert, "the client identity cannot be used: " + opensslErrorText());
    ERR_clear_error();
    return ok;
}

bool isIPAddressName(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

bool TLSContext::addTrustedCertificateFile(const std::string& path, Error* error) {
    X509_STORE* probe = X509_STORE_new();
    bool ok = probe && loadFileInto(probe, path);
    X509_STORE_free(probe);
    ERR_clear_error();
    if (!ok) {
        if (error) *error = tlsError(kSSLErrorBadCert, "no readable certificate in " + path);
        return false;
    }
    std::lock_guard<std::mutex> lock(gTLSMutex);
    gAddedFiles.push_back(path);
    // Trust changed: a session made under the old roots is not resumed.
    gContext.reset();
    gSessions.clear();
    return true;
}

void TLSContext::removeAddedCertificates() {
    std::lock_guard<std::mutex> lock(gTLSMutex);
    gAddedFiles.clear();
    gContext.reset();
    gSessions.clear();
}

ssl_st* TLSContext::newClientSession(int fd, const std::string& host, const TLSSettings& settings, Error* error) {
    std::shared_ptr<SSL_CTX> ctx = currentContext();
    if (!ctx) {
        if (error) *error = tlsError(kSSLErrorInternal, "cannot create a TLS context: " + opensslErrorText());
        return nullptr;
    }
    SSL* ssl = SSL_new(ctx.get());  // holds its own reference to the context
    if (!ssl) {
        if (error) *error = tlsError(kSSLErrorInternal, "cannot create a TLS session: " + opensslErrorText());
        return nullptr;
    }
    BIO* bio = BIO_new(socketMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(ssl, bio, bio);

    const std::string name = settings.peerName.empty() ? host : settings.peerName;
    if (!isIPAddressName(name)) SSL_set_tlsext_host_name(ssl, name.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // Validity is judged at the clock's time, like everything else here.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(Clock::now()));
    if (settings.validatesCertificateChain) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (isIPAddressName(name)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        } else {
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
        }
    } else {
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
        log(LogLevel::Warning, "TLS: the certificate of " + name + " is not verified, as the request asked");
    }
    if (settings.clientIdentity && !usePEMIdentity(ssl, *settings.clientIdentity, error)) {
        SSL_free(ssl);
        return nullptr;
    }
    // A connection that shows a client certificate makes a full handshake
    // every time; the others resume the last session of their service.
    if (!settings.clientIdentity && keyIndex() >= 0) {
        auto key = std::make_unique<std::string>(sessionKey(fd, name, settings));
        std::lock_guard<std::mutex> lock(gTLSMutex);
        if (SSL_get_SSL_CTX(ssl) == gContext.get()) {
            if (auto found = gSessions.find(*key); found != gSessions.end()) SSL_set_session(ssl, found->second.get());
            if (SSL_set_ex_data(ssl, keyIndex(), key.get()) == 1) key.release();
        }
    }
    return ssl;
}

Error TLSContext::handshakeError(ssl_st* ssl, int sslError, int savedErrno) {
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK && sslError == SSL_ERROR_SSL) {
        std::string text = std::string("certificate check failed: ") + X509_verify_cert_error_string(verify);
        ERR_clear_error();
        switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CRL_HAS_EXPIRED: return tlsError(kSSLErrorCertExpired, text);
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CRL_NOT_YET_VALID: return tlsError(kSSLErrorCertNotYetValid, text);
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED: return tlsError(kSSLErrorUnknownRootCert, text);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: {
            Error e = tlsError(kSSLErrorXCertChainInvalid, text);
            e.userInfo[kErrorKeyHostNameMismatch] = Value(true);
            return e;
        }
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        case X509_V_ERR_INVALID_PURPOSE: return tlsError(kSSLErrorBadCert, text);
        default: return tlsError(kSSLErrorXCertChainInvalid, text);
        }
    }
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        std::string why = savedErrno ? std::strerror(savedErrno) : "the peer closed the connection";
        Error e = tlsError(kSSLErrorClosedAbort, "the connection closed during the TLS handshake (" + why + ")");
        if (savedErrno) e.userInfo[kErrorKeyPOSIXCode] = Value(static_cast<long long>(platformPOSIXCode(savedErrno)));
        return e;
    }
    unsigned long e = ERR_peek_last_error();
    std::string text = opensslErrorText();
    ERR_clear_error();
    int reason = ERR_GET_REASON(e);
    if (reason == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return tlsError(kSSLErrorClosedAbort, "the connection closed during the TLS handshake");
    if (reason >= SSL_AD_REASON_OFFSET) {
        // The peer sent an alert; a handshake_failure alert means it found
        // nothing in common with us.
        if (reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)
            return tlsError(kSSLErrorNegotiation, "TLS negotiation failed: " + text);
        return tlsError(kSSLErrorFatalAlert, "the server sent a TLS alert: " + text);
    }
    if (reason == SSL_R_NO_SHARED_CIPHER || reason == SSL_R_UNSUPPORTED_PROTOCOL ||
        reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)
        return tlsError(kSSLErrorNegotiation, "TLS negotiation failed: " + text);
    return tlsError(kSSLErrorProtocol, "TLS protocol error: " + (text.empty() ? std::string("unknown") : text));
}

std::optional<TLSSettings::ClientIdentity> TLSSettings::ClientIdentity::fromFiles(const std::string& certificatePath,
                                                                                  const std::string& privateKeyPath,
                                                                                  Error* error) {
    auto slurp = [](const std::string& path, std::string& out) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream ss;
        ss << in.rdbuf();
        out = ss.str();
        return true;
    };
    ClientIdentity id;
    if (!slurp(certificatePath, id.certificatePEM)) {
        if (error) *error = posixError(errno, "reading the client certificate", certificatePath);
        return std::nullopt;
    }
    if (!slurp(privateKeyPath, id.privateKeyPEM)) {
        if (error) *error = posixError(errno, "reading the client key", privateKeyPath);
        return std::nullopt;
    }
    return id;
}

}  // namespace pf::net
