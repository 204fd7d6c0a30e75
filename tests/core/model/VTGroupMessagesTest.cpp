/*
 * Checks VTGroupMessages, the list of message blocks. The tests cover totals and select-all across
 * blocks, id lookups that return the first match in block order, removing attachments by id,
 * handing out ids, and splitting a mobile cell into numbers. They also cover progress reports to a
 * delegate the list does not own, archiving, and the process-wide settings. TwoBlocks repeats ids
 * across blocks so first-match lookups can be told apart. The settings fixture saves every static
 * setting before each case and restores it after.
 */
#include "core/model/VTGroupMessages.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core/model/ArchiveTestHelpers.h"

namespace {

using tabulink::test::archiveKeys;
using tabulink::test::decodeEmptyArchive;
using tabulink::test::roundTrip;

// The mobile ends in the id, so id 4 gives +15550104, which the archive test looks up.
std::shared_ptr<VTGroupRecipient> recipient(std::int64_t id, bool selected) {
    auto r = std::make_shared<VTGroupRecipient>();
    r->contactId = id;
    r->selected = selected;
    r->mobile = "+1555010" + std::to_string(id);
    return r;
}

// Only the id and path are set; the path tells apart the two attachments with id 5.
std::shared_ptr<VTGroupAttachment> attachment(std::int64_t id, const std::string& path) {
    auto a = std::make_shared<VTGroupAttachment>();
    a->attachmentId = id;
    a->filePath = path;
    return a;
}

// Two blocks. Contact id 2 and attachment id 5 occur in both, so "first
// match" is tested: the first block's entries must win.
struct TwoBlocks {
    std::shared_ptr<VTGroupMessage> first = std::make_shared<VTGroupMessage>();
    std::shared_ptr<VTGroupMessage> second = std::make_shared<VTGroupMessage>();
    std::shared_ptr<VTGroupMessages> list;

    TwoBlocks() {
        // Selected recipients are id 1 here and ids 3 and 2 in the second block: 3 of 5.
        first->contacts = {recipient(1, true), recipient(2, false)};
        first->attachments = {attachment(5, "/tmp/first.jpg")};
        second->contacts = {recipient(3, true), recipient(2, true), recipient(4, false)};
        second->attachments = {attachment(6, "/tmp/second6.jpg"), attachment(5, "/tmp/second5.jpg")};
        // Class template argument deduction makes this a vector of shared_ptr<VTGroupMessage>.
        list = std::make_shared<VTGroupMessages>(std::vector{first, second});
    }
};

TEST(VTGroupMessages, CountsAndSelection) {
    TwoBlocks t;
    EXPECT_EQ(t.list->getGroupMessages().size(), 2u);
    EXPECT_EQ(t.list->getTotalContacts(), 5);
    EXPECT_EQ(t.list->getTotalSelectedContacts(), 3);
    // Select-all covers both blocks: 0 after clearing and all 5 after setting.
    t.list->setAllContactsChecked(false);
    EXPECT_EQ(t.list->getTotalSelectedContacts(), 0);
    t.list->setAllContactsChecked(true);
    EXPECT_EQ(t.list->getTotalSelectedContacts(), 5);

    VTGroupMessages empty;
    EXPECT_EQ(empty.getTotalContacts(), 0);
    EXPECT_EQ(empty.getTotalSelectedContacts(), 0);
}

TEST(VTGroupMessages, FindsTheFirstMatchById) {
    TwoBlocks t;
    const struct {
        std::int64_t id;
        std::shared_ptr<VTGroupRecipient> contact;
        std::shared_ptr<VTGroupMessage> blockOfContact;
        std::shared_ptr<VTGroupAttachment> attachment;
        std::shared_ptr<VTGroupMessage> blockOfAttachment;
    } cases[] = {
        {1, t.first->contacts[0], t.first, nullptr, nullptr},
        {2, t.first->contacts[1], t.first, nullptr, nullptr},
        {4, t.second->contacts[2], t.second, nullptr, nullptr},
        {5, nullptr, nullptr, t.first->attachments[0], t.first},
        {6, nullptr, nullptr, t.second->attachments[0], t.second},
        {0, nullptr, nullptr, nullptr, nullptr},
        {-1, nullptr, nullptr, nullptr, nullptr},
    };
    // Ids 1, 2 and 4 are contacts only and 5 and 6 attachments only, so each lookup also shows
    // that the two id kinds are searched apart. Id 2 gives the unselected first-block contact; 0
    // and -1 match nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(t.list->getContactWithId(c.id), c.contact);
        EXPECT_EQ(t.list->getGroupMessageWithContactId(c.id), c.blockOfContact);
        EXPECT_EQ(t.list->getAttachmentWithId(c.id), c.attachment);
        EXPECT_EQ(t.list->getGroupMessageWithAttachmentId(c.id), c.blockOfAttachment);
    }
}

TEST(VTGroupMessages, RemoveAttachmentWithIdTakesOneAtATime) {
    TwoBlocks t;
    // Only the first id-5 attachment goes, the first block's, after which the lookup finds the
    // second block's.
    EXPECT_TRUE(t.list->removeAttachmentWithId(5));
    EXPECT_TRUE(t.first->attachments.empty());
    EXPECT_EQ(t.second->attachments.size(), 2u);
    EXPECT_EQ(t.list->getAttachmentWithId(5)->filePath, "/tmp/second5.jpg");

    // The second call removes the second block's id 5 and leaves id 6. A third call finds none,
    // and an empty list returns false.
    EXPECT_TRUE(t.list->removeAttachmentWithId(5));
    ASSERT_EQ(t.second->attachments.size(), 1u);
    EXPECT_EQ(t.second->attachments[0]->attachmentId, 6);
    EXPECT_FALSE(t.list->removeAttachmentWithId(5));
    EXPECT_FALSE(VTGroupMessages().removeAttachmentWithId(6));
}

TEST(VTGroupMessages, IdsAreHandedOutOnce) {
    VTGroupMessages list;
    list.nextContactId = 4;  // as an import of three recipients leaves it
    list.nextAttachmentId = 1;
    // getNextContactId returns the stored value and then raises it by one: 4, then 5, leaving 6.
    EXPECT_EQ(list.getNextContactId(), 4);
    EXPECT_EQ(list.getNextContactId(), 5);
    EXPECT_EQ(list.nextContactId, 6);
    EXPECT_EQ(list.getNextAttachmentId(), 1);
    EXPECT_EQ(list.getNextAttachmentId(), 2);

    // setNextContactId replaces the counter, so the next call returns exactly the value set, even
    // 0.
    list.setNextContactId(0);  // the contacts screens count their rows from 0
    EXPECT_EQ(list.getNextContactId(), 0);
}

TEST(VTGroupMessages, ParseMobileSplitsLinesAndTrimsEachNumber) {
    const struct {
        const char* name;
        const char* text;
        bool found;
        const char* mobile;
        std::vector<std::string> others;
    } cases[] = {
        {"one number", "5550100", true, "5550100", {}},
        {"two numbers with blanks", "  +1 555 0100 \n\t+1 555 0101\t", true, "+1 555 0100", {"+1 555 0101"}},
        {"empty lines dropped", "\n\na\n \n b \n\nc", true, "a", {"b", "c"}},
        {"CR LF line ends", "5550100\r\n5550101\r\n", true, "5550100", {"5550101"}},
        {"CR and blanks mixed", " 5550100 \r \n\r 5550101", true, "5550100", {"5550101"}},
        {"CR inside a line is kept", "555\r0100", true, "555\r0100", {}},
        {"only CR", "\r", false, "", {}},
        {"blanks and line breaks only", " \n\t\n \r\n", false, "", {}},
        {"empty", "", false, "", {}},
    };
    // Text splits on "\n" only. Each piece is trimmed of blanks, tabs and carriage returns at both
    // ends, and empty pieces are dropped. The first remaining piece is the mobile and the rest go
    // to others in order; false means none remained.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start as "stale", so each case proves both are overwritten, also when
        // nothing is found.
        std::string mobile = "stale";
        std::vector<std::string> others{"stale"};
        EXPECT_EQ(VTGroupMessages::parseMobile(c.text, mobile, others), c.found);
        EXPECT_EQ(mobile, c.mobile);
        EXPECT_EQ(others, c.others);
    }
}

// Keeps every call with its kind, the list it concerned and the fraction.
class RecordingDelegate : public VTGroupMessagesDelegate {
public:
    void vtGroupMessages_importProgress(const std::shared_ptr<VTGroupMessages>& list, float fraction) override {
        calls.push_back({"import", list.get(), fraction});
    }
    void vtGroupMessages_saveProgress(const std::shared_ptr<VTGroupMessages>& list, float fraction) override {
        calls.push_back({"save", list.get(), fraction});
    }
    struct Call {
        std::string kind;
        const VTGroupMessages* list;
        float fraction;
    };
    std::vector<Call> calls;
};

TEST(VTGroupMessages, ProgressReachesTheDelegateWhileItLives) {
    auto list = std::make_shared<VTGroupMessages>();
    auto delegate = std::make_shared<RecordingDelegate>();
    list->setDelegate(delegate);
    // use_count stays 1 after setDelegate, so the list holds no owning reference.
    EXPECT_EQ(delegate.use_count(), 1);  // the list does not own its delegate

    list->reportImportProgress(0.25f);
    list->reportSaveProgress(1.0f);
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[0].kind, "import");
    EXPECT_EQ(delegate->calls[0].list, list.get());
    EXPECT_FLOAT_EQ(delegate->calls[0].fraction, 0.25f);
    EXPECT_EQ(delegate->calls[1].kind, "save");

    delegate.reset();  // the screen has gone
    // Once the delegate is destroyed, a report reaches no one and delegate() gives null.
    list->reportImportProgress(0.5f);
    EXPECT_EQ(list->delegate(), nullptr);

    // A delegate that implements nothing is fine too.
    auto silent = std::make_shared<VTGroupMessagesDelegate>();
    // Both kinds of report go to a delegate that overrides neither.
    list->setDelegate(silent);
    list->reportImportProgress(0.5f);
    list->reportSaveProgress(0.5f);
}

TEST(VTGroupMessages, ArchiveKeepsBlocksAndIdsOnly) {
    TwoBlocks t;
    t.list->mobileColumnHeader = "Handy";
    t.list->nextContactId = 5;
    t.list->nextAttachmentId = 7;
    auto delegate = std::make_shared<RecordingDelegate>();
    t.list->setDelegate(delegate);

    // The delegate is not among the keys, so a restored list starts without one.
    EXPECT_EQ(archiveKeys(*t.list), (std::set<std::string>{"$class", "mobileColumnHeader", "groupMessages",
                                                           "nextContactId", "nextAttachmentId"}));
    auto restored = roundTrip(*t.list);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->mobileColumnHeader, "Handy");
    EXPECT_EQ(restored->nextContactId, 5);
    EXPECT_EQ(restored->nextAttachmentId, 7);
    EXPECT_EQ(restored->delegate(), nullptr);
    ASSERT_EQ(restored->getGroupMessages().size(), 2u);
    EXPECT_EQ(restored->getTotalContacts(), 5);
    // Selection flags survive the archive: three of five are still selected.
    EXPECT_EQ(restored->getTotalSelectedContacts(), 3);
    EXPECT_EQ(restored->getContactWithId(4)->mobile, "+15550104");
    // Lookups on the restored list return its own restored blocks.
    EXPECT_EQ(restored->getGroupMessageWithAttachmentId(6), restored->getGroupMessages()[1]);

    // An archive of this class holding no fields decodes to an empty list with a zero counter.
    auto empty = decodeEmptyArchive<VTGroupMessages>("VTGroupMessages");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getGroupMessages().empty());
    EXPECT_EQ(empty->nextContactId, 0);
    EXPECT_EQ(empty->mobileColumnHeader, "");
}

// The settings are process-wide: every case puts back what it found.
class VTGroupMessagesSettings : public testing::Test {
protected:
    // Reads all nine settings before the case so TearDown can write them back.
    void SetUp() override {
        sendInterval_ = VTGroupMessages::getMessageSendInterval();
        groupInterval_ = VTGroupMessages::getMessageGroupInterval();
        maxRecipients_ = VTGroupMessages::getMaxRecipientsPerMessage();
        allowEmail_ = VTGroupMessages::getAllowEmailAddress();
        chooser_ = VTGroupMessages::getChooseSMSServiceAccountViewControllerClass();
        serviceSupported_ = VTGroupMessages::getSMSServiceSupported();
        accountId_ = VTGroupMessages::getDefaultSMSServiceAccountId();
        mapType_ = VTGroupMessages::getDefaultMapURLType();
        sendMethod_ = VTGroupMessages::getDefaultSendMethod();
    }
    void TearDown() override {
        VTGroupMessages::setMessageSendInterval(sendInterval_);
        VTGroupMessages::setMessageGroupInterval(groupInterval_);
        VTGroupMessages::setMaxRecipientsPerMessage(maxRecipients_);
        VTGroupMessages::setAllowEmailAddress(allowEmail_);
        VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(chooser_);
        VTGroupMessages::setSMSServiceSupported(serviceSupported_);
        VTGroupMessages::setDefaultSMSServiceAccountId(accountId_);
        VTGroupMessages::setDefaultMapURLType(mapType_);
        VTGroupMessages::setDefaultSendMethod(sendMethod_);
    }

private:
    float sendInterval_ = 0;
    float groupInterval_ = 0;
    std::int32_t maxRecipients_ = 0;
    bool allowEmail_ = false;
    // Holds the chooser factory as found, which may be empty.
    VTGroupMessages::ViewControllerFactory chooser_;
    bool serviceSupported_ = false;
    std::string accountId_, mapType_, sendMethod_;
};

TEST_F(VTGroupMessagesSettings, StartValues) {
    // These start values hold only while no earlier case has left a setting changed.
    EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), 2.0f);
    EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), 10.0f);
    EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), 50);
    EXPECT_FALSE(VTGroupMessages::getAllowEmailAddress());
    // An empty factory reads as false.
    EXPECT_FALSE(VTGroupMessages::getChooseSMSServiceAccountViewControllerClass());
    EXPECT_FALSE(VTGroupMessages::getSMSServiceSupported());
    EXPECT_EQ(VTGroupMessages::getDefaultSMSServiceAccountId(), "");
    EXPECT_EQ(VTGroupMessages::getDefaultMapURLType(), "");
    EXPECT_EQ(VTGroupMessages::getDefaultSendMethod(), "");
}

TEST_F(VTGroupMessagesSettings, SetValuesAreReadBack) {
    VTGroupMessages::setMessageSendInterval(0.5f);
    VTGroupMessages::setMessageGroupInterval(15.0f);
    VTGroupMessages::setMaxRecipientsPerMessage(100);
    VTGroupMessages::setAllowEmailAddress(true);
    VTGroupMessages::setSMSServiceSupported(true);
    std::string type = "apple";
    VTGroupMessages::setDefaultMapURLType(type);
    type = "changed after setting";  // the setting keeps its own copy
    VTGroupMessages::setDefaultSendMethod("manual_save");
    VTGroupMessages::setDefaultSMSServiceAccountId("AC123");
    int made = 0;
    // The factory counts its calls and returns an empty view controller; only the call itself is
    // checked.
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass([&made] {
        ++made;
        return std::shared_ptr<pf::ui::ViewController>();
    });

    EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), 0.5f);
    EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), 15.0f);
    EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), 100);
    EXPECT_TRUE(VTGroupMessages::getAllowEmailAddress());
    EXPECT_TRUE(VTGroupMessages::getSMSServiceSupported());
    EXPECT_EQ(VTGroupMessages::getDefaultMapURLType(), "apple");
    EXPECT_EQ(VTGroupMessages::getDefaultSendMethod(), "manual_save");
    EXPECT_EQ(VTGroupMessages::getDefaultSMSServiceAccountId(), "AC123");
    auto chooser = VTGroupMessages::getChooseSMSServiceAccountViewControllerClass();
    ASSERT_TRUE(chooser);
    // Calling the factory that was read back runs the lambda set above, once.
    chooser();
    EXPECT_EQ(made, 1);
}

TEST_F(VTGroupMessagesSettings, TextsCanBeReadWhileAnotherThreadSetsThem) {
    // Long enough to live on the heap, where a torn read would show.
    const std::string apple(200, 'a');
    const std::string google(300, 'g');
    VTGroupMessages::setDefaultMapURLType(apple);
    VTGroupMessages::setMessageSendInterval(0.5f);
    std::atomic<bool> done{false};
    // Alternates 5000 times: even passes write apple and 0.5, odd passes write google and 3.0.
    std::thread setter([&] {
        for (int i = 0; i < 5000; ++i) {
            VTGroupMessages::setDefaultMapURLType(i % 2 ? google : apple);
            VTGroupMessages::setMessageSendInterval(i % 2 ? 3.0f : 0.5f);
        }
        done = true;
    });
    int odd = 0;
    // Reads both settings until the setter ends; any value that is neither of the two written
    // counts as odd.
    while (!done) {
        const std::string type = VTGroupMessages::getDefaultMapURLType();
        const float interval = VTGroupMessages::getMessageSendInterval();
        if (type != apple && type != google) ++odd;
        if (interval != 3.0f && interval != 0.5f) ++odd;
    }
    setter.join();
    EXPECT_EQ(odd, 0);
    // The last pass, i = 4999, is odd, so google is what remains.
    EXPECT_EQ(VTGroupMessages::getDefaultMapURLType(), google);
}

}  // namespace
