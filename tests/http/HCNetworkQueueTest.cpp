/*
 * Tests HCNetworkQueue against loopback test servers on the virtual clock. Requests added to a
 * queue stay idle until go(). After that the delegate hears each request's start, finish or
 * failure, and then the queue's end once, all on the main thread. The Recorder delegate logs each
 * callback as the selector plus the URL path, so tests can count exact entries, and the Indicator
 * keeps the last progress value it was given. The cases cover rejecting operations that are not
 * requests, cancelling the rest after one failure, and byte counting with and without accurate
 * progress, where a GET gets a HEAD twin that sizes it first. They also cover which delegate
 * questions the queue passes on, and what copying and reset keep.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "http/HCException.h"
#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
#include "http/HCNetworkQueue.h"
#include "http/HCNetworkQueueDelegate.h"
#include "http/HCProgressDelegate.h"
#include "platform/foundation/Threads.h"
#include "tests/http/WireTestSupport.h"

namespace {

using tabulink::test::TestReply;
using tabulink::test::TestServer;
using tabulink::test::WireTest;

// Records what the queue tells it, as "<selector> <path>", on the main thread.
class Recorder : public HCNetworkQueueDelegate {
public:
    std::vector<std::string> log;
    // Selectors the recorder claims to answer. respondsToSelector consults only this set, so a
    // case can replace it to see which questions the queue forwards.
    std::set<std::string> answers{"fetchStarted:", "fetchGotHeaders:", "fetchDone:", "fetchFailed:", "allDone:"};
    // Set by the queue-level callback, so a test can check that the end was reported with the
    // queue that actually ran.
    HCNetworkQueue* finishedQueue = nullptr;
    // Starts true and is ANDed with every callback's thread check, so a single callback off the
    // main thread leaves it false for the rest of the case.
    bool onMain = true;

    bool respondsToSelector(const std::string& selector) const override { return answers.count(selector) > 0; }
    void performSelector(const std::string& selector, HCHTTPRequest& request, const pf::Value&) override {
        onMain = onMain && pf::isMainThread();
        // One entry per request event, e.g. "fetchDone: /a". The pf::Value argument is ignored.
        log.push_back(selector + " " + request.url().path());
    }
    void performSelector_withQueue(const std::string& selector, HCNetworkQueue& queue) override {
        onMain = onMain && pf::isMainThread();
        // Queue-level events log the bare selector, e.g. "allDone:", with no path.
        log.push_back(selector);
        finishedQueue = &queue;
    }
    // Counts exact matches only, so "fetchDone: /a" is not counted by a search for "fetchDone:".
    int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

// A progress indicator that keeps the last value it was set to.
class Indicator : public HCProgressDelegate {
public:
    // Starts at -1 so a test can tell an indicator set to 0 from one never set.
    float progress = -1;
    int updates = 0;
    void setProgress(float p) override {
        progress = p;
        ++updates;
    }
};

// Not a request.
class PlainOperation : public HCOperation {
public:
    // Every member is a no-op, so the only thing the queue can learn from it is that it is not an
    // HCHTTPRequest.
    void start() override {}
    bool isExecuting() const override { return false; }
    bool isFinished() const override { return false; }
    bool isCancelled() const override { return false; }
    void cancel() override {}
};

class NetworkQueue : public WireTest {
protected:
    // Wires the current recorder to the start, finish, fail and queue-end selectors. The
    // got-headers selector the recorder answers is left unset.
    std::shared_ptr<HCNetworkQueue> makeQueue() {
        auto queue = HCNetworkQueue::queue();
        queue->setDelegate(recorder);
        queue->setRequestDidStartSelector("fetchStarted:");
        queue->setRequestDidFinishSelector("fetchDone:");
        queue->setRequestDidFailSelector("fetchFailed:");
        queue->setQueueDidFinishSelector("allDone:");
        return queue;
    }
    // Returns false if the limit passes before "allDone:" has been logged.
    bool runUntilQueueFinished(double limit = 60) {
        return mainLoop().runUntil([&] { return recorder->count("allDone:") > 0; }, limit);
    }

    // Tests may replace this per case. makeQueue reads whichever one is current, so a replacement
    // must come before makeQueue.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(NetworkQueue, StartsNothingBeforeGoThenReportsTheEndOnceWithTheQueue) {
    TestServer server;
    server.on("/a", TestReply::text(200, "a"));
    server.on("/b", TestReply::text(200, "b"));
    auto queue = makeQueue();
    queue->addOperation(HCHTTPRequest::requestWithURL(server.url("/a")));
    queue->addOperation(HCHTTPRequest::requestWithURL(server.url("/b")));
    EXPECT_EQ(queue->requestsCount(), 2);

    // Spins for the whole 30 with a predicate that never holds, to show that added requests stay
    // idle until go().
    mainLoop().runUntil([] { return false; }, 30);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(recorder->log.empty());

    queue->go();
    ASSERT_TRUE(runUntilQueueFinished());
    EXPECT_EQ(queue->requestsCount(), 0);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(recorder->count("fetchStarted: /a"), 1);
    EXPECT_EQ(recorder->count("fetchDone: /a"), 1);
    EXPECT_EQ(recorder->count("fetchDone: /b"), 1);
    EXPECT_EQ(recorder->count("allDone:"), 1);
    // The queue's end must be the last entry, after both requests' own ends.
    EXPECT_EQ(recorder->log.back(), "allDone:");
    EXPECT_EQ(recorder->finishedQueue, queue.get());
    EXPECT_TRUE(recorder->onMain);
}

TEST_F(NetworkQueue, TakesOnlyRequests) {
    auto queue = makeQueue();
    try {
        queue->addOperation(std::make_shared<PlainOperation>());
        FAIL() << "no exception";
    } catch (const HCException& e) {
        EXPECT_EQ(e.name(), "AttemptToAddInvalidRequest");
        EXPECT_EQ(e.reason(), "Attempted to add an object that was not an HCHTTPRequest to an HCNetworkQueue");
    }
    // Neither count changed after the throw, so the rejected operation was not kept.
    EXPECT_EQ(queue->requestsCount(), 0);
    EXPECT_EQ(queue->operationCount(), 0u);
    // A HEAD twin that is not a request is ignored.
    queue->addHEADOperation(std::make_shared<PlainOperation>());
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(NetworkQueue, OneFailureCancelsTheOthersUnlessTold) {
    const struct {
        const char* name;
        bool cancelOnFailure;
        int cancelled;  // of the two slow requests
    } cases[] = {
        {"cancel on failure (default)", true, 2},
        {"carry on", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder per case, made before makeQueue, keeps one case's counts out of the
        // other's.
        recorder = std::make_shared<Recorder>();
        TestServer server;
        TestReply refused;
        // A reset connection makes /fail fail quickly while both slow requests are still inside
        // their 5-unit delay.
        refused.reset = true;
        server.on("/fail", refused);
        TestReply slow = TestReply::text(200, "late");
        slow.delay = 5;
        server.on("/slow1", slow);
        server.on("/slow2", slow);
        auto queue = makeQueue();
        // The default is on, and it is checked before each case sets its own value.
        EXPECT_TRUE(queue->shouldCancelAllRequestsOnFailure());
        queue->setShouldCancelAllRequestsOnFailure(c.cancelOnFailure);
        std::vector<std::shared_ptr<HCHTTPRequest>> slowOnes{HCHTTPRequest::requestWithURL(server.url("/slow1")),
                                                              HCHTTPRequest::requestWithURL(server.url("/slow2"))};
        for (auto& r : slowOnes) queue->addOperation(r);
        queue->addOperation(HCHTTPRequest::requestWithURL(server.url("/fail")));
        queue->go();
        ASSERT_TRUE(runUntilQueueFinished());

        EXPECT_EQ(recorder->count("fetchFailed: /fail"), 1);
        // Cancelled slow requests report through the fail selector. In both cases, failed plus
        // done for the two slow ones sums to 2.
        EXPECT_EQ(recorder->count("fetchFailed: /slow1") + recorder->count("fetchFailed: /slow2"), c.cancelled);
        EXPECT_EQ(recorder->count("fetchDone: /slow1") + recorder->count("fetchDone: /slow2"), 2 - c.cancelled);
        EXPECT_EQ(recorder->count("allDone:"), 1);
        EXPECT_EQ(recorder->log.back(), "allDone:") << "the queue's end comes after the last request's";
        for (auto& r : slowOnes) {
            if (c.cancelled) {
                EXPECT_EQ(r->error().code, HCErrorCancelled);
                EXPECT_EQ(r->error().localizedDescription, "The request was cancelled");
            } else {
                EXPECT_FALSE(r->error());
                EXPECT_EQ(body(*r), "late");
            }
        }
        EXPECT_EQ(queue->requestsCount(), 0);
        // Nothing more arrives later.
        mainLoop().runUntil([] { return false; }, 10);
        EXPECT_EQ(recorder->count("allDone:"), 1);
    }
}

TEST_F(NetworkQueue, WithoutAccurateProgressEachRequestCountsOneUnitEachWay) {
    TestServer server;
    server.on("/x", TestReply::text(200, "some bytes"));
    auto queue = makeQueue();
    auto upload = std::make_shared<Indicator>();
    auto download = std::make_shared<Indicator>();
    queue->setUploadProgressDelegate(upload);
    queue->setDownloadProgressDelegate(download);
    EXPECT_FALSE(queue->showAccurateProgress());
    for (int i = 0; i < 3; ++i) {
        auto post = HCFormDataRequest::requestWithURL(server.url("/x"));
        post->addPostValue("v", "k");
        queue->addOperation(post);
    }
    // Without accurate progress each request adds one unit to each total, whatever its body size,
    // so three posts give 3 and 3.
    EXPECT_EQ(queue->totalBytesToUpload(), 3u);
    EXPECT_EQ(queue->totalBytesToDownload(), 3u);
    // A short spin lets the initial 0 that comes from setting an indicator reach both indicators.
    mainLoop().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(upload->progress, 0.0f) << "setting an indicator sets it to 0";
    EXPECT_EQ(download->progress, 0.0f);

    queue->go();
    ASSERT_TRUE(runUntilQueueFinished());
    // A further spin lets the last progress update land after "allDone:".
    mainLoop().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(queue->bytesUploadedSoFar(), 3u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 3u);
    // 3 units done of 3 gives 1.0.
    EXPECT_FLOAT_EQ(upload->progress, 1.0f);
    EXPECT_FLOAT_EQ(download->progress, 1.0f);
}

TEST_F(NetworkQueue, AccurateProgressCountsBytesAndSizesADownloadFirst) {
    TestServer server;
    const std::string file(1000, 'f');
    server.on("/file", TestReply::text(200, file));
    server.on("/upload", TestReply::text(200, "ok"));
    auto queue = makeQueue();
    queue->setShowAccurateProgress(true);
    auto upload = std::make_shared<Indicator>();
    auto download = std::make_shared<Indicator>();
    queue->setUploadProgressDelegate(upload);
    queue->setDownloadProgressDelegate(download);

    auto get = HCHTTPRequest::requestWithURL(server.url("/file"));
    auto post = HCHTTPRequest::requestWithURL(server.url("/upload"));
    post->appendPostData(pf::Data{std::vector<std::uint8_t>(500, 'u')});
    queue->addOperation(get);
    queue->addOperation(post);
    // With accurate progress, adding the GET also queues a HEAD twin. That makes three operations
    // while requestsCount stays at 2.
    EXPECT_EQ(queue->requestsCount(), 2) << "the size-asking twin is not counted";
    EXPECT_EQ(queue->operationCount(), 3u);
    EXPECT_EQ(queue->totalBytesToUpload(), 500u);

    queue->go();
    ASSERT_TRUE(runUntilQueueFinished());
    mainLoop().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(body(*get), file);
    const auto requests = server.requests();
    // Three requests reach the server: HEAD and GET for /file, and the POST to /upload.
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> fileMethods;
    for (const auto& r : requests)
        if (r.path() == "/file") fileMethods.push_back(r.method);
    EXPECT_EQ(fileMethods, (std::vector<std::string>{"HEAD", "GET"})) << "the twin asks first";

    // 1000 bytes come from the file and 2 from the upload's "ok" reply. The file's size is known
    // before its GET runs because the HEAD twin asked first.
    EXPECT_EQ(queue->totalBytesToDownload(), 1000u + 2u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 1000u + 2u);
    EXPECT_EQ(queue->bytesUploadedSoFar(), 500u);
    EXPECT_FLOAT_EQ(upload->progress, 1.0f);
    EXPECT_FLOAT_EQ(download->progress, 1.0f);
    EXPECT_EQ(recorder->count("fetchDone: /file"), 1) << "the twin's own end is not reported";
    EXPECT_EQ(recorder->count("fetchStarted: /file"), 1);
    EXPECT_EQ(recorder->count("allDone:"), 1);
}

TEST_F(NetworkQueue, TakesPartInCredentialsAndRedirectsOnlyThroughItsDelegate) {
    const struct {
        const char* name;
        std::set<std::string> delegateAnswers;
        std::string redirectSelector;
        bool credentials, proxyCredentials, redirects;
    } cases[] = {
        {"no delegate answers", {}, "", false, false, false},
        {"delegate asks for credentials", {"authenticationNeededForRequest:"}, "", true, false, false},
        {"delegate asks for proxy credentials", {"proxyAuthenticationNeededForRequest:"}, "", false, true, false},
        {"redirect selector without the delegate's answer", {}, "fetchRedirect:", false, false, false},
        {"redirect selector the delegate answers", {"fetchRedirect:"}, "fetchRedirect:", false, false, true},
        {"delegate answers, no redirect selector", {"fetchRedirect:"}, "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = HCNetworkQueue::queue();
        auto delegate = std::make_shared<Recorder>();
        delegate->answers = c.delegateAnswers;
        queue->setDelegate(delegate);
        queue->setRequestWillRedirectSelector(c.redirectSelector);
        // These rows show that the queue answers credential questions only when its delegate does.
        // For redirects it needs both a redirect selector and a delegate that answers that
        // selector.
        EXPECT_EQ(queue->respondsToSelector("authenticationNeededForRequest:"), c.credentials);
        EXPECT_EQ(queue->respondsToSelector("proxyAuthenticationNeededForRequest:"), c.proxyCredentials);
        EXPECT_EQ(queue->respondsToSelector("request:willRedirectToURL:"), c.redirects);
        // Its own events it always takes.
        for (const char* own : {"requestStarted:", "requestFinished:", "requestFailed:", "request:didReceiveBytes:",
                                "request:didSendBytes:", "request:incrementDownloadSizeBy:"})
            EXPECT_TRUE(queue->respondsToSelector(own)) << own;
        EXPECT_FALSE(queue->respondsToSelector("request:didReceiveData:")) << "received data stays with the request";
    }
}

TEST_F(NetworkQueue, ACopyTakesTheSettingsNotTheCountsAndResetMakesItReusable) {
    TestServer server;
    server.on("/x", TestReply::text(200, "x"));
    auto queue = makeQueue();
    auto indicator = std::make_shared<Indicator>();
    queue->setDownloadProgressDelegate(indicator);
    queue->setShowAccurateProgress(true);
    queue->setShouldCancelAllRequestsOnFailure(false);
    queue->setUserInfo({{"owner", "test"}});
    queue->addOperation(HCHTTPRequest::requestWithURL(server.url("/x")));

    // The copy carries the delegate, selectors, indicator, flags and userInfo, but none of the
    // operations, and it starts suspended.
    auto copy = queue->copyWithZone();
    EXPECT_EQ(copy->delegate(), recorder);
    EXPECT_EQ(copy->requestDidFinishSelector(), "fetchDone:");
    EXPECT_EQ(copy->queueDidFinishSelector(), "allDone:");
    EXPECT_EQ(copy->downloadProgressDelegate(), indicator);
    EXPECT_TRUE(copy->showAccurateProgress());
    EXPECT_FALSE(copy->shouldCancelAllRequestsOnFailure());
    EXPECT_EQ(copy->userInfo().at("owner").stringValue(), "test");
    EXPECT_EQ(copy->requestsCount(), 0);
    EXPECT_EQ(copy->operationCount(), 0u);
    EXPECT_TRUE(copy->isSuspended());

    // reset drops the delegate, indicator, selectors and byte totals, leaves the queue suspended,
    // and cancels the request it held.
    queue->reset();
    EXPECT_EQ(queue->delegate(), nullptr);
    EXPECT_EQ(queue->downloadProgressDelegate(), nullptr);
    EXPECT_EQ(queue->requestDidFinishSelector(), "");
    EXPECT_EQ(queue->queueDidFinishSelector(), "");
    EXPECT_TRUE(queue->isSuspended());
    EXPECT_EQ(queue->totalBytesToDownload(), 0u);
    // The request it held was cancelled: it ends without reaching the server.
    queue->go();
    // The cancelled request still leaves the queue once it runs, so the wait is on the count
    // rather than on a callback.
    ASSERT_TRUE(mainLoop().runUntil([&] { return queue->requestsCount() == 0; }, 60));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(recorder->log.empty()) << "a reset queue tells its old delegate nothing";
}

}  // namespace
