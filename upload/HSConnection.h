#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HTTPHeadParser.h"
#include "platform/net/HTTPMessage.h"
#include "upload/HSRange.h"
#include "upload/RLSocketDelegate.h"

class HSResponse;
class HSServer;
class RLSocket;
namespace pf {
class Timer;
}

// One HTTP/1.1 connection of an HSServer: it reads a request (the request
// line and header fields line by line, then a body in chunks), asks its
// hooks for a response and streams it back in chunks, with byte ranges and
// optional Basic or Digest authentication; the connection stays open for
// the next request. Subclasses change what is served through the hooks.
//
// Replies: 400 for a malformed request, a request line without a version
// (at once, without waiting for a head that may never come), no Host field
// or more than one, a field line folded onto the one before (obs-fold), a
// body length that is missing, not 1 to 20 digits, or given twice with
// different values, a body on a method other than POST and PUT, or any
// Transfer-Encoding; 405 for a method the hooks refuse; 505 for a version
// other than HTTP/1.1 (at the request line for a major version other than 1;
// the connection closes after it); 401 when the path is protected and the
// credentials do not match; 404 when there is nothing to send; 408 when a
// body stops short (no chunk of it within kIdleSeconds; the connection
// closes after it); 413 for a body over maxBodyBytes(); 414 for a request
// line over kMaxLineBytes and 431 for a header line over it or more than
// kMaxHeaderLines lines (both close after the reply); 503 when the server is
// full. Every request gets its reply.
// Each refusal carries the body errorPage() gives (none unless a subclass
// says why). Requests are checked, credentials too, before any of their
// body is read; a request whose body is refused gets its reply and the
// connection closes, and so does one that asks to ("Connection: close").
// "Expect: 100-continue" gets "100 Continue" once the body is wanted.
//
// Admission: a connection whose class admits at connect (the default) takes
// one of the server's slots as it arrives. Otherwise it waits, outside the
// slots, until its first request line passes admitsRequest(); one that has
// not within kAdmissionSeconds is closed, and one that never does is closed
// after its reply, so peers that cannot show what admits them never hold
// the slots of those that can (HSServer keeps the waiting ones apart).
//
// Lines end at LF, with or without CR before it. A target in absolute form
// ("http://host/path") is served as its path. Refusals of peers not admitted,
// and their connections reset or broken off, are counted by the server
// (HSServer::noteRefusedStranger, noteResetStranger), not logged one by one.
//
// Bounds: a line of at most kMaxLineBytes, at most kMaxHeaderLines lines
// (else the reply above); a request head must arrive
// within kIdleSeconds of the wait for it starting (kAdmissionSeconds before
// admission), and a body must not stop for kIdleSeconds (408 then), so an
// idle or stalled peer is let go. Replies leave without delay (TCP_NODELAY).
//
// The end of a connection is announced by the notification
// kConnectionDidDieNotification, whose object is the connection.
//
// Thread safety: the server's run loop only.
class HSConnection : public RLSocketDelegate, public std::enable_shared_from_this<HSConnection> {
public:
    static constexpr const char* kConnectionDidDieNotification = "HSConnectionDidDie";
    static constexpr std::int64_t kMaxLineBytes = 8190;
    static constexpr int kMaxHeaderLines = 100;
    static constexpr std::uint64_t kMaxBodyBytes = 100ull * 1024 * 1024;
    static constexpr std::size_t kBodyChunkBytes = 32768;
    static constexpr unsigned kResponseChunkBytes = 131072;
    static constexpr double kIdleSeconds = 60;
    // How long a connection that is not admitted yet may take to send a
    // request line that admits it.
    static constexpr double kAdmissionSeconds = 5;
    static constexpr double kHeaderWriteSeconds = 30;
    // How long a Digest nonce stays good.
    static constexpr double kNonceSeconds = 300;

    // Read and write tags.
    enum Tag : long {
        kHTTPRequestHeader = 15,
        kHTTPRequestBody = 16,
        kHTTPPartialResponseHeader = 25,
        kHTTPPartialResponseBody = 26,
        kHTTPPartialRangeResponseBody = 28,
        kHTTPPartialRangesResponseBody = 29,
        kHTTPResponse = 30,
        kHTTPFinalResponse = 45,
        kHTTPContinue = 46,
    };

    // Where a connection stands with the server's slots.
    enum class Admission {
        Pending,   // not admitted yet: waits for a request line that admits it
        Admitted,  // holds one of the server's slots
        Busy,      // the server was full: its one reply is 503, then it closes
    };

    HSConnection(std::shared_ptr<RLSocket> socket, std::weak_ptr<HSServer> server);
    ~HSConnection() override;

    // Becomes the socket's delegate; the server calls it once it holds the
    // connection, saying where it stands.
    void takeOverSocket(Admission admission = Admission::Admitted);
    Admission admission() const { return admission_; }
    bool isBusy() const { return admission_ == Admission::Busy; }
    // The peer has sent something: a line of a request, or bytes still to
    // be read.
    bool hasSentBytes() const;
    // Its last reply is out and the socket is closing.
    bool isEnding() const { return ending_; }

    // Hooks.
    // True (the default): every peer takes a slot as it connects. False: only
    // one whose request line passes admitsRequest().
    virtual bool admitsAtConnect();
    // Whether a request line's method and target (as sent, query included)
    // admit a connection that does not admit at connect.
    virtual bool admitsRequest(const std::string& method, const std::string& target);
    // The body of a refusal with `status` (an HTML text saying why, in the
    // user's language), or "" for none. `why` is the server's own reason,
    // for the log more than for the user.
    virtual std::string errorPage(int status, const std::string& why);
    // The largest request body taken; a longer one gets 413.
    virtual std::uint64_t maxBodyBytes();
    virtual bool supportsMethod_atPath(const std::string& method, const std::string& path);
    virtual bool isPasswordProtected(const std::string& path);
    virtual bool useDigestAccessAuthentication();
    virtual std::string realm();
    virtual std::optional<std::string> passwordForUser(const std::string& username);
    virtual std::shared_ptr<HSResponse> httpResponseForMethod_URI(const std::string& method, const std::string& path);
    // Before the body of `size` bytes is read: false refuses it, and the
    // reply (httpResponseForMethod_URI) goes out at once, after which the
    // connection closes.
    virtual bool prepareForBodyWithSize(std::uint64_t size);
    virtual void processDataChunk(const std::string& chunk);
    // A new Digest nonce's text (a new UUID).
    virtual std::string generateNonce();

    bool isAuthenticated();
    // The file under the server's document root that `path` names (a path
    // ending in "/" names its "index.html"), once links are resolved;
    // nullopt outside the root or without one.
    std::optional<std::string> filePathForURI(const std::string& path);
    // "bytes=..." into ranges for a body of `contentLength`; false when the
    // field is no range request or cannot be served as one.
    bool parseRangeRequest(const std::string& header, std::uint64_t contentLength);
    const std::vector<HSRange>& ranges() const { return ranges_; }
    static std::string dateAsString(double secondsSince1970);
    // The origin form of a request target: the path and query of an
    // absolute-form one ("http://h:1/a?b" gives "/a?b"), else the target.
    static std::string originForm(const std::string& target);
    // MD5 Digest response (RFC 2617, qop "auth").
    static std::string digestResponse(const std::string& username, const std::string& realm,
                                      const std::string& password, const std::string& method,
                                      const std::string& uri, const std::string& nonce, const std::string& nc,
                                      const std::string& cnonce, const std::string& qop);

    // The request being served (complete once its head is).
    const pf::net::HTTPMessage& request() const { return request_.message(); }
    std::uint64_t requestContentLength() const { return requestContentLength_; }
    std::weak_ptr<HSServer> server() const { return server_; }
    const std::shared_ptr<RLSocket>& socket() const { return rlSocket_; }

    // Socket callbacks.
    bool onSocketWillConnect(RLSocket&) override;
    void onSocket_didConnectToHost_port(RLSocket&, const std::string& host, std::uint16_t port) override;
    void onSocket_didReadData_withTag(RLSocket&, const std::string& data, long tag) override;
    void onSocket_didReadPartialDataOfLength_tag(RLSocket&, std::size_t length, long tag) override;
    void onSocket_didWriteDataWithTag(RLSocket&, long tag) override;
    void onSocket_willDisconnectWithError(RLSocket&, const pf::Error& error) override;
    void onSocketDidDisconnect(RLSocket&) override;

protected:
    // Adds "Date" and "Accept-Ranges" to a reply (and "Connection: close"
    // when the connection ends after it).
    virtual void preprocessResponse(pf::net::HTTPMessage& response);
    virtual void preprocessErrorResponse(pf::net::HTTPMessage& response);

    // The path of the request's target (in origin form), without its query
    // (known once the request line is in).
    std::string requestPath() const;
    // The request's method, known once its request line is in ("" before).
    const std::string& requestMethod() const { return requestMethod_; }

private:
    void readNextRequestLine();
    void readHeadLine(double timeout);
    // The request line is in: a connection not admitted yet is admitted,
    // refused as busy or left waiting. False when the connection ends here.
    bool requestLineArrived(const std::string& line);
    void headComplete();
    // Reads the next chunk of the body; a body idle for kIdleSeconds is
    // answered 408 (waitForBody starts that wait again).
    void readBodyChunk();
    void waitForBody();
    // The body's next chunk did not come in time: 408, then the end.
    void bodyStoppedShort();
    bool closesAfterReply() const;
    void replyToHTTPRequest();
    void prepareUniRangeResponse(pf::net::HTTPMessage& response, std::uint64_t contentLength);
    void prepareMultiRangeResponse(pf::net::HTTPMessage& response, std::uint64_t contentLength);
    void writeBodyChunk(long tag);
    void continueRange(long tag);
    void finishResponse();
    void writeErrorResponse(int status, const char* reason, bool closeAfter, const std::string& why);
    void handleInvalidRequest(const std::string& why);
    void handleUnknownMethod(const std::string& method);
    void handleVersionNotSupported(const std::string& version);
    void handleAuthenticationFailed();
    void handleResourceNotFound();
    void handleBodyTooLarge();
    void handleHeadTooLarge(bool requestLine);
    void logRefusal(const std::string& line);
    void handleServerBusy();
    void addDigestAuthChallenge(pf::net::HTTPMessage& response);
    void addBasicAuthChallenge(pf::net::HTTPMessage& response);
    void die();

    std::shared_ptr<RLSocket> rlSocket_;
    std::weak_ptr<HSServer> server_;
    pf::net::HTTPHeadParser request_{pf::net::HTTPHeadParser::Kind::Request};
    int numHeaderLines_ = 0;
    double headStarted_ = 0;   // clock time the wait for this head began
    double headDeadline_ = 0;  // clock time by which the head must be in
    std::string requestMethod_;  // from the request line, before the head is whole
    std::string requestTarget_;  // the same, in origin form
    std::string nonce_;
    std::int64_t lastNC_ = 0;
    std::shared_ptr<HSResponse> httpResponse_;
    std::vector<HSRange> ranges_;
    std::vector<std::string> rangesHeaders_;
    std::string rangesBoundary_;
    std::size_t rangeIndex_ = 0;
    std::uint64_t requestContentLength_ = 0;
    std::uint64_t requestContentLengthReceived_ = 0;
    std::shared_ptr<pf::Timer> bodyTimer_;  // the wait for the body's next chunk
    bool bodyTimedOut_ = false;             // the body stopped short and was answered
    Admission admission_ = Admission::Admitted;
    bool closeAfterReply_ = false;  // the body was not read, or a refusal ends it
    bool peerAsksClose_ = false;    // "Connection: close" on the current request
    bool died_ = false;
    bool heardFrom_ = false;  // a line of a request was read
    bool ending_ = false;     // the last reply is out
};
