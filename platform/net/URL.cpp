/*
 * Splits URL text into scheme, user info, host, port, path, query and fragment, resolves
 * references against a base, and rebuilds text and derived values from the stored parts. parse
 * checks every character of the whole text first. It then takes the scheme, cuts the fragment at
 * the first "#" and the query at the first "?", and only after that reads the authority and the
 * path, so neither "?" nor "#" can end up in a host or path. resolve parses the reference with
 * parse, combines its parts with the base's, and passes each new path through removeDotSegments.
 * The accessors below work on the stored parts, which keep their percent escapes; only
 * lastPathComponent decodes.
 */
#include "platform/net/URL.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/net/PercentEncoding.h"

namespace pf::net {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// The null check is needed because strchr also finds the string's terminating null, so a NUL byte
// would otherwise count as a sub-delimiter.
bool isSubDelim(char c) { return c != 0 && std::strchr("!$&'()*+,;=", c) != nullptr; }

// Every character is one a URL may hold, and every "%" starts an escape.
bool allCharactersLegal(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two more characters. For "a%4" at i=1, i+2 is 3, which is not below
            // the size 3, so the text is refused. After a valid escape, i skips both hex digits.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c)) continue;
        // Gen-delims are accepted anywhere here; parse decides where each one may stand.
        if (c != 0 && std::strchr(":/?#[]@", c)) continue;
        return false;
    }
    return true;
}

// Legal in a user name, password or registered host name: no gen-delims.
bool componentLegal(std::string_view text, bool allowColon) {
    for (char c : text) {
        // A "%" passes without a check of its digits, because parse, the only caller, has already
        // checked every escape in the whole text.
        if (c == '%' || isUnreserved(c) || isSubDelim(c)) continue;
        if (c == ':' && allowColon) continue;
        return false;
    }
    return true;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Example: "/a/b/../c" moves "/a" and then "/b" to out. "/../c" becomes "/c" and cuts out back
    // to "/a". Then "/c" is moved, giving "/a/c".
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in == "/.." ? std::string("/") : in.substr(3);
            // Drops the last segment already written, together with its leading "/"; when out
            // holds no "/", out is emptied.
            std::size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Moves one segment, with its leading "/" if it has one, from the input to the output.
            std::size_t start = in[0] == '/' ? 1 : 0;
            std::size_t next = in.find('/', start);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // This check runs once over the whole text, so the later steps can assume legal characters and
    // well-formed escapes.
    if (!allCharactersLegal(text)) return std::nullopt;
    URL u;
    std::string_view rest = text;

    // Scheme: letters, digits, "+", "-", "." after a first letter, before ":".
    std::size_t colon = rest.find(':');
    std::size_t firstDelim = rest.find_first_of("/?#");
    // A ":" ends a scheme only after a leading letter and before any "/", "?" or "#", so "a/b:c"
    // has no scheme.
    if (colon != std::string_view::npos && colon > 0 && (firstDelim == std::string_view::npos || colon < firstDelim) &&
        isAlpha(rest[0])) {
        bool ok = true;
        for (std::size_t i = 0; i < colon; ++i) {
            char c = rest[i];
            if (!(isAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.')) ok = false;
        }
        // When any character fails, no scheme is taken and the text is read as a relative
        // reference, where the first-segment check below refuses the colon.
        if (ok) {
            u.scheme_ = lowercase(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }

    // The fragment is cut off before the query is looked for, so a "?" inside the fragment stays
    // in the fragment; a second "#" is refused just below.
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        u.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        u.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (u.fragment_ && u.fragment_->find('#') != std::string::npos) return std::nullopt;

    if (rest.rfind("//", 0) == 0) {
        u.hasAuthority_ = true;
        rest.remove_prefix(2);
        // The authority runs up to the first "/". The query and fragment are already gone, so the
        // authority cannot take them in.
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

        // The last "@" splits the user info from the host; an earlier "@" stays in the user info,
        // which componentLegal then refuses.
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            std::size_t c = info.find(':');
            std::string_view user = info.substr(0, c);
            if (!componentLegal(user, false)) return std::nullopt;
            u.user_ = std::string(user);
            if (c != std::string_view::npos) {
                std::string_view password = info.substr(c + 1);
                if (!componentLegal(password, true)) return std::nullopt;
                u.password_ = std::string(password);
            }
        }
        std::string_view portText;
        bool hasPort = false;
        if (!authority.empty() && authority[0] == '[') {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            std::string literal(authority.substr(1, close - 1));
            in6_addr address;
            // Only text that inet_pton accepts as IPv6 is kept, and it is stored without brackets.
            // hostIsIPv6 relies on a ":" in the host, which a registered name cannot hold.
            if (::inet_pton(AF_INET6, literal.c_str(), &address) != 1) return std::nullopt;
            u.host_ = literal;
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            // rfind finds the last ":". The host may not hold another one, so "a:b:80" is refused.
            std::size_t c = authority.rfind(':');
            std::string_view host = authority.substr(0, c);
            if (c != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(c + 1);
            }
            if (!componentLegal(host, false)) return std::nullopt;
            u.host_ = std::string(host);
        }
        // A ":" with nothing after it, as in "host:", leaves the port unset. The five-digit limit
        // keeps the sum inside int: "99999" passes the length test but is refused as above 65535.
        if (hasPort && !portText.empty()) {
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!isAsciiDigit(c)) return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            u.port_ = port;
        }
    } else if (u.scheme_.empty()) {
        // A relative path's first segment cannot hold ":" (it would read as a scheme).
        std::string_view first = rest.substr(0, rest.find('/'));
        if (first.find(':') != std::string_view::npos) return std::nullopt;
    }
    // Brackets are allowed only around an IPv6 host. The query and fragment were split off
    // earlier, so this checks the path alone.
    if (rest.find('[') != std::string_view::npos || rest.find(']') != std::string_view::npos) return std::nullopt;
    u.path_ = std::string(rest);
    return u;
}

std::optional<URL> URL::resolve(std::string_view reference, const URL& base) {
    if (!base.isAbsolute()) return std::nullopt;
    std::optional<URL> r = parse(reference);
    if (!r) return std::nullopt;
    URL t;
    // A reference with a scheme keeps all of its own parts; only its path loses its dot segments.
    if (r->isAbsolute()) {
        t = *r;
        t.path_ = removeDotSegments(r->path_);
    } else {
        if (r->hasAuthority_) {
            t = *r;
            t.path_ = removeDotSegments(r->path_);
        } else {
            t.hasAuthority_ = base.hasAuthority_;
            t.user_ = base.user_;
            t.password_ = base.password_;
            t.host_ = base.host_;
            t.port_ = base.port_;
            // An empty reference path, as in "?q" or "#f", keeps the base path, and also keeps the
            // base query unless the reference has its own.
            if (r->path_.empty()) {
                t.path_ = base.path_;
                t.query_ = r->query_ ? r->query_ : base.query_;
            } else {
                if (r->path_[0] == '/') {
                    t.path_ = removeDotSegments(r->path_);
                } else {
                    std::string merged;
                    // When the base has an authority and an empty path, the result is "/" plus the
                    // reference. Otherwise the reference replaces everything after the base path's
                    // last "/": base "/dir/page" with "x" gives "/dir/x".
                    if (base.hasAuthority_ && base.path_.empty()) {
                        merged = "/" + r->path_;
                    } else {
                        std::size_t slash = base.path_.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) + r->path_;
                    }
                    t.path_ = removeDotSegments(merged);
                }
                t.query_ = r->query_;
            }
        }
        t.scheme_ = base.scheme_;
    }
    // The fragment always comes from the reference, never from the base.
    t.fragment_ = r->fragment_;
    // Without an authority a path cannot begin with "//": written out, it
    // would read back as a host ("https:/..//evil" resolves to such a path).
    if (!t.hasAuthority_ && t.path_.rfind("//", 0) == 0) return std::nullopt;
    return t;
}

int URL::effectivePort() const {
    if (port_) return *port_;
    if (scheme_ == "http") return 80;
    if (scheme_ == "https") return 443;
    return 0;
}

std::string URL::absoluteString() const {
    std::string s;
    if (!scheme_.empty()) s += scheme_ + ":";
    if (hasAuthority_) {
        s += "//";
        if (user_) {
            s += *user_;
            if (password_) s += ":" + *password_;
            s += "@";
        }
        // Brackets are put back around an IPv6 host, so the text parses again to the same parts.
        s += hostIsIPv6() ? "[" + host_ + "]" : host_;
        if (port_) s += ":" + std::to_string(*port_);
    }
    s += path_;
    if (query_) s += "?" + *query_;
    if (fragment_) s += "#" + *fragment_;
    return s;
}

std::string URL::requestTarget() const {
    std::string s = path_.empty() ? "/" : path_;
    if (query_) s += "?" + *query_;
    return s;
}

std::string URL::hostAndPort() const {
    std::string s = hostIsIPv6() ? "[" + host_ + "]" : host_;
    bool schemeDefault = (scheme_ == "http" && port_ == 80) || (scheme_ == "https" && port_ == 443);
    if (port_ && !schemeDefault) s += ":" + std::to_string(*port_);
    return s;
}

std::string URL::lastPathComponent() const {
    std::string p = path_;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return "/";
    std::size_t slash = p.rfind('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    std::optional<std::string> decoded = percentDecode(last);
    // When the component cannot be decoded, it is returned still escaped.
    return decoded ? *decoded : last;
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    // Gives no extension for "file", ".profile" or "file.".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return last.substr(dot + 1);
}

URL URL::withoutCredentialsAndFragment() const {
    URL u = *this;
    u.user_.reset();
    u.password_.reset();
    u.fragment_.reset();
    return u;
}

}  // namespace pf::net
