#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

class HCHTTPRequest;

// Cache policy flags of a request (combined by OR).
enum HCCachePolicy : int {
    HCUseDefaultCachePolicy = 0,                    // the cache's default
    HCDoNotReadFromCacheCachePolicy = 1,            // never answer from the cache
    HCDoNotWriteToCacheCachePolicy = 2,             // never store the response
    HCAskServerIfModifiedWhenStaleCachePolicy = 4,  // stored copy while current, else ask conditionally
    HCAskServerIfModifiedCachePolicy = 8,           // always ask conditionally
    HCOnlyLoadIfNotCachedCachePolicy = 16,          // any stored copy answers
    HCDontLoadCachePolicy = 32,                     // never load
    HCFallbackToCacheIfLoadFailsCachePolicy = 64,   // a failed load answers from a stored copy
};

// Storage policy of a request's response.
enum HCCacheStoragePolicy : int {
    HCCacheForSessionDurationCacheStoragePolicy = 0,
    HCCachePermanentlyCacheStoragePolicy = 1,
};

// What a request asks of its download cache. A request has no cache unless
// one is given to it (or made the class default); every cache step of the
// request is skipped without one.
//
// Thread safety: implementations are called from the thread that runs the
// request and from any caller's thread at once.
class HCCacheDelegate {
public:
    virtual ~HCCacheDelegate() = default;

    // The policy for requests whose own policy is HCUseDefaultCachePolicy.
    virtual int defaultCachePolicy() const = 0;
    // Whether `request` may be answered from a stored copy now.
    virtual bool canUseCachedDataForRequest(HCHTTPRequest& request) = 0;
    // The stored headers (with "X-HCHTTPRequest-Response-Status-Code") and
    // body for `url`; nullopt when there is none.
    virtual std::optional<pf::Dictionary> cachedResponseHeadersForURL(const pf::net::URL& url) = 0;
    virtual std::optional<pf::Data> cachedResponseDataForURL(const pf::net::URL& url) = 0;
    // Where the stored body of `url` lies; empty when there is none.
    virtual std::string pathToCachedResponseDataForURL(const pf::net::URL& url) = 0;
    // Sets the stored copy's expiry from the request's new headers.
    virtual void updateExpiryForRequest(HCHTTPRequest& request, double maxAge) = 0;
    // Stores the finished request's response when the policies allow.
    virtual void storeResponseForRequest(HCHTTPRequest& request, double maxAge) = 0;
    virtual void removeCachedDataForRequest(HCHTTPRequest& request) = 0;
    // Empties one store (HCCacheStoragePolicy).
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};
