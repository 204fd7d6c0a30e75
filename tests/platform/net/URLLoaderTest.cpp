#include <gtest/gtest.h>

#include "platform/net/CookieStorage.h"
#include "platform/net/NetErrors.h"
#include "platform/net/URLLoader.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/net/TestServer.h"

using namespace pf::net;
using namespace tabulink::test;

namespace {

class URLLoaderTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        CookieStorage::shared().removeAll();
    }
    void TearDown() override {
        CookieStorage::shared().removeAll();
        NetTest::TearDown();
    }
};

URLLoader::Request requestFor(const std::string& url) {
    URLLoader::Request r;
    r.url = urlOf(url);
    return r;
}

}  // namespace

TEST_F(URLLoaderTest, ReturnsStatusHeadersAndBodyAndFollowsNoRedirect) {
    TestServer server;
    TestReply moved = TestReply::redirect(302, "/elsewhere");
    moved.body = "see elsewhere";
    server.on("/start", moved);
    server.on("/elsewhere", TestReply::text(200, "not fetched"));
    URLLoader::Request r = requestFor(server.url("/start"));
    r.method = "POST";
    r.body = "k=v";
    r.headers.set("X-Trace", "1");
    URLLoader::Response out = URLLoader::sendSynchronousRequest(r);
    ASSERT_FALSE(out.error) << out.error.localizedDescription;
    EXPECT_EQ(out.statusCode, 302);
    EXPECT_EQ(out.headers.value("Location"), std::optional<std::string>("/elsewhere"));
    EXPECT_EQ(out.body, "see elsewhere");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, "k=v");
    EXPECT_EQ(server.requests()[0].header("X-Trace"), std::optional<std::string>("1"));
}

TEST_F(URLLoaderTest, AReplyBodyPastItsCapFailsTheExchange) {
    const struct {
        const char* name;
        TestReply reply;
        bool fails;
    } cases[] = {
        {"exactly the cap", TestReply::text(200, std::string(4096, 'b')), false},
        {"one byte past it, with its length", TestReply::text(200, std::string(4097, 'b')), true},
        {"past it without a length", [] {
             TestReply r = TestReply::text(200, std::string(5000, 'b'));
             r.chunked = true;
             r.chunkSize = 700;
             return r;
         }(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.on("/", c.reply);
        URLLoader::Request r = requestFor(server.url("/"));
        r.maximumBodyBytes = 4096;
        URLLoader::Response out = URLLoader::sendSynchronousRequest(r);
        if (!c.fails) {
            ASSERT_FALSE(out.error) << out.error.localizedDescription;
            EXPECT_EQ(out.body.size(), 4096u);
            continue;
        }
        EXPECT_EQ(out.error.domain, kCFNetworkErrorDomain);
        EXPECT_EQ(out.error.code, kURLErrorDataLengthExceedsMaximum);
        EXPECT_LE(out.body.size(), 4096u);
    }
    // Unless told otherwise, a request takes the loader's own cap.
    EXPECT_EQ(URLLoader::Request{}.maximumBodyBytes, URLLoader::kMaxBodyBytes);
}

TEST_F(URLLoaderTest, SharesTheCookieStore) {
    TestServer server;
    TestReply login = TestReply::text(200, "in");
    login.headers.emplace_back("Set-Cookie", "session=abc; Path=/; HttpOnly");
    server.on("/login", login);
    server.on("/next", TestReply::text(200, "again"));
    ASSERT_FALSE(URLLoader::sendSynchronousRequest(requestFor(server.url("/login"))).error);
    EXPECT_EQ(CookieStorage::shared().allCookies().size(), 1u);
    ASSERT_FALSE(URLLoader::sendSynchronousRequest(requestFor(server.url("/next"))).error);
    EXPECT_EQ(server.requests()[1].header("Cookie"), std::optional<std::string>("session=abc"));
    URLLoader::Request without = requestFor(server.url("/next"));
    without.useCookies = false;
    ASSERT_FALSE(URLLoader::sendSynchronousRequest(without).error);
    EXPECT_FALSE(server.requests()[2].header("Cookie"));
}

TEST_F(URLLoaderTest, GivesUpAtItsTimeOutOnTheClock) {
    TestServer server;
    TestReply silent;
    silent.silent = true;
    server.on("/silent", silent);
    URLLoader::Request r = requestFor(server.url("/silent"));
    r.timeoutSeconds = 10;
    URLLoader::Response out = URLLoader::sendSynchronousRequest(r);
    EXPECT_EQ(out.error.domain, kCFNetworkErrorDomain);
    EXPECT_EQ(out.error.code, kURLErrorTimedOut);
    EXPECT_EQ(out.statusCode, 0);
    EXPECT_GE(elapsed(), 10);
    EXPECT_LT(elapsed(), 11);
}

TEST_F(URLLoaderTest, AnUnusableProxySettingFailsInsteadOfGoingAround) {
    ProxySettings::setShared(std::make_shared<const ProxySettings>(ProxySettings::Environment{{"http_proxy", "https://p:1"}}));
    URLLoader::Response out = URLLoader::sendSynchronousRequest(requestFor("http://127.0.0.1:9/"));
    EXPECT_EQ(out.error.code, kHTTPErrorProxyConnectionFailure);
}
