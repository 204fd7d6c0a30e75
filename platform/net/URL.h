#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf::net {

// A URL or relative reference (RFC 3986), kept in its parts as written:
// percent escapes stay escaped, the scheme is lower-cased, everything else
// keeps its case. A value type; safe to copy between threads.
//
// parse() refuses text that a URL cannot hold as it is: blanks, controls,
// non-ASCII bytes, '"', '<', '>', '\\', '^', '`', '{', '|', '}', a "%" not
// followed by two hex digits, a port that is not a number up to 65535, a
// bracketed host that is not an IPv6 address. Escape such text first
// (percentEncode).
class URL {
public:
    URL() = default;

    static std::optional<URL> parse(std::string_view text);
    // `reference` resolved against `base` (RFC 3986 section 5.2, dot segments
    // removed); nullopt when either cannot be parsed, the base has no scheme,
    // or the result would be no URL (a path that begins with "//" without an
    // authority, which would read back as a host).
    static std::optional<URL> resolve(std::string_view reference, const URL& base);

    bool isAbsolute() const { return !scheme_.empty(); }
    bool hasAuthority() const { return hasAuthority_; }
    const std::string& scheme() const { return scheme_; }
    // User and password as written (still escaped); nullopt when absent.
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    // The host without brackets ("::1" for "[::1]").
    const std::string& host() const { return host_; }
    bool hostIsIPv6() const { return host_.find(':') != std::string::npos; }
    const std::optional<int>& port() const { return port_; }
    // The port, else the scheme's own (80 for http, 443 for https), else 0.
    int effectivePort() const;
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The whole URL again, from its parts.
    std::string absoluteString() const;
    // The path and query as a request line names them ("/" for an empty path).
    std::string requestTarget() const;
    // host[:port] for a "Host" header; the port only when it is not the
    // scheme's own, an IPv6 host in brackets.
    std::string hostAndPort() const;
    // Last path component without its trailing "/", unescaped ("" for none).
    std::string lastPathComponent() const;
    // Its extension after the last "." ("" when none, or for ".profile").
    std::string pathExtension() const;

    // The same URL without user, password and fragment: what may be logged or
    // compared for "same resource".
    URL withoutCredentialsAndFragment() const;

    friend bool operator==(const URL& a, const URL& b) { return a.absoluteString() == b.absoluteString(); }

private:
    std::string scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace pf::net
