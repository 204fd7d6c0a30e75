// Reading the reply: the stream's events, the head (status, cookies,
// charset, keep-alive), the body, redirects, time-outs, the one retry on a
// new connection, and the body handed out as data and text.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "http/HCBandwidthThrottle.h"
#include "http/HCCacheDelegate.h"
#include "http/HCDataDecompressor.h"
#include "http/HCHTTPRequest.h"
#include "http/HCHTTPRequestDelegate.h"
#include "http/HCInputStream.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HTTPAuthentication.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/NetErrors.h"
#include "platform/net/StringEncoding.h"

namespace {

// performRedirect increments redirectCount_ before comparing with this, so counts 1 to 5 still
// call main() and the sixth redirect fails with HCErrorTooManyRedirects.
constexpr std::int32_t kMaximumRedirects = 5;  // the sixth fails

// A decimal count: digits only (a leading 0 is not octal, "0x" not hex).
std::optional<std::uint64_t> decimalValue(const std::string& text) {
    // Surrounding whitespace is trimmed first, so " 42 " gives 42, while an empty or all-space
    // value gives nullopt.
    const std::string digits = pf::trim(text);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // Trailing characters ("12abc"), a sign, or a value past 64 bits (result_out_of_range) all
    // give nullopt; callers then use value_or(0).
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The integer after `key` ("timeout=") in `text`, searching from `from`;
// `from` moves past it.
std::optional<long> scanInteger(const std::string& text, const std::string& key, std::size_t& from) {
    // Worked example: in "timeout=5, max=100" the timeout scan stops after the 5, and the max scan
    // then starts there and finds 100. If the key is missing, or no integer follows it, nullopt is
    // returned and `from` is left unchanged.
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + key.size();
    while (i < text.size() && text[i] == ' ') ++i;
    long value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, 10);
    if (ec != std::errc()) return std::nullopt;
    from = static_cast<std::size_t>(end - text.data());
    return value;
}

// Methods a server may receive twice with the effect of once.
bool isIdempotent(const std::string& method) {
    // The comparison is exact and case-sensitive: "get" is not matched. handleStreamError uses
    // this to decide whether a dropped request may be sent again.
    for (const char* m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (method == m) return true;
    return false;
}

// The result has HCErrorConnectionFailure as its code and the data-length-exceeds-maximum URL
// error as its cause. The limit appears in decimal in the message. Used both for an announced
// Content-Length over the cap and for a body that grows past it.
pf::Error tooLargeError(std::uint64_t limit) {
    pf::Error cause = pf::net::networkError(pf::net::kURLErrorDataLengthExceedsMaximum);
    return hcError(HCErrorConnectionFailure,
                   pf::format("The response is larger than the %@ bytes this client accepts", std::to_string(limit)),
                   &cause);
}

// What went wrong in a TLS failure, in words a user can act on: which check
// the server's certificate failed, with the stream's own account of it.
std::string tlsProblem(const pf::Error& streamError) {
    // Builds the text as "SSL problem (<check>; <stream description>)". The part after the
    // semicolon is left out when the stream's description is blank after trimming.
    std::string what;
    switch (streamError.code) {
    case pf::net::kSSLErrorUnknownRootCert:
    case pf::net::kSSLErrorNoRootCert: what = "the server's certificate is not from an authority this computer trusts"; break;
    case pf::net::kSSLErrorCertExpired: what = "the server's certificate has expired"; break;
    case pf::net::kSSLErrorCertNotYetValid: what = "the server's certificate is not valid yet"; break;
    // A chain failure is split on the stream's host-name-mismatch flag: set and true means the
    // certificate names another host, otherwise the chain could not be verified.
    case pf::net::kSSLErrorXCertChainInvalid: {
        auto mismatch = streamError.userInfo.find(pf::net::kErrorKeyHostNameMismatch);
        what = mismatch != streamError.userInfo.end() && mismatch->second.boolValue()
                   ? "the server's certificate is for another name"
                   : "the server's certificate could not be verified";
        break;
    }
    case pf::net::kSSLErrorBadCert: what = "the server's certificate cannot be used"; break;
    // Codes not listed above fall back to this general list of causes.
    default:
        what = "Possible causes may include a bad/expired/self-signed certificate, clock set to wrong date";
        break;
    }
    const std::string cause = pf::trim(streamError.localizedDescription);
    return "SSL problem (" + what + (cause.empty() ? "" : "; " + cause) + ")";
}

}  // namespace

// --- Events ----------------------------------------------------------------------------------

void HCHTTPRequest::handleNetworkEvent(unsigned event) {
    // Holds a reference for the length of the call, since the handlers below can finish the
    // request.
    auto keep = self();
    {
        // The mutex is recursive because handlers lock it again: handleStreamError calls
        // checkRequestStatus, which takes cancelledLock_ once more.
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        if (complete_ || cancelled_) return;
        // Only one event is handled per call, in the order bytes, end, error. A mask with both
        // bytes-available and end bits handles only the bytes.
        if (event & pf::net::kStreamEventHasBytesAvailable) {
            handleBytesAvailable();
        } else if (event & pf::net::kStreamEventEndEncountered) {
            handleStreamComplete();
        } else if (event & pf::net::kStreamEventErrorOccurred) {
            handleStreamError();
        }
        performThrottling();
    }
    // Redirects and credential retries are started only after the whole reply has been read
    // (downloadComplete_, set in handleStreamComplete) and only when no error was recorded.
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error_) return;
    if (downloadComplete_ && needsRedirect_) {
        auto d = delegate();
        auto q = queue();
        // When the delegate or the queue implements the will-redirect selector, it decides whether
        // to follow; otherwise the redirect is followed at once.
        const bool confirmed = (d && d->respondsToSelector(willRedirectSelector_)) ||
                               (q && q->respondsToSelector("request:willRedirectToURL:"));
        if (confirmed) {
            // The delegate answers with redirectToURL().
            requestWillRedirectToURL(redirectURL_);
            // Cleared after being passed on, so only a URL supplied later through redirectToURL()
            // is followed.
            redirectURL_ = URL();
        } else {
            performRedirect();
        }
    } else if (downloadComplete_ && authenticationNeeded_) {
        attemptToApplyCredentialsAndResume();
    }
}

void HCHTTPRequest::readResponseHeaders() {
    // Reset on every head: 0 means none, 1 means the server asked (401), 2 means the proxy asked
    // (407). handleStreamComplete and handleNetworkEvent branch on it.
    authenticationNeeded_ = 0;
    if (!readStream_) return;
    const auto& head = readStream_->responseHeader();
    // Returns before haveReadHeaders is set, so an incomplete head is tried again on the next
    // bytes-available event.
    if (!head || !head->isHeaderComplete()) return;
    response_.haveReadHeaders = true;
    response_.message = *head;

    response_.headers.clear();
    for (const auto& [name, value] : head->headers().combined())
        response_.headers[name] = pf::net::decodeText(value, pf::net::kISOLatin1StringEncoding).value_or(value);
    response_.statusCode = head->statusCode();
    response_.statusMessage = head->statusLine();

    // The cache is checked before challenges, cookies and length, so a usable cached answer
    // replaces all of that and ends the work on this head.
    if (downloadCache_ && downloadCache_->canUseCachedDataForRequest(*this)) {
        downloadCache_->updateExpiryForRequest(*this, secondsToCache_);
        useDataFromCache();
        return;
    }

    if (response_.statusCode == 401) {
        authenticationNeeded_ = 1;
        // Tells the object whether the credentials it carried were refused.
        if (serverChallenge_.authentication) serverChallenge_.authentication->updateFromResponse(*head);
    } else if (response_.statusCode == 407) {
        authenticationNeeded_ = 2;
        if (proxyChallenge_.authentication) proxyChallenge_.authentication->updateFromResponse(*head);
    }

    // Basic credentials that worked before any challenge serve the next
    // requests to this server at once.
    if (!authenticationNeeded_ && !serverChallenge_.authentication && serverChallenge_.scheme == "Basic" && !authentication_.username.empty() &&
        !authentication_.password.empty() && options_.useSessionPersistence && ownCredentialsApplyTo(url_)) {
        SessionCredentials entry;
        entry.credentials = std::make_shared<const Credentials>(Credentials{authentication_.username, authentication_.password, authentication_.domain});
        entry.url = url_;
        entry.authenticationScheme = "Basic";
        storeAuthenticationCredentialsInSessionStore(std::move(entry));
    }

    parseStringEncodingFromHeaders();

    // Cookies are always parsed into response_.cookies; they go to shared and session storage only
    // with cookie persistence on.
    response_.cookies = Cookie::cookiesFromResponseHeaders(head->headers(), url_);
    if (options_.useCookiePersistence && !response_.cookies.empty()) {
        pf::net::CookieStorage::shared().setCookies(response_.cookies);
        for (const Cookie& cookie : response_.cookies) addSessionCookie(cookie);
    }

    // Length and progress are handled only for a reply that is not being redirected, since a
    // redirect's body is not the body being downloaded.
    if (!willRedirect()) {
        auto main = mainRequest();
        HCHTTPRequest& target = main ? *main : *this;
        const std::string length = headerNamed(response_.headers, "Content-Length");
        if (!length.empty()) {
            // A Content-Length that is not a plain decimal counts as 0.
            const std::uint64_t value = decimalValue(length).value_or(0);
            if (main && options_.allowCompressedResponse && value == 20) {
                // A HEAD reply of 20 bytes is likely the length of a gzip of nothing.
                main->setShowAccurateProgress(false);
            } else {
                target.response_.contentLength = value;
                if (progress_.showAccurateProgress && progress_.shouldResetDownloadProgress)
                    target.incrementDownloadSizeBy(static_cast<long long>(value + response_.partialDownloadSize));
            }
        } else if (progress_.showAccurateProgress && progress_.shouldResetDownloadProgress) {
            target.progress_.showAccurateProgress = false;
            target.incrementDownloadSizeBy(1);
        }
        // A body announced larger than what may be kept fails at once.
        if (keepsResponseInMemory() && !main && response_.contentLength > maximumResponseLength_) {
            cancelLoad();
            failWithError(tooLargeError(maximumResponseLength_));
            return;
        }
    }

    if (options_.shouldAttemptPersistentConnection) {
        const std::string connection = pf::lowercase(headerNamed(response_.headers, "Connection"));
        // HTTP/1.1 and later replies are reusable unless they say Connection: close; an HTTP/1.0
        // reply must say keep-alive.
        if ((head->version() != pf::net::kHTTPVersion1_0 || connection == "keep-alive") && connection != "close") {
            const std::string keepAlive = headerNamed(response_.headers, "Keep-Alive");
            if (!keepAlive.empty()) {
                std::size_t at = 0;
                // A missing or unreadable timeout counts as 0.
                const long timeout = scanInteger(keepAlive, "timeout=", at).value_or(0);
                // The search starts where timeout= ended, or at the start when there was no
                // timeout=.
                const long max = scanInteger(keepAlive, "max=", at).value_or(0);
                // Example: "timeout=15, max=100" allows reuse with a 15-second timeout; "max=3"
                // does not allow reuse. Without a Keep-Alive header, the connection is reused with
                // the timeout already set.
                if (max > 5) {
                    connectionCanBeReused_ = true;
                    options_.persistentConnectionTimeoutSeconds = static_cast<double>(timeout);
                }
            } else {
                connectionCanBeReused_ = true;
            }
        }
    }

    // The delegates are told only after status, cookies, encoding and reuse are all settled.
    requestReceivedResponseHeaders(response_.headers);
}

void HCHTTPRequest::handleBytesAvailable() {
    // The head may complete in the same event that brings the first body bytes.
    if (!response_.haveReadHeaders) readResponseHeaders();
    if (complete_ || !readStream_ || !readStream_->hasBytesAvailable()) return;

    // The read size follows the announced length: up to 65536 bytes (or unknown, 0) reads 16 KiB;
    // 65537 to 262144 reads 64 KiB; more reads 256 KiB.
    std::size_t size = 16384;
    if (response_.contentLength > 262144) {
        size = 262144;
    } else if (response_.contentLength > 65536) {
        size = 65536;
    }
    HCBandwidthThrottle& throttle = HCBandwidthThrottle::shared();
    if (throttle.isBandwidthThrottled()) {
        const std::uint64_t max = throttle.maxBandwidthPerSecond();
        const std::uint64_t used = throttle.bandwidthUsedInLastSecond();
        const std::uint64_t left = max > used ? max - used : 0;
        // A throttled read takes at most a quarter of what is left of this second's allowance, and
        // never less than 1 byte. Example: max 100000, used 60000 leaves 40000, so min(16384,
        // 10000) gives 10000.
        size = left < 4 ? 1 : std::min<std::size_t>(size, static_cast<std::size_t>(left / 4));
    }
    // The buffer is reused by every request on this thread, so its bytes are copied out, or
    // written, before this call returns.
    thread_local std::vector<std::uint8_t> buffer;
    buffer.resize(size);
    const long n = readStream_->read(buffer.data(), size);
    // A negative count is a stream failure; 0 means nothing was read this time.
    if (n < 0) {
        handleStreamError();
        return;
    }
    if (n == 0) return;
    const auto count = static_cast<std::size_t>(n);

    std::optional<pf::Data> inflated;
    if (isResponseCompressed() && !shouldWaitToInflateCompressedResponses_) {
        // One decompressor serves the whole reply; handleStreamComplete resets it, so a redirect
        // or retry starts fresh.
        if (!response_.decompressor) {
            response_.decompressor = HCDataDecompressor::decompressor();
            // The inflated body kept in memory obeys the request's cap; bytes
            // handed on or written to a file are not kept.
            response_.decompressor->setMaximumInflatedLength(keepsResponseInMemory() ? maximumResponseLength_ : UINT64_MAX);
        }
        pf::Error error;
        inflated = response_.decompressor->uncompressBytes(buffer.data(), count, &error);
        // Corrupt data, or output past the cap, ends the request here.
        if (error) {
            cancelLoad();
            failWithError(error);
            return;
        }
    }

    // Counts bytes as they came over the wire (compressed), not inflated bytes.
    response_.totalBytesRead += count;
    lastActivityTime_ = pf::Clock::now();
    incrementBandwidthUsedInLastSecond(count);

    // A redirect of a resumable download keeps nothing of this reply.
    if (needsRedirect_ && allowResumeForFileDownloads_ && !downloadDestinationPath_.empty()) return;

    const auto d = delegate();
    // When a block or a delegate takes the data, nothing is kept or written here; it gets the
    // inflated bytes when there are any.
    const bool handsOn = blocks_.dataReceived || (d && d->respondsToSelector(didReceiveDataSelector_));
    if (handsOn) {
        pf::Data bytes;
        if (inflated) {
            bytes = std::move(*inflated);
        } else {
            bytes.bytes.assign(buffer.begin(), buffer.begin() + n);
        }
        passOnReceivedData(bytes);
        return;
    }
    if (downloadDestinationPath_.empty()) {
        pf::Data& raw = response_.rawData;
        const std::size_t adding = inflated ? inflated->bytes.size() : count;
        // Checked before adding. Example: cap 1000 with 900 held refuses 200 more bytes, while
        // exactly 100 more is allowed.
        if (raw.bytes.size() + adding > maximumResponseLength_) {
            cancelLoad();
            failWithError(tooLargeError(maximumResponseLength_));
            return;
        }
        // A body of announced length is kept in one buffer of that size, not
        // in a series of ever larger copies (twice its size at a time).
        if (raw.bytes.empty() && !inflated && response_.contentLength > 0 &&
            response_.contentLength <= maximumResponseLength_)
            raw.bytes.reserve(static_cast<std::size_t>(response_.contentLength));
        if (inflated) {
            raw.bytes.insert(raw.bytes.end(), inflated->bytes.begin(), inflated->bytes.end());
        } else {
            raw.bytes.insert(raw.bytes.end(), buffer.begin(), buffer.begin() + n);
        }
        return;
    }
    // File downloads get the raw bytes and, when inflating as it reads, the inflated bytes as
    // well.
    writeDownloadBytes(buffer.data(), count, inflated);
}

// Opens its output streams on first use and writes each piece to them; any failure cancels the
// load and fails the request.
void HCHTTPRequest::writeDownloadBytes(const std::uint8_t* bytes, std::size_t length,
                                       const std::optional<pf::Data>& inflated) {
    if (!fileDownloadOutputStream_) {
        bool append = false;
        // With no temporary file yet, a new one is made. An existing one is appended to only when
        // resuming and the server answered with a Content-Range; otherwise "wb" empties it.
        if (temporaryFileDownloadPath_.empty()) {
            pf::Error error;
            auto path = makeTemporaryFile(&error);
            if (!path) {
                cancelLoad();
                failWithError(hcError(HCErrorFileManagement, "Failed to create a temporary file for the download", &error));
                return;
            }
            temporaryFileDownloadPath_ = *path;
        } else if (allowResumeForFileDownloads_ && !headerNamed(response_.headers, "Content-Range").empty()) {
            append = true;  // the server sends the rest of what is there
        }
        // Without appending, the bytes once on disk are gone, so they no longer count toward
        // progress.
        if (!append) response_.partialDownloadSize = 0;
        fileDownloadOutputStream_.reset(std::fopen(temporaryFileDownloadPath_.c_str(), append ? "ab" : "wb"));
    }
    // The inflated file is opened on the first inflated piece. If it cannot be made, its stream
    // stays empty and the write check below fails.
    if (inflated && !inflatedFileDownloadOutputStream_) {
        if (temporaryUncompressedDataDownloadPath_.empty()) {
            auto path = makeTemporaryFile(nullptr);
            if (path) temporaryUncompressedDataDownloadPath_ = *path;
        }
        if (!temporaryUncompressedDataDownloadPath_.empty())
            inflatedFileDownloadOutputStream_.reset(std::fopen(temporaryUncompressedDataDownloadPath_.c_str(), "wb"));
    }
    // Each write must take every byte; a short write counts as a failure. The error names the
    // compressed temporary path and carries errno.
    bool written = fileDownloadOutputStream_ &&
                   std::fwrite(bytes, 1, length, fileDownloadOutputStream_.get()) == length;
    if (written && inflated)
        written = inflatedFileDownloadOutputStream_ &&
                  std::fwrite(inflated->bytes.data(), 1, inflated->bytes.size(), inflatedFileDownloadOutputStream_.get()) ==
                      inflated->bytes.size();
    if (!written) {
        pf::Error cause = pf::posixError(errno, "write", temporaryFileDownloadPath_);
        cancelLoad();
        failWithError(hcError(HCErrorFileManagement,
                              pf::format("Failed to write to file at path '%@'", temporaryFileDownloadPath_), &cause));
    }
}

void HCHTTPRequest::handleStreamComplete() {
    // Stops the status ticks, so no time-out fires on a finished reply.
    setStatusTimer(nullptr);
    downloadComplete_ = true;
    // A reply can end before any bytes-available event read its head. Reading it here may fail the
    // request or answer from the cache, and then nothing more is done.
    if (!response_.haveReadHeaders) {
        readResponseHeaders();
        if (error_ || didUseCachedResponse_) return;
    }
    {
        // Final counters and progress are set under the progress lock, so progress readers see
        // them together.
        std::lock_guard<std::recursive_mutex> progress(progressLock());
        response_.lastBytesSent = response_.totalBytesSent;
        if (readStream_) response_.totalBytesSent = readStream_->requestBytesWritten();
        complete_ = true;
        // With no announced length, the wire byte count becomes the length, so progress ends at
        // full.
        if (response_.contentLength == 0) response_.contentLength = response_.totalBytesRead;
        updateProgressIndicators();
        if (postBodyReadStream_) {
            postBodyReadStream_->close();
            postBodyReadStream_.reset();
        }
        response_.decompressor.reset();
        // The retry with credentials sends the same body file again.
        if (didCreateTemporaryPostDataFile_ && authenticationNeeded_ == 0) {
            removeTemporaryFile(body_.postBodyFilePath, true);
            removeTemporaryFile(compressedPostBodyFilePath_, true);
        }
    }

    pf::Error fileError;
    if (!downloadDestinationPath_.empty()) {
        // Closing the streams first makes the files complete before they are moved.
        fileDownloadOutputStream_.reset();
        inflatedFileDownloadOutputStream_.reset();
        // A redirected resumable download leaves its partial file in place for the next request to
        // add to.
        if (!(needsRedirect_ && allowResumeForFileDownloads_)) fileError = finishDownloadToFile();
    }
    if (downloadCache_ && !fileError) downloadCache_->storeResponseForRequest(*this, secondsToCache_);

    HCConnectionPool& pool = HCConnectionPool::shared();
    // A connection that may not be reused is taken off the schedule and closed; in every case it
    // is released with an expiry of now plus the keep-alive timeout.
    if (!connectionCanBeReused_) {
        unscheduleReadStream();
        // The network layer may have kept the connection: it is not to be used again.
        pool.closeIdleConnection(connectionInfo_);
    }
    pool.release(connectionInfo_, pf::Clock::now() + options_.persistentConnectionTimeoutSeconds);
    // The read stream is kept while credentials are still to be applied.
    if (!authenticationNeeded_) destroyReadStream();

    // Only a final reply reports here. handleNetworkEvent continues redirects and authentication
    // after this returns.
    if (!needsRedirect_ && !authenticationNeeded_ && !didUseCachedResponse_) {
        // A body kept compressed is inflated only when read: that it
        // inflates, within the cap, is known now, so a reply that never
        // would is a failure rather than a success without a body.
        if (!fileError) fileError = inflationErrorOfKeptBody();
        if (fileError) {
            failWithError(fileError);
        } else {
            requestFinished();
        }
        markAsFinished();
    }
}

// Mirrors the branches of handleBytesAvailable: true only when bytes go neither to a file nor to a
// block or delegate.
bool HCHTTPRequest::keepsResponseInMemory() const {
    const auto d = delegate();
    return downloadDestinationPath_.empty() && !blocks_.dataReceived &&
           !(d && d->respondsToSelector(didReceiveDataSelector_));
}

pf::Error HCHTTPRequest::inflationErrorOfKeptBody() const {
    // Only a compressed body kept compressed in memory is checked; anything else returns no error.
    if (!isResponseCompressed() || !shouldWaitToInflateCompressedResponses_ || !downloadDestinationPath_.empty() ||
        response_.rawData.bytes.empty())
        return {};
    // Inflated piece by piece and let go: only the count is needed.
    auto decompressor = HCDataDecompressor::decompressor();
    decompressor->setMaximumInflatedLength(maximumResponseLength_);
    constexpr std::size_t kPiece = 64 * 1024;
    const auto& raw = response_.rawData.bytes;
    // Stops at the first reported error, or once the decompressor says its stream has ended, or
    // when the data runs out.
    for (std::size_t at = 0; at < raw.size() && decompressor->streamReady(); at += kPiece) {
        pf::Error error;
        decompressor->uncompressBytes(raw.data() + at, std::min(kPiece, raw.size() - at), &error);
        if (error) return error;
    }
    return {};
}

// Puts the finished download at downloadDestinationPath_ and returns an error on failure; it
// returns an empty error on success.
pf::Error HCHTTPRequest::finishDownloadToFile() {
    const bool compressed = isResponseCompressed();
    std::string source = temporaryFileDownloadPath_;
    // When inflating as it reads, the inflated file becomes the destination; otherwise the raw
    // file does.
    if (compressed && !shouldWaitToInflateCompressedResponses_) source = temporaryUncompressedDataDownloadPath_;
    pf::Error error;
    // An existing destination is removed first, and a failed removal is returned as is.
    if (pf::FileManager::fileExists(downloadDestinationPath_) && !removeFileAtPath(downloadDestinationPath_, &error))
        return error;
    // An empty path means no byte was ever written, so no temporary file was made.
    if (source.empty()) {
        // Nothing came: the destination is an empty file.
        if (!pf::FileManager::writeAtomically(downloadDestinationPath_, "", &error))
            return hcError(HCErrorFileManagement,
                           pf::format("Failed to move file from '%@' to '%@'", source, downloadDestinationPath_), &error);
        return {};
    }
    if (compressed && shouldWaitToInflateCompressedResponses_) {
        // Inflated now, straight into the destination; the compressed temporary file is then
        // removed.
        if (!HCDataDecompressor::uncompressDataFromFile(source, downloadDestinationPath_, &error)) return error;
        removeTemporaryDownloadFile();
        return {};
    }
    pf::Error cause;
    if (!pf::FileManager::moveItem(source, downloadDestinationPath_, &cause))
        return hcError(HCErrorFileManagement,
                       pf::format("Failed to move file from '%@' to '%@'", source, downloadDestinationPath_), &cause);
    // The moved path is cleared, so later cleanup of temporary files does not delete the
    // destination. When the inflated file was moved, the compressed one left behind is removed.
    if (source == temporaryFileDownloadPath_) {
        temporaryFileDownloadPath_.clear();
    } else {
        temporaryUncompressedDataDownloadPath_.clear();
        removeTemporaryDownloadFile();
    }
    return {};
}

void HCHTTPRequest::handleStreamError() {
    const pf::Error streamError = readStream_ ? readStream_->error() : pf::Error{};
    // A failure already recorded only needs the load torn down.
    if (error_) {
        cancelLoad();
        return;
    }
    // Counts as dropped: a POSIX not-connected or broken-pipe error, or a network-connection-lost
    // error.
    const bool dropped = (streamError.domain == pf::kPOSIXErrorDomain &&
                          (streamError.code == pf::net::kPOSIXNotConnected || streamError.code == pf::net::kPOSIXBrokenPipe)) ||
                         (streamError.domain == pf::net::kCFNetworkErrorDomain &&
                          streamError.code == pf::net::kURLErrorNetworkConnectionLost);
    // Only a request the server cannot have seen goes out again: one sent
    // on a kept connection that broke before any byte of a reply, and whose
    // method may be repeated. Anything else is reported as it is.
    const bool unseen = readStream_ && readStream_->connectionWasReused() && readStream_->responseBytesReceived() == 0 &&
                        isIdempotent(requestMethod_);
    // retryUsingNewConnection refuses once any retry has happened, so at most one new attempt is
    // made here; otherwise the failure falls through and is reported.
    if (dropped && unseen && retryUsingNewConnection()) return;

    std::string description = "A connection failure occurred";
    // Only TLS failures get the certificate detail from tlsProblem.
    if (pf::net::isTLSError(streamError)) description += ": " + tlsProblem(streamError);
    cancelLoad();
    failWithError(hcError(HCErrorConnectionFailure, description, &streamError));
    checkRequestStatus();
}

bool HCHTTPRequest::retryUsingNewConnection() {
    // retryCount_ is shared with the time-out retries in checkRequestStatus: after a time-out
    // retry, a dropped connection is not retried.
    if (retryCount_ != 0) return false;
    // The flag is raised only while cancelLoad() runs.
    willRetryRequest_ = true;
    cancelLoad();
    willRetryRequest_ = false;
    // The pool forgets the broken connection, so startRequest opens a new one.
    HCConnectionPool::shared().forget(connectionInfo_);
    ++retryCount_;
    startRequest();
    return true;
}

// --- Redirects -------------------------------------------------------------------------------

bool HCHTTPRequest::willRedirect() {
    // Returns true only after rewriting the request for the new URL and setting needsRedirect_;
    // every false return leaves the request untouched.
    if (!shouldRedirect_) return false;
    const std::string location = headerNamed(response_.headers, "Location");
    if (location.empty()) return false;
    const int status = response_.statusCode;
    // Only 301, 302, 303 and 307 redirect; other statuses keep the reply even when a Location is
    // present.
    if (status != 301 && status != 302 && status != 303 && status != 307) return false;
    // A relative Location is resolved against url_.
    auto target = URL::resolve(location, url_);
    // A Location that names no URL leaves the reply as it is.
    if (!target || !target->isAbsolute()) return false;
    // What went out encrypted never goes on in the clear (its form, its
    // cookies, a secret in its path): the redirect is the answer.
    if (pf::equalsIgnoringCase(url_.scheme(), "https") && !pf::equalsIgnoringCase(target->scheme(), "https")) {
        pf::log(pf::LogLevel::Warning, pf::format("HTTP: a redirect from https://%@ to %@://%@ is not followed",
                                                  url_.host(), target->scheme(), target->host()));
        return false;
    }

    // The delegates are told before the request is rewritten.
    requestRedirected();
    // 303 always becomes a bodyless GET, and 301 and 302 do so unless RFC 2616 behaviour is set.
    // Only User-Agent and Accept survive, and the headers are built again.
    if (status == 303 || ((status == 301 || status == 302) && !shouldUseRFC2616RedirectBehaviour_)) {
        setRequestMethod("GET");
        body_.postBody = std::make_shared<pf::Data>();
        compressedPostBody_ = {};
        body_.postLength = 0;
        if (didCreateTemporaryPostDataFile_) {
            removeTemporaryFile(body_.postBodyFilePath, true);
            removeTemporaryFile(compressedPostBodyFilePath_, true);
        }
        body_.postBodyFilePath.clear();
        compressedPostBodyFilePath_.clear();
        body_.shouldStreamPostDataFromDisk = false;
        pf::Dictionary kept;
        for (const auto& [name, value] : requestHeaders_)
            if (pf::equalsIgnoringCase(name, "User-Agent") || pf::equalsIgnoringCase(name, "Accept")) kept[name] = value;
        requestHeaders_ = std::move(kept);
        haveBuiltRequestHeaders_ = false;
    } else {
        // 307 (and 301 or 302 under RFC 2616) keep method and body; Cookie is always dropped, and
        // Authorization is dropped when the origin changes.
        for (auto it = requestHeaders_.begin(); it != requestHeaders_.end();) {
            // Credentials stay with the scheme, host and port they were given for.
            const bool credentials = pf::equalsIgnoringCase(it->first, "Authorization") && !isSameOrigin(*target, url_);
            if (pf::equalsIgnoringCase(it->first, "Cookie") || credentials) {
                it = requestHeaders_.erase(it);
            } else {
                ++it;
            }
        }
    }
    redirectURL_ = *target;
    needsRedirect_ = true;
    // Cleared along with the Cookie header.
    requestCookies_.clear();
    return true;
}

void HCHTTPRequest::performRedirect() {
    const URL target = redirectURL_;
    setURL(target);
    // Set so that events still arriving for the old stream are ignored by handleNetworkEvent.
    complete_ = true;
    needsRedirect_ = false;
    ++redirectCount_;
    if (redirectCount_ > kMaximumRedirects) {
        failWithError(presetError(HCErrorTooManyRedirects));
        return;
    }
    main();
}

// Runs on the request's own thread and is ignored once the request has failed or been cancelled.
void HCHTTPRequest::redirectToURL(const URL& url) {
    performOnRequestThread([url](HCHTTPRequest& request) {
        std::lock_guard<std::recursive_mutex> lock(request.cancelledLock_);
        if (request.error_ || request.cancelled_) return;
        request.redirectURL_ = url;
        request.performRedirect();
    });
}

// --- Status ticks and time-outs -------------------------------------------------------------

void HCHTTPRequest::updateStatus() {
    auto keep = self();
    checkRequestStatus();
    // The timer stops once the request is no longer in progress.
    if (!inProgress_) setStatusTimer(nullptr);
}

void HCHTTPRequest::checkRequestStatus() {
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (cancelled_ || complete_) return;
    performThrottling();
    if (shouldTimeOut()) {
        // Time-out retries share retryCount_ with the dropped-connection retry, up to
        // numberOfTimesToRetryOnTimeout.
        if (retryCount_ < options_.numberOfTimesToRetryOnTimeout) {
            // Resumes past what arrived. Example: 1000 bytes on disk sends "Range: bytes=1000-".
            if (response_.partialDownloadSize > 0 && requestMessage_)
                requestMessage_->setHeaderField("Range", "bytes=" + std::to_string(response_.partialDownloadSize) + "-");
            ++retryCount_;
            destroyReadStream();
            // The silent connection is not to be used again.
            HCConnectionPool::shared().forget(connectionInfo_);
            startRequest();
            return;
        }
        // Marked complete after failing, so later ticks return at once.
        failWithError(presetError(HCErrorTimedOut));
        cancelLoad();
        complete_ = true;
        return;
    }
    if (!readStream_) return;
    // Upload progress counts as activity, so a slow upload is not timed out while bytes go out.
    if (body_.postLength > 0) {
        response_.lastBytesSent = response_.totalBytesSent;
        response_.totalBytesSent = readStream_->requestBytesWritten();
        if (response_.totalBytesSent > response_.lastBytesSent) {
            lastActivityTime_ = pf::Clock::now();
            incrementBandwidthUsedInLastSecond(response_.totalBytesSent - response_.lastBytesSent);
        }
    }
    // Bytes of the reply's head (and framing) are activity too, though no
    // body byte is readable yet.
    const std::uint64_t received = readStream_->responseBytesReceived();
    if (received > response_.bytesSeen) {
        response_.bytesSeen = received;
        lastActivityTime_ = pf::Clock::now();
    }
    updateProgressIndicators();
}

// Never times out without a scheduled stream, without a first activity time, or with a time-out of
// 0 or less. Example with 10 s: no body times out after more than 10 s idle; a body past the
// upload buffer does too; otherwise more than 15 s is needed.
bool HCHTTPRequest::shouldTimeOut() const {
    if (!readStream_ || !readStreamIsScheduled_ || !lastActivityTime_ || options_.timeOutSeconds <= 0) return false;
    const double idle = pf::Clock::now() - *lastActivityTime_;
    if (idle <= options_.timeOutSeconds) return false;
    if (body_.postLength == 0) return true;
    if (uploadBufferSize_ > 0 && response_.totalBytesSent > uploadBufferSize_) return true;
    // A body still held in the send buffer shows no progress for a while.
    return idle > 1.5 * options_.timeOutSeconds;
}

// --- Stopping and failing ----------------------------------------------------------------------

void HCHTTPRequest::cancelLoad() {
    // Ends any proxy-configuration fetch and the stream before dropping the load.
    endPACFileFetch();
    destroyReadStream();
    dropLoad(/*failOnError=*/true);
}

// --- The body as data and text ------------------------------------------------------------------

bool HCHTTPRequest::isResponseCompressed() const {
    // Any Content-Encoding containing "gzip" in any case counts, "x-gzip" included.
    return pf::lowercase(headerNamed(response_.headers, "Content-Encoding")).find("gzip") != std::string::npos;
}

std::optional<pf::Data> HCHTTPRequest::responseData() const {
    // File downloads keep no body in memory.
    if (!downloadDestinationPath_.empty()) return std::nullopt;
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_ && !response_.rawData.bytes.empty()) {
        pf::Error error;
        // Inflates a fresh copy on every call, within the cap; the error is not passed on.
        return HCDataDecompressor::uncompressData(response_.rawData, maximumResponseLength_, &error);
    }
    return response_.rawData;
}

std::optional<std::string_view> HCHTTPRequest::responseUTF8Text() const {
    // The view points into rawData without copying and stays valid only while rawData is
    // unchanged.
    if (!downloadDestinationPath_.empty() || response_.encoding != kUTF8StringEncoding) return std::nullopt;
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_ && !response_.rawData.bytes.empty())
        return std::nullopt;
    // A compressed body kept compressed has no UTF-8 view; responseString inflates it instead.
    const std::string_view bytes(reinterpret_cast<const char*>(response_.rawData.bytes.data()),
                                 response_.rawData.bytes.size());
    if (!pf::isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::string> HCHTTPRequest::responseString() const {
    if (!downloadDestinationPath_.empty()) return std::nullopt;
    const auto text = [this](const pf::Data& data) {
        const std::string_view bytes(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
        std::optional<std::string> decoded = pf::net::decodeText(bytes, response_.encoding);
        // The fallback is tried only when the first decoding fails.
        if (!decoded && response_.fallbackEncoding) decoded = pf::net::decodeText(bytes, *response_.fallbackEncoding);
        return decoded;
    };
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_ && !response_.rawData.bytes.empty()) {
        std::optional<pf::Data> inflated = responseData();
        if (!inflated) return std::nullopt;
        return text(*inflated);
    }
    // Read in place: a large body is not copied once more on its way to text.
    return text(response_.rawData);
}

void HCHTTPRequest::parseMimeType(const std::string& contentType, std::string* mimeType,
                                  std::optional<std::uint64_t>* encoding) {
    // Example: "text/html; charset=UTF-8" gives mimeType "text/html" and the encoding for the name
    // "UTF-8".
    if (contentType.empty()) return;
    const std::size_t semicolon = contentType.find(';');
    if (mimeType) *mimeType = pf::trim(contentType.substr(0, semicolon));
    if (semicolon == std::string::npos || !encoding) return;
    const std::string rest = contentType.substr(semicolon + 1);
    // Searches a lowercased copy of the same length, so the index found also fits rest, and
    // "Charset=" matches.
    const std::size_t at = pf::lowercase(rest).find("charset=");
    if (at == std::string::npos) return;
    const std::size_t start = at + 8;
    const std::size_t end = rest.find(';', start);
    const std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An unknown name leaves *encoding as it was.
    if (auto known = pf::net::encodingFromIANAName(name)) *encoding = *known;
}

void HCHTTPRequest::parseStringEncodingFromHeaders() {
    std::optional<std::uint64_t> encoding;
    parseMimeType(headerNamed(response_.headers, "Content-Type"), nullptr, &encoding);
    // Reset first, so a fallback from a previous reply never carries over.
    response_.fallbackEncoding.reset();
    if (encoding) {
        response_.encoding = *encoding;
        return;
    }
    // No charset this layer can decode (none named, an unknown name, a type
    // such as application/octet-stream): UTF-8, as JSON is and what services
    // send is; only bytes that are no valid UTF-8 are read in the default
    // encoding.
    response_.encoding = kUTF8StringEncoding;
    if (defaultResponseEncoding_ != kUTF8StringEncoding) response_.fallbackEncoding = defaultResponseEncoding_;
}

// --- Answers from the cache ---------------------------------------------------------------------

void HCHTTPRequest::useDataFromCache() {
    // Serves the request from the download cache, but only when both headers and data are stored.
    if (!downloadCache_) return;
    auto headers = downloadCache_->cachedResponseHeadersForURL(url_);
    auto data = downloadCache_->cachedResponseDataForURL(url_);
    if (!headers || !data) return;
    auto main = mainRequest();
    HCHTTPRequest& target = main ? *main : *this;

    // The live reply is abandoned part-way through.
    if (readStream_) {
        // The live reply is not read on: its connection cannot be used again.
        connectionCanBeReused_ = false;
        destroyReadStream();
        dropConnectionRecord();
    }
    // The status comes from a header stored with the cached headers, not from a live status line.
    response_.statusCode = static_cast<std::int32_t>((*headers)["X-HCHTTPRequest-Response-Status-Code"].integerValue());
    didUseCachedResponse_ = true;
    // The main request, when there is one, gets the same headers.
    target.response_.headers = *headers;
    response_.headers = *headers;
    if (downloadDestinationPath_.empty()) {
        response_.rawData = std::move(*data);
    } else {
        // A file download is served by pointing the destination at the cached file.
        downloadDestinationPath_ = downloadCache_->pathToCachedResponseDataForURL(url_);
    }
    // The length comes from the cached headers, and every byte counts as read, so progress shows
    // full.
    response_.contentLength = decimalValue(headerNamed(*headers, "Content-Length")).value_or(0);
    response_.totalBytesRead = response_.contentLength;
    parseStringEncodingFromHeaders();
    pf::net::HTTPHeaderFields fields;
    // The cached headers are rebuilt as header fields so cookies are parsed the same way as for a
    // live reply.
    for (const auto& [name, value] : *headers) fields.add(name, value.stringValue());
    response_.cookies = Cookie::cookiesFromResponseHeaders(fields, url_);

    const auto d = delegate();
    const auto q = queue();
    const bool confirms = (d && d->respondsToSelector(willRedirectSelector_)) ||
                          (q && q->respondsToSelector("request:willRedirectToURL:"));
    // As in handleNetworkEvent, a cached redirect is followed at once only when no delegate or
    // queue confirms it.
    if (!confirms && willRedirect()) {
        performRedirect();
        return;
    }
    setStatusTimer(nullptr);
    complete_ = true;
    downloadComplete_ = true;
    if (redirectCount_ == 0) originalURL_ = url_;
    updateProgressIndicators();
    requestFinished();
    markAsFinished();
    // The main request is finished as well, so both report the cached answer.
    if (main) {
        main->setComplete(true);
        main->requestFinished();
        main->markAsFinished();
    }
}
