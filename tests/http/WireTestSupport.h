#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "http/HCHTTPRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/TLSContext.h"
#include "platform/net/Resolver.h"
#include "tests/support/net/StaticResolver.h"
#include "tests/support/net/TestCertificateAuthority.h"
#include "tests/support/VirtualClockFixture.h"
#include "tests/support/net/TestServer.h"

namespace tabulink::test {

// Each case runs on the virtual clock against loopback servers, with no
// proxy settings from the environment, and leaves no connection, credential,
// cookie, trusted certificate or thread of its own behind.
class WireTest : public VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        useProxyEnvironment({});
        // "localhost" is a second host name for the loopback servers; no DNS.
        pf::net::Resolver::setShared(std::make_shared<StaticResolver>(
            std::map<std::string, std::vector<std::string>>{{"localhost", {"127.0.0.1"}}}));
    }
    void TearDown() override {
        pf::net::ConnectionPool::shared().closeIdle();
        HCHTTPRequest::clearSession();
        for (const auto& entry : HCHTTPRequest::sessionProxyCredentialsStore())
            HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
        pf::net::CookieStorage::shared().removeAll();
        pf::net::CredentialStorage::shared().removeAll();
        pf::net::TLSContext::removeAddedCertificates();
        pf::net::ProxySettings::setShared(nullptr);
        pf::net::Resolver::setShared(nullptr);
        HCHTTPRequest::setAuthenticationDialogPresenter(nullptr);
        VirtualClockTest::TearDown();
    }

    static void useProxyEnvironment(pf::net::ProxySettings::Environment environment) {
        pf::net::ProxySettings::setShared(std::make_shared<const pf::net::ProxySettings>(std::move(environment)));
    }
    static void trustTestAuthority() {
        ASSERT_TRUE(pf::net::TLSContext::addTrustedCertificateFile(TestCertificateAuthority::shared().certificateFile()));
    }
    static TestServer::Options tlsOptions(const TestCertificateAuthority::Issued& issued) {
        return TestServer::Options{issued.certificateFile, issued.privateKeyFile};
    }
    // The same server reached under the host name "localhost".
    static std::string otherHostURL(const TestServer& server, const std::string& path) {
        return std::string(server.baseURL().rfind("https", 0) == 0 ? "https" : "http") + "://localhost:" +
               std::to_string(server.port()) + path;
    }
    static pf::RunLoop& mainLoop() { return pf::RunLoop::main(); }

    // The body as text, or "<none>".
    static std::string body(const HCHTTPRequest& request) {
        return request.responseString().value_or("<none>");
    }
    static std::string header(const RecordedRequest& r, const std::string& name) {
        return r.header(name).value_or("<none>");
    }
};

// What an asynchronous request reported, counted on the main thread.
struct Outcome {
    int completions = 0;
    int failures = 0;
    double endedAt = -1;  // clock time of the report
    bool onMainThread = true;

    void watch(HCHTTPRequest& request) {
        request.setCompletionBlock([this] { note(true); });
        request.setFailedBlock([this] { note(false); });
    }
    bool ended() const { return completions + failures > 0; }

private:
    void note(bool completed) {
        onMainThread = onMainThread && pf::isMainThread();
        (completed ? completions : failures)++;
        endedAt = pf::Clock::now();
    }
};

}  // namespace tabulink::test
