/*
 * Tests a disk-backed HTTP download cache, first by calling it directly and then through real
 * requests to a local test server. The fixture gives each test a fresh cache rooted in a temporary
 * folder. Its helpers build a request that already looks finished, so storeResponseForRequest can
 * run without any network. Table-driven cases check key and file-name derivation, which responses
 * get stored, expiry against the clock, which policy flags let a stored copy answer, and how the
 * session and permanent stores are emptied. The later tests run HCHTTPRequest::startSynchronous
 * and count server hits to show when the cache answers, revalidates or is bypassed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "http/HCDataCompressor.h"
#include "http/HCDownloadCache.h"
#include "http/HCException.h"
#include "http/HCHTTPRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/http/WireTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using tabulink::test::TempDir;
using tabulink::test::TestReply;
using tabulink::test::TestServer;
using tabulink::test::WireTest;

// Converts byte for byte in both directions, so bodies can be written and compared as plain text.
pf::Data bytesOf(const std::string& text) { return pf::Data{{text.begin(), text.end()}}; }
std::string textOf(const pf::Data& data) { return {data.bytes.begin(), data.bytes.end()}; }
// Uses the same parser that requests use, so a key computed here matches the key the cache
// computes for a live request.
pf::net::URL urlOf(const std::string& text) { return HCHTTPRequest::URLWithString(text); }

// Builds a fresh cache for each test; nothing stored in one test is seen by another.
class DownloadCache : public WireTest {
protected:
    void SetUp() override {
        // The base setup runs before the cache is built.
        WireTest::SetUp();
        cache = std::make_shared<HCDownloadCache>();
        // Setting the path creates the store folders; later checks look inside the "SessionStore"
        // and "PermanentStore" subfolders.
        cache->setStoragePath(root());
    }

    // The root is a "cache" subfolder, so files a test writes straight into the temporary folder
    // never appear in a store listing.
    std::string root() const { return (dir.path() / "cache").string(); }
    fs::path store(const char* folder) const { return fs::path(root()) / folder; }

    // A request that has finished with this response, as the transfer leaves it.
    static std::shared_ptr<HCHTTPRequest> answered(const std::string& url, int status, pf::Dictionary headers,
                                                   const std::string& body, int policy = 0) {
        auto r = HCHTTPRequest::requestWithURL(url);
        r->setResponseStatusCode(status);
        r->setResponseHeaders(std::move(headers));
        r->setRawResponseData(bytesOf(body));
        // The byte count matches the body; a nonzero count with empty data is treated as a
        // streamed response and is not stored (see the streaming test).
        r->setTotalBytesRead(body.size());
        r->setCachePolicy(policy);
        r->setComplete(true);
        return r;
    }
    // Both the headers and the body must read back; either one alone counts as not stored.
    bool stored(const std::string& url) {
        return cache->cachedResponseHeadersForURL(urlOf(url)) && cache->cachedResponseDataForURL(urlOf(url));
    }
    std::string storedBody(const std::string& url) {
        auto data = cache->cachedResponseDataForURL(urlOf(url));
        // The sentinel tells a missing body apart from a stored empty one.
        return data ? textOf(*data) : "<none>";
    }
    pf::Dictionary storedHeaders(const std::string& url) {
        return cache->cachedResponseHeadersForURL(urlOf(url)).value_or(pf::Dictionary{{"<none>", true}});
    }

    // Declared before the cache, so the cache is destroyed first while its folder still exists.
    TempDir dir;
    std::shared_ptr<HCDownloadCache> cache;
};

TEST_F(DownloadCache, KeysAreTheUpperCaseMD5OfTheURLWithoutOneTrailingSlash) {
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"http://example.com/a", "3E27A17E84F5F8486FBC14488E12E6FF"},
        {"http://example.com/a/", "3E27A17E84F5F8486FBC14488E12E6FF"},
        {"http://example.com/", "A9B9F04336CE0181A08E774E01113B31"},
        {"http://example.com", "A9B9F04336CE0181A08E774E01113B31"},
        {"https://h.test/x?y=1", "F75987D624A38FCF68C0EA8685D5FDBF"},
    };
    // A URL and the same URL with one trailing slash share a key, so both name the same pair of
    // files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HCDownloadCache::keyForURL(urlOf(c.url)), c.key);
    }
    // A default-constructed URL yields an empty key.
    EXPECT_EQ(HCDownloadCache::keyForURL(pf::net::URL()), "");
}

TEST_F(DownloadCache, BodiesTakeTheirURLsExtensionExceptScriptsAndNone) {
    const struct {
        const char* url;
        const char* extension;
    } cases[] = {
        {"http://h.test/page.php", "html"}, {"http://h.test/page.PHP", "html"}, {"http://h.test/run.cgi?x", "html"},
        {"http://h.test/folder/", "html"},  {"http://h.test/data", "html"},     {"http://h.test/photo.JPG", "JPG"},
        {"http://h.test/style.css", "css"}, {"http://h.test/a.b%2F..%2Fx", "html"},  // no folder in a file name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HCDownloadCache::bodyExtensionForURL(urlOf(c.url)), c.extension);
        // The Cache-Control header matters because a response with no headers at all is not
        // stored; the storage policy is left at its default, which writes to the session store.
        cache->storeResponseForRequest(*answered(c.url, 200, {{"Cache-Control", "max-age=60"}}, "body"), 0);
        const std::string key = HCDownloadCache::keyForURL(urlOf(c.url));
        // The body file is named from the key plus the derived extension, so scripts, folders and
        // extensionless paths end in ".html".
        EXPECT_TRUE(fs::exists(store("SessionStore") / (key + "." + c.extension)));
        // The headers are stored beside the body, under the same key with a fixed extension.
        EXPECT_TRUE(fs::exists(store("SessionStore") / (key + ".cachedheaders")));
    }
}

TEST_F(DownloadCache, StoresOnlyWhatThePoliciesAndTheServerAllow) {
    const struct {
        const char* name;
        int status;
        pf::Dictionary headers;
        int policy;
        bool respect;
        bool fails;
        bool stored;
    } cases[] = {
        {"200", 200, {}, 0, true, false, true},
        {"redirect 301", 301, {{"Location", "/b"}}, 0, true, false, true},
        {"307", 307, {{"Location", "/b"}}, 0, true, false, true},
        {"404", 404, {}, 0, true, false, false},
        {"500", 500, {}, 0, true, false, false},
        {"no-cache", 200, {{"Cache-Control", "no-cache"}}, 0, true, false, false},
        {"NO-STORE any case", 200, {{"cache-control", "NO-STORE"}}, 0, true, false, false},
        {"Pragma no-cache", 200, {{"Pragma", "no-cache"}}, 0, true, false, false},
        {"no-cache beside another directive", 200, {{"Cache-Control", "no-cache, max-age=5"}}, 0, true, false, true},
        {"no-cache, headers not respected", 200, {{"Cache-Control", "no-cache"}}, 0, false, false, true},
        {"policy: never store", 200, {}, HCDoNotWriteToCacheCachePolicy, true, false, false},
        {"failed request", 200, {}, 0, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each case keeps a copy stored by an earlier case from making this one
        // look stored.
        cache->clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
        // The flag keeps its last value after the loop; the last case sets it to true, so the
        // final check below runs with headers respected.
        cache->setShouldRespectCacheControlHeaders(c.respect);
        pf::Dictionary headers = c.headers;
        // Content-Type gives every case at least one header, so no case falls under the no-headers
        // rule tested after the loop.
        headers["Content-Type"] = "text/plain";
        auto r = answered("http://h.test/a", c.status, headers, "body", c.policy);
        // The response itself is a complete 200; only the attached error keeps it out of the
        // store.
        if (c.fails) r->setError(hcError(HCErrorConnectionFailure, "A connection failure occurred"));
        cache->storeResponseForRequest(*r, 0);
        EXPECT_EQ(stored("http://h.test/a"), c.stored);
    }
    // No headers at all: nothing to store.
    cache->clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
    // An empty header dictionary: even a 200 with a body is not stored.
    cache->storeResponseForRequest(*answered("http://h.test/a", 200, {}, "body"), 0);
    EXPECT_FALSE(stored("http://h.test/a"));
}

TEST_F(DownloadCache, TheHeadersFileCarriesStatusAndExpiryAndTheBodyIsKeptInflated) {
    pf::Error error;
    // Compressing produces a real gzip body, so the cache has to inflate it before storing.
    auto gzipped = HCDataCompressor::compressData(bytesOf("the inflated body"), &error);
    ASSERT_TRUE(gzipped);
    auto r = answered("http://h.test/z.txt", 200, {{"Content-Encoding", "gzip"}, {"ETag", "\"v1\""}}, "");
    r->setRawResponseData(*gzipped);
    // The byte count follows the compressed length that was actually read, not the length of the
    // inflated text.
    r->setTotalBytesRead(gzipped->bytes.size());
    // With no Cache-Control or Expires header, the maximum age of 30 passed here sets the expiry.
    cache->storeResponseForRequest(*r, 30);

    EXPECT_EQ(storedBody("http://h.test/z.txt"), "the inflated body");
    pf::Dictionary headers = storedHeaders("http://h.test/z.txt");
    // Content-Encoding is dropped because the stored body is no longer gzipped; serving it with
    // that header would make clients try to inflate plain text.
    EXPECT_FALSE(headers.count("Content-Encoding"));
    EXPECT_EQ(headers["ETag"].stringValue(), "\"v1\"");
    EXPECT_EQ(headers[HCDownloadCache::kStatusCodeHeader].integerValue(), 200);
    // Exact equality holds only because the clock has not moved between the store and this read.
    EXPECT_DOUBLE_EQ(headers[HCDownloadCache::kExpiresHeader].doubleValue(), pf::Clock::now() + 30);
    // Nothing but the two files: no temporary file is left beside them.
    EXPECT_EQ(pf::FileManager::contentsOfDirectory(store("SessionStore"))->size(), 2u);
}

TEST_F(DownloadCache, AStoredCopyIsReplacedWholeAndAFailedWriteLeavesNoMismatchedPair) {
    const std::string url = "http://h.test/doc.txt";
    cache->storeResponseForRequest(*answered(url, 200, {{"ETag", "v1"}, {"Cache-Control", "max-age=60"}}, "one"), 0);
    // The second store under the same URL overwrites both files, so body and ETag move together
    // from "one" to "two".
    cache->storeResponseForRequest(*answered(url, 200, {{"ETag", "v2"}, {"Cache-Control", "max-age=60"}}, "two"), 0);
    EXPECT_EQ(storedBody(url), "two");
    EXPECT_EQ(storedHeaders(url)["ETag"].stringValue(), "v2");

    // The next body cannot be written (a folder stands in its place): no
    // headers may be left to vouch for a body that is not theirs.
    const fs::path bodyFile = cache->pathToCachedResponseDataForURL(urlOf(url));
    ASSERT_FALSE(bodyFile.empty());
    // Removing the body file and putting a non-empty folder at its path makes the next body write
    // fail.
    fs::remove(bodyFile);
    fs::create_directories(bodyFile / "taken");
    cache->storeResponseForRequest(*answered(url, 200, {{"ETag", "v3"}, {"Cache-Control", "max-age=60"}}, "three"), 0);
    // When the body write fails, the headers for that key are removed too, instead of keeping the
    // "v2" headers next to a broken body.
    EXPECT_FALSE(cache->cachedResponseHeadersForURL(urlOf(url)));
    auto asking = HCHTTPRequest::requestWithURL(url);
    asking->setCachePolicy(HCOnlyLoadIfNotCachedCachePolicy);
    // This policy accepts any stored copy, so a false answer shows that nothing usable is left for
    // the URL.
    EXPECT_FALSE(cache->canUseCachedDataForRequest(*asking));
    const auto entries = pf::FileManager::contentsOfDirectory(store("SessionStore"));
    ASSERT_TRUE(entries);
    // Any entry whose name starts with a dot is counted as a leftover temporary file.
    for (const auto& entry : *entries) EXPECT_NE(entry.front(), '.') << "temporary file left: " << entry;
}

TEST_F(DownloadCache, ExpiryFollowsTheVirtualClock) {
    const struct {
        const char* name;
        pf::Dictionary headers;
        double maxAge;
        double freshFor;  // seconds; < 0: never current
    } cases[] = {
        {"Expires", {{"Expires", "Tue, 14 Nov 2023 22:18:20 GMT"}}, 0, 300},  // the clock starts 22:13:20
        {"max-age", {{"Cache-Control", "public, max-age=60"}}, 0, 60},
        {"maximum age given by the request wins", {{"Cache-Control", "max-age=60"}}, 10, 10},
        {"nothing says when", {{"Content-Type", "text/plain"}}, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start time is taken before storing, so the sleeps below measure from it; for the
        // max-age case the copy is usable at start+59 and not at start+61.
        const double start = pf::Clock::now();
        cache->clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
        // A nonzero maximum age from the request overrides the server's value: in the third case
        // 10 beats max-age=60.
        cache->storeResponseForRequest(*answered("http://h.test/e", 200, c.headers, "body"), c.maxAge);
        auto asking = HCHTTPRequest::requestWithURL("http://h.test/e");
        // With this policy a stored copy answers only while it is current.
        asking->setCachePolicy(HCAskServerIfModifiedWhenStaleCachePolicy);
        if (c.freshFor < 0) {
            EXPECT_FALSE(storedHeaders("http://h.test/e").count(HCDownloadCache::kExpiresHeader));
            EXPECT_FALSE(cache->isCachedDataCurrentForRequest(*asking)) << "never current without an expiry";
            // When Cache-Control headers are ignored, the same copy with no expiry counts as
            // current; the flag is restored so later cases still respect headers.
            cache->setShouldRespectCacheControlHeaders(false);
            EXPECT_TRUE(cache->isCachedDataCurrentForRequest(*asking));
            cache->setShouldRespectCacheControlHeaders(true);
            continue;
        }
        EXPECT_TRUE(cache->canUseCachedDataForRequest(*asking));
        pf::Clock::sleepUntil(start + c.freshFor - 1);
        EXPECT_TRUE(cache->canUseCachedDataForRequest(*asking));
        pf::Clock::sleepUntil(start + c.freshFor + 1);
        EXPECT_FALSE(cache->canUseCachedDataForRequest(*asking));
        // A 304 makes the stored copy current again, with the expiry it brings.
        auto revalidated = answered("http://h.test/e", 304, {{"Cache-Control", "max-age=120"}}, "");
        // A 304 counts as current even though the stored copy has expired.
        EXPECT_TRUE(cache->isCachedDataCurrentForRequest(*revalidated));
        // Updating rewrites only the expiry, to now+120; the stored status stays 200, not 304.
        cache->updateExpiryForRequest(*revalidated, 0);
        EXPECT_DOUBLE_EQ(storedHeaders("http://h.test/e")[HCDownloadCache::kExpiresHeader].doubleValue(),
                         pf::Clock::now() + 120);
        EXPECT_EQ(storedHeaders("http://h.test/e")[HCDownloadCache::kStatusCodeHeader].integerValue(), 200);
        EXPECT_TRUE(cache->canUseCachedDataForRequest(*asking));
    }
}

TEST_F(DownloadCache, ThePolicyFlagsDecideWhetherAStoredCopyAnswers) {
    const std::string url = "http://h.test/p";
    const std::string missing = "http://h.test/missing";
    const std::string modified = "Mon, 13 Nov 2023 10:00:00 GMT";
    // One copy is stored, with ETag and Last-Modified, so the same-version checks can compare
    // both; the missing URL is never stored.
    cache->storeResponseForRequest(
        *answered(url, 200, {{"Cache-Control", "max-age=60"}, {"ETag", "v1"}, {"Last-Modified", modified}}, "body"), 0);
    const struct {
        const char* name;
        int policy;
        std::string url;
        // A status of 0 means the request has no response yet, as before it is sent.
        int status;           // of the request's own response; 0: none yet
        pf::Dictionary headers;
        // Complete marks a load that has ended, which the fallback policy needs before a stored
        // copy may answer.
        bool complete;
        bool answers;
    } cases[] = {
        {"never read", HCDoNotReadFromCacheCachePolicy | HCOnlyLoadIfNotCachedCachePolicy, url, 0, {}, false, false},
        {"never load, stored", HCDontLoadCachePolicy, url, 0, {}, false, true},
        {"never load, nothing stored", HCDontLoadCachePolicy, missing, 0, {}, false, true},
        {"any stored copy", HCOnlyLoadIfNotCachedCachePolicy, url, 0, {}, false, true},
        {"any stored copy, nothing stored", HCOnlyLoadIfNotCachedCachePolicy, missing, 0, {}, false, false},
        {"fall back, not failed yet", HCFallbackToCacheIfLoadFailsCachePolicy, url, 0, {}, false, false},
        {"fall back after a failure", HCFallbackToCacheIfLoadFailsCachePolicy, url, 0, {}, true, true},
        {"when current", HCAskServerIfModifiedWhenStaleCachePolicy, url, 0, {}, false, true},
        {"always ask, before the answer", HCAskServerIfModifiedCachePolicy, url, 0, {}, false, false},
        {"always ask, 304", HCAskServerIfModifiedCachePolicy, url, 304, {{"Date", "x"}}, false, true},
        {"always ask, 200 same version", HCAskServerIfModifiedCachePolicy, url, 200,
         {{"etag", "v1"}, {"Last-Modified", modified}}, false, true},
        {"always ask, 200 new version", HCAskServerIfModifiedCachePolicy, url, 200,
         {{"ETag", "v2"}, {"Last-Modified", modified}}, false, false},
        {"always ask, 200 without Last-Modified", HCAskServerIfModifiedCachePolicy, url, 200, {{"ETag", "v1"}}, false,
         false},
        {"no policy bit", 0, url, 0, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = HCHTTPRequest::requestWithURL(c.url);
        r->setCachePolicy(c.policy);
        r->setResponseStatusCode(c.status);
        r->setResponseHeaders(c.headers);
        r->setComplete(c.complete);
        EXPECT_EQ(cache->canUseCachedDataForRequest(*r), c.answers);
    }
}

TEST_F(DownloadCache, TheSessionStoreIsReadFirstAndEmptiedWithEveryNewPath) {
    const std::string url = "http://h.test/s.txt";
    auto permanent = answered(url, 200, {{"Cache-Control", "max-age=60"}}, "permanent");
    // The permanent copy is written first; the later session copy of the same URL goes to the
    // other store.
    permanent->setCacheStoragePolicy(HCCachePermanentlyCacheStoragePolicy);
    cache->storeResponseForRequest(*permanent, 0);
    cache->storeResponseForRequest(*answered(url, 200, {{"Cache-Control", "max-age=60"}}, "session"), 0);
    // The session store is read first, so its copy hides the permanent one.
    EXPECT_EQ(storedBody(url), "session");

    // Setting the same path again empties the session store, which uncovers the permanent copy.
    cache->setStoragePath(root());
    EXPECT_EQ(storedBody(url), "permanent") << "setting the path empties the session store only";
    cache->clearCachedResponsesForStoragePolicy(HCCachePermanentlyCacheStoragePolicy);
    EXPECT_FALSE(stored(url));

    cache->storeResponseForRequest(*answered(url, 200, {{"Cache-Control", "max-age=60"}}, "again"), 0);
    // Removing by URL takes the copy out of the session store, where the default policy just wrote
    // it.
    cache->removeCachedDataForURL(urlOf(url));
    EXPECT_FALSE(stored(url));
}

TEST_F(DownloadCache, ADownloadedFileIsCopiedIn) {
    const fs::path downloaded = dir.path() / "downloaded.bin";
    tabulink::test::writeFileBytes(downloaded, "file body");
    // The raw data is empty because the body lives in the download destination file.
    auto r = answered("http://h.test/f.bin", 200, {{"Cache-Control", "max-age=60"}}, "");
    r->setDownloadDestinationPath(downloaded.string());
    cache->storeResponseForRequest(*r, 0);
    EXPECT_EQ(storedBody("http://h.test/f.bin"), "file body");
    EXPECT_TRUE(fs::exists(downloaded)) << "the user's file stays";
    // Only the body and headers files are in the store; the downloaded file is copied in, not
    // moved, and no extra file is left.
    EXPECT_EQ(pf::FileManager::contentsOfDirectory(store("SessionStore"))->size(), 2u);
}

TEST_F(DownloadCache, BytesHandedOnAsTheyCameAreNotStoredAsAnEmptyBody) {
    auto r = answered("http://h.test/streamed", 200, {{"Cache-Control", "max-age=60"}}, "");
    // 4096 bytes read with no data kept does not match, so nothing is stored rather than an empty
    // body.
    r->setTotalBytesRead(4096);  // read, and given to a delegate instead of kept
    cache->storeResponseForRequest(*r, 0);
    EXPECT_FALSE(stored("http://h.test/streamed"));
    // An empty response is still an empty response.
    cache->storeResponseForRequest(*answered("http://h.test/empty", 200, {{"Cache-Control", "max-age=60"}}, ""), 0);
    EXPECT_TRUE(stored("http://h.test/empty"));
    EXPECT_EQ(storedBody("http://h.test/empty"), "");
}

TEST_F(DownloadCache, DefaultPolicyZeroMeansAskWhenStale) {
    EXPECT_EQ(cache->defaultCachePolicy(), HCAskServerIfModifiedWhenStaleCachePolicy);
    cache->setDefaultCachePolicy(HCOnlyLoadIfNotCachedCachePolicy);
    EXPECT_EQ(cache->defaultCachePolicy(), HCOnlyLoadIfNotCachedCachePolicy);
    // Setting 0 restores the default, so the getter never returns 0.
    cache->setDefaultCachePolicy(0);
    EXPECT_EQ(cache->defaultCachePolicy(), HCAskServerIfModifiedWhenStaleCachePolicy);
}

TEST_F(DownloadCache, FoldersThatCannotBeMadeRaiseNamedExceptions) {
    // A plain file sits where a cache folder would have to be created.
    tabulink::test::writeFileBytes(dir.path() / "a-file", "x");
    const struct {
        const char* name;
        std::string path;
        const char* exception;
        std::string reason;
    } cases[] = {
        {"a file in the way", (dir.path() / "a-file").string(), HCDownloadCache::kFileExistsAtCachePath,
         "Cannot create a directory for the cache at '" + (dir.path() / "a-file").string() +
             "', because a file already exists"},
        {"missing parent", (dir.path() / "no" / "such").string(), HCDownloadCache::kFailedToCreateCacheDirectory,
         "Failed to create a directory for the cache at '" + (dir.path() / "no" / "such").string() + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cache per case, so a lock or path left by the previous case cannot affect this
        // one.
        auto other = std::make_shared<HCDownloadCache>();
        try {
            other->setStoragePath(c.path);
            // Reached only when setStoragePath did not throw.
            ADD_FAILURE() << "no exception";
        } catch (const HCException& e) {
            EXPECT_EQ(e.name(), c.exception);
            EXPECT_EQ(e.reason(), c.reason);
        }
        // The lock is free again.
        EXPECT_TRUE(other->accessLock().try_lock());
        // Releases the lock taken by try_lock, so it is not held when the cache is destroyed.
        other->accessLock().unlock();
    }
    // Clearing a store removes folders inside it too.
    auto blocked = std::make_shared<HCDownloadCache>();
    blocked->setStoragePath((dir.path() / "other").string());
    // setStoragePath created PermanentStore empty, so remove() succeeds; the store is then rebuilt
    // with a subfolder inside it.
    fs::remove(dir.path() / "other" / "PermanentStore");
    fs::create_directory(dir.path() / "other" / "PermanentStore");
    fs::create_directory(dir.path() / "other" / "PermanentStore" / "entry");
    blocked->clearCachedResponsesForStoragePolicy(HCCachePermanentlyCacheStoragePolicy);
    // Clearing has to remove the nested folder, not just files, for the listing to come back
    // empty.
    EXPECT_TRUE(pf::FileManager::contentsOfDirectory(dir.path() / "other" / "PermanentStore")->empty());
}

// --- Through requests -------------------------------------------------------------------------

TEST_F(DownloadCache, ARequestIsAnsweredFromTheCacheAndRevalidatedWhenStale) {
    TestServer server;
    // Atomic because the handler may run on the server's thread while the test reads the count.
    std::atomic<int> served{0};
    // The handler answers 304 only to the stored ETag and otherwise sends the full body, so the
    // hit count and the status show which path the cache took.
    server.onRequest("/doc.txt", [&](const tabulink::test::RecordedRequest& request) {
        ++served;
        if (request.header("If-None-Match") == std::optional<std::string>("\"v1\"")) {
            TestReply notModified;
            notModified.status = 304;
            notModified.headers = {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}};
            return notModified;
        }
        TestReply reply = TestReply::text(200, "version one");
        reply.headers.push_back({"Cache-Control", "max-age=60"});
        reply.headers.push_back({"ETag", "\"v1\""});
        return reply;
    });
    auto get = [&] {
        // No policy is given, so the cache's default, ask-when-stale, applies.
        auto r = HCHTTPRequest::requestWithURL_usingCache(HCHTTPRequest::URLWithString(server.url("/doc.txt")), cache);
        r->startSynchronous();
        return r;
    };
    auto first = get();
    EXPECT_EQ(body(*first), "version one");
    EXPECT_FALSE(first->didUseCachedResponse());
    EXPECT_EQ(served, 1);

    auto second = get();
    EXPECT_EQ(served, 1) << "a current copy answers without the server";
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(body(*second), "version one");

    // Sleeping past max-age=60 makes the stored copy stale, which forces a conditional request.
    pf::Clock::sleepFor(61);
    auto third = get();
    EXPECT_EQ(served, 2) << "a stale copy is asked about";
    EXPECT_EQ(server.requests().back().header("If-None-Match").value_or("<none>"), "\"v1\"");
    // The 304 is answered from the stored copy, so the caller sees status 200 and the old body,
    // not the 304.
    EXPECT_TRUE(third->didUseCachedResponse());
    EXPECT_EQ(third->responseStatusCode(), 200);
    EXPECT_EQ(body(*third), "version one");

    auto fourth = get();
    EXPECT_EQ(served, 2) << "the 304 made the copy current for another minute";
    EXPECT_TRUE(fourth->didUseCachedResponse());
}

TEST_F(DownloadCache, AlwaysAskingTakesANewVersionTheServerSends) {
    TestServer server;
    TestReply v2 = TestReply::text(200, "version two");
    v2.headers = {{"Cache-Control", "max-age=60"}, {"ETag", "\"v2\""}};
    server.on("/doc.txt", v2);
    const std::string url = server.url("/doc.txt");
    // A v1 copy is stored up front, so the conditional request can carry its ETag.
    cache->storeResponseForRequest(*answered(url, 200, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}}, "version one"), 0);

    auto r = HCHTTPRequest::requestWithURL_usingCache_andCachePolicy(HCHTTPRequest::URLWithString(url), cache,
                                                                     HCAskServerIfModifiedCachePolicy);
    r->startSynchronous();
    EXPECT_EQ(server.requests().at(0).header("If-None-Match").value_or("<none>"), "\"v1\"");
    EXPECT_FALSE(r->didUseCachedResponse());
    EXPECT_EQ(body(*r), "version two");
    // The new 200 replaces the stored copy, so the next read returns version two.
    EXPECT_EQ(storedBody(url), "version two");
}

TEST_F(DownloadCache, AFailedLoadFallsBackToTheStoredCopyWhenAsked) {
    TestServer server;
    TestReply refused;
    // Each request to this path fails at the connection level, so no HTTP status ever arrives.
    refused.reset = true;
    server.on("/doc.txt", refused);
    const std::string url = server.url("/doc.txt");
    // The copy has no Cache-Control, so it has no expiry, and only the fallback flag lets it
    // answer.
    cache->storeResponseForRequest(*answered(url, 200, {{"ETag", "\"v1\""}}, "kept copy"), 0);

    auto plain = HCHTTPRequest::requestWithURL_usingCache_andCachePolicy(HCHTTPRequest::URLWithString(url), cache,
                                                                         HCAskServerIfModifiedCachePolicy);
    plain->startSynchronous();
    // Without the fallback flag the connection failure reaches the caller even though a copy is
    // stored.
    EXPECT_EQ(plain->error().code, HCErrorConnectionFailure);

    auto fallback = HCHTTPRequest::requestWithURL_usingCache_andCachePolicy(
        HCHTTPRequest::URLWithString(url), cache, HCAskServerIfModifiedCachePolicy | HCFallbackToCacheIfLoadFailsCachePolicy);
    fallback->startSynchronous();
    EXPECT_FALSE(fallback->error()) << fallback->error().localizedDescription;
    EXPECT_TRUE(fallback->didUseCachedResponse());
    EXPECT_EQ(body(*fallback), "kept copy");
}

TEST_F(DownloadCache, NeverLoadingWithNothingStoredFailsInsteadOfWaitingForEver) {
    TestServer server;
    server.on("/doc.txt", TestReply::text(200, "live"));
    auto r = HCHTTPRequest::requestWithURL_usingCache_andCachePolicy(HCHTTPRequest::URLWithString(server.url("/doc.txt")),
                                                                     cache, HCDontLoadCachePolicy);
    // Never loading with an empty store must end in an error; the server gets no request at all.
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DownloadCache, APostNeitherUsesNorFillsTheCache) {
    TestServer server;
    TestReply reply = TestReply::text(200, "posted");
    reply.headers.push_back({"Cache-Control", "max-age=60"});
    server.on("/form", reply);
    const std::string url = server.url("/form");
    // A current copy is stored, and the policy below would accept it for a plain GET.
    cache->storeResponseForRequest(*answered(url, 200, {{"Cache-Control", "max-age=60"}}, "old"), 0);
    auto r = HCHTTPRequest::requestWithURL_usingCache_andCachePolicy(HCHTTPRequest::URLWithString(url), cache,
                                                                     HCOnlyLoadIfNotCachedCachePolicy);
    // Adding a body makes this a POST request.
    r->appendPostData(bytesOf("a=1"));
    r->startSynchronous();
    EXPECT_EQ(body(*r), "posted");
    // The server is asked even though a current copy exists.
    EXPECT_EQ(server.requestCount(), 1u);
    // The POST response, which carries max-age=60, does not overwrite the stored copy.
    EXPECT_EQ(storedBody(url), "old");
}

}  // namespace
