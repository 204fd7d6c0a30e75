#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/HCCacheDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

// Keeps the responses of "GET" requests on disk, so that a later request for
// the same URL can be answered from disk, revalidated with a conditional
// request, or fall back to the stored copy when loading fails. What a request
// may do with it is its cache policy (HCCachePolicy flags); where its
// response goes, its storage policy (this session, or permanently).
//
// Layout under storagePath(): the folders "SessionStore" (emptied whenever
// a storage path is set and when the requests' session is cleared) and
// "PermanentStore"; per URL, in the folder of the request's storage policy,
// a headers file "<key>.cachedheaders" (a property list: the response
// headers, less "Content-Encoding" when the body was compressed, plus
// kExpiresHeader and kStatusCodeHeader) and a body file "<key>.<extension>".
// The key is the MD5 of the URL (one trailing "/" removed) in upper-case
// hexadecimal.
//
// Writing: every stored file is written under a temporary name and renamed
// into place, and a response's old headers go before its new body is
// written and its new headers after, so a crash leaves either a whole stored
// copy or none, never a half-written body or one that is not the body its
// headers describe.
//
// Failures: a cache folder that cannot be made or emptied raises HCException
// (kFileExistsAtCachePath, kFailedToCreateCacheDirectory,
// kFailedToTraverseCacheDirectory, kFailedToRemoveCacheFile); a stored file
// that cannot be written is left out, and one that is missing or unreadable
// counts as no stored copy.
//
// Thread safety: every member from any thread. accessLock() (recursive)
// guards the folder and the fields; stored files are read after the look-up
// has let it go. A request's own lock (cancelledLock) is never taken while
// accessLock() is held. Times are the pf::Clock's.
class HCDownloadCache : public HCCacheDelegate {
public:
    static constexpr const char* kSessionStoreFolder = "SessionStore";
    static constexpr const char* kPermanentStoreFolder = "PermanentStore";
    static constexpr const char* kHeadersExtension = "cachedheaders";
    static constexpr const char* kExpiresHeader = "X-HCHTTPRequest-Expires";
    static constexpr const char* kStatusCodeHeader = "X-HCHTTPRequest-Response-Status-Code";
    static constexpr const char* kSharedCacheFolder = "HCHTTPRequestCache";

    static constexpr const char* kFileExistsAtCachePath = "FileExistsAtCachePath";
    static constexpr const char* kFailedToCreateCacheDirectory = "FailedToCreateCacheDirectory";
    static constexpr const char* kFailedToTraverseCacheDirectory = "FailedToTraverseCacheDirectory";
    static constexpr const char* kFailedToRemoveCacheFile = "FailedToRemoveCacheFile";

    // No storage path yet (nothing is stored until one is set); respects the
    // server's caching headers; default policy HCAskServerIfModifiedWhenStaleCachePolicy.
    HCDownloadCache();

    // The process's cache, in "HCHTTPRequestCache" of the caches folder, made
    // on first use.
    static std::shared_ptr<HCDownloadCache> sharedCache();

    std::string storagePath() const;
    // Empties the old path's session store, makes the folder and its two
    // stores where missing (not their parents), and empties the new session
    // store. Raises HCException when a folder cannot be made.
    void setStoragePath(const std::string& path);

    // 0 means HCAskServerIfModifiedWhenStaleCachePolicy.
    int defaultCachePolicy() const override;
    void setDefaultCachePolicy(int policy);
    bool shouldRespectCacheControlHeaders() const;
    void setShouldRespectCacheControlHeaders(bool respect);
    std::recursive_mutex& accessLock() const { return accessLock_; }

    // Stores a finished response when the request has no error, its policy
    // allows storing, its status is 200, 301, 302, 303 or 307 and (while
    // the cache respects them) the server's headers allow it.
    void storeResponseForRequest(HCHTTPRequest& request, double maxAge) override;
    // Rewrites the stored copy's expiry from the request's new headers (a 304).
    void updateExpiryForRequest(HCHTTPRequest& request, double maxAge) override;
    // When a response stops being fresh (HCHTTPRequest::expiryDateForRequest).
    static std::optional<pf::Date> expiryDateForRequest(const HCHTTPRequest& request, double maxAge);
    // False when "Cache-Control" is exactly "no-cache" or "no-store", or
    // "Pragma" exactly "no-cache" (without regard to case).
    static bool serverAllowsResponseCachingForRequest(const HCHTTPRequest& request);

    std::optional<pf::Dictionary> cachedResponseHeadersForURL(const pf::net::URL& url) override;
    std::optional<pf::Data> cachedResponseDataForURL(const pf::net::URL& url) override;
    // Where the stored file of `url` lies, the session store before the
    // permanent one; empty when there is none.
    std::string pathToCachedResponseDataForURL(const pf::net::URL& url) override;
    std::string pathToCachedResponseHeadersForURL(const pf::net::URL& url);
    // The stored file named `file`, looked up as above.
    std::string pathToFile(const std::string& file);
    // Where a response of `request` is stored, by its storage policy; empty
    // without a storage path or a key.
    std::string pathToStoreCachedResponseDataForRequest(const HCHTTPRequest& request);
    std::string pathToStoreCachedResponseHeadersForRequest(const HCHTTPRequest& request);

    void removeCachedDataForURL(const pf::net::URL& url);
    void removeCachedDataForRequest(HCHTTPRequest& request) override;
    // Empties one store (HCCacheStoragePolicy). Raises HCException when the
    // folder cannot be listed or an entry cannot be removed.
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;

    // Whether the stored copy of the request's URL may stand for a new
    // response: it exists, and either the request's status is 304, or (while
    // the cache respects the server's headers) it has not expired.
    bool isCachedDataCurrentForRequest(HCHTTPRequest& request);
    bool canUseCachedDataForRequest(HCHTTPRequest& request) override;

    // The MD5 of the URL's text (one trailing "/" removed) as 32 upper-case
    // hexadecimal digits; empty for an empty URL.
    static std::string keyForURL(const pf::net::URL& url);
    // Path extensions whose responses are stored with the extension "html".
    static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
    // The body file's extension for `url`: its path's own, "html" for none
    // and for the extensions above.
    static std::string bodyExtensionForURL(const pf::net::URL& url);

private:
    std::string storeFolder(int storagePolicy) const;
    void clearStore(const std::string& folder);
    // The stored headers file of `url`, read; nullopt when none or unreadable.
    std::optional<pf::Dictionary> readHeaders(const pf::net::URL& url);

    mutable std::recursive_mutex accessLock_;  // guards the fields below and the folder
    int defaultCachePolicy_ = HCAskServerIfModifiedWhenStaleCachePolicy;
    std::string storagePath_;
    bool shouldRespectCacheControlHeaders_ = true;
};
