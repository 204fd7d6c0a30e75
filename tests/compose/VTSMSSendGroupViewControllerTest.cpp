// The group send screen: windows of rows through the composer, checked in
// the outbox, in virtual time.
#include <filesystem>

#include <gtest/gtest.h>

#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupMessages.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/ui/POProgressHUD.h"
#include "tests/compose/SendTestSupport.h"

namespace fs = std::filesystem;
using namespace tabulink::test;
using Screen = VTSMSSendGroupViewController;
using pf::messageui::MessageComposeViewController;
using Messages = std::vector<std::vector<std::string>>;

namespace {

// Appends i's decimal digits to a fixed prefix, so groupNumber(7) is "+15552000007"; values of i
// from 1 to 9 give distinct numbers.
std::string groupNumber(int i) { return "+1555200000" + std::to_string(i); }

class GroupSendTest : public SendScreenTest {
protected:
    // Keeps the built list in `list`, so a test can check each row's selection and result after
    // the run; duplicates defaults to empty and is moved into the screen.
    std::shared_ptr<Screen> start(const std::vector<std::vector<RowSpec>>& blocks, std::vector<bool> duplicates = {}) {
        list = makeList(blocks);
        auto screen = std::make_shared<Screen>();
        fill(*screen, list);
        screen->setSmsBody("Hello all");
        screen->setSmsDuplicates(std::move(duplicates));
        push(screen);
        return screen;
    }
    // Null when there is no key window, or when what it presents on top is not a composer.
    static std::shared_ptr<MessageComposeViewController> composer() {
        auto w = pf::ui::Application::shared().keyWindow();
        return w ? std::dynamic_pointer_cast<MessageComposeViewController>(w->topPresentedController()) : nullptr;
    }
    // Sends each composer as it comes, until the screen has left; the
    // header's text after each sent window.
    std::vector<std::string> sendAll(const Screen& screen) {
        std::vector<std::string> labels;
        while (true) {
            // Waits up to 600 seconds for the next composer to be up during the screen's
            // transition, or for the screen to finish; EXPECT rather than ASSERT, so a timeout
            // still reaches the break below.
            EXPECT_TRUE(pf::RunLoop::main().runUntil(
                [&] { return (screen.transitionInProgress() && composer()) || screen.isFinished(); }, 600));
            // A timeout with no composer also ends the loop, so a stuck run cannot spin here
            // forever.
            if (screen.isFinished() || !composer()) break;
            // Taken just before the send, so the interval test can measure from one window's send
            // to the next.
            sentAt.push_back(pf::Clock::now());
            act("send");
            labels.push_back(screen.progressLabel()->text());
        }
        // One controller left on the navigation stack means the send screen has been popped;
        // endedAt is taken only after that.
        EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return nav_->viewControllers().size() == 1; }, 60));
        endedAt = pf::Clock::now();
        return labels;
    }

    std::shared_ptr<VTGroupMessages> list;
    std::vector<double> sentAt;
    double endedAt = 0;
};

// Traces: 7 rows in threes give windows 1-3, 4-6 and 7, and the header shows each window's first
// row over the row count ("1/7", "4/7", "7/7"). In the second case row 2 carries two further
// numbers, and its window still holds three rows, so the limit counts rows, not numbers. In the
// last case rows 3 and 4 are both duplicates, so their window has no composer and only two labels
// appear.
TEST_F(GroupSendTest, WindowsOfRowsGoToOneComposerEach) {
    const struct {
        const char* name = {};
        std::int32_t maxRecipients = {};
        std::vector<std::vector<RowSpec>> blocks = {};
        std::vector<bool> duplicates = {};
        Messages outbox = {};
        std::vector<std::string> labels = {};
    } cases[] = {
        {.name = "7 rows in threes", .maxRecipients = 3,
         .blocks = {{{groupNumber(1)}, {groupNumber(2)}, {groupNumber(3)}, {groupNumber(4)}, {groupNumber(5)}, {groupNumber(6)}, {groupNumber(7)}}},
         .outbox = {{groupNumber(1), groupNumber(2), groupNumber(3)}, {groupNumber(4), groupNumber(5), groupNumber(6)}, {groupNumber(7)}}, .labels = {"1/7", "4/7", "7/7"}},
        {.name = "further numbers", .maxRecipients = 3, .blocks = {{{groupNumber(1)}, {groupNumber(2), {groupNumber(8), groupNumber(9)}}, {groupNumber(3)}, {groupNumber(4)}}},
         .outbox = {{groupNumber(1), groupNumber(2), groupNumber(8), groupNumber(9), groupNumber(3)}, {groupNumber(4)}}, .labels = {"1/4", "4/4"}},
        {.name = "duplicates passed over", .maxRecipients = 3, .blocks = {{{groupNumber(1)}, {groupNumber(2)}, {groupNumber(1)}, {groupNumber(4)}}},
         .duplicates = {true, false, true, false}, .outbox = {{groupNumber(2)}, {groupNumber(4)}}, .labels = {"1/4", "4/4"}},
        {.name = "a window of duplicates only", .maxRecipients = 2,
         .blocks = {{{groupNumber(1)}, {groupNumber(2)}, {groupNumber(1)}, {groupNumber(2)}, {groupNumber(5)}}}, .duplicates = {false, false, true, true, false},
         .outbox = {{groupNumber(1), groupNumber(2)}, {groupNumber(5)}}, .labels = {"1/5", "5/5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty outbox, so outboxRecipients() holds only that case's
        // messages.
        fs::remove_all(pf::Sandbox::library() / "Outbox");
        VTGroupMessages::setMaxRecipientsPerMessage(c.maxRecipients);
        VTGroupMessages::setMessageGroupInterval(2);
        auto screen = start(c.blocks, c.duplicates);
        EXPECT_EQ(sendAll(*screen), c.labels);
        EXPECT_EQ(outboxRecipients(), c.outbox);
        EXPECT_TRUE(topAlert() == nullptr);  // no results, no report
        EXPECT_FALSE(fs::exists(documents() / "list_result.xls"));
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        // Every row ends unselected, the duplicates that were passed over included.
        for (const auto& block : list->getGroupMessages())
            for (const auto& r : block->contacts) EXPECT_FALSE(r->selected) << r->contactId;
    }
}

TEST_F(GroupSendTest, TheGroupIntervalSeparatesTheWindows) {
    VTGroupMessages::setMaxRecipientsPerMessage(1);
    // The interval's fraction is dropped: 15.9 waits 15 whole seconds. One row per window gives
    // two sends to measure between.
    VTGroupMessages::setMessageGroupInterval(15.9f);
    auto screen = start({{{groupNumber(1)}, {groupNumber(2)}}});
    sendAll(*screen);
    // The 0.01 tolerance on the first gap holds the timing exactly; the end gets 0.6 of slack.
    ASSERT_EQ(sentAt.size(), 2u);
    // 15 whole seconds, the overlay's fade, the half-second step.
    EXPECT_NEAR(sentAt[1] - sentAt[0], 15 + POProgressHUD::kFadeSeconds + 0.5, 0.01);
    // After the last window a single second, then the end.
    EXPECT_NEAR(endedAt - sentAt[1], 1 + POProgressHUD::kFadeSeconds, 0.6);
}

// With up to 10 rows a window, all four rows would fit in one, so only the picture keeps the first
// block apart.
TEST_F(GroupSendTest, AWindowNeverMixesBlocksWithOtherPictures) {
    VTGroupMessages::setMaxRecipientsPerMessage(10);
    VTGroupMessages::setMessageGroupInterval(1);
    list = makeList({{{groupNumber(1)}, {groupNumber(2)}}, {{groupNumber(3)}}, {{groupNumber(4)}}});
    // The first block has a picture; the second none; the third none.
    auto picture = std::make_shared<VTGroupAttachment>();
    picture->type = VTGroupAttachment::kTypePicture;
    picture->filePath = (pf::Sandbox::library() / "vt_excel_attachment_1.jpg").string();
    picture->typeIdentifier = "public.jpeg";
    // The picture's file must exist for the composer to take it; the next test leaves it out.
    writeFileBytes(picture->filePath, "jpeg bytes");
    list->groupMessages[0]->attachments.push_back(picture);
    auto screen = std::make_shared<Screen>();
    fill(*screen, list);
    screen->setSmsBody("Hello all");
    push(screen);
    std::vector<std::size_t> attachments;
    while (true) {
        ASSERT_TRUE(pf::RunLoop::main().runUntil(
            [&] { return (screen->transitionInProgress() && composer()) || screen->isFinished(); }, 600));
        if (screen->isFinished() || !composer()) break;
        // Counted before "send", since the composer is gone afterwards.
        attachments.push_back(composer()->attachments().size());
        act("send");
    }
    // The picture's rows alone; the two blocks without pictures share one.
    EXPECT_EQ(outboxRecipients(), (Messages{{groupNumber(1), groupNumber(2)}, {groupNumber(3), groupNumber(4)}}));
    EXPECT_EQ(attachments, (std::vector<std::size_t>{1, 0}));
}

// gone.jpg is never written: the composer gets no attachment, yet the row is still sent.
TEST_F(GroupSendTest, AMissingPictureIsLeftOut) {
    list = makeList({{{groupNumber(1)}}});
    auto picture = std::make_shared<VTGroupAttachment>();
    picture->filePath = (pf::Sandbox::library() / "gone.jpg").string();
    list->groupMessages[0]->attachments.push_back(picture);
    auto screen = std::make_shared<Screen>();
    fill(*screen, list);
    screen->setSmsBody("Hello all");
    push(screen);
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return composer() != nullptr; }, 60));
    EXPECT_TRUE(composer()->attachments().empty());
    act("send");
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return nav_->viewControllers().size() == 1; }, 60));
    EXPECT_EQ(outboxRecipients(), (Messages{{groupNumber(1)}}));
}

// With two rows a window, the first window is rows 1 and 2 and the second is row 3. "Yes" retries
// the cancelled window; "No" then "Yes" passes over it and goes on; "No" twice stops, so nothing
// reaches the outbox.
TEST_F(GroupSendTest, ACancelledWindowIsRetriedOrPassedOver) {
    VTGroupMessages::setMaxRecipientsPerMessage(2);
    const struct {
        const char* name;
        std::vector<const char*> answers;  // to the alerts after the first window is cancelled
        Messages outbox;
    } cases[] = {
        {"retried", {"Yes"}, {{groupNumber(1), groupNumber(2)}, {groupNumber(3)}}},
        {"passed over, go on", {"No", "Yes"}, {{groupNumber(3)}}},
        {"passed over, stop", {"No", "No"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pf::Sandbox::library() / "Outbox");
        auto screen = start({{{groupNumber(1)}, {groupNumber(2)}, {groupNumber(3)}}});
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return composer() != nullptr; }, 60));
        act("cancel");
        for (const char* a : c.answers) {
            // Each answer needs an alert up; a missing one fails the case here, not at a later
            // check.
            ASSERT_TRUE(topAlert());
            answer(a);
        }
        sendAll(*screen);
        EXPECT_EQ(outboxRecipients(), c.outbox);
    }
}

TEST_F(GroupSendTest, ALateComposerGivesAlert50) {
    // The composer is presented but never appears, so cancelling it gives the composer-failed
    // alert rather than the retry question.
    MessageComposeViewController::setHoldsBackAppearance(true);
    auto screen = start({{{groupNumber(1)}}});
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return composer() != nullptr; }, 60));
    act("cancel");
    ASSERT_EQ(topAlertTag(), Screen::kComposerFailedAlertTag);
    // Released before "Retry", so the next composer appears and can be sent.
    MessageComposeViewController::setHoldsBackAppearance(false);
    answer("Retry");
    sendAll(*screen);
    EXPECT_EQ(outboxRecipients(), (Messages{{groupNumber(1)}}));
}

TEST_F(GroupSendTest, ADeviceThatCannotSendTextsEndsTheRun) {
    // Done before the screen starts, so it finishes at once with a notice and no composer.
    act("device texts off");
    auto screen = start({{{groupNumber(1)}}});
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->isFinished(); }, 30));
    ASSERT_TRUE(screen->notifyHUD());
    EXPECT_TRUE(outboxRecipients().empty());
    // The batch is kept: its number is still there for a later resume.
    EXPECT_EQ(VTSMSSendViewController::loadPhonenumbers().phonenumbers, (std::vector<std::string>{groupNumber(1)}));
}

TEST_F(GroupSendTest, TheOutboxSettlesAWindowWhoseComposerWasUpWhenTheProgramWent) {
    const struct {
        const char* name;
        // When set, the first window's message is in the outbox although the screen never stored
        // that window's end.
        bool inOutbox;  // the composer had handed its message over, but its end was not stored
    } cases[] = {{"not sent", false}, {"sent", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pf::Sandbox::library() / "Outbox");
        VTGroupMessages::setMaxRecipientsPerMessage(2);
        auto screen = start({{{groupNumber(1)}, {groupNumber(2)}, {groupNumber(3)}}});
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return composer() != nullptr; }, 60));
        if (c.inOutbox) {
            // What the composer writes as it sends, the moment before the
            // program is killed.
            ASSERT_TRUE(pf::messageui::Outbox::write(
                pf::messageui::Outbox::folder(), "sms", ".txt",
                "To: " + groupNumber(1) + "\nTo: " + groupNumber(2) + "\nDate: " +
                    pf::DateFormatter("yyyy-MM-dd HH:mm:ss Z", "UTC").stringFromDate(pf::Clock::date()) +
                    "\n\nHello all\n"));
        }
        // The program goes while the first window's composer is up.
        nav_.reset();
        // Dropping every reference to the screen and then quitting stands for the program going
        // while the composer is up.
        window_.reset();
        screen.reset();
        quit();
        ASSERT_TRUE(VTSMSSendViewController::hasUnsentMessages());
        auto b = VTSMSSendViewController::loadPhonenumbers();
        ASSERT_TRUE(b.groupMessages);
        // Never "may have been sent": the outbox tells.
        EXPECT_EQ(b.progressNo, c.inOutbox ? 2 : 0);
        for (std::int64_t id : {1, 2}) EXPECT_EQ(b.groupMessages->getContactWithId(id)->sendResult, c.inOutbox ? 1 : 0);
        EXPECT_EQ(b.groupMessages->getContactWithId(3)->sendResult, 0);

        // The resumed run sends what did not go, once.
        auto resumed = std::make_shared<Screen>();
        // The resumed screen starts from the batch read back, so it sends only what the outbox did
        // not show.
        resumed->takeSavedBatch(b);
        push(resumed);
        sendAll(*resumed);
        if (c.inOutbox) {
            // Its report holds the rows sent before the program went.
            ASSERT_TRUE(pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 60));
            EXPECT_EQ(topAlert()->message(), "The delivery report list_result.xls has been generated.\nSaved as " +
                                                 (documents() / "list_result.xls").string());
            answer("OK");
            auto report = readWithXlrd(documents() / "list_result.xls");
            ASSERT_EQ(report.exitCode, 0);
            ASSERT_GE(report.cells.size(), 6u);
            // Rows 3 to 5 of the sheet hold the three contacts, after the heading rows; each reads
            // "OK", those sent before the quit and after the resume alike.
            for (std::size_t row = 3; row < 6; ++row) EXPECT_EQ(report.cells[row][2], "OK") << "row " << row;
            // Removed so the next case finds no report already there.
            fs::remove(documents() / "list_result.xls");
        } else {
            // Nothing was sent before: no report, as for any run through
            // the composer alone.
            spin(5);
            EXPECT_EQ(topAlert(), nullptr);
            EXPECT_FALSE(fs::exists(documents() / "list_result.xls"));
        }
        // Either way the first window reaches the outbox exactly once, then row 3.
        EXPECT_EQ(outboxRecipients(), (Messages{{groupNumber(1), groupNumber(2)}, {groupNumber(3)}}));
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        // Ends this case's run, so the next case starts with no saved batch.
        quit();
    }
}

}  // namespace
