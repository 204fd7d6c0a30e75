#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Proxy.h"
#include "platform/net/URL.h"

namespace pf::net {

// The system's proxy settings, read from the usual environment variables:
// "http_proxy" (lower case only: a CGI program gets the client's "Proxy:"
// header as HTTP_PROXY), "https_proxy"/"HTTPS_PROXY", "all_proxy"/"ALL_PROXY"
// and "no_proxy"/"NO_PROXY". A proxy is "[http://|socks5://|socks5h://|
// socks://]host[:port]" (port 1080 when absent). Tests give their own
// variables instead of the process's.
//
// Thread safety: const members from any thread; shared()/setShared() too.
class ProxySettings {
public:
    using Environment = std::map<std::string, std::string>;

    explicit ProxySettings(Environment environment);
    // From the process's environment as it is now.
    static ProxySettings fromProcessEnvironment();

    // The process's settings: read from the environment on first use, or
    // what setShared installed (nullptr: read the environment again).
    static std::shared_ptr<const ProxySettings> shared();
    static void setShared(std::shared_ptr<const ProxySettings> settings);

    // The proxies to try for `url`, in order: one entry of type None for a
    // direct connection. nullopt when the variable that applies cannot be
    // used (a malformed value, or a proxy reached over TLS, which this layer
    // does not speak): the caller fails rather than going around the proxy.
    std::optional<std::vector<Proxy>> proxiesForURL(const URL& url) const;

    // Proxy auto-configuration scripts are JavaScript, which this system does
    // not run: the answer is a direct connection, with a log line saying so.
    static std::vector<Proxy> proxiesFromAutoConfigurationScript(const std::string& script, const URL& url);

    // True when `host` (and `port`) match a "no_proxy" entry.
    bool bypasses(const std::string& host, int port) const;

private:
    Environment environment_;
};

}  // namespace pf::net
