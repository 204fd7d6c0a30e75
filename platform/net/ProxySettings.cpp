/*
 * Picks the proxy for a URL from a map of environment variables and keeps one process-wide
 * instance of these settings in a mutex-guarded slot, built on first use and replaced by
 * setShared. fromProcessEnvironment copies the relevant variables once, and every later question
 * reads only that copy. proxiesForURL sends non-HTTP schemes and no_proxy matches straight to the
 * server. Otherwise it takes the first non-blank variable for the scheme and parses it with
 * parseProxy.
 */
#include "platform/net/ProxySettings.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"


namespace pf::net {
namespace {

std::mutex gMutex;
std::shared_ptr<const ProxySettings>& sharedSlot() {
    static auto* slot = new std::shared_ptr<const ProxySettings>();
    return *slot;
}

std::optional<Proxy> parseProxy(const std::string& text) {
    std::string value = trim(text);
    Proxy p;
    p.type = Proxy::Type::HTTP;
    std::string rest = value;
    std::size_t sep = value.find("://");
    if (sep != std::string::npos) {
        std::string scheme = lowercase(value.substr(0, sep));
        if (scheme == "http") {
            p.type = Proxy::Type::HTTP;
        } else if (scheme == "socks5" || scheme == "socks5h" || scheme == "socks") {
            p.type = Proxy::Type::SOCKS;
        } else {
            return std::nullopt;  // https:// proxies, socks4 and others are not spoken here
        }
        rest = value.substr(sep + 3);
    }
    std::optional<URL> u = URL::parse("http://" + rest);
    if (!u || u->host().empty() || u->user()) return std::nullopt;
    p.host = u->host();
    p.port = u->port().value_or(1080);
    if (p.port == 0) return std::nullopt;
    return p;
}

}  // namespace

ProxySettings::ProxySettings(Environment environment) : environment_(std::move(environment)) {}

ProxySettings ProxySettings::fromProcessEnvironment() {
    Environment env;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
        if (const char* v = std::getenv(name)) env[name] = v;
    }
    return ProxySettings(std::move(env));
}

std::shared_ptr<const ProxySettings> ProxySettings::shared() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!sharedSlot()) sharedSlot() = std::make_shared<const ProxySettings>(fromProcessEnvironment());
    return sharedSlot();
}

// Passing nullptr empties the slot, so the next shared() reads the environment again.
void ProxySettings::setShared(std::shared_ptr<const ProxySettings> settings) {
    std::lock_guard<std::mutex> lock(gMutex);
    sharedSlot() = std::move(settings);
}

bool ProxySettings::bypasses(const std::string& host, int port) const {
    std::string list;
    // no_proxy wins when present, even if empty; NO_PROXY is read only when no_proxy is absent
    // altogether.
    auto it = environment_.find("no_proxy");
    if (it == environment_.end()) it = environment_.find("NO_PROXY");
    if (it == environment_.end()) return false;
    list = it->second;
    const std::string h = lowercase(host);
    for (const std::string& raw : split(list, ",")) {
        std::string entry = lowercase(trim(raw));
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // An optional ":port" (an IPv6 entry keeps its colons unless bracketed).
        int entryPort = 0;
        // "[::1]:8080" gives entry "::1" and port 8080, and an unclosed bracket skips the entry.
        // Exactly one colon means host:port. More colons mean an unbracketed IPv6 address, kept
        // whole and matching any port, as does any entry whose port is 0.
        if (!entry.empty() && entry[0] == '[') {
            std::size_t close = entry.find(']');
            if (close == std::string::npos) continue;
            if (close + 1 < entry.size() && entry[close + 1] == ':') entryPort = intValue(entry.substr(close + 2));
            entry = entry.substr(1, close - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            std::size_t colon = entry.find(':');
            entryPort = intValue(entry.substr(colon + 1));
            entry = entry.substr(0, colon);
        }
        if (entryPort && entryPort != port) continue;
        if (entry[0] == '.') entry.erase(0, 1);
        if (h == entry) return true;
        // Suffix match on a label boundary: "example.com" matches "a.example.com" but not
        // "badexample.com", because the character before the suffix must be a dot.
        if (h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
            h[h.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::vector<Proxy>> ProxySettings::proxiesForURL(const URL& url) const {
    const std::vector<Proxy> direct{Proxy{}};
    if (url.scheme() != "http" && url.scheme() != "https") return direct;
    if (bypasses(url.host(), url.effectivePort())) return direct;
    std::vector<std::string> names;
    if (url.scheme() == "http") names = {"http_proxy", "all_proxy", "ALL_PROXY"};
    else names = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const std::string& name : names) {
        auto it = environment_.find(name);
        // Blank values are passed over, but the first non-blank one decides: if it does not parse,
        // the answer is nullopt rather than the next variable or a direct connection.
        if (it == environment_.end() || trim(it->second).empty()) continue;
        std::optional<Proxy> p = parseProxy(it->second);
        if (!p) {
            log(LogLevel::Warning, "proxy setting " + name + " cannot be used: \"" + it->second + "\"");
            return std::nullopt;
        }
        return std::vector<Proxy>{*p};
    }
    return direct;
}

std::vector<Proxy> ProxySettings::proxiesFromAutoConfigurationScript(const std::string&, const URL& url) {
    log(LogLevel::Info, "proxy auto-configuration scripts are not run here; connecting to " + url.host() +
                            " directly");
    return {Proxy{}};
}

}  // namespace pf::net
