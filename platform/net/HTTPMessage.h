#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URL.h"

namespace pf::net {

inline constexpr const char* kHTTPVersion1_0 = "HTTP/1.0";
inline constexpr const char* kHTTPVersion1_1 = "HTTP/1.1";

// One HTTP message: a request (method, URL, version, header fields) to send,
// or the head of a response (version, status code, the whole status line,
// header fields) as it was read. A value type; the body travels separately
// (a BodySource going out, the stream's bytes coming in).
class HTTPMessage {
public:
    HTTPMessage() = default;

    // A request; nullopt for a method that is not an HTTP token, a URL that
    // is not absolute http(s) with a host, or a version other than 1.0/1.1.
    static std::optional<HTTPMessage> request(std::string_view method, const URL& url,
                                              std::string_view version = kHTTPVersion1_1);
    // A response head, as a server or a parser makes it.
    static HTTPMessage response(int statusCode, std::string_view reasonPhrase,
                                std::string_view version = kHTTPVersion1_1);

    bool isRequest() const { return isRequest_; }
    const std::string& method() const { return method_; }
    const URL& url() const { return url_; }
    const std::string& version() const { return version_; }
    int statusCode() const { return statusCode_; }
    // The whole status line without its CR LF ("HTTP/1.1 200 OK").
    const std::string& statusLine() const { return statusLine_; }
    // A request's target as it came in (server side); empty for messages
    // made with request().
    const std::string& target() const { return target_; }

    HTTPHeaderFields& headers() { return headers_; }
    const HTTPHeaderFields& headers() const { return headers_; }
    // Shorthands of headers().set / value; set refuses CR, LF and bad names.
    bool setHeaderField(std::string_view name, std::string_view value) { return headers_.set(name, value); }
    std::optional<std::string> headerField(std::string_view name) const { return headers_.value(name); }

    // True once a parser has read the blank line that ends the head (always
    // for messages built here).
    bool isHeaderComplete() const { return headerComplete_; }

    // The request head as written on the wire, ending in the blank line: the
    // request line (origin form, or the absolute form for a proxy), "Host"
    // first when the fields lack it, then the fields in order.
    std::string serializedRequestHead(bool absoluteForm = false) const;
    // The response head as written on the wire.
    std::string serializedResponseHead() const;

    // For the parser.
    static HTTPMessage parsedRequest(std::string method, std::string target, std::string version);
    static HTTPMessage parsedResponse(int statusCode, std::string statusLine, std::string version);
    void setHeaderComplete(bool complete) { headerComplete_ = complete; }

private:
    bool isRequest_ = false;
    std::string method_;
    URL url_;
    std::string target_;
    std::string version_ = kHTTPVersion1_1;
    int statusCode_ = 0;
    std::string statusLine_;
    HTTPHeaderFields headers_;
    bool headerComplete_ = true;
};

}  // namespace pf::net
