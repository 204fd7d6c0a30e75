/*
 * Builds HTTP messages either for sending, from a URL, or from the parts a head parser read, and
 * writes their heads out. Each head is the request or status line, one "name: value" line per
 * field in stored order, and a closing blank line, all ending in CR LF.
 */
#include "platform/net/HTTPMessage.h"

namespace pf::net {

std::optional<HTTPMessage> HTTPMessage::request(std::string_view method, const URL& url, std::string_view version) {
    // A message that could not be sent is not built: the method must be a token, the URL must be
    // http or https with a host, and the version must be 1.0 or 1.1.
    if (!HTTPHeaderFields::isValidName(method)) return std::nullopt;
    if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
    if (url.host().empty()) return std::nullopt;
    if (version != kHTTPVersion1_0 && version != kHTTPVersion1_1) return std::nullopt;
    HTTPMessage m;
    m.isRequest_ = true;
    m.method_ = std::string(method);
    m.url_ = url;
    m.version_ = std::string(version);
    return m;
}

HTTPMessage HTTPMessage::response(int statusCode, std::string_view reasonPhrase, std::string_view version) {
    HTTPMessage m;
    m.statusCode_ = statusCode;
    m.version_ = std::string(version);
    // With version "HTTP/1.1", code 200 and "OK", this gives "HTTP/1.1 200 OK"; an empty phrase
    // leaves "HTTP/1.1 204".
    m.statusLine_ = m.version_ + " " + std::to_string(statusCode);
    if (!reasonPhrase.empty()) m.statusLine_ += " " + std::string(reasonPhrase);
    return m;
}

HTTPMessage HTTPMessage::parsedRequest(std::string method, std::string target, std::string version) {
    HTTPMessage m;
    m.isRequest_ = true;
    m.method_ = std::move(method);
    m.target_ = std::move(target);
    m.version_ = std::move(version);
    // The head parser marks the message complete only after every field has been added.
    m.headerComplete_ = false;
    return m;
}

HTTPMessage HTTPMessage::parsedResponse(int statusCode, std::string statusLine, std::string version) {
    HTTPMessage m;
    m.statusCode_ = statusCode;
    m.statusLine_ = std::move(statusLine);
    m.version_ = std::move(version);
    m.headerComplete_ = false;
    return m;
}

std::string HTTPMessage::serializedRequestHead(bool absoluteForm) const {
    std::string target;
    // A parsed request keeps its target exactly as it was read.
    if (!target_.empty()) {
        target = target_;
    } else if (absoluteForm) {
        // Absolute form writes the full URL, without credentials or fragment, into the request
        // line.
        URL u = url_.withoutCredentialsAndFragment();
        target = u.scheme() + "://" + u.hostAndPort() + u.requestTarget();
    } else {
        target = url_.requestTarget();
    }
    std::string head = method_ + " " + target + " " + version_ + "\r\n";
    // A Host line taken from the URL is added only when the message has none, and it comes right
    // after the request line.
    if (!headers_.contains("Host")) head += "Host: " + url_.hostAndPort() + "\r\n";
    for (const auto& [name, value] : headers_.fields()) head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

std::string HTTPMessage::serializedResponseHead() const {
    std::string head = statusLine_ + "\r\n";
    for (const auto& [name, value] : headers_.fields()) head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

}  // namespace pf::net
