#include <gtest/gtest.h>

#include "platform/net/HTTPAuthentication.h"
#include "platform/net/NetErrors.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/net/StaticResolver.h"
#include "tests/support/net/TestCertificateAuthority.h"
#include "tests/support/net/TestProxy.h"
#include "tests/support/net/TestServer.h"

using namespace pf::net;
using namespace tabulink::test;

namespace {

using ProxyTest = NetTest;

std::shared_ptr<HTTPReadStream> via(const TestProxy& proxy, Proxy::Type type, std::shared_ptr<HTTPReadStream> s) {
    s->setProxy(Proxy{type, "127.0.0.1", proxy.port(), ""});
    return s;
}

}  // namespace

TEST_F(ProxyTest, HttpRequestsGoToTheProxyInAbsoluteForm) {
    TestServer server;
    server.on("/p", TestReply::text(200, "through"));
    TestProxy proxy;
    Outcome o = runExchange(via(proxy, Proxy::Type::HTTP, makeStream("GET", server.url("/p?q=1"))));
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    EXPECT_EQ(o.body, "through");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, server.url("/p?q=1"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/p?q=1");
}

TEST_F(ProxyTest, HttpsGoesThroughAConnectTunnel) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    auto issued = ca.valid();
    TestServer server(TestServer::Options{issued.certificateFile, issued.privateKeyFile});
    server.on("/secure", TestReply::text(200, "tunnelled"));
    TestProxy proxy;
    Outcome o = runExchange(via(proxy, Proxy::Type::HTTP, makeStream("POST", server.url("/secure"), BodySource::fromData("a=b"))));
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    EXPECT_EQ(o.body, "tunnelled");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.requests()[0].target, "127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "a=b");
}

TEST_F(ProxyTest, A407ToConnectIsTheStreamsReplyAndCanBeAnswered) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    auto issued = ca.valid();
    TestServer server(TestServer::Options{issued.certificateFile, issued.privateKeyFile});
    server.on("/secure", TestReply::text(200, "welcome"));
    TestProxy proxy(TestProxy::Options{"agent", "proxy-secret"});

    auto message = HTTPMessage::request("GET", urlOf(server.url("/secure")));
    Outcome challenged = runExchange(via(proxy, Proxy::Type::HTTP, HTTPReadStream::create(*message)));
    ASSERT_FALSE(challenged.error) << challenged.error.localizedDescription;
    ASSERT_TRUE(challenged.head);
    EXPECT_EQ(challenged.head->statusCode(), 407);
    EXPECT_EQ(challenged.body, "refused");
    EXPECT_EQ(server.requestCount(), 0u);

    auto auth = HTTPAuthentication::createFromResponse(*challenged.head);
    ASSERT_TRUE(auth);
    EXPECT_TRUE(auth->isProxy());
    EXPECT_EQ(auth->realm(), "test proxy");
    ASSERT_TRUE(auth->applyCredentials(*message, "agent", "proxy-secret"));
    Outcome answered = runExchange(via(proxy, Proxy::Type::HTTP, HTTPReadStream::create(*message)));
    ASSERT_FALSE(answered.error) << answered.error.localizedDescription;
    EXPECT_EQ(answered.head->statusCode(), 200);
    EXPECT_EQ(answered.body, "welcome");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Proxy-Authorization"));  // for the proxy alone
    auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].header("Proxy-Authorization").has_value());
}

TEST_F(ProxyTest, A407ToAPlainRequestToo) {
    TestServer server;
    server.on("/plain", TestReply::text(200, "fine"));
    TestProxy proxy(TestProxy::Options{"agent", "pw"});
    auto message = HTTPMessage::request("GET", urlOf(server.url("/plain")));
    Outcome challenged = runExchange(via(proxy, Proxy::Type::HTTP, HTTPReadStream::create(*message)));
    ASSERT_TRUE(challenged.head);
    EXPECT_EQ(challenged.head->statusCode(), 407);
    auto auth = HTTPAuthentication::createFromResponse(*challenged.head);
    ASSERT_TRUE(auth->applyCredentials(*message, "agent", "pw"));
    Outcome answered = runExchange(via(proxy, Proxy::Type::HTTP, HTTPReadStream::create(*message)));
    ASSERT_FALSE(answered.error);
    EXPECT_EQ(answered.body, "fine");
    EXPECT_FALSE(server.requests().at(0).header("Proxy-Authorization"));
}

TEST_F(ProxyTest, Socks5CarriesPlainAndTLSAndLeavesTheNameToTheProxy) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    auto resolver = std::make_shared<StaticResolver>(std::map<std::string, std::vector<std::string>>{});
    Resolver::setShared(resolver);
    TestServer plain;
    plain.on("/s", TestReply::text(200, "socks plain"));
    auto issued = ca.valid();
    TestServer secure(TestServer::Options{issued.certificateFile, issued.privateKeyFile});
    secure.on("/s", TestReply::text(200, "socks tls"));
    TestProxy proxy;

    Outcome a = runExchange(via(proxy, Proxy::Type::SOCKS, makeStream("GET", "http://localhost:" + std::to_string(plain.port()) + "/s")));
    ASSERT_FALSE(a.error) << a.error.localizedDescription;
    EXPECT_EQ(a.body, "socks plain");
    Outcome b = runExchange(via(proxy, Proxy::Type::SOCKS, makeStream("GET", secure.url("/s"))));
    ASSERT_FALSE(b.error) << b.error.localizedDescription;
    EXPECT_EQ(b.body, "socks tls");
    auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "SOCKS");
    EXPECT_EQ(seen[0].target, "localhost:" + std::to_string(plain.port()));
    EXPECT_TRUE(resolver->lookups().empty());  // the proxy resolved "localhost", not this process

    Outcome refused = runExchange(via(proxy, Proxy::Type::SOCKS, makeStream("GET", "http://unreachable.test/")));
    EXPECT_EQ(refused.error.code, kSOCKS5ErrorBadState);
    EXPECT_EQ(refused.error.userInfo["SOCKSReply"].intValue(), 4);
}
