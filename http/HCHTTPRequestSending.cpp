// Building a request and starting its transfer: the body, the message and
// its headers, the pool of persistent connections, the read stream and the
// status timer.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "http/HCBandwidthThrottle.h"
#include "http/HCCacheDelegate.h"
#include "http/HCDataCompressor.h"
#include "http/HCHTTPRequest.h"
#include "http/HCInputStream.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/net/BodySource.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/StringEncoding.h"

namespace {

// The status timer repeats at this interval, four times a second; startStatusTimer attaches
// updateStatus to it.
constexpr double kStatusTimerInterval = 0.25;
// appendPostDataFromFile copies a file in pieces of this many bytes (256 KiB). A 600 KiB file goes
// as 256, 256 and 88 KiB, and a read shorter than a full piece ends the loop.
constexpr std::size_t kFileCopyChunk = 262144;

// The body stream of one try, as the read stream pulls it. The length is the
// one "Content-Length" announces.
class RequestBodySource final : public pf::net::BodySource {
public:
    RequestBodySource(std::shared_ptr<HCInputStream> stream, std::uint64_t length)
        : stream_(std::move(stream)), length_(length) {}

    // A negative count from the stream is passed on unchanged, and the stream's error is kept so
    // that error() can report why the read stopped.
    long read(std::uint8_t* buffer, std::size_t max) override {
        long long n = stream_->read(buffer, max);
        if (n < 0) error_ = stream_->streamError();
        return static_cast<long>(n);
    }
    // The read stream takes this as the body length. It is the postLength that buildPostBody
    // measured, so for a compressed body it is the compressed size.
    std::optional<std::uint64_t> length() const override { return length_; }
    pf::Error error() const override { return error_; }

private:
    std::shared_ptr<HCInputStream> stream_;
    std::uint64_t length_;
    pf::Error error_;
};

// Header text goes out as ISO Latin 1, one byte per character, as the
// platform writes it; text with characters beyond Latin 1 goes out as its
// UTF-8 bytes.
std::string wireHeaderText(const std::string& text) {
    return pf::net::encodeText(text, pf::net::kISOLatin1StringEncoding).value_or(text);
}

// Cookies are matched by name, domain and path only. The value is not compared, so a stored cookie
// never replaces a request cookie with the same key.
bool sameCookie(const pf::net::Cookie& a, const pf::net::Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

// --- Temporary files -------------------------------------------------------------

std::optional<std::string> HCHTTPRequest::makeTemporaryFile(pf::Error* error) {
    // The folder is created when it is missing. Any failure is reported through `error` and gives
    // no path.
    const std::filesystem::path folder = pf::Sandbox::tmp();
    if (!pf::FileManager::isDirectory(folder) && !pf::FileManager::createDirectory(folder, true, error))
        return std::nullopt;
    // mkostemp overwrites the six X characters in place, so the template must be a writable
    // buffer. That is why it is built in a std::string.
    std::string path = (folder / "HCHTTPRequest-XXXXXX").string();
    // mkstemp makes the name and the file at once: no other process can
    // slip a file (or a link) in between.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = pf::posixError(errno, "create", path);
        return std::nullopt;
    }
    ::close(fd);
    // The descriptor is closed at once. The empty file stays on disk under the returned name for a
    // later fopen.
    return path;
}

// --- The body ------------------------------------------------------------------------

void HCHTTPRequest::setupPostBody() {
    // This only matters for bodies streamed from disk. The first call creates a temporary file
    // when no path was given and opens the write stream. Later calls reuse that stream, because a
    // second fopen with "wb" would empty the file.
    if (!body_.shouldStreamPostDataFromDisk) return;  // body_.postBody always exists
    if (body_.postBodyFilePath.empty()) {
        pf::Error error;
        auto path = makeTemporaryFile(&error);
        if (!path) {
            failWithError(hcError(HCErrorFileManagement, "Failed to create a temporary file for the request body", &error));
            return;
        }
        body_.postBodyFilePath = *path;
        // This marks the body file as one the request created itself, unlike a path the caller
        // supplied.
        didCreateTemporaryPostDataFile_ = true;
    }
    if (!postBodyWriteStream_) {
        postBodyWriteStream_.reset(std::fopen(body_.postBodyFilePath.c_str(), "wb"));
        if (!postBodyWriteStream_) {
            pf::Error cause = pf::posixError(errno, "open", body_.postBodyFilePath);
            failWithError(hcError(HCErrorFileManagement,
                                  pf::format("Failed to write to file at path '%@'", body_.postBodyFilePath), &cause));
        }
    }
}

// Bytes go to the disk file or the in-memory body, depending on shouldStreamPostDataFromDisk.
// After an earlier failure, nothing is added.
void HCHTTPRequest::appendPostData(const pf::Data& data) {
    setupPostBody();
    if (data.bytes.empty() || error_) return;
    if (body_.shouldStreamPostDataFromDisk) {
        if (!postBodyWriteStream_) return;
        if (std::fwrite(data.bytes.data(), 1, data.bytes.size(), postBodyWriteStream_.get()) != data.bytes.size()) {
            pf::Error cause = pf::posixError(errno, "write", body_.postBodyFilePath);
            failWithError(hcError(HCErrorFileManagement,
                                  pf::format("Failed to write to file at path '%@'", body_.postBodyFilePath), &cause));
        }
        return;
    }
    // A try's body stream may still read the old bytes in place.
    if (body_.postBody.use_count() > 1) body_.postBody = std::make_shared<pf::Data>(*body_.postBody);
    body_.postBody->bytes.insert(body_.postBody->bytes.end(), data.bytes.begin(), data.bytes.end());
}

// The file is read in kFileCopyChunk pieces and each piece goes through appendPostData. It returns
// false, with the request failed, when the file is missing or a read or write fails.
bool HCHTTPRequest::appendPostDataFromFile(const std::string& path) {
    setupPostBody();
    if (error_) return false;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        failWithError(hcError(HCErrorBuildingRequest, pf::format("No file exists at %@", path)));
        return false;
    }
    pf::Data chunk;
    chunk.bytes.resize(kFileCopyChunk);
    for (;;) {
        const std::size_t n = std::fread(chunk.bytes.data(), 1, chunk.bytes.size(), file.get());
        if (n > 0) {
            pf::Data part;
            part.bytes.assign(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            appendPostData(part);
            if (error_) return false;
        }
        // A short read ends the loop at the end of the file or on an error, and ferror below tells
        // the two apart. A file of exactly 512 KiB reads 256, 256 and then 0.
        if (n < chunk.bytes.size()) break;
    }
    if (std::ferror(file.get())) {
        pf::Error cause = pf::posixError(errno, "read", path);
        failWithError(hcError(HCErrorFileManagement, pf::format("Failed to read file at path '%@'", path), &cause));
        return false;
    }
    return true;
}

// This runs once per request, and not after a failure. Content-Length is the size of what is
// actually sent: the body file, its gzip copy in a second temporary file, the compressed bytes, or
// the plain bytes.
void HCHTTPRequest::buildPostBody() {
    if (body_.haveBuiltPostBody || error_) return;
    if (!body_.postBodyFilePath.empty()) {
        // Closing the write stream flushes its buffered bytes. Without that, the file size read
        // below could miss the tail of the body.
        postBodyWriteStream_.reset();
        std::string sent = body_.postBodyFilePath;
        if (shouldCompressRequestBody_) {
            pf::Error error;
            auto path = makeTemporaryFile(&error);
            if (!path) {
                failWithError(hcError(HCErrorFileManagement, "Failed to create a temporary file for the request body",
                                      &error));
                return;
            }
            compressedPostBodyFilePath_ = *path;
            if (!HCDataCompressor::compressDataFromFile(body_.postBodyFilePath, compressedPostBodyFilePath_, &error)) {
                failWithError(error);
                return;
            }
            sent = compressedPostBodyFilePath_;
        }
        pf::Error cause;
        auto attributes = pf::FileManager::attributes(sent, &cause);
        if (!attributes) {
            failWithError(hcError(HCErrorFileManagement, pf::format("Failed to get attributes for file at path '%@'", sent),
                                  &cause));
            return;
        }
        body_.postLength = attributes->size;
    } else if (shouldCompressRequestBody_ && !body_.postBody->bytes.empty()) {
        pf::Error error;
        auto compressed = HCDataCompressor::compressData(*body_.postBody, &error);
        if (!compressed) {
            failWithError(error);
            return;
        }
        compressedPostBody_ = std::move(*compressed);
        body_.postLength = compressedPostBody_.bytes.size();
    } else {
        body_.postLength = body_.postBody->bytes.size();
    }
    // An empty body gets no Content-Length and keeps its method. A non-empty body turns GET,
    // DELETE or HEAD into POST, while PUT and other methods stay.
    if (body_.postLength > 0) {
        const std::string method = requestMethod();
        if (method == "GET" || method == "DELETE" || method == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(body_.postLength));
    }
    body_.haveBuiltPostBody = true;
}

// --- Headers ---------------------------------------------------------------------------

void HCHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
    // One value per name, whatever the case it is written in.
    for (auto it = requestHeaders_.begin(); it != requestHeaders_.end();) {
        // Names are matched ignoring case, so adding "Content-Length" replaces an earlier
        // "content-length". The new name is stored with the caller's spelling.
        if (pf::equalsIgnoringCase(it->first, name)) {
            it = requestHeaders_.erase(it);
        } else {
            ++it;
        }
    }
    requestHeaders_[name] = value;
}

// The flag is set before any work, so a failed build is not retried. A subrequest copies its main
// request's finished headers and skips the rest; main() builds those first.
void HCHTTPRequest::buildRequestHeaders() {
    if (haveBuiltRequestHeaders_) return;
    haveBuiltRequestHeaders_ = true;
    if (auto main = mainRequest()) {
        for (const auto& [name, value] : main->requestHeaders()) addRequestHeader(name, value.stringValue());
        return;
    }
    applyCookieHeader();
    // A User-Agent the caller set always wins. Otherwise userAgentString_ is used, then the
    // default, and an empty result adds no header.
    if (headerNamed(requestHeaders_, "User-Agent").empty()) {
        const std::string agent = userAgentString_.empty() ? defaultUserAgentString() : userAgentString_;
        if (!agent.empty()) addRequestHeader("User-Agent", agent);
    }
    if (options_.allowCompressedResponse) addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody_) addRequestHeader("Content-Encoding", "gzip");
    // A download to a file that may resume asks for the rest only.
    if (allowResumeForFileDownloads_ && !downloadDestinationPath_.empty() && !temporaryFileDownloadPath_.empty() &&
        pf::FileManager::fileExists(temporaryFileDownloadPath_)) {
        pf::Error cause;
        auto attributes = pf::FileManager::attributes(temporaryFileDownloadPath_, &cause);
        if (!attributes) {
            failWithError(hcError(HCErrorFileManagement,
                                  pf::format("Failed to get attributes for file at path '%@'", temporaryFileDownloadPath_),
                                  &cause));
            return;
        }
        // The size of the partial file already on disk becomes the resume point.
        response_.partialDownloadSize = attributes->size;
    }
    // If 1000 bytes are already stored, this asks for "bytes=1000-", the rest of the resource. Any
    // partialDownloadSize above zero adds the header, even when it was not read from a file above.
    if (response_.partialDownloadSize > 0) addRequestHeader("Range", "bytes=" + std::to_string(response_.partialDownloadSize) + "-");
}

void HCHTTPRequest::applyCookieHeader() {
    // Stored cookies for the URL join requestCookies_ only when no cookie with the same name,
    // domain and path is there already. So cookies the caller set take precedence.
    if (options_.useCookiePersistence) {
        for (const Cookie& cookie : pf::net::CookieStorage::shared().cookiesForURL(url_)) {
            const bool known = std::any_of(requestCookies_.begin(), requestCookies_.end(),
                                           [&](const Cookie& c) { return sameCookie(c, cookie); });
            if (!known) requestCookies_.push_back(cookie);
        }
    }
    auto main = mainRequest();
    // A subrequest sends its main request's cookies. An empty list adds nothing and leaves any
    // earlier Cookie header as it was.
    const std::vector<Cookie>& cookies = main ? main->requestCookies() : requestCookies_;
    if (!cookies.empty()) addRequestHeader("Cookie", Cookie::requestHeaderValue(cookies));
}

// --- Running -------------------------------------------------------------------------------

void HCHTTPRequest::main() {
    // The request keeps itself alive for the whole run. The recursive lock lets code called from
    // here take cancelledLock_ again on the same thread.
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    try {
        // A request that failed before it started is only marked complete and finished.
        if (error_) {
            complete_ = true;
            markAsFinished();
            return;
        }
        complete_ = false;
        didUseCachedResponse_ = false;
        if (!url_.isAbsolute()) {
            failWithError(presetError(HCErrorUnableToCreateRequest));
            return;
        }
        // Only a main request builds the body. A subrequest's body is not built here.
        if (!hasMainRequest()) {
            buildPostBody();
            if (error_) return;
        }
        // Only GET requests use the download cache.
        if (requestMethod_ != "GET") downloadCache_.reset();

        // A new message is built on every run, so a run after a redirect carries the current URL
        // and method.
        requestMessage_.reset();
        auto message = pf::net::HTTPMessage::request(
            requestMethod_, url_, options_.useHTTPVersionOne ? pf::net::kHTTPVersion1_0 : pf::net::kHTTPVersion1_1);
        if (!message) {
            failWithError(presetError(HCErrorUnableToCreateRequest));
            return;
        }
        requestMessage_ = std::move(*message);

        // The main request's headers must exist before a subrequest copies them in
        // buildRequestHeaders.
        if (auto main = mainRequest()) main->buildRequestHeaders();
        const bool builtBefore = haveBuiltRequestHeaders_;
        buildRequestHeaders();
        if (error_) return;
        // A redirect that keeps the headers takes the new URL's cookies.
        if (builtBefore && !hasMainRequest()) applyCookieHeader();

        if (downloadCache_) {
            // A request left on the default policy takes the cache's default policy.
            if (cachePolicy_ == HCUseDefaultCachePolicy) cachePolicy_ = downloadCache_->defaultCachePolicy();
            if (downloadCache_->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                // A policy that forbids loading, with nothing stored: the
                // request would otherwise wait for ever.
                if (!didUseCachedResponse_)
                    failWithError(hcError(HCErrorConnectionFailure,
                                          "No stored response, and the cache policy does not allow loading"));
                return;
            }
            // For revalidation, the stored Etag and Last-Modified become conditional headers.
            if (cachePolicy_ & (HCAskServerIfModifiedWhenStaleCachePolicy | HCAskServerIfModifiedCachePolicy)) {
                if (auto cached = downloadCache_->cachedResponseHeadersForURL(url_)) {
                    const std::string etag = headerNamed(*cached, "Etag");
                    if (!etag.empty()) addRequestHeader("If-None-Match", etag);
                    const std::string modified = headerNamed(*cached, "Last-Modified");
                    if (!modified.empty()) addRequestHeader("If-Modified-Since", modified);
                }
            }
        }

        // The authorization header is added before the copy below, so it reaches the message like
        // every other header.
        applyAuthorizationHeader();
        for (const auto& [name, value] : requestHeaders_) {
            // A value holding a line break would add a header line of its own.
            if (!requestMessage_->setHeaderField(name, wireHeaderText(value.stringValue()))) {
                failWithError(hcError(HCErrorBuildingRequest, pf::format("Invalid request header '%@'", name)));
                return;
            }
        }
        // The transfer starts only when configureProxies returns true.
        if (configureProxies()) startRequest();
    } catch (const std::exception& e) {
        // An exception from any step ends the request as a failure instead of leaving the
        // operation.
        failWithException(e);
    }
}

// Each try resets per-try state, opens a fresh body, creates and configures the read stream, opens
// it, and then starts the status timer. A cancelled request does none of this.
void HCHTTPRequest::startRequest() {
    if (isCancelled()) return;
    requestStarted();
    resetForNewTry();
    if (!requestMessage_) {
        failWithError(hcError(HCErrorBuildingRequest, "Unable to create read stream"));
        return;
    }
    readStream_ = pf::net::HTTPReadStream::create(*requestMessage_, openBodyOfTry());
    if (!readStream_) {
        failWithError(hcError(HCErrorBuildingRequest, "Unable to create read stream"));
        return;
    }
    configureReadStream();
    if (!openReadStream()) return;
    if (!hasMainRequest()) resetProgressOfTry();
    startStatusTimer();
}

void HCHTTPRequest::resetForNewTry() {
    downloadComplete_ = false;
    complete_ = false;
    response_.totalBytesRead = 0;
    response_.lastBytesRead = 0;
    // originalURL_ is recorded only on the first try. A redirected request keeps the URL it began
    // with.
    if (redirectCount_ == 0) originalURL_ = url_;
    // Upload progress from an earlier try is withdrawn only when bytes were sent, and this happens
    // before the counters below are zeroed.
    if (response_.totalBytesSent > 0) removeUploadProgressSoFar();
    response_.lastBytesSent = 0;
    response_.totalBytesSent = 0;
    response_.contentLength = 0;
    response_.headers.clear();
    response_.message.reset();
    response_.haveReadHeaders = false;
    response_.bytesSeen = 0;
    connectionCanBeReused_ = false;
    // The received data is cleared only when it is kept in memory, that is when there is no
    // download destination.
    if (downloadDestinationPath_.empty()) response_.rawData = {};
}

// Each try gets a new body stream, since a stream read to its end cannot be rewound. With no body
// this returns null and the request goes out without one.
std::shared_ptr<pf::net::BodySource> HCHTTPRequest::openBodyOfTry() {
    // The new read stream is not scheduled yet; openReadStream schedules it.
    readStreamIsScheduled_ = false;
    postBodyReadStream_.reset();
    std::weak_ptr<HCHTTPRequest> weak = self();
    if (!body_.postBodyFilePath.empty() && pf::FileManager::fileExists(body_.postBodyFilePath)) {
        // The gzip copy is sent whenever it exists on disk.
        const bool compressed = !compressedPostBodyFilePath_.empty() && pf::FileManager::fileExists(compressedPostBodyFilePath_);
        postBodyReadStream_ = HCInputStream::inputStreamWithFileAtPath(
            compressed ? compressedPostBodyFilePath_ : body_.postBodyFilePath, weak);
    } else if (!body_.postBody->bytes.empty()) {
        // The plain bytes are shared with the stream, not copied; appendPostData copies them
        // before any change. Compressed bytes are copied into their own buffer.
        std::shared_ptr<const pf::Data> bytes = body_.postBody;
        if (shouldCompressRequestBody_ && !compressedPostBody_.bytes.empty())
            bytes = std::make_shared<const pf::Data>(compressedPostBody_);
        postBodyReadStream_ = HCInputStream::inputStreamWithData(std::move(bytes), weak);
    }
    if (!postBodyReadStream_) return nullptr;
    postBodyReadStream_->open();
    return std::make_shared<RequestBodySource>(postBodyReadStream_, body_.postLength);
}

void HCHTTPRequest::configureReadStream() {
    // TLS settings are applied only to https URLs, compared in lowercase.
    if (pf::lowercase(url_.scheme()) == "https") {
        pf::net::TLSSettings tls;
        if (!options_.validatesSecureCertificate) tls.validatesCertificateChain = false;
        if (options_.clientCertificateIdentity) {
            tls.clientIdentity = options_.clientCertificateIdentity;
            for (const pf::Data& certificate : options_.clientCertificates)
                tls.clientIdentity->chainPEM.emplace_back(certificate.bytes.begin(), certificate.bytes.end());
        }
        readStream_->setTLSSettings(std::move(tls));
    }
    if (options_.requestGate) readStream_->setGate(options_.requestGate);

    if (!proxy_.host.empty() && proxy_.port > 0) {
        // An empty proxy type is stored as HTTP. Only the SOCKS type maps to a SOCKS proxy, and
        // every other type maps to HTTP.
        if (proxy_.type.empty()) proxy_.type = kProxyTypeHTTP;
        pf::net::Proxy proxy;
        proxy.type = proxy_.type == kProxyTypeSOCKS ? pf::net::Proxy::Type::SOCKS : pf::net::Proxy::Type::HTTP;
        proxy.host = proxy_.host;
        proxy.port = proxy_.port;
        readStream_->setProxy(std::move(proxy));
    }

    // Old pooled connections expire first. A URL with no host or no scheme then loses its
    // connection record and goes without a persistent connection.
    expirePersistentConnections();
    if (url_.host().empty() || url_.scheme().empty()) {
        HCConnectionPool::shared().clear(connectionInfo_);
        options_.shouldAttemptPersistentConnection = false;
    }
    if (options_.shouldAttemptPersistentConnection) {
        // The pool hands out a connection ID for this request's record and URL, which the stream
        // uses to find a connection to reuse.
        readStream_->setPersistentConnectionID(HCConnectionPool::shared().claim(connectionInfo_, url_, requestID_));
        readStream_->setAttemptPersistentConnection(true);
    }
}

bool HCHTTPRequest::openReadStream() {
    // A throttled transfer sleeps until its wake-up time.
    bool asleep = false;
    // A throttled request whose wake-up time is still ahead is left unscheduled for now.
    if (HCBandwidthThrottle::shared().isBandwidthThrottled()) {
        auto wakeUp = HCBandwidthThrottle::shared().throttleWakeUpTime();
        asleep = wakeUp && *wakeUp > pf::Clock::now();
    }
    if (!readStreamIsScheduled_ && !asleep) scheduleReadStream();

    std::weak_ptr<HCHTTPRequest> weak = self();
    // The callback holds the request weakly, so events that arrive after the request is gone are
    // dropped.
    readStream_->setClient(pf::net::kStreamEventHasBytesAvailable | pf::net::kStreamEventEndEncountered |
                               pf::net::kStreamEventErrorOccurred,
                           [weak](pf::net::HTTPReadStream&, pf::net::StreamEvent event) {
                               if (auto request = weak.lock()) request->handleNetworkEvent(event);
                           });
    if (!readStream_->open()) {
        // A connection that failed to open is never offered for reuse. The stream is torn down
        // before the failure is reported.
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(hcError(HCErrorBuildingRequest, "Unable to start HTTP connection"));
        return false;
    }
    return true;
}

void HCHTTPRequest::resetProgressOfTry() {
    if (progress_.shouldResetUploadProgress) {
        // With accurate progress the upload total grows by the body length; otherwise it grows by
        // one unit.
        incrementUploadSizeBy(progress_.showAccurateProgress ? static_cast<long long>(body_.postLength) : 1);
        updateProgressIndicator(progress_.uploadDelegate, 0, 1);
    }
    // A resumed download, one with a partial size above zero, does not reset its download progress
    // to zero.
    if (progress_.shouldResetDownloadProgress && response_.partialDownloadSize == 0)
        updateProgressIndicator(progress_.downloadDelegate, 0, 1);
}

void HCHTTPRequest::startStatusTimer() {
    // Inactivity is measured from the start of the try.
    lastActivityTime_ = pf::Clock::now();
    std::weak_ptr<HCHTTPRequest> weak = self();
    // The repeating timer holds the request weakly, so it never keeps a finished request alive.
    auto timer = pf::Timer::create(kStatusTimerInterval, true, [weak](pf::Timer&) {
        if (auto request = weak.lock()) request->updateStatus();
    });
    pf::RunLoop::current().addTimer(timer, runLoopMode_);
    setStatusTimer(std::move(timer));
}

// --- The stream on the run loop ---------------------------------------------------------

bool HCHTTPRequest::hasReadStream() const { return readStream_ != nullptr; }

// The stream is unscheduled first, then its client is cleared so no event arrives during close,
// and only then is it closed.
void HCHTTPRequest::destroyReadStream() {
    if (!readStream_) return;
    unscheduleReadStream();
    // A connection the reply left reusable is in the network layer's pool
    // already; closing the stream ends only what is still open.
    readStream_->setClient(0, {});
    readStream_->close();
    readStream_.reset();
    streamLoop_.reset();
}

void HCHTTPRequest::dropConnectionRecord() { HCConnectionPool::shared().drop(connectionInfo_); }

void HCHTTPRequest::expirePersistentConnections() { HCConnectionPool::shared().expire(); }

std::vector<HCHTTPRequest::ConnectionInfo> HCHTTPRequest::persistentConnections() {
    return HCConnectionPool::shared().records();
}

// The ID is looked up in the shared pool by this request's connection record.
std::uint64_t HCHTTPRequest::connectionID() const { return HCConnectionPool::shared().idOf(connectionInfo_); }
