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
#include "platform/net/ConnectionPool.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/StringEncoding.h"

namespace {

constexpr double kStatusTimerInterval = 0.25;
constexpr std::size_t kFileCopyChunk = 262144;

// The pool of connection records and the two counters, all under the
// connections lock. Never destroyed: requests may still finish at exit.
struct ConnectionPoolState {
    std::vector<std::shared_ptr<HCHTTPRequest::ConnectionInfo>> records;
    std::uint64_t nextConnectionID = 0;
    std::uint64_t nextRequestID = 0;
};

ConnectionPoolState& poolState() {
    static auto* state = new ConnectionPoolState;
    return *state;
}

// The body stream of one try, as the read stream pulls it. The length is the
// one "Content-Length" announces.
class RequestBodySource final : public pf::net::BodySource {
public:
    RequestBodySource(std::shared_ptr<HCInputStream> stream, std::uint64_t length)
        : stream_(std::move(stream)), length_(length) {}

    long read(std::uint8_t* buffer, std::size_t max) override {
        long long n = stream_->read(buffer, max);
        if (n < 0) error_ = stream_->streamError();
        return static_cast<long>(n);
    }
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

bool sameCookie(const pf::net::Cookie& a, const pf::net::Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

// --- Temporary files -------------------------------------------------------------

std::optional<std::string> HCHTTPRequest::makeTemporaryFile(pf::Error* error) {
    const std::filesystem::path folder = pf::Sandbox::tmp();
    if (!pf::FileManager::isDirectory(folder) && !pf::FileManager::createDirectory(folder, true, error))
        return std::nullopt;
    std::string path = (folder / "HCHTTPRequest-XXXXXX").string();
    // mkstemp makes the name and the file at once: no other process can
    // slip a file (or a link) in between.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = pf::posixError(errno, "create", path);
        return std::nullopt;
    }
    ::close(fd);
    return path;
}

// --- The body ------------------------------------------------------------------------

void HCHTTPRequest::setupPostBody() {
    if (!shouldStreamPostDataFromDisk_) return;  // postBody_ always exists
    if (postBodyFilePath_.empty()) {
        pf::Error error;
        auto path = makeTemporaryFile(&error);
        if (!path) {
            failWithError(hcError(HCErrorFileManagement, "Failed to create a temporary file for the request body", &error));
            return;
        }
        postBodyFilePath_ = *path;
        didCreateTemporaryPostDataFile_ = true;
    }
    if (!postBodyWriteStream_) {
        postBodyWriteStream_.reset(std::fopen(postBodyFilePath_.c_str(), "wb"));
        if (!postBodyWriteStream_) {
            pf::Error cause = pf::posixError(errno, "open", postBodyFilePath_);
            failWithError(hcError(HCErrorFileManagement,
                                  pf::format("Failed to write to file at path '%@'", postBodyFilePath_), &cause));
        }
    }
}

void HCHTTPRequest::appendPostData(const pf::Data& data) {
    setupPostBody();
    if (data.bytes.empty() || error_) return;
    if (shouldStreamPostDataFromDisk_) {
        if (!postBodyWriteStream_) return;
        if (std::fwrite(data.bytes.data(), 1, data.bytes.size(), postBodyWriteStream_.get()) != data.bytes.size()) {
            pf::Error cause = pf::posixError(errno, "write", postBodyFilePath_);
            failWithError(hcError(HCErrorFileManagement,
                                  pf::format("Failed to write to file at path '%@'", postBodyFilePath_), &cause));
        }
        return;
    }
    // A try's body stream may still read the old bytes in place.
    if (postBody_.use_count() > 1) postBody_ = std::make_shared<pf::Data>(*postBody_);
    postBody_->bytes.insert(postBody_->bytes.end(), data.bytes.begin(), data.bytes.end());
}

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
        if (n < chunk.bytes.size()) break;
    }
    if (std::ferror(file.get())) {
        pf::Error cause = pf::posixError(errno, "read", path);
        failWithError(hcError(HCErrorFileManagement, pf::format("Failed to read file at path '%@'", path), &cause));
        return false;
    }
    return true;
}

void HCHTTPRequest::buildPostBody() {
    if (haveBuiltPostBody_ || error_) return;
    if (!postBodyFilePath_.empty()) {
        postBodyWriteStream_.reset();
        std::string sent = postBodyFilePath_;
        if (shouldCompressRequestBody_) {
            pf::Error error;
            auto path = makeTemporaryFile(&error);
            if (!path) {
                failWithError(hcError(HCErrorFileManagement, "Failed to create a temporary file for the request body",
                                      &error));
                return;
            }
            compressedPostBodyFilePath_ = *path;
            if (!HCDataCompressor::compressDataFromFile(postBodyFilePath_, compressedPostBodyFilePath_, &error)) {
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
        postLength_ = attributes->size;
    } else if (shouldCompressRequestBody_ && !postBody_->bytes.empty()) {
        pf::Error error;
        auto compressed = HCDataCompressor::compressData(*postBody_, &error);
        if (!compressed) {
            failWithError(error);
            return;
        }
        compressedPostBody_ = std::move(*compressed);
        postLength_ = compressedPostBody_.bytes.size();
    } else {
        postLength_ = postBody_->bytes.size();
    }
    if (postLength_ > 0) {
        const std::string method = requestMethod();
        if (method == "GET" || method == "DELETE" || method == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(postLength_));
    }
    haveBuiltPostBody_ = true;
}

// --- Headers ---------------------------------------------------------------------------

void HCHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
    // One value per name, whatever the case it is written in.
    for (auto it = requestHeaders_.begin(); it != requestHeaders_.end();) {
        if (pf::equalsIgnoringCase(it->first, name)) {
            it = requestHeaders_.erase(it);
        } else {
            ++it;
        }
    }
    requestHeaders_[name] = value;
}

void HCHTTPRequest::buildRequestHeaders() {
    if (haveBuiltRequestHeaders_) return;
    haveBuiltRequestHeaders_ = true;
    if (auto main = mainRequest()) {
        for (const auto& [name, value] : main->requestHeaders()) addRequestHeader(name, value.stringValue());
        return;
    }
    applyCookieHeader();
    if (headerNamed(requestHeaders_, "User-Agent").empty()) {
        const std::string agent = userAgentString_.empty() ? defaultUserAgentString() : userAgentString_;
        if (!agent.empty()) addRequestHeader("User-Agent", agent);
    }
    if (allowCompressedResponse_) addRequestHeader("Accept-Encoding", "gzip");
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
        partialDownloadSize_ = attributes->size;
    }
    if (partialDownloadSize_ > 0) addRequestHeader("Range", "bytes=" + std::to_string(partialDownloadSize_) + "-");
}

void HCHTTPRequest::applyCookieHeader() {
    if (useCookiePersistence_) {
        for (const Cookie& cookie : pf::net::CookieStorage::shared().cookiesForURL(url_)) {
            const bool known = std::any_of(requestCookies_.begin(), requestCookies_.end(),
                                           [&](const Cookie& c) { return sameCookie(c, cookie); });
            if (!known) requestCookies_.push_back(cookie);
        }
    }
    auto main = mainRequest();
    const std::vector<Cookie>& cookies = main ? main->requestCookies() : requestCookies_;
    if (!cookies.empty()) addRequestHeader("Cookie", Cookie::requestHeaderValue(cookies));
}

// --- Running -------------------------------------------------------------------------------

void HCHTTPRequest::main() {
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    try {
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
        if (!hasMainRequest()) {
            buildPostBody();
            if (error_) return;
        }
        if (requestMethod_ != "GET") downloadCache_.reset();

        requestMessage_.reset();
        auto message = pf::net::HTTPMessage::request(
            requestMethod_, url_, useHTTPVersionOne_ ? pf::net::kHTTPVersion1_0 : pf::net::kHTTPVersion1_1);
        if (!message) {
            failWithError(presetError(HCErrorUnableToCreateRequest));
            return;
        }
        requestMessage_ = std::move(*message);

        if (auto main = mainRequest()) main->buildRequestHeaders();
        const bool builtBefore = haveBuiltRequestHeaders_;
        buildRequestHeaders();
        if (error_) return;
        // A redirect that keeps the headers takes the new URL's cookies.
        if (builtBefore && !hasMainRequest()) applyCookieHeader();

        if (downloadCache_) {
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
            if (cachePolicy_ & (HCAskServerIfModifiedWhenStaleCachePolicy | HCAskServerIfModifiedCachePolicy)) {
                if (auto cached = downloadCache_->cachedResponseHeadersForURL(url_)) {
                    const std::string etag = headerNamed(*cached, "Etag");
                    if (!etag.empty()) addRequestHeader("If-None-Match", etag);
                    const std::string modified = headerNamed(*cached, "Last-Modified");
                    if (!modified.empty()) addRequestHeader("If-Modified-Since", modified);
                }
            }
        }

        applyAuthorizationHeader();
        for (const auto& [name, value] : requestHeaders_) {
            // A value holding a line break would add a header line of its own.
            if (!requestMessage_->setHeaderField(name, wireHeaderText(value.stringValue()))) {
                failWithError(hcError(HCErrorBuildingRequest, pf::format("Invalid request header '%@'", name)));
                return;
            }
        }
        if (configureProxies()) startRequest();
    } catch (const std::exception& e) {
        failWithException(e);
    }
}

void HCHTTPRequest::startRequest() {
    if (isCancelled()) return;
    requestStarted();

    downloadComplete_ = false;
    complete_ = false;
    totalBytesRead_ = 0;
    lastBytesRead_ = 0;
    if (redirectCount_ == 0) originalURL_ = url_;
    if (totalBytesSent_ > 0) removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    totalBytesSent_ = 0;
    contentLength_ = 0;
    responseHeaders_.clear();
    responseMessage_.reset();
    haveReadResponseHeaders_ = false;
    responseBytesSeen_ = 0;
    connectionCanBeReused_ = false;
    if (downloadDestinationPath_.empty()) rawResponseData_ = {};

    if (!requestMessage_) {
        failWithError(hcError(HCErrorBuildingRequest, "Unable to create read stream"));
        return;
    }

    // The body of this try.
    readStreamIsScheduled_ = false;
    postBodyReadStream_.reset();
    std::weak_ptr<HCHTTPRequest> weak = self();
    if (!postBodyFilePath_.empty() && pf::FileManager::fileExists(postBodyFilePath_)) {
        const bool compressed = !compressedPostBodyFilePath_.empty() && pf::FileManager::fileExists(compressedPostBodyFilePath_);
        postBodyReadStream_ = HCInputStream::inputStreamWithFileAtPath(
            compressed ? compressedPostBodyFilePath_ : postBodyFilePath_, weak);
    } else if (!postBody_->bytes.empty()) {
        std::shared_ptr<const pf::Data> bytes = postBody_;
        if (shouldCompressRequestBody_ && !compressedPostBody_.bytes.empty())
            bytes = std::make_shared<const pf::Data>(compressedPostBody_);
        postBodyReadStream_ = HCInputStream::inputStreamWithData(std::move(bytes), weak);
    }
    std::shared_ptr<pf::net::BodySource> body;
    if (postBodyReadStream_) {
        postBodyReadStream_->open();
        body = std::make_shared<RequestBodySource>(postBodyReadStream_, postLength_);
    }
    readStream_ = pf::net::HTTPReadStream::create(*requestMessage_, std::move(body));
    if (!readStream_) {
        failWithError(hcError(HCErrorBuildingRequest, "Unable to create read stream"));
        return;
    }

    if (pf::lowercase(url_.scheme()) == "https") {
        pf::net::TLSSettings tls;
        if (!validatesSecureCertificate_) tls.validatesCertificateChain = false;
        if (clientCertificateIdentity_) {
            tls.clientIdentity = clientCertificateIdentity_;
            for (const pf::Data& certificate : clientCertificates_)
                tls.clientIdentity->chainPEM.emplace_back(certificate.bytes.begin(), certificate.bytes.end());
        }
        readStream_->setTLSSettings(std::move(tls));
    }

    if (!proxyHost_.empty() && proxyPort_ > 0) {
        if (proxyType_.empty()) proxyType_ = kProxyTypeHTTP;
        pf::net::Proxy proxy;
        proxy.type = proxyType_ == kProxyTypeSOCKS ? pf::net::Proxy::Type::SOCKS : pf::net::Proxy::Type::HTTP;
        proxy.host = proxyHost_;
        proxy.port = proxyPort_;
        readStream_->setProxy(std::move(proxy));
    }

    expirePersistentConnections();
    {
        std::lock_guard<std::recursive_mutex> connections(connectionsLock());
        ConnectionPoolState& pool = poolState();
        if (url_.host().empty() || url_.scheme().empty()) {
            connectionInfo_.reset();
            shouldAttemptPersistentConnection_ = false;
        }
        if (shouldAttemptPersistentConnection_) {
            const int port = url_.port().value_or(0);
            if (connectionInfo_) {
                const ConnectionInfo& info = *connectionInfo_;
                bool drop = info.host != url_.host() || info.scheme != url_.scheme() || info.port != port ||
                            info.request.has_value();
                if (!drop && info.expires && *info.expires < pf::Clock::now()) {
                    drop = true;
                    dropConnectionRecord();
                }
                if (drop) connectionInfo_.reset();
            }
            if (!connectionInfo_) {
                // The last idle record of the same server wins.
                for (auto it = pool.records.rbegin(); it != pool.records.rend(); ++it) {
                    const ConnectionInfo& info = **it;
                    if (!info.request && info.host == url_.host() && info.scheme == url_.scheme() && info.port == port) {
                        connectionInfo_ = *it;
                        break;
                    }
                }
            }
            if (!connectionInfo_) {
                auto info = std::make_shared<ConnectionInfo>();
                info->id = ++pool.nextConnectionID;
                info->host = url_.host();
                info->port = port;
                info->scheme = url_.scheme();
                pool.records.push_back(info);
                connectionInfo_ = std::move(info);
            }
            if (requestID_ == 0) requestID_ = ++pool.nextRequestID;
            connectionInfo_->request = requestID_;
            connectionInfo_->expires.reset();
            readStream_->setPersistentConnectionID(connectionInfo_->id);
            readStream_->setAttemptPersistentConnection(true);
        }
    }

    // A throttled transfer sleeps until its wake-up time.
    bool asleep = false;
    if (HCBandwidthThrottle::shared().isBandwidthThrottled()) {
        auto wakeUp = HCBandwidthThrottle::shared().throttleWakeUpTime();
        asleep = wakeUp && *wakeUp > pf::Clock::now();
    }
    if (!readStreamIsScheduled_ && !asleep) scheduleReadStream();

    readStream_->setClient(pf::net::kStreamEventHasBytesAvailable | pf::net::kStreamEventEndEncountered |
                               pf::net::kStreamEventErrorOccurred,
                           [weak](pf::net::HTTPReadStream&, pf::net::StreamEvent event) {
                               if (auto request = weak.lock()) request->handleNetworkEvent(event);
                           });
    if (!readStream_->open()) {
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(hcError(HCErrorBuildingRequest, "Unable to start HTTP connection"));
        return;
    }

    if (!hasMainRequest()) {
        if (shouldResetUploadProgress_) {
            incrementUploadSizeBy(showAccurateProgress_ ? static_cast<long long>(postLength_) : 1);
            updateProgressIndicator(uploadProgressDelegate_, 0, 1);
        }
        if (shouldResetDownloadProgress_ && partialDownloadSize_ == 0)
            updateProgressIndicator(downloadProgressDelegate_, 0, 1);
    }

    lastActivityTime_ = pf::Clock::now();
    auto timer = pf::Timer::create(kStatusTimerInterval, true, [weak](pf::Timer&) {
        if (auto request = weak.lock()) request->updateStatus();
    });
    pf::RunLoop::current().addTimer(timer, runLoopMode_);
    setStatusTimer(std::move(timer));
}

// --- The stream on the run loop ---------------------------------------------------------

bool HCHTTPRequest::hasReadStream() const { return readStream_ != nullptr; }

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

void HCHTTPRequest::dropConnectionRecord() {
    std::lock_guard<std::recursive_mutex> connections(connectionsLock());
    if (!connectionInfo_) return;
    connectionInfo_->request.reset();
    auto& records = poolState().records;
    records.erase(std::remove(records.begin(), records.end(), connectionInfo_), records.end());
    pf::net::ConnectionPool::shared().closeIdle(connectionInfo_->id);
}

void HCHTTPRequest::expirePersistentConnections() {
    std::vector<std::uint64_t> expired;
    {
        std::lock_guard<std::recursive_mutex> connections(connectionsLock());
        auto& records = poolState().records;
        const double now = pf::Clock::now();
        for (auto it = records.begin(); it != records.end();) {
            const ConnectionInfo& info = **it;
            if (!info.request && info.expires && *info.expires <= now) {
                expired.push_back(info.id);
                it = records.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::uint64_t id : expired) pf::net::ConnectionPool::shared().closeIdle(id);
}

std::vector<HCHTTPRequest::ConnectionInfo> HCHTTPRequest::persistentConnections() {
    std::lock_guard<std::recursive_mutex> connections(connectionsLock());
    std::vector<ConnectionInfo> copy;
    for (const auto& record : poolState().records) copy.push_back(*record);
    return copy;
}

std::uint64_t HCHTTPRequest::connectionID() const {
    std::lock_guard<std::recursive_mutex> connections(connectionsLock());
    return connectionInfo_ ? connectionInfo_->id : 0;
}
