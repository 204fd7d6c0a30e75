/*
 * Stores and serves HTTP responses as pairs of files under a storage folder, each pair named by an
 * MD5 key of the URL. The path helpers turn a URL or request into a headers file name and a body
 * file name, looked up in the session store before the permanent one. storeResponseForRequest
 * filters the request, removes the old headers, writes the body and then writes the new headers
 * last. canUseCachedDataForRequest and isCachedDataCurrentForRequest use the policy flags and the
 * stored headers to decide whether a request may be answered from disk. The recursive accessLock_
 * guards storagePath_ and the other fields, so helpers that take it can call one another; nothing
 * is stored or found until setStoragePath has set a path.
 */
#include "http/HCDownloadCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "http/HCException.h"
#include "http/HCHTTPRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/security/Digest.h"

namespace fs = std::filesystem;

namespace {

// Copies the file at `from` over `to` all at once: the bytes go to a
// temporary file beside `to`, which is flushed and then renamed into place,
// so `to` is never seen half-written. False (and nothing left behind) on any
// failure.
bool copyFileAtomically(const std::string& from, const std::string& to) {
    pf::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    struct stat st;
    // Only a regular file is copied; a directory or device at `from` fails here, before any
    // temporary file exists.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    fs::path target(to);
    // The temporary file is hidden and sits in the same folder as `to`, so the final rename stays
    // on one file system; for `to` "/c/AB.html" the pattern is "/c/.AB.html.XXXXXX", whose X's
    // mkostemp replaces in place.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    pf::UniqueFd out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    // Every failure after the temporary file exists comes here and unlinks it by the name mkostemp
    // wrote into `pattern`; UniqueFd closes the descriptor.
    auto abandon = [&] {
        ::unlink(pattern.c_str());
        return false;
    };
    // mkostemp makes the file readable by its owner only; 0644 gives the stored copy ordinary read
    // permissions.
    if (::fchmod(out.get(), 0644) != 0) return abandon();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon();
        if (n == 0) break;
        // write may take fewer bytes than asked, so `done` advances until the whole chunk is out;
        // a write of zero bytes counts as a failure so the loop cannot spin.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return abandon();
            done += w;
        }
    }
    // The data reaches the disk before the rename, so `to` cannot come to name a file whose
    // contents were lost in a crash.
    if (::fsync(out.get()) != 0) return abandon();
    // release hands the descriptor over so that the result of close can be checked; a failed close
    // abandons the copy.
    if (::close(out.release()) != 0) return abandon();
    if (::rename(pattern.c_str(), to.c_str()) != 0) return abandon();
    return true;
}

// Any other status, 304 included, makes storeResponseForRequest store nothing.
bool isStorableStatus(int status) {
    return status == 200 || status == 301 || status == 302 || status == 303 || status == 307;
}

}  // namespace

// Passing HCUseDefaultCachePolicy through the setter resolves it to the when-stale policy.
HCDownloadCache::HCDownloadCache() { setDefaultCachePolicy(HCUseDefaultCachePolicy); }

std::shared_ptr<HCDownloadCache> HCDownloadCache::sharedCache() {
    // The mutex makes creation happen once even when several threads call first at the same time;
    // later calls return the same object.
    static std::mutex mutex;
    static std::shared_ptr<HCDownloadCache> shared;
    std::lock_guard<std::mutex> lock(mutex);
    if (!shared) {
        auto cache = std::make_shared<HCDownloadCache>();
        // setStoragePath may throw HCException; `shared` then stays null, and the next call tries
        // again.
        cache->setStoragePath((pf::Sandbox::caches() / kSharedCacheFolder).string());
        shared = std::move(cache);
    }
    return shared;
}

// --- Fields -----------------------------------------------------------------------------

std::string HCDownloadCache::storagePath() const {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    return storagePath_;
}

void HCDownloadCache::setStoragePath(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // The old path's session store is emptied before the path is replaced; on the first call
    // storagePath_ is empty, storeFolder gives nothing, and nothing is cleared.
    clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
    storagePath_ = path;
    // The root is handled before its two stores; a non-directory at any of the three throws
    // instead of being replaced.
    for (const fs::path& folder : {fs::path(path), fs::path(path) / kSessionStoreFolder, fs::path(path) / kPermanentStoreFolder}) {
        if (pf::FileManager::fileExists(folder)) {
            if (pf::FileManager::isDirectory(folder)) continue;
            throw HCException(kFileExistsAtCachePath,
                              pf::format("Cannot create a directory for the cache at '%@', because a file already exists",
                                         folder.string()));
        }
        pf::FileManager::createDirectory(folder, false);
        // Success is judged by looking again, so a folder that another process made in between
        // still counts.
        if (!pf::FileManager::isDirectory(folder))
            throw HCException(kFailedToCreateCacheDirectory,
                              pf::format("Failed to create a directory for the cache at '%@'", folder.string()));
    }
    // The new path's session store is emptied so that files left there earlier are not served in
    // this session.
    clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
}

int HCDownloadCache::defaultCachePolicy() const {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    return defaultCachePolicy_;
}

void HCDownloadCache::setDefaultCachePolicy(int policy) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // 0 is never kept: it reads back as HCAskServerIfModifiedWhenStaleCachePolicy.
    defaultCachePolicy_ = policy == HCUseDefaultCachePolicy ? HCAskServerIfModifiedWhenStaleCachePolicy : policy;
}

bool HCDownloadCache::shouldRespectCacheControlHeaders() const {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    return shouldRespectCacheControlHeaders_;
}

void HCDownloadCache::setShouldRespectCacheControlHeaders(bool respect) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    shouldRespectCacheControlHeaders_ = respect;
}

// --- Keys and paths ---------------------------------------------------------------------

std::string HCDownloadCache::keyForURL(const pf::net::URL& url) {
    std::string text = url.absoluteString();
    if (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty()) return {};
    return pf::uppercase(pf::security::Digest::hex(pf::security::Digest::md5(text)));
}

const std::vector<std::string>& HCDownloadCache::fileExtensionsToHandleAsHTML() {
    static const std::vector<std::string> extensions{"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
    return extensions;
}

std::string HCDownloadCache::bodyExtensionForURL(const pf::net::URL& url) {
    const std::string extension = url.pathExtension();
    // An escaped "/" or NUL in the last path component would make the file
    // name reach into another folder (or end early).
    if (extension.empty() || extension.find_first_of(std::string("/\0", 2)) != std::string::npos) return "html";
    const auto& html = fileExtensionsToHandleAsHTML();
    // The list is matched without regard to case, but a kept extension keeps its own case: ".PHP"
    // gives "html", while ".JPG" stays "JPG".
    if (std::find(html.begin(), html.end(), pf::lowercase(extension)) != html.end()) return "html";
    return extension;
}

std::string HCDownloadCache::storeFolder(int storagePolicy) const {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // Without a storage path there is no folder, and the callers treat the empty string as "do not
    // store".
    if (storagePath_.empty()) return {};
    // Any policy other than the session one, unknown values included, goes to the permanent store.
    const char* store =
        storagePolicy == HCCacheForSessionDurationCacheStoragePolicy ? kSessionStoreFolder : kPermanentStoreFolder;
    return (fs::path(storagePath_) / store).string();
}

std::string HCDownloadCache::pathToFile(const std::string& file) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    if (storagePath_.empty() || file.empty()) return {};
    // The session store is tried first, so when both stores hold a file of that name, the session
    // copy is the one found.
    for (const char* store : {kSessionStoreFolder, kPermanentStoreFolder}) {
        const fs::path path = fs::path(storagePath_) / store / file;
        if (pf::FileManager::fileExists(path)) return path.string();
    }
    return {};
}

std::string HCDownloadCache::pathToCachedResponseDataForURL(const pf::net::URL& url) {
    const std::string key = keyForURL(url);
    if (key.empty()) return {};
    // The name depends only on the URL, so storing and looking up compute the same body file name.
    return pathToFile(key + "." + bodyExtensionForURL(url));
}

std::string HCDownloadCache::pathToCachedResponseHeadersForURL(const pf::net::URL& url) {
    const std::string key = keyForURL(url);
    if (key.empty()) return {};
    return pathToFile(key + "." + kHeadersExtension);
}

std::string HCDownloadCache::pathToStoreCachedResponseDataForRequest(const HCHTTPRequest& request) {
    // The URL is read once, so the key and the extension come from the same value.
    const pf::net::URL url = request.url();
    const std::string key = keyForURL(url);
    const std::string folder = storeFolder(request.cacheStoragePolicy());
    if (key.empty() || folder.empty()) return {};
    return (fs::path(folder) / (key + "." + bodyExtensionForURL(url))).string();
}

std::string HCDownloadCache::pathToStoreCachedResponseHeadersForRequest(const HCHTTPRequest& request) {
    const std::string key = keyForURL(request.url());
    const std::string folder = storeFolder(request.cacheStoragePolicy());
    if (key.empty() || folder.empty()) return {};
    return (fs::path(folder) / (key + "." + kHeadersExtension)).string();
}

// --- Reading ----------------------------------------------------------------------------

std::optional<pf::Dictionary> HCDownloadCache::readHeaders(const pf::net::URL& url) {
    const std::string path = pathToCachedResponseHeadersForURL(url);  // the look-up takes the lock
    if (path.empty()) return std::nullopt;
    auto value = pf::PropertyList::readFile(path);
    // A file that parses to anything but a dictionary counts as no stored headers.
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->dictionaryValue();
}

std::optional<pf::Dictionary> HCDownloadCache::cachedResponseHeadersForURL(const pf::net::URL& url) {
    return readHeaders(url);
}

std::optional<pf::Data> HCDownloadCache::cachedResponseDataForURL(const pf::net::URL& url) {
    const std::string path = pathToCachedResponseDataForURL(url);
    if (path.empty()) return std::nullopt;
    auto bytes = pf::FileManager::readFile(path);
    // nullopt both when there is no stored body and when it cannot be read.
    if (!bytes) return std::nullopt;
    return pf::Data{{bytes->begin(), bytes->end()}};
}

// --- Storing ----------------------------------------------------------------------------

std::optional<pf::Date> HCDownloadCache::expiryDateForRequest(const HCHTTPRequest& request, double maxAge) {
    return HCHTTPRequest::expiryDateForRequest(request, maxAge);
}

bool HCDownloadCache::serverAllowsResponseCachingForRequest(const HCHTTPRequest& request) {
    // Only whole header values match: "no-cache" alone stops storing, but "private, no-cache" or
    // "no-store, max-age=0" does not.
    const std::string cacheControl = pf::lowercase(HCHTTPRequest::headerNamed(request.responseHeaders(), "Cache-Control"));
    if (cacheControl == "no-cache" || cacheControl == "no-store") return false;
    return pf::lowercase(HCHTTPRequest::headerNamed(request.responseHeaders(), "Pragma")) != "no-cache";
}

void HCDownloadCache::storeResponseForRequest(HCHTTPRequest& request, double maxAge) {
    // The request's URL is read before the cache's lock is taken: the
    // request's own lock always comes first.
    const std::string headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    const std::string dataPath = pathToStoreCachedResponseDataForRequest(request);
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // A failed request, or one without response headers, has nothing to store.
    if (request.error() || request.responseHeaders().empty()) return;
    // The policy is a set of bit flags; this bit vetoes storing whatever the other bits allow.
    if (request.cachePolicy() & HCDoNotWriteToCacheCachePolicy) return;
    if (!isStorableStatus(request.responseStatusCode())) return;
    if (shouldRespectCacheControlHeaders_ && !serverAllowsResponseCachingForRequest(request)) return;
    // An empty path means there is no storage path or no key.
    if (headersPath.empty() || dataPath.empty()) return;

    // What will be the body file, before anything stored is touched.
    const std::string& downloadPath = request.downloadDestinationPath();
    std::optional<pf::Data> body;
    // Without a download file the body is in memory; with one, the file itself is copied further
    // down.
    if (downloadPath.empty()) {
        // Bytes handed on as they came were never kept: there is no body to store.
        if (request.rawResponseData().bytes.empty() && request.totalBytesRead() > 0) return;
        // nullopt here means the body could not be produced, so nothing is stored.
        body = request.responseData();
        if (!body) return;
    }

    pf::Dictionary headers = request.responseHeaders();
    if (request.isResponseCompressed()) {
        // The body file holds the inflated body.
        for (auto it = headers.begin(); it != headers.end();) {
            it = pf::equalsIgnoringCase(it->first, "Content-Encoding") ? headers.erase(it) : std::next(it);
        }
    }
    // The expiry is kept as seconds since 1970, for comparison with pf::Clock::now(); with no
    // expiry date the key is absent, and a cache that respects the server's headers then never
    // treats the copy as current.
    if (auto expires = expiryDateForRequest(request, maxAge)) headers[kExpiresHeader] = expires->secondsSince1970;
    const int status = request.responseStatusCode();
    // The real status is kept, so a stored redirect such as a 302 is replayed as a 302.
    headers[kStatusCodeHeader] = status == 304 ? 200 : status;

    // The old headers go first: until the new ones are in place there is no
    // stored copy, rather than new headers over an old body or the reverse.
    pf::FileManager::removeItem(headersPath);
    bool written = true;
    if (body) {
        written = pf::FileManager::writeAtomically(
            dataPath, std::string_view(reinterpret_cast<const char*>(body->bytes.data()), body->bytes.size()));
    } else if (downloadPath != dataPath) {
        written = copyFileAtomically(downloadPath, dataPath);
    }
    // When the body could not be written the old headers are already gone, so the URL has no
    // stored copy instead of headers over a wrong body.
    if (!written) return;
    pf::PropertyList::writeFile(headersPath, pf::Value(std::move(headers)));
}

void HCDownloadCache::updateExpiryForRequest(HCHTTPRequest& request, double maxAge) {
    // Only the expiry changes; a URL without stored headers is left alone, and so is one whose
    // request gives no expiry date, which keeps its old expiry.
    const std::string path = pathToCachedResponseHeadersForURL(request.url());
    if (path.empty()) return;
    auto value = pf::PropertyList::readFile(path);
    if (!value || !value->isDictionary()) return;
    auto expires = expiryDateForRequest(request, maxAge);
    if (!expires) return;
    pf::Dictionary headers = value->dictionaryValue();
    headers[kExpiresHeader] = expires->secondsSince1970;
    pf::PropertyList::writeFile(path, pf::Value(std::move(headers)));
}

// --- Removing ---------------------------------------------------------------------------

void HCDownloadCache::removeCachedDataForURL(const pf::net::URL& url) {
    // Both look-ups and removals run under the lock, so storeResponseForRequest, which writes
    // under the same lock, cannot interleave with them.
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // Each file is removed from the first store it is found in; a file of the same name in the
    // permanent store stays.
    for (const std::string& path : {pathToCachedResponseHeadersForURL(url), pathToCachedResponseDataForURL(url)})
        if (!path.empty()) pf::FileManager::removeItem(path);
}

void HCDownloadCache::removeCachedDataForRequest(HCHTTPRequest& request) { removeCachedDataForURL(request.url()); }

void HCDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    const std::string folder = storeFolder(storagePolicy);
    if (folder.empty()) return;
    clearStore(folder);
}

void HCDownloadCache::clearStore(const std::string& folder) {
    // A store that does not exist counts as already empty.
    if (!pf::FileManager::isDirectory(folder)) return;
    auto entries = pf::FileManager::contentsOfDirectory(folder);
    if (!entries)
        throw HCException(kFailedToTraverseCacheDirectory,
                          pf::format("Listing cache directory failed at path '%@'", folder));
    for (const std::string& entry : *entries) {
        // Entries are removed one by one and the folder itself is kept; the first entry that fails
        // stops the loop, and the message names the folder.
        if (!pf::FileManager::removeItem(fs::path(folder) / entry))
            throw HCException(kFailedToRemoveCacheFile, pf::format("Failed to remove cached data at path '%@'", folder));
    }
}

// --- Deciding ---------------------------------------------------------------------------

bool HCDownloadCache::isCachedDataCurrentForRequest(HCHTTPRequest& request) {
    // The URL is read before the lock is taken, keeping the request's lock first.
    const pf::net::URL url = request.url();
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // Without a storage path there is no stored copy.
    if (storagePath_.empty()) return false;
    auto stored = readHeaders(url);
    if (!stored || pathToCachedResponseDataForURL(url).empty()) return false;
    // A 304 means the server confirmed the stored copy, so its expiry is not checked.
    if (request.responseStatusCode() == 304) return true;
    // A response of the server's own (not a 304) stands for the stored copy
    // only when it names the same version of the resource.
    if (!request.responseHeaders().empty()) {
        // Both validators must be present in the new response and equal to the stored ones; a
        // response with a matching Etag but no Last-Modified header fails here.
        for (const char* name : {"Etag", "Last-Modified"}) {
            const std::string fresh = HCHTTPRequest::headerNamed(request.responseHeaders(), name);
            if (fresh.empty() || fresh != HCHTTPRequest::headerNamed(*stored, name)) return false;
        }
    }
    if (shouldRespectCacheControlHeaders_) {
        const pf::Value& expires = (*stored)[kExpiresHeader];
        // A missing or non-numeric expiry counts as expired.
        if (!expires.isNumber() || expires.doubleValue() < pf::Clock::now()) return false;
    }
    return true;
}

bool HCDownloadCache::canUseCachedDataForRequest(HCHTTPRequest& request) {
    const int policy = request.cachePolicy();
    // The flags are tested in this order and the first match decides: the do-not-read bit
    // overrides every other flag, and HCDontLoadCachePolicy answers yes even before checking that
    // a stored copy exists.
    if (policy & HCDoNotReadFromCacheCachePolicy) return false;
    if (policy & HCDontLoadCachePolicy) return true;
    const pf::net::URL url = request.url();
    // Both stored files are needed; headers without a body, or the reverse, count as no copy.
    if (pathToCachedResponseHeadersForURL(url).empty() || pathToCachedResponseDataForURL(url).empty()) return false;
    if (policy & HCOnlyLoadIfNotCachedCachePolicy) return true;
    // The fallback applies only once request.complete() is true.
    if ((policy & HCFallbackToCacheIfLoadFailsCachePolicy) && request.complete()) return true;
    if (policy & HCAskServerIfModifiedWhenStaleCachePolicy) return isCachedDataCurrentForRequest(request);
    if (policy & HCAskServerIfModifiedCachePolicy) {
        // Unlike the when-stale flag, this one needs the server's response headers, so it answers
        // no until a response has arrived.
        if (request.responseHeaders().empty()) return false;
        return isCachedDataCurrentForRequest(request);
    }
    return false;
}
