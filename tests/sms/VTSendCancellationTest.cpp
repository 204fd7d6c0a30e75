// The go-ahead a number's send carries: what waitForGoAhead answers, and
// cancelling refuses a gate not yet open.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/net/RequestGate.h"
#include "sms/VTSendCancellation.h"

namespace {

// Whether the gate is refused by now, as a waiter that comes now hears it.
bool refusedNow(pf::net::RequestGate& gate) {
    // The flag is shared with the callback, so a gate decided after this returns still writes into
    // live memory; only a call made at once, by a gate already decided, shows in the result.
    auto refused = std::make_shared<bool>(false);
    // An open gate passes an error that converts to false (the second test checks it), so only a
    // refusal sets the flag.
    gate.whenDecided([refused](const pf::Error& refusal) { *refused = static_cast<bool>(refusal); });
    return *refused;
}

TEST(SendCancellation, TheGoAheadFollowsTheGateAndTheCancellation) {
    enum class Then { Open, Refuse, Cancel, OpenThenCancel };
    const struct {
        const char* name;
        bool withGate;
        Then then;
        bool goAhead;
        bool gateRefused;
    } cases[] = {
        {"no gate", false, Then::Open, true, false},
        {"no gate, cancelled", false, Then::Cancel, false, false},
        {"opened", true, Then::Open, true, false},
        {"refused", true, Then::Refuse, false, true},
        {"cancelled before the go-ahead", true, Then::Cancel, false, true},
        {"cancelled after the go-ahead", true, Then::OpenThenCancel, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTSendCancellation cancellation;
        // The gate is made in every case, even when never attached, so its column is checked
        // alike; a cancellation can't refuse a gate it was never given.
        auto gate = std::make_shared<pf::net::RequestGate>();
        if (c.withGate) cancellation.setGate(gate);
        switch (c.then) {
            case Then::Open: gate->open(); break;
            case Then::Refuse: gate->refuse(pf::Error{"test", 1, "no", {}}); break;
            case Then::Cancel: cancellation.cancel(); break;
            case Then::OpenThenCancel:
                gate->open();
                cancellation.cancel();
                break;
        }
        // Each case has decided before this call, so it is expected to answer without blocking.
        EXPECT_EQ(cancellation.waitForGoAhead(), c.goAhead);
        EXPECT_EQ(refusedNow(*gate), c.gateRefused);
    }
}

TEST(SendCancellation, AWaiterOnAnotherThreadIsLetGoOnceAndLaterDecisionsChangeNothing) {
    VTSendCancellation cancellation;
    auto gate = std::make_shared<pf::net::RequestGate>();
    cancellation.setGate(gate);
    int decided = 0;
    pf::Error seen{"none", 0, "", {}};
    gate->whenDecided([&](const pf::Error& refusal) {
        ++decided;
        seen = refusal;
    });
    bool waited = false;
    // The waiter may start before or after the open; either way it must come back with the
    // go-ahead.
    std::thread waiter([&] { waited = cancellation.waitForGoAhead(); });
    gate->open();
    waiter.join();
    EXPECT_TRUE(waited);
    // Coming after the open, this refusal must not call the earlier callback again nor change the
    // gate's answer.
    gate->refuse(pf::Error{"test", 2, "too late", {}});
    EXPECT_EQ(decided, 1);
    EXPECT_FALSE(seen);
    EXPECT_FALSE(refusedNow(*gate));
    // A waiter that comes after the decision hears it at once.
    int late = 0;
    // Adding 1 for an open and 10 for a refusal, a total of 1 proves a single call, made at once,
    // reporting the open.
    gate->whenDecided([&](const pf::Error& refusal) { late += refusal ? 10 : 1; });
    EXPECT_EQ(late, 1);
}

}  // namespace
