// The message composer's pace: an appearance or a dismissal the compose
// service holds back until it is released.
#include <gtest/gtest.h>

#include "ComposerTestSupport.h"
#include "platform/messageui/MessageComposeViewController.h"

using pf::messageui::MessageComposeResult;
using pf::messageui::MessageComposeViewController;
using tabulink::test::ComposerTest;

namespace {

// Dismisses through dismiss() with a completion handler, so a dismissal that the service holds
// back shows up as dismissed staying at 0.
class Listener : public pf::messageui::MessageComposeViewControllerDelegate {
public:
    void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                         MessageComposeResult result) override {
        results.push_back(result);
        controller.dismiss(false, [this] { ++dismissed; });
    }
    std::vector<MessageComposeResult> results;
    int dismissed = 0;
};

class MessageComposeServiceTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        // Hold flags and held items are shared by the service, so resetting before and after each
        // test keeps them from leaking into other tests.
        MessageComposeViewController::resetService();
    }
    void TearDown() override {
        MessageComposeViewController::resetService();
        ComposerTest::TearDown();
    }
};

TEST_F(MessageComposeServiceTest, HeldChangesCompleteWhenReleased) {
    const struct {
        const char* name;
        bool holdAppearance;
        bool holdDismissal;
    } cases[] = {{"normal pace", false, false}, {"slow to appear", true, false}, {"slow to go", false, true},
                 {"slow both ways", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all four cases, so the service is also reset at the start of
        // each case.
        MessageComposeViewController::resetService();
        MessageComposeViewController::setHoldsBackAppearance(c.holdAppearance);
        MessageComposeViewController::setHoldsBackDismissal(c.holdDismissal);
        auto listener = std::make_shared<Listener>();
        auto composer = std::make_shared<MessageComposeViewController>();
        composer->setRecipients({"+1"});
        composer->setMessageComposeDelegate(listener);
        int appeared = 0;
        composer->presentFrom(*root, false, [&] { ++appeared; });
        spin();
        // On screen either way, and the user can answer it.
        EXPECT_EQ(window->topPresentedController(), composer);
        EXPECT_EQ(appeared, c.holdAppearance ? 0 : 1);
        EXPECT_TRUE(composer->userCancel());
        spin();
        EXPECT_EQ(listener->results, std::vector<MessageComposeResult>{MessageComposeResult::Cancelled});
        EXPECT_NE(window->topPresentedController(), composer);  // gone from the screen
        EXPECT_EQ(listener->dismissed, c.holdDismissal ? 0 : 1);
        // One held item for each held direction: "slow both ways" gives 2 and "normal pace" gives
        // 0.
        const int held = int(c.holdAppearance) + int(c.holdDismissal);
        EXPECT_EQ(MessageComposeViewController::heldBackCount(), held);
        // Releasing runs the held completion handlers and returns how many there were, so both
        // counters reach 1; a second release finds nothing left.
        EXPECT_EQ(MessageComposeViewController::releaseHeldBack(), held);
        EXPECT_EQ(appeared, 1);
        EXPECT_EQ(listener->dismissed, 1);
        EXPECT_EQ(MessageComposeViewController::releaseHeldBack(), 0);
    }
}

// A reset throws away the held appearance without running it: the hold flag is cleared, there is
// nothing left to release, and the completion handler never runs.
TEST_F(MessageComposeServiceTest, AResetDropsWhatWasHeld) {
    MessageComposeViewController::setHoldsBackAppearance(true);
    auto composer = std::make_shared<MessageComposeViewController>();
    int appeared = 0;
    composer->presentFrom(*root, false, [&] { ++appeared; });
    spin();
    EXPECT_EQ(MessageComposeViewController::heldBackCount(), 1);
    MessageComposeViewController::resetService();
    EXPECT_FALSE(MessageComposeViewController::holdsBackAppearance());
    EXPECT_EQ(MessageComposeViewController::releaseHeldBack(), 0);
    EXPECT_EQ(appeared, 0);
}

}  // namespace
