#include "upload/HSConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UUID.h"
#include "platform/net/PercentEncoding.h"
#include "upload/HSAuthenticationRequest.h"
#include "upload/HSDataAdditions.h"
#include "upload/HSFileResponse.h"
#include "upload/HSResponse.h"
#include "upload/HSServer.h"
#include "upload/RLSocket.h"

namespace fs = std::filesystem;

namespace {

// The Digest nonces handed out lately, each good for kNonceSeconds after it
// was made, whichever connection answers with it.
struct RecentNonces {
    std::mutex mutex;  // guards the list
    std::vector<std::pair<std::string, double>> list;  // nonce and when it goes
};

RecentNonces& recentNonces() {
    static RecentNonces r;
    return r;
}

void addRecentNonce(const std::string& nonce) {
    auto& r = recentNonces();
    std::lock_guard lock(r.mutex);
    const double now = pf::Clock::now();
    std::erase_if(r.list, [now](const auto& e) { return e.second <= now; });
    r.list.emplace_back(nonce, now + HSConnection::kNonceSeconds);
}

bool isRecentNonce(const std::string& nonce) {
    auto& r = recentNonces();
    std::lock_guard lock(r.mutex);
    const double now = pf::Clock::now();
    return std::any_of(r.list.begin(), r.list.end(),
                       [&](const auto& e) { return e.first == nonce && e.second > now; });
}

// Secrets are compared without a timing hint.
bool equalSecrets(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A decimal number of 1 to 20 digits that fits 64 bits, nothing else.
std::optional<std::uint64_t> strictDecimal(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "";
    }
}

std::string contentRange(const HSRange& range, std::uint64_t contentLength) {
    return pf::format("bytes %@-%@/%@", std::to_string(range.location), std::to_string(range.end() - 1),
                      std::to_string(contentLength));
}

}  // namespace

HSConnection::HSConnection(std::shared_ptr<RLSocket> socket, std::weak_ptr<HSServer> server)
    : rlSocket_(std::move(socket)), server_(std::move(server)) {}

HSConnection::~HSConnection() {
    if (bodyTimer_) bodyTimer_->invalidate();
    if (rlSocket_) {
        rlSocket_->setDelegate({});
        rlSocket_->disconnect();
    }
}

void HSConnection::takeOverSocket(Admission admission) {
    admission_ = admission;
    rlSocket_->setDelegate(weak_from_this());
    rlSocket_->enablePreBuffering();
}

// --- Hooks -------------------------------------------------------------------------

bool HSConnection::admitsAtConnect() { return true; }

bool HSConnection::admitsRequest(const std::string&, const std::string&) { return true; }

std::string HSConnection::errorPage(int, const std::string&) { return {}; }

std::uint64_t HSConnection::maxBodyBytes() { return kMaxBodyBytes; }

bool HSConnection::supportsMethod_atPath(const std::string& method, const std::string&) {
    return method == "GET" || method == "HEAD";
}

bool HSConnection::isPasswordProtected(const std::string&) { return false; }

bool HSConnection::useDigestAccessAuthentication() { return true; }

std::string HSConnection::realm() { return "upload@tabulink.local"; }

std::optional<std::string> HSConnection::passwordForUser(const std::string&) { return std::nullopt; }

std::shared_ptr<HSResponse> HSConnection::httpResponseForMethod_URI(const std::string&, const std::string& path) {
    auto file = filePathForURI(path);
    if (!file) return nullptr;
    auto response = std::make_shared<HSFileResponse>(*file);
    return response->isValid() ? response : nullptr;
}

bool HSConnection::prepareForBodyWithSize(std::uint64_t) { return true; }

void HSConnection::processDataChunk(const std::string&) {}

std::string HSConnection::generateNonce() { return pf::newUUIDString(); }

std::string HSConnection::requestPath() const { return requestTarget_.substr(0, requestTarget_.find('?')); }

std::string HSConnection::originForm(const std::string& target) {
    // "http://host:port/path?query" names "/path?query" on this server:
    // the host is the one the peer reached.
    std::size_t start = std::string::npos;
    for (const char* scheme : {"http://", "https://"})
        if (pf::hasPrefixIgnoringCase(target, scheme)) start = std::string_view(scheme).size();
    if (start == std::string::npos) return target;
    const std::size_t path = target.find_first_of("/?", start);
    if (path == std::string::npos) return "/";
    return target[path] == '/' ? target.substr(path) : "/" + target.substr(path);
}

bool HSConnection::hasSentBytes() const { return heardFrom_ || (rlSocket_ && rlSocket_->hasUnreadBytes()); }

// --- Authentication ----------------------------------------------------------------

std::string HSConnection::digestResponse(const std::string& username, const std::string& realm,
                                         const std::string& password, const std::string& method,
                                         const std::string& uri, const std::string& nonce, const std::string& nc,
                                         const std::string& cnonce, const std::string& qop) {
    auto md5hex = [](const std::string& s) { return HSDataAdditions::hexStringValue(HSDataAdditions::md5Digest(s)); };
    const std::string ha1 = md5hex(username + ":" + realm + ":" + password);
    const std::string ha2 = md5hex(method + ":" + uri);
    return md5hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
}

bool HSConnection::isAuthenticated() {
    const HSAuthenticationRequest auth(request());
    if (useDigestAccessAuthentication()) {
        if (!auth.isDigest() || auth.username().empty()) return false;
        const auto password = passwordForUser(auth.username());
        if (!password) return false;
        if (auth.uri() != request().target()) return false;  // as sent, as the peer's digest has it
        if (auth.nonce() != nonce_) {
            if (!isRecentNonce(auth.nonce())) return false;
            nonce_ = auth.nonce();
            lastNC_ = 0;
        }
        // Each answer counts up, so a recorded one cannot be played again.
        char* end = nullptr;
        const long long nc = std::strtoll(auth.nc().c_str(), &end, 16);
        if (auth.nc().empty() || nc <= lastNC_) return false;
        lastNC_ = nc;
        const std::string expected = digestResponse(auth.username(), auth.realm(), *password, request().method(),
                                                    auth.uri(), auth.nonce(), auth.nc(), auth.cnonce(), auth.qop());
        return equalSecrets(expected, auth.response());
    }
    if (!auth.isBasic()) return false;
    const std::string credentials = HSDataAdditions::base64Decoded(auth.base64Credentials());
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos) return false;
    const auto password = passwordForUser(credentials.substr(0, colon));
    return password && equalSecrets(*password, credentials.substr(colon + 1));
}

void HSConnection::addDigestAuthChallenge(pf::net::HTTPMessage& response) {
    const std::string nonce = generateNonce();
    addRecentNonce(nonce);
    response.setHeaderField("WWW-Authenticate",
                            "Digest realm=\"" + realm() + "\", qop=\"auth\", nonce=\"" + nonce + "\"");
}

void HSConnection::addBasicAuthChallenge(pf::net::HTTPMessage& response) {
    response.setHeaderField("WWW-Authenticate", "Basic realm=\"" + realm() + "\"");
}

// --- Files and ranges --------------------------------------------------------------

std::optional<std::string> HSConnection::filePathForURI(const std::string& path) {
    auto server = server_.lock();
    if (!server || server->documentRoot().empty()) return std::nullopt;
    auto decoded = pf::net::percentDecode(path.substr(0, path.find('?')));
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    std::string relative = *decoded;
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(server->documentRoot(), ec);
    if (ec) return std::nullopt;
    // Links are resolved first, so one that leads out of the root is seen.
    const fs::path file = fs::weakly_canonical(root / relative, ec);
    if (ec) return std::nullopt;
    const std::string rootText = root.string();
    const std::string fileText = file.string();
    const std::string prefix = rootText.ends_with('/') ? rootText : rootText + "/";
    if (!fileText.starts_with(prefix)) return std::nullopt;
    return fileText;
}

bool HSConnection::parseRangeRequest(const std::string& header, std::uint64_t contentLength) {
    const std::size_t eq = header.find('=');
    if (eq == std::string::npos) return false;
    if (!pf::equalsIgnoringCase(pf::trim(header.substr(0, eq)), "bytes")) return false;
    std::vector<HSRange> found;
    for (const std::string& raw : pf::split(pf::trim(header.substr(eq + 1)), ",")) {
        const std::string piece = pf::trim(raw);
        const std::size_t dash = piece.find('-');
        if (dash == std::string::npos) {
            const auto n = strictDecimal(piece);
            if (!n || *n >= contentLength) return false;
            found.push_back({*n, 1});
            continue;
        }
        const std::string first = pf::trim(piece.substr(0, dash));
        const std::string last = pf::trim(piece.substr(dash + 1));
        if (!first.empty() && !last.empty()) {
            const auto a = strictDecimal(first), b = strictDecimal(last);
            if (!a || !b || *b < *a || *a >= contentLength) return false;
            // A range that reaches past the end is served up to the end.
            const std::uint64_t end = std::min(*b, contentLength - 1);
            found.push_back({*a, end - *a + 1});
        } else if (!first.empty()) {
            const auto a = strictDecimal(first);
            if (!a || *a >= contentLength) return false;
            found.push_back({*a, contentLength - *a});
        } else if (!last.empty()) {
            const auto b = strictDecimal(last);
            if (!b || *b > contentLength || *b == 0) return false;
            found.push_back({contentLength - *b, *b});
        } else {
            return false;
        }
    }
    if (found.empty()) return false;
    for (std::size_t i = 0; i < found.size(); ++i)
        for (std::size_t j = i + 1; j < found.size(); ++j)
            if (HSIntersectionRange(found[i], found[j]).length != 0) return false;
    ranges_ = std::move(found);
    rangeIndex_ = 0;
    return true;
}

std::string HSConnection::dateAsString(double secondsSince1970) {
    static const pf::DateFormatter formatter("EEE, dd MMM y HH:mm:ss 'GMT'", "GMT");
    static std::mutex mutex;  // a formatter serves one thread at a time
    std::lock_guard lock(mutex);
    return formatter.stringFromDate(pf::Date{secondsSince1970});
}

void HSConnection::prepareUniRangeResponse(pf::net::HTTPMessage& response, std::uint64_t contentLength) {
    response = pf::net::HTTPMessage::response(206, reasonPhrase(206));
    response.setHeaderField("Content-Length", std::to_string(ranges_[0].length));
    response.setHeaderField("Content-Range", contentRange(ranges_[0], contentLength));
}

void HSConnection::prepareMultiRangeResponse(pf::net::HTTPMessage& response, std::uint64_t contentLength) {
    response = pf::net::HTTPMessage::response(206, reasonPhrase(206));
    rangesBoundary_ = pf::newUUIDString();
    rangesHeaders_.clear();
    // Each part says what it holds, as the whole would.
    std::string partType;
    if (auto type = httpResponse_->httpHeaders().value("Content-Type")) partType = "\r\nContent-Type: " + *type;
    std::uint64_t total = 0;
    for (const HSRange& range : ranges_) {
        rangesHeaders_.push_back("\r\n--" + rangesBoundary_ + partType + "\r\nContent-Range: " +
                                 contentRange(range, contentLength) + "\r\n\r\n");
        total += range.length + rangesHeaders_.back().size();
    }
    total += ("\r\n--" + rangesBoundary_ + "--\r\n").size();
    response.setHeaderField("Content-Length", std::to_string(total));
    response.setHeaderField("Content-Type", "multipart/byteranges; boundary=" + rangesBoundary_);
}

// --- Reading a request -------------------------------------------------------------

bool HSConnection::onSocketWillConnect(RLSocket&) { return true; }

void HSConnection::onSocket_didConnectToHost_port(RLSocket& socket, const std::string&, std::uint16_t) {
    // Header and body go out as separate writes: neither waits for the
    // other's acknowledgement.
    const int on = 1;
    ::setsockopt(socket.nativeHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (admission_ == Admission::Busy)
        handleServerBusy();
    else
        readNextRequestLine();
}

void HSConnection::readNextRequestLine() {
    request_.reset();
    numHeaderLines_ = 0;
    requestContentLength_ = requestContentLengthReceived_ = 0;
    closeAfterReply_ = false;
    peerAsksClose_ = false;
    requestMethod_.clear();
    requestTarget_.clear();
    headStarted_ = pf::Clock::now();
    const double limit = admission_ == Admission::Pending ? kAdmissionSeconds : kIdleSeconds;
    headDeadline_ = headStarted_ + limit;
    readHeadLine(limit);
}

void HSConnection::readHeadLine(double timeout) {
    // Lines end at LF, with or without CR before it (RFC 9112 section 2.2),
    // and one too long comes whole up to the limit, to be answered.
    rlSocket_->readDataToData(RLSocket::LFData(), timeout, kMaxLineBytes, kHTTPRequestHeader,
                              RLSocket::AtMaximum::HandOut);
}

bool HSConnection::requestLineArrived(const std::string& line) {
    // "METHOD SP target SP version CR LF"; a line that is not one is left to
    // the head's parser to refuse.
    const std::string_view text = std::string_view(line).substr(0, line.find_first_of("\r\n"));
    // Blank lines may come before a request line (the head's parser skips
    // them): the request line is the next one.
    if (text.empty()) return true;
    const std::size_t space = text.find(' ');
    requestMethod_ = std::string(text.substr(0, space));
    const std::size_t end = space == std::string_view::npos ? space : text.find(' ', space + 1);
    if (space != std::string_view::npos) {
        const std::size_t length = end == std::string_view::npos ? std::string_view::npos : end - space - 1;
        requestTarget_ = originForm(std::string(text.substr(space + 1, length)));
    }
    if (space != std::string_view::npos && admission_ == Admission::Pending &&
        admitsRequest(requestMethod_, requestTarget_)) {
        auto server = server_.lock();
        if (!server) return true;  // the server is going: nothing to be admitted to
        const Admission granted = server->admit(*this);
        admission_ = granted;
        switch (granted) {
        case Admission::Admitted:
            // Admitted, the head has the time any request has.
            headDeadline_ = headStarted_ + kIdleSeconds;
            break;
        case Admission::Busy:
            handleServerBusy();
            return false;
        case Admission::Pending:
            // Full, and so are the replies to those turned away: no reply at all.
            rlSocket_->disconnect();
            return false;
        }
    }
    // A whole line (one cut at the limit is answered as too long) says at
    // once what is wrong with it: the peer may wait for an answer before it
    // sends anything more.
    if (line.empty() || line.back() != '\n') return true;
    if (end == std::string_view::npos) {
        handleInvalidRequest("a request line without a version");
        return false;
    }
    // "HTTP/" DIGIT "." DIGIT of another major version than 1.
    const std::string_view version = text.substr(end + 1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (version.size() == 8 && version.starts_with("HTTP/") && isDigit(version[5]) && version[6] == '.' &&
        isDigit(version[7]) && version[5] != '1') {
        handleVersionNotSupported(std::string(version));
        return false;
    }
    return true;
}

void HSConnection::onSocket_didReadData_withTag(RLSocket&, const std::string& data, long tag) {
    auto self = shared_from_this();
    if (tag == kHTTPRequestHeader) {
        heardFrom_ = true;
        const bool firstLine = requestMethod_.empty();
        if (firstLine && !requestLineArrived(data)) return;
        // A line handed out at the limit, before its end.
        if (data.empty() || data.back() != '\n') return handleHeadTooLarge(firstLine);
        // A field line folded onto the one before (obs-fold) is refused
        // rather than joined: a peer must not make two readers of one head
        // see two different fields.
        if (!firstLine && (data.front() == ' ' || data.front() == '\t'))
            return handleInvalidRequest("a folded header line");
        const std::size_t taken = request_.feed(data);
        switch (request_.state()) {
        case pf::net::HTTPHeadParser::State::Error:
            handleInvalidRequest(request_.errorText());
            return;
        case pf::net::HTTPHeadParser::State::Complete:
            // A head that ends before its line does would leave bytes no
            // read frames.
            if (taken != data.size()) return handleInvalidRequest("the head ends inside a line");
            headComplete();
            return;
        case pf::net::HTTPHeadParser::State::NeedMore:
            break;
        }
        if (numHeaderLines_ >= kMaxHeaderLines) return handleHeadTooLarge(false);
        ++numHeaderLines_;
        readHeadLine(std::max(0.0, headDeadline_ - pf::Clock::now()));
        return;
    }
    // The body stopped short and was answered: what comes late is not
    // taken.
    if (bodyTimedOut_) return;
    if (bodyTimer_) bodyTimer_->invalidate();
    bodyTimer_.reset();
    requestContentLengthReceived_ += data.size();
    processDataChunk(data);
    if (requestContentLengthReceived_ < requestContentLength_) {
        readBodyChunk();
        return;
    }
    replyToHTTPRequest();
}

void HSConnection::readBodyChunk() {
    const std::uint64_t left = requestContentLength_ - requestContentLengthReceived_;
    // No time-out of the socket's: that would close without a reply. The
    // connection keeps the time itself and answers 408 first.
    rlSocket_->readDataToLength(static_cast<std::size_t>(std::min<std::uint64_t>(left, kBodyChunkBytes)), -1,
                                kHTTPRequestBody);
    waitForBody();
}

void HSConnection::onSocket_didReadPartialDataOfLength_tag(RLSocket&, std::size_t, long tag) {
    // A body that comes slowly is not idle: the wait starts again.
    if (tag == kHTTPRequestBody && bodyTimer_) waitForBody();
}

void HSConnection::waitForBody() {
    if (bodyTimer_) bodyTimer_->invalidate();
    std::weak_ptr<HSConnection> weak = weak_from_this();
    bodyTimer_ = pf::RunLoop::current().performAfter(
        kIdleSeconds,
        [weak] {
            if (auto self = weak.lock()) self->bodyStoppedShort();
        },
        rlSocket_->runLoopModes());
}

void HSConnection::bodyStoppedShort() {
    bodyTimer_.reset();
    bodyTimedOut_ = true;
    logRefusal("HTTP Server: Error 408 - Request Timeout: the body stopped after " +
               std::to_string(requestContentLengthReceived_) + " of " + std::to_string(requestContentLength_) +
               " bytes");
    writeErrorResponse(408, reasonPhrase(408), true, "");
}

void HSConnection::headComplete() {
    const pf::net::HTTPMessage& message = request();
    const std::string& method = message.method();
    requestTarget_ = originForm(message.target());
    // The body's length: each field 1 to 20 digits, all of them alike, and
    // no other framing, so the body ends where the peer thinks it does.
    if (message.headers().contains("Transfer-Encoding")) return handleInvalidRequest("Transfer-Encoding");
    std::optional<std::uint64_t> length;
    for (const std::string& value : message.headers().values("Content-Length")) {
        const auto n = strictDecimal(pf::trim(value));
        if (!n || (length && *length != *n)) return handleInvalidRequest("Content-Length " + value);
        length = n;
    }
    if (method == "POST" || method == "PUT") {
        if (!length) return handleInvalidRequest("no Content-Length");
        requestContentLength_ = *length;
    } else {
        if (length) return handleInvalidRequest("Content-Length on " + method);
        requestContentLength_ = 0;
    }
    requestContentLengthReceived_ = 0;
    if (auto connection = message.headerField("Connection"))
        for (const std::string& option : pf::split(*connection, ","))
            if (pf::equalsIgnoringCase(pf::trim(option), "close")) peerAsksClose_ = true;
    if (!supportsMethod_atPath(method, requestTarget_)) return handleUnknownMethod(method);
    // A body this connection will not read ends it after the reply: its
    // bytes would be taken for the next request.
    if (requestContentLength_ > 0) closeAfterReply_ = true;
    if (message.version() != pf::net::kHTTPVersion1_1) return handleVersionNotSupported(message.version());
    // Exactly one Host: none, or two that may differ, leaves which site is
    // meant to a guess.
    if (const std::size_t hosts = message.headers().values("Host").size(); hosts != 1)
        return handleInvalidRequest(hosts == 0 ? "no Host" : "more than one Host");
    if (isPasswordProtected(requestTarget_) && !isAuthenticated()) return handleAuthenticationFailed();
    if (requestContentLength_ > maxBodyBytes()) return handleBodyTooLarge();
    if (requestContentLength_ == 0) {
        closeAfterReply_ = false;
        replyToHTTPRequest();
        return;
    }
    if (!prepareForBodyWithSize(requestContentLength_)) {
        replyToHTTPRequest();
        return;
    }
    closeAfterReply_ = false;
    if (auto expect = message.headerField("Expect"); expect && pf::equalsIgnoringCase(pf::trim(*expect), "100-continue"))
        rlSocket_->writeData("HTTP/1.1 100 Continue\r\n\r\n", kHeaderWriteSeconds, kHTTPContinue);
    bodyTimedOut_ = false;
    readBodyChunk();
}

// --- Replying ----------------------------------------------------------------------

void HSConnection::replyToHTTPRequest() {
    const pf::net::HTTPMessage& message = request();
    httpResponse_ = httpResponseForMethod_URI(message.method(), requestTarget_);
    if (!httpResponse_ || httpResponse_->contentLength() == 0) return handleResourceNotFound();
    const std::uint64_t contentLength = httpResponse_->contentLength();
    const int status = httpResponse_->status();
    ranges_.clear();
    pf::net::HTTPMessage response;
    bool ranged = false;
    if (status == 200) {
        if (auto range = message.headerField("Range"); range && parseRangeRequest(*range, contentLength)) {
            ranged = true;
            if (ranges_.size() == 1)
                prepareUniRangeResponse(response, contentLength);
            else
                prepareMultiRangeResponse(response, contentLength);
        }
    }
    if (!ranged) {
        ranges_.clear();
        response = pf::net::HTTPMessage::response(status, reasonPhrase(status));
        response.setHeaderField("Content-Length", std::to_string(contentLength));
        if (std::dynamic_pointer_cast<HSFileResponse>(httpResponse_))
            response.setHeaderField("Content-Type", "application/octet-stream");
    }
    preprocessResponse(response);
    const std::string head = response.serializedResponseHead();
    if (message.method() == "HEAD") {
        rlSocket_->writeData(head, kHeaderWriteSeconds, kHTTPResponse);
        return;
    }
    rlSocket_->writeData(head, kHeaderWriteSeconds, kHTTPPartialResponseHeader);
    if (ranges_.empty()) {
        writeBodyChunk(kHTTPPartialResponseBody);
    } else if (ranges_.size() == 1) {
        httpResponse_->setOffset(ranges_[0].location);
        writeBodyChunk(kHTTPPartialRangeResponseBody);
    } else {
        rlSocket_->writeData(rangesHeaders_[0], kHeaderWriteSeconds, kHTTPPartialResponseHeader);
        httpResponse_->setOffset(ranges_[0].location);
        writeBodyChunk(kHTTPPartialRangesResponseBody);
    }
}

// Writes the next chunk of the whole body or of the current range; finishes
// when it is all out. A body that ends early cannot be framed any more: the
// connection closes.
void HSConnection::writeBodyChunk(long tag) {
    std::uint64_t end = httpResponse_->contentLength();
    if (tag != kHTTPPartialResponseBody) end = ranges_[rangeIndex_].end();
    const std::uint64_t offset = httpResponse_->offset();
    if (offset >= end) {
        if (tag == kHTTPPartialRangesResponseBody) return continueRange(tag);
        return finishResponse();
    }
    const auto want = static_cast<unsigned>(std::min<std::uint64_t>(end - offset, kResponseChunkBytes));
    std::string chunk = httpResponse_->readDataOfLength(want);
    if (chunk.empty()) {
        pf::log(pf::LogLevel::Warning, "HTTP Server: the response ended early; closing");
        rlSocket_->disconnect();
        return;
    }
    rlSocket_->writeData(std::move(chunk), kIdleSeconds, tag);
}

// The current range of a multi-range body is out: the next one, or the
// closing boundary.
void HSConnection::continueRange(long) {
    ++rangeIndex_;
    if (rangeIndex_ >= ranges_.size()) {
        rlSocket_->writeData("\r\n--" + rangesBoundary_ + "--\r\n", kHeaderWriteSeconds, kHTTPResponse);
        return;
    }
    rlSocket_->writeData(rangesHeaders_[rangeIndex_], kHeaderWriteSeconds, kHTTPPartialResponseHeader);
    httpResponse_->setOffset(ranges_[rangeIndex_].location);
    writeBodyChunk(kHTTPPartialRangesResponseBody);
}

void HSConnection::onSocket_didWriteDataWithTag(RLSocket&, long tag) {
    auto self = shared_from_this();
    switch (tag) {
    case kHTTPPartialResponseBody:
    case kHTTPPartialRangeResponseBody:
    case kHTTPPartialRangesResponseBody:
        if (httpResponse_) writeBodyChunk(tag);
        break;
    case kHTTPResponse:
        finishResponse();
        break;
    case kHTTPFinalResponse:
        ending_ = true;
        break;
    default:
        break;
    }
}

void HSConnection::finishResponse() {
    httpResponse_.reset();
    ranges_.clear();
    rangesHeaders_.clear();
    rangesBoundary_.clear();
    rangeIndex_ = 0;
    if (closesAfterReply()) {
        ending_ = true;
        rlSocket_->disconnectAfterWriting();
        return;
    }
    readNextRequestLine();
}

bool HSConnection::closesAfterReply() const {
    return closeAfterReply_ || peerAsksClose_ || admission_ != Admission::Admitted;
}

void HSConnection::preprocessResponse(pf::net::HTTPMessage& response) {
    response.setHeaderField("Date", dateAsString(pf::Clock::now()));
    response.setHeaderField("Accept-Ranges", "bytes");
    if (httpResponse_) {
        // The reply's own fields (its length, its ranges and their type)
        // frame the body: the response object's never replace them.
        const pf::net::HTTPHeaderFields extra = httpResponse_->httpHeaders();
        for (const auto& [name, value] : extra.fields())
            if (!response.headerField(name)) response.setHeaderField(name, value);
    }
    if (closesAfterReply()) response.setHeaderField("Connection", "close");
}

void HSConnection::preprocessErrorResponse(pf::net::HTTPMessage& response) {
    response.setHeaderField("Date", dateAsString(pf::Clock::now()));
    response.setHeaderField("Accept-Ranges", "bytes");
    if (closesAfterReply()) response.setHeaderField("Connection", "close");
}

void HSConnection::writeErrorResponse(int status, const char* reason, bool closeAfter, const std::string& why) {
    if (closeAfter) closeAfterReply_ = true;
    auto response = pf::net::HTTPMessage::response(status, reason);
    std::string body = errorPage(status, why);
    response.setHeaderField("Content-Length", std::to_string(body.size()));
    if (!body.empty()) {
        response.setHeaderField("Content-Type", "text/html; charset=UTF-8");
        response.setHeaderField("Cache-Control", "no-store");
    }
    if (status == 401) {
        if (useDigestAccessAuthentication())
            addDigestAuthChallenge(response);
        else
            addBasicAuthChallenge(response);
    }
    preprocessErrorResponse(response);
    // A reply to HEAD has the length of the body it leaves out.
    std::string bytes = response.serializedResponseHead();
    if (requestMethod_ != "HEAD") bytes += body;
    if (closesAfterReply()) {
        rlSocket_->writeData(std::move(bytes), kHeaderWriteSeconds, kHTTPFinalResponse);
        rlSocket_->disconnectAfterWriting();
    } else {
        rlSocket_->writeData(std::move(bytes), kHeaderWriteSeconds, kHTTPResponse);
    }
}

void HSConnection::logRefusal(const std::string& line) {
    // Peers not admitted are counted, not logged one by one: a stranger
    // looping on the port must not fill the log.
    if (admission_ == Admission::Pending) {
        if (auto server = server_.lock()) return server->noteRefusedStranger();
    }
    pf::log(line);
}

void HSConnection::handleInvalidRequest(const std::string& why) {
    logRefusal("HTTP Server: Error 400 - Bad Request (" + why + ")");
    writeErrorResponse(400, reasonPhrase(400), true, why);
}

void HSConnection::handleUnknownMethod(const std::string& method) {
    logRefusal("HTTP Server: Error 405 - Method Not Allowed: " + method);
    writeErrorResponse(405, reasonPhrase(405), true, method);
}

void HSConnection::handleVersionNotSupported(const std::string& version) {
    logRefusal("HTTP Server: Error 505 - Version Not Supported: " + version);
    // Another version frames its requests, and ends its connections, its
    // own way (HTTP/1.0 closes after each reply): nothing more is read.
    writeErrorResponse(505, reasonPhrase(505), true, version);
}

void HSConnection::handleAuthenticationFailed() {
    logRefusal("HTTP Server: Error 401 - Unauthorized");
    writeErrorResponse(401, reasonPhrase(401), false, "");
}

void HSConnection::handleResourceNotFound() {
    logRefusal("HTTP Server: Error 404 - Not Found");
    httpResponse_.reset();
    writeErrorResponse(404, reasonPhrase(404), false, "");
}

void HSConnection::handleBodyTooLarge() {
    logRefusal("HTTP Server: Error 413 - Content Too Large");
    writeErrorResponse(413, reasonPhrase(413), true, std::to_string(requestContentLength_));
}

void HSConnection::handleHeadTooLarge(bool requestLine) {
    // The rest of the head is never read: the connection ends after the
    // reply.
    if (requestLine) {
        logRefusal("HTTP Server: Error 414 - URI Too Long");
        writeErrorResponse(414, reasonPhrase(414), true, "");
    } else {
        logRefusal("HTTP Server: Error 431 - Request Header Fields Too Large");
        writeErrorResponse(431, reasonPhrase(431), true, "");
    }
}

void HSConnection::handleServerBusy() {
    pf::log("HTTP Server: Error 503 - Service Unavailable: too many connections");
    writeErrorResponse(503, reasonPhrase(503), true, "");
}

// --- The end -----------------------------------------------------------------------

void HSConnection::onSocket_willDisconnectWithError(RLSocket&, const pf::Error& error) {
    if (!error) return;
    // A peer not admitted that reset or broke off the connection is counted,
    // as its refusals are: strangers looping on the port must not fill the
    // log. The server's own time-outs are no news.
    const bool timedOut = error.domain == RLSocket::kErrorDomain &&
                          (error.code == RLSocket::kReadTimeoutError || error.code == RLSocket::kWriteTimeoutError);
    if (admission_ == Admission::Pending && !timedOut) {
        if (auto server = server_.lock()) return server->noteResetStranger();
    }
    pf::log(pf::LogLevel::Debug, "HTTP Server: connection closes: " + error.localizedDescription);
}

void HSConnection::onSocketDidDisconnect(RLSocket&) { die(); }

void HSConnection::die() {
    if (died_) return;
    died_ = true;
    if (bodyTimer_) bodyTimer_->invalidate();
    bodyTimer_.reset();
    pf::NotificationCenter::defaultCenter().post(kConnectionDidDieNotification, shared_from_this());
}
