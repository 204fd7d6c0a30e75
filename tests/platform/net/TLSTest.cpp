#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/net/NetErrors.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/net/StaticResolver.h"
#include "tests/support/net/TestCertificateAuthority.h"
#include "tests/support/net/TestServer.h"
#include "tests/support/net/TestSocket.h"

using namespace pf::net;
using namespace tabulink::test;

namespace {

using TLSTest = NetTest;

TestServer::Options serving(const TestCertificateAuthority::Issued& issued) {
    return TestServer::Options{issued.certificateFile, issued.privateKeyFile};
}

// A TLS server on a thread of its own that the virtual clock does not see,
// as a service in another process: it takes one connection and starts its
// handshake only when told to, then answers one request with "ok" (as a
// thread the clock sees).
class UnseenTLSServer {
public:
    explicit UnseenTLSServer(const TestCertificateAuthority::Issued& issued)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
        socklen_t length = sizeof a;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        context_ = TestSocket::newServerContext(issued.certificateFile, issued.privateKeyFile);
        thread_ = std::thread([this] { serve(); });
    }
    ~UnseenTLSServer() {
        answer();
        ::shutdown(listener_.get(), SHUT_RDWR);  // ends an accept still waiting
        thread_.join();
        TestSocket::freeContext(context_);
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    // Lets the handshake go ahead.
    void answer() {
        std::lock_guard<std::mutex> lock(mutex_);
        go_ = true;
        told_.notify_all();
    }

private:
    void serve() {
        int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        TestSocket socket(fd, context_);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            told_.wait(lock, [this] { return go_; });
        }
        // From here on a thread the clock sees running: only the wait for
        // the handshake's answer is unseen, and what follows it needs no
        // hold however slowly this thread is scheduled.
        pf::detail::becomeParticipant();
        auto waitFor = [&](bool read) {
            pollfd p{socket.fd(), static_cast<short>(read ? POLLIN : POLLOUT), 0};
            return ::poll(&p, 1, -1) == 1 && !(p.revents & (POLLERR | POLLHUP));
        };
        TestSocket::IO io;
        while ((io = socket.accept()) == TestSocket::IO::Wait)
            if (!waitFor(socket.waitsForRead())) return;
        if (io != TestSocket::IO::Done) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            std::size_t n = 0;
            io = socket.read(buffer, sizeof buffer, &n);
            if (io == TestSocket::IO::Done) request.append(buffer, n);
            else if (io != TestSocket::IO::Wait || !waitFor(socket.waitsForRead())) return;
        }
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        while (!reply.empty()) {
            std::size_t n = 0;
            io = socket.write(reply.data(), reply.size(), &n);
            if (io == TestSocket::IO::Done) reply.erase(0, n);
            else if (io != TestSocket::IO::Wait || !waitFor(socket.waitsForRead())) return;
        }
        waitFor(true);  // until the client has read the reply and gone
    }

    pf::UniqueFd listener_;
    int port_ = 0;
    ssl_ctx_st* context_ = nullptr;
    std::mutex mutex_;  // guards go_
    std::condition_variable told_;
    bool go_ = false;
    std::thread thread_;
};

}  // namespace

TEST_F(TLSTest, AVerifiedExchangeAndItsConnectionReused) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    TestServer server(serving(ca.valid()));
    server.on("/secure", TestReply::text(200, "secret"));
    Outcome first = runExchange(makeStream("GET", server.url("/secure"), nullptr, 21));
    ASSERT_FALSE(first.error) << first.error.localizedDescription;
    EXPECT_EQ(first.body, "secret");
    Outcome second = runExchange(makeStream("GET", server.url("/secure"), nullptr, 21));
    ASSERT_FALSE(second.error) << second.error.localizedDescription;
    EXPECT_TRUE(second.reused);
    EXPECT_EQ(server.requests()[0].peerPort, server.requests()[1].peerPort);
}

TEST_F(TLSTest, AHandshakeTheClockCannotSeeAnsweredIsWaitedForNotTimedOut) {
    // On a busy machine a service in another process may take far longer
    // than the virtual clock's settle to answer a handshake; the exchange's
    // 30 s limit must not pass meanwhile. The service answers only after the
    // clock has put off its leap three times.
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    UnseenTLSServer server(ca.valid());
    auto holds = std::make_shared<std::atomic<int>>(0);
    pf::detail::setHoldObserver([holds, &server] {
        if (++*holds == 3) server.answer();
    });
    Outcome o = runExchange(makeStream("GET", server.url("/late")), 30);
    pf::detail::setHoldObserver(nullptr);
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.body, "ok");
    EXPECT_LT(elapsed(), 30);
    EXPECT_GE(*holds, 3);
}

TEST_F(TLSTest, EachCertificateFailureHasItsCode) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    const struct {
        const char* name;
        TestCertificateAuthority::Issued issued;
        long code;
        bool mismatch;
    } cases[] = {
        {"expired", ca.expired(), kSSLErrorCertExpired, false},
        {"not yet valid", ca.notYetValid(), kSSLErrorCertNotYetValid, false},
        {"wrong host", ca.wrongHost(), kSSLErrorXCertChainInvalid, true},
        {"untrusted issuer", ca.untrusted(), kSSLErrorUnknownRootCert, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(serving(c.issued));
        server.on("/", TestReply::text(200, "never"));
        Outcome o = runExchange(makeStream("POST", server.url("/"), BodySource::fromData("secret=1")));
        EXPECT_EQ(o.error.domain, kOSStatusErrorDomain);
        EXPECT_EQ(o.error.code, c.code) << o.error.localizedDescription;
        EXPECT_TRUE(isTLSError(o.error));
        EXPECT_EQ(o.error.userInfo[kErrorKeyHostNameMismatch].boolValue(), c.mismatch);
        EXPECT_EQ(o.bytesWritten, 0u);
        EXPECT_EQ(server.requestCount(), 0u);  // nothing went out
    }
}

TEST_F(TLSTest, AnAuthorityNobodyTrustsIsRefusedUntilTrusted) {
    auto& ca = TestCertificateAuthority::shared();
    TestServer server(serving(ca.valid()));
    server.on("/", TestReply::text(200, "ok"));
    Outcome untrusted = runExchange(makeStream("GET", server.url("/")));
    EXPECT_EQ(untrusted.error.code, kSSLErrorUnknownRootCert);
    // $SSL_CERT_FILE adds to the system's store.
    ::setenv("SSL_CERT_FILE", ca.certificateFile().c_str(), 1);
    TLSContext::removeAddedCertificates();  // the context is built again
    Outcome viaEnvironment = runExchange(makeStream("GET", server.url("/")));
    ::unsetenv("SSL_CERT_FILE");
    TLSContext::removeAddedCertificates();
    EXPECT_FALSE(viaEnvironment.error) << viaEnvironment.error.localizedDescription;
}

TEST_F(TLSTest, VerificationOffOnlyByTheExplicitFlag) {
    auto& ca = TestCertificateAuthority::shared();
    TestServer server(serving(ca.untrusted()));
    server.on("/", TestReply::text(200, "unverified"));
    auto stream = makeStream("GET", server.url("/"));
    TLSSettings off;
    off.validatesCertificateChain = false;
    stream->setTLSSettings(off);
    Outcome o = runExchange(stream);
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    EXPECT_EQ(o.body, "unverified");
    // Its connection is never lent to a stream that verifies.
    auto verifying = makeStream("GET", server.url("/"), nullptr, 30);
    Outcome refused = runExchange(verifying);
    EXPECT_EQ(refused.error.code, kSSLErrorUnknownRootCert);
}

TEST_F(TLSTest, HostNamesAreSentAndChecked) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    TestServer server(serving(ca.valid({"api.sms.test"})));
    server.on("/", TestReply::text(200, "by name"));
    Resolver::setShared(std::make_shared<StaticResolver>(std::map<std::string, std::vector<std::string>>{
        {"api.sms.test", {"127.0.0.1"}}, {"other.sms.test", {"127.0.0.1"}}}));
    const std::string port = std::to_string(server.port());
    Outcome named = runExchange(makeStream("GET", "https://api.sms.test:" + port + "/"));
    ASSERT_FALSE(named.error) << named.error.localizedDescription;
    EXPECT_EQ(named.body, "by name");
    Outcome other = runExchange(makeStream("GET", "https://other.sms.test:" + port + "/"));
    EXPECT_EQ(other.error.code, kSSLErrorXCertChainInvalid);
    EXPECT_TRUE(other.error.userInfo[kErrorKeyHostNameMismatch].boolValue());
}

TEST_F(TLSTest, APlainServerSpokenToInTLSIsATLSError) {
    TestServer plain;
    Outcome o = runExchange(makeStream("GET", "https://127.0.0.1:" + std::to_string(plain.port()) + "/"));
    EXPECT_TRUE(isTLSError(o.error)) << o.error.domain << " " << o.error.code << " " << o.error.localizedDescription;
}

// Fresh connections (no persistent connection id) to one service resume its
// last session; a session is never offered to another port, to a connection
// that checks the certificate when it was made without checking, or after
// the trusted roots changed.
TEST_F(TLSTest, FreshConnectionsResumeTheSessionOfTheirServiceOnly) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    TestServer service(serving(ca.valid()));
    TestServer otherPort(serving(ca.valid()));
    TestServer untrusted(serving(ca.untrusted()));
    for (TestServer* s : {&service, &otherPort, &untrusted}) s->on("/", TestReply::text(200, "ok"));

    const struct Step {
        const char* name;
        TestServer* server;
        bool verify;
        bool newRoots;  // the trusted roots are set anew first
        bool resumed;
        long errorCode;  // 0: the exchange succeeds
    } steps[] = {
        {"first connection: a full handshake", &service, true, false, false, 0},
        {"second connection: resumed", &service, true, false, true, 0},
        {"third connection: resumed again", &service, true, false, true, 0},
        {"another port: a full handshake", &otherPort, true, false, false, 0},
        {"unverified, not offered the verified session", &service, false, false, false, 0},
        {"unverified to an untrusted server", &untrusted, false, false, false, 0},
        {"its session never spares a verifying connection the check", &untrusted, true, false, false,
         kSSLErrorUnknownRootCert},
        {"verified again: the verified session", &service, true, false, true, 0},
        {"roots set anew: a full handshake", &service, true, true, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.newRoots) {
            TLSContext::removeAddedCertificates();
            ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
        }
        const std::size_t before = step.server->requests().size();
        auto stream = makeStream("GET", step.server->url("/"));
        if (!step.verify) {
            TLSSettings off;
            off.validatesCertificateChain = false;
            stream->setTLSSettings(off);
        }
        Outcome o = runExchange(stream);
        if (step.errorCode) {
            EXPECT_EQ(o.error.code, step.errorCode) << o.error.localizedDescription;
            EXPECT_EQ(step.server->requests().size(), before);
            continue;
        }
        ASSERT_FALSE(o.error) << o.error.localizedDescription;
        const auto requests = step.server->requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().tlsResumed, step.resumed);
    }
}
