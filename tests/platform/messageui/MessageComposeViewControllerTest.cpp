/*
 * Drives the text-message composer through the shared composer fixture. Each test builds a
 * controller with recipients, a body and a recording delegate, presents it over the root, acts as
 * the user (directly or through the UI driver) and then inspects the outbox folder. A sent message
 * becomes a text file named after the clock second in UTC plus a counter within that second, with
 * attachments in a folder beside it; a cancelled or failed send writes nothing. The last test
 * reads messages back through the outbox's date filter.
 */
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "ComposerTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"

using namespace pf::messageui;
using tabulink::test::ComposerTest;

namespace {

// Dismisses the composer when it is done, as the send screens do.
class Sender : public MessageComposeViewControllerDelegate {
public:
    void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& c,
                                                         MessageComposeResult r) override {
        results.push_back(r);
        // Dismissing here is what leaves root's presentedViewController null in the checks after
        // each send.
        c.dismissViewController(false);
    }
    std::vector<MessageComposeResult> results;
};

class MessageComposeTest : public ComposerTest {
protected:
    std::shared_ptr<MessageComposeViewController> composer(std::vector<std::string> to, const std::string& body) {
        auto c = std::make_shared<MessageComposeViewController>();
        c->setRecipients(std::move(to));
        c->setBody(body);
        c->setMessageComposeDelegate(sender);
        return c;
    }
    std::string outboxText(const std::string& name) {
        // A file that is missing reads as an empty string, so a later find() fails the check
        // instead of throwing.
        return pf::FileManager::readFile(Outbox::folder() / name).value_or("");
    }
    // The outbox name of the n-th message sent at this clock second.
    static std::string nameNow(int n) {
        // Builds "sms-<yyyyMMdd-HHmmss>-<n>.txt" from the current clock in UTC, so it has to be
        // called while the clock is still at the second the send uses.
        return "sms-" + pf::DateFormatter("yyyyMMdd-HHmmss", "UTC").stringFromDate(pf::Clock::date()) + "-" +
               std::to_string(n) + ".txt";
    }
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
};

}  // namespace

TEST_F(MessageComposeTest, ASentMessageLandsInTheOutboxWithRecipientsAndBody) {
    auto c = composer({"+1 555 0100", "555-0101"}, "Hello Ann,\nsee you at 5");
    present(c);
    // Computed before the send and the spin that follows, while the clock is still at the sending
    // second.
    const std::string expectedName = nameNow(1);
    const std::string date = pf::DateFormatter("yyyy-MM-dd HH:mm:ss", "UTC").stringFromDate(pf::Clock::date());
    ASSERT_TRUE(c->userSend());
    spin();
    EXPECT_EQ(sender->results, std::vector<MessageComposeResult>{MessageComposeResult::Sent});
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto files = filesIn(Outbox::folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], expectedName);  // named by the clock, in UTC
    EXPECT_EQ(c->sentFilePath(), Outbox::folder() / files[0]);
    // One To line per recipient, a Date line with a +0000 offset, a blank line, then the body with
    // a final newline added.
    EXPECT_EQ(outboxText(files[0]),
              "To: +1 555 0100\n"
              "To: 555-0101\n"
              "Date: " + date + " +0000\n"
              "\n"
              "Hello Ann,\nsee you at 5\n");
}

TEST_F(MessageComposeTest, TheUsersEditsToTheBodyAreSent) {
    auto c = composer({"111"}, "Hello");
    present(c);
    // The composer's first child is the ComposeForm. Its body view holds the focus after
    // presentation, so the typed text joins the existing body to give "Hello there".
    auto body = std::static_pointer_cast<ComposeForm>(c->viewControllers().front())->bodyView();
    ASSERT_TRUE(body->isFirstResponder());
    ASSERT_TRUE(body->insertText(" there"));
    ASSERT_TRUE(c->userSend());
    EXPECT_NE(outboxText(filesIn(Outbox::folder()).at(0)).find("\nHello there\n"), std::string::npos);
}

TEST_F(MessageComposeTest, NothingIsWrittenUnlessTheMessageIsSent) {
    struct Case {
        const char* name;
        std::vector<std::string> to;
        bool canSend;
        bool cancel;
        MessageComposeResult expected;
    };
    const Case cases[] = {
        {"cancelled", {"111"}, true, true, MessageComposeResult::Cancelled},
        {"device cannot send texts", {"111"}, false, false, MessageComposeResult::Failed},
        {"a recipient with a line break", {"111\nTo: 999"}, true, false, MessageComposeResult::Failed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The flag carries over to the following cases; the fixture resets the device in TearDown.
        pf::Device::shared().setCanSendText(k.canSend);
        sender->results.clear();
        auto c = composer(k.to, "body");
        present(c);
        ASSERT_TRUE(k.cancel ? c->userCancel() : c->userSend());
        spin();
        EXPECT_EQ(sender->results, std::vector<MessageComposeResult>{k.expected});
        EXPECT_TRUE(filesIn(Outbox::folder()).empty());
        // Even a failed send reaches the delegate, which dismisses the composer.
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(MessageComposeTest, AttachmentsAreKeptBesideTheMessage) {
    auto c = composer({"111"}, "photo");
    pf::Data jpeg{{0xff, 0xd8, 0xff, 0xe0}};
    c->addAttachmentData(jpeg, "public.jpeg", "/var/mobile/vt_excel_attachment_1.jpg");
    // With its directory part dropped, this name clashes with the first attachment's, so it is
    // stored with a "2-" prefix.
    c->addAttachmentData(jpeg, "public.jpeg", "../vt_excel_attachment_1.jpg");  // same name, path dropped
    present(c);
    const std::string name = nameNow(1);
    ASSERT_TRUE(c->userSend());
    // The outbox holds the message file and its ".attachments" folder.
    ASSERT_EQ(filesIn(Outbox::folder()).size(), 2u);  // the message and its attachments folder
    std::string text = outboxText(name);
    EXPECT_NE(text.find("Attachment: vt_excel_attachment_1.jpg (public.jpeg, 4 bytes)\n"), std::string::npos);
    EXPECT_NE(text.find("Attachment: 2-vt_excel_attachment_1.jpg (public.jpeg, 4 bytes)\n"), std::string::npos);
    auto side = Outbox::folder() / (name + ".attachments");
    EXPECT_EQ(filesIn(side), (std::vector<std::string>{"2-vt_excel_attachment_1.jpg", "vt_excel_attachment_1.jpg"}));
    EXPECT_EQ(pf::FileManager::readFile(side / "vt_excel_attachment_1.jpg").value_or(""), "\xff\xd8\xff\xe0");
}

TEST_F(MessageComposeTest, TwoMessagesInOneSecondGetTheirOwnFiles) {
    auto first = composer({"111"}, "one");
    auto second = composer({"222"}, "two");
    present(first);
    const std::vector<std::string> expected{nameNow(1), nameNow(2)};
    ASSERT_TRUE(first->userSend());
    // The second goes up without the clock moving on.
    root->presentViewController(second, false);
    pf::RunLoop::main().runMode(pf::kDefaultRunLoopMode, 0);
    ASSERT_TRUE(second->userSend());
    EXPECT_EQ(filesIn(Outbox::folder()), expected);
}

TEST_F(MessageComposeTest, OnlyAComposerOnScreenCanBeSentAndOnlyOnce) {
    auto c = composer({"111"}, "x");
    // A composer that was never presented refuses to send. After one send, both a second send and
    // a cancel are refused.
    EXPECT_FALSE(c->userSend());  // never presented
    present(c);
    ASSERT_TRUE(c->userSend());
    EXPECT_FALSE(c->userSend());
    EXPECT_FALSE(c->userCancel());
    EXPECT_EQ(filesIn(Outbox::folder()).size(), 1u);
}

// With no delegate, a cancel dismisses the composer on its own.
TEST_F(MessageComposeTest, AComposerWithoutDelegateClosesItself) {
    auto c = std::make_shared<MessageComposeViewController>();
    c->setRecipients({"111"});
    present(c);
    ASSERT_TRUE(c->userCancel());
    spin();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(MessageComposeTest, TheComposerReadsOnScreenAndTheDriverSendsIt) {
    auto c = composer({"111", "222"}, "Hello");
    c->addAttachmentData(pf::Data{{1, 2, 3}}, "public.jpeg", "photo.jpg");
    present(c);
    // "(keyboard)" marks the text view that holds the focus, which is where the driver's typing
    // lands.
    EXPECT_EQ(pf::ui::ScreenDescriber::describe(),
              "Navigation: [Cancel] New Message [Send]\n"
              "To: 111, 222\n"
              "Text: \"Hello\" (keyboard)\n"
              "Attachment: photo.jpg (public.jpeg, 3 bytes)\n");
    pf::ui::Driver driver;
    // Typing appends to the focused body, turning "Hello" into "Hello Ann".
    ASSERT_TRUE(driver.execute("type \" Ann\"").ok);
    auto r = driver.execute("send");
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(sender->results, std::vector<MessageComposeResult>{MessageComposeResult::Sent});
    EXPECT_NE(outboxText(filesIn(Outbox::folder()).at(0)).find("\nHello Ann\n"), std::string::npos);
    // The send dismissed the composer, so the driver has nothing left to cancel.
    EXPECT_FALSE(driver.execute("cancel").ok);  // nothing open any more
}

TEST_F(MessageComposeTest, TheOutboxReadsBackTheMessagesSentSinceAMoment) {
    // One message, then, ten seconds on, two in one second (one with an
    // attachment, one whose body has a line end of its own and an empty
    // line in it).
    auto first = composer({"111"}, "early");
    present(first);
    ASSERT_TRUE(first->userSend());
    spin();
    pf::Clock::sleepFor(10);
    // The filter below starts half a second after this moment. Messages are dated to the whole
    // second, so one sent during since's own second still counts.
    const double since = pf::Clock::now();
    auto second = composer({"222", "333"}, "two\n\nlines\n");
    second->addAttachmentData(pf::Data{{0xff, 0xd8}}, "public.jpeg", "p.jpg");
    present(second);
    ASSERT_TRUE(second->userSend());
    // The third send follows only 0.2 s later, so it can share a second with the second send.
    spin(0.2);
    auto third = composer({"444"}, "");
    present(third);
    ASSERT_TRUE(third->userSend());
    spin();
    // What is no text message, or not the composer's, is passed over.
    ASSERT_TRUE(pf::FileManager::writeAtomically(Outbox::folder() / "sms-notes.txt", "To: 555\n\nnot a message\n"));
    ASSERT_TRUE(pf::FileManager::writeAtomically(Outbox::folder() / (nameNow(9).substr(0, nameNow(9).size() - 4) + ".eml"),
                                                 "To: 555\n\nmail\n"));
    std::filesystem::create_directory(Outbox::folder() / nameNow(8));

    const auto later = Outbox::textMessagesSince(Outbox::folder(), pf::Date{since + 0.5});
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].recipients, (std::vector<std::string>{"222", "333"}));
    // bodyAsWritten gives a body in its stored form: text that already ends in a newline is kept
    // as it is, and "x" gains one.
    EXPECT_EQ(later[0].body, Outbox::bodyAsWritten("two\n\nlines\n"));
    EXPECT_EQ(later[0].body, "two\n\nlines\n");
    EXPECT_EQ(later[0].path, second->sentFilePath());
    EXPECT_EQ(later[1].recipients, std::vector<std::string>{"444"});
    EXPECT_EQ(later[1].body, "");
    // Dated to the second: the moment's own second counts.
    EXPECT_GE(later[0].date.secondsSince1970, std::floor(since));
    EXPECT_EQ(later[0].date.secondsSince1970, std::floor(later[0].date.secondsSince1970));
    // From long before, every message; from after the last, none.
    EXPECT_EQ(Outbox::textMessagesSince(Outbox::folder(), pf::Date{0}).size(), 3u);
    EXPECT_TRUE(Outbox::textMessagesSince(Outbox::folder(), pf::Date{pf::Clock::now() + 2}).empty());
    EXPECT_TRUE(Outbox::textMessagesSince(Outbox::folder() / "none", pf::Date{0}).empty());
    EXPECT_EQ(Outbox::bodyAsWritten("x"), "x\n");
}
