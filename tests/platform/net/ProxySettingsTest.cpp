#include <gtest/gtest.h>

#include "platform/net/ProxySettings.h"

using namespace pf::net;

TEST(ProxySettings, ReadsTheUsualVariables) {
    const ProxySettings::Environment env{
        {"http_proxy", "http://proxy.corp:3128"},
        {"https_proxy", "socks5h://socks.corp"},
        {"no_proxy", "localhost, .internal.corp,10.1.2.3, example.org:8080"},
    };
    ProxySettings settings(env);
    const struct { const char* url; Proxy::Type type; const char* host; int port; } cases[] = {
        {"http://www.example.com/", Proxy::Type::HTTP, "proxy.corp", 3128},
        {"https://www.example.com/", Proxy::Type::SOCKS, "socks.corp", 1080},
        {"http://localhost:8080/", Proxy::Type::None, "", 0},
        {"http://a.internal.corp/", Proxy::Type::None, "", 0},
        {"http://internal.corp/", Proxy::Type::None, "", 0},
        {"http://xinternal.corp/", Proxy::Type::HTTP, "proxy.corp", 3128},
        {"http://10.1.2.3/", Proxy::Type::None, "", 0},
        {"http://example.org:8080/", Proxy::Type::None, "", 0},
        {"http://example.org/", Proxy::Type::HTTP, "proxy.corp", 3128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto list = settings.proxiesForURL(*URL::parse(c.url));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().type, c.type);
        EXPECT_EQ(list->front().host, c.host);
        EXPECT_EQ(list->front().port, c.port);
    }
}

TEST(ProxySettings, FallsBackToAllProxyAndIgnoresUpperCaseHttpProxy) {
    ProxySettings settings(ProxySettings::Environment{{"HTTP_PROXY", "http://injected:1"}, {"ALL_PROXY", "socks5://s:9050"}});
    auto list = settings.proxiesForURL(*URL::parse("http://h/"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front(), (Proxy{Proxy::Type::SOCKS, "s", 9050, ""}));
    ProxySettings none(ProxySettings::Environment{});
    EXPECT_EQ(none.proxiesForURL(*URL::parse("https://h/"))->front().type, Proxy::Type::None);
    ProxySettings star({{"http_proxy", "p:1"}, {"no_proxy", "*"}});
    EXPECT_EQ(star.proxiesForURL(*URL::parse("http://h/"))->front().type, Proxy::Type::None);
}

TEST(ProxySettings, AnUnusableSettingIsAnErrorNotADetour) {
    for (const char* value : {"https://tls-proxy:443", "socks4://old:1080", "http://user:pw@p:1", "http://:80", "p:0"}) {
        SCOPED_TRACE(value);
        ProxySettings settings(ProxySettings::Environment{{"http_proxy", value}});
        EXPECT_FALSE(settings.proxiesForURL(*URL::parse("http://h/")).has_value());
    }
}

TEST(ProxySettings, AutoConfigurationScriptsGiveADirectConnection) {
    auto list = ProxySettings::proxiesFromAutoConfigurationScript(
        "function FindProxyForURL(url, host) { return \"PROXY evil:1\"; }", *URL::parse("http://h/"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().type, Proxy::Type::None);
}
