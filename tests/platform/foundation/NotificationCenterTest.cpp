/*
 * Checks NotificationCenter, which delivers posts by name to observers added with addObserver.
 * Each observer gets a Token for removal and can have an owner pointer, whose observers can be
 * removed together. A post calls the matching observers at once on the posting thread. Changes
 * made during a post take effect for the observers still to be called in that post, while
 * observers added during it wait for the next one. The center is also used from several threads at
 * once.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Threads.h"

namespace {

using pf::Notification;
using pf::NotificationCenter;

// A screen-like owner of observers.
struct Screen {
    // Records what an owner's observer heard, so a test can tell which observers ran.
    std::vector<std::string> heard;
};

// Only observers of the posted name run; the "SendGroupSMS" observer must not add "wrong name".
TEST(NotificationCenter, DeliversNameObjectAndUserInfoToObserversOfThatName) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto object = std::make_shared<int>(7);
    center.addObserver("WiFiAFileUploaded", [&](const Notification& n) {
        EXPECT_EQ(n.object, object);
        heard.push_back(n.userInfo["filename"].stringValue());
    });
    center.addObserver("SendGroupSMS", [&](const Notification&) { heard.push_back("wrong name"); });

    // The object pointer and the userInfo dictionary reach the observer as they were passed.
    center.post("WiFiAFileUploaded", object, pf::Dictionary{{"filename", "list.xls"}});
    EXPECT_EQ(heard, std::vector<std::string>{"list.xls"});
}

TEST(NotificationCenter, RemovedTokenIsNotCalledAgain) {
    NotificationCenter center;
    int a = 0, b = 0;
    auto tokenA = center.addObserver("N", [&](const Notification&) { ++a; });
    center.addObserver("N", [&](const Notification&) { ++b; });
    center.post("N");
    center.removeObserver(tokenA);
    // Removing a token that is already gone does nothing and does not affect other observers.
    center.removeObserver(tokenA);  // twice is harmless
    center.post("N");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

// The owner is held weakly: once the last outside reference is gone, its observers are skipped. If
// the observer ran anyway, the ASSERT inside it would fail.
TEST(NotificationCenter, ObserverOfADestroyedOwnerIsNeverCalled) {
    NotificationCenter center;
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<Screen> weak = screen;
    center.addObserver(screen, "N", [weak](const Notification&) {
        auto s = weak.lock();
        ASSERT_TRUE(s) << "called for a destroyed owner";
        s->heard.push_back("N");
    });
    center.post("N");
    EXPECT_EQ(screen->heard.size(), 1u);
    screen.reset();
    center.post("N");  // must not call the dead screen's observer
}

// During a call the center holds the owner alive, so resetting the last outside reference inside
// the observer does not destroy it until the call returns.
TEST(NotificationCenter, OwnerStaysAliveForTheLengthOfTheCall) {
    NotificationCenter center;
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<Screen> weak = screen;
    bool aliveAfterRelease = false;
    center.addObserver(screen, "N", [&](const Notification&) {
        screen.reset();  // the last outside reference goes during the call
        aliveAfterRelease = !weak.expired();
    });
    center.post("N");
    EXPECT_TRUE(aliveAfterRelease);
    EXPECT_TRUE(weak.expired());
}

TEST(NotificationCenter, RemovingAnOwnerRemovesAllItsObserversOnly) {
    NotificationCenter center;
    auto leaving = std::make_shared<Screen>();
    auto staying = std::make_shared<Screen>();
    for (const char* name : {"A", "B"}) {
        center.addObserver(leaving, name, [&, name](const Notification&) { leaving->heard.push_back(name); });
        center.addObserver(staying, name, [&, name](const Notification&) { staying->heard.push_back(name); });
    }
    // removeObservers with a name removes only that owner's observers of that name; without a name
    // it removes all of them.
    center.removeObservers(staying, "B");
    center.removeObservers(leaving);
    center.post("A");
    center.post("B");
    EXPECT_TRUE(leaving->heard.empty());
    EXPECT_EQ(staying->heard, std::vector<std::string>{"A"});
}

// post is synchronous, so a post made inside an observer runs all its observers before the outer
// observer continues.
TEST(NotificationCenter, PostInsideAPostIsDeliveredBeforeTheOuterReturns) {
    NotificationCenter center;
    std::vector<std::string> order;
    center.addObserver("Outer", [&](const Notification&) {
        order.push_back("outer begins");
        center.post("Inner");
        order.push_back("outer ends");
    });
    center.addObserver("Inner", [&](const Notification&) { order.push_back("inner"); });
    center.post("Outer");
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
}

TEST(NotificationCenter, ChangesDuringAPostApplyFromTheNextObserverOn) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // The tokens start at 0 and are captured by reference, so the lambdas see the real values once
    // addObserver returns.
    NotificationCenter::Token second = 0, self = 0;
    center.addObserver("N", [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(second);  // not called in this very post
        center.addObserver("N", [&](const Notification&) { calls.push_back("added"); });
    });
    second = center.addObserver("N", [&](const Notification&) { calls.push_back("second"); });
    self = center.addObserver("N", [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);  // removing itself inside its own call
    });
    // First post: "first" removes "second", so it is skipped. The observer it adds is not called
    // yet. "self" runs once and removes itself.
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
    calls.clear();
    // Second post: "self" and "second" are gone, and the observer added in the first post now
    // runs. The one "first" adds this time again waits for a later post.
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenter, PostsOnThePostingThreadFromManyThreads) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<bool> offThread{false};
    auto screen = std::make_shared<Screen>();
    center.addObserver(screen, "N", [&](const Notification& n) {
        // Each poster stores in "main" whether it is the main thread. A mismatch would mean the
        // observer ran on a thread other than the poster's.
        if (n.userInfo["main"].boolValue() != pf::isMainThread()) offThread = true;
        ++calls;
    });
    for (int t = 0; t < 4; ++t) {
        pf::detachNewThread([&] {
            for (int i = 0; i < 100; ++i) {
                center.post("N", nullptr, pf::Dictionary{{"main", false}});
                // Observers are added and removed while other threads post, so the center is
                // changed while posts are running.
                auto token = center.addObserver("Other", [](const Notification&) {});
                center.removeObserver(token);
            }
        });
    }
    for (int i = 0; i < 100; ++i) center.post("N", nullptr, pf::Dictionary{{"main", true}});
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    // Four threads post 100 times each and the main thread posts 100 times, giving 500 calls.
    EXPECT_EQ(calls.load(), 500);
    EXPECT_FALSE(offThread);
}

}  // namespace
