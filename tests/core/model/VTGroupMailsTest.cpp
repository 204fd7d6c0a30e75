/*
 * Tests VTGroupMails in memory, without writing files. First, address text is split into pieces
 * and the outputs are checked to be cleared when nothing is found. Next come selection counts, id
 * lookups across mails in order, bulk changes of type and selection, and the id counters. Last,
 * the class-wide settings are changed and then restored to their defaults at the end so that other
 * tests see the defaults.
 */
#include "core/model/VTGroupMails.h"

#include <gtest/gtest.h>

namespace {

using Addresses = std::vector<std::string>;

TEST(VTGroupMails, SplitsAtBlanksCommasAndLineFeedsOnly) {
    // Pieces split at spaces, commas and line feeds; tabs, carriage returns and no-break spaces
    // are trimmed only from a piece's ends; semicolons and display names get no special handling.
    const struct {
        const char* name;
        std::optional<std::string> text;
        Addresses expected;  // empty: nothing found
    } cases[] = {
        {"absent text", std::nullopt, {}},
        {"empty text", std::string(""), {}},
        {"only separators and tabs", std::string(" ,\n\t,, \n"), {}},
        {"two commas between", std::string("a@x.com,,b@y.com"), {"a@x.com", "b@y.com"}},
        {"blank comma blank between", std::string("a@x.com , b@y.com"), {"a@x.com", "b@y.com"}},
        {"one address", std::string("a@x.com"), {"a@x.com"}},
        {"semicolon is not a separator", std::string("a@x.com;b@y.com"), {"a@x.com;b@y.com"}},
        // A carriage return before the line feed is trimmed with the piece, so
        // CR LF cells give clean addresses.
        {"CR LF between", std::string("a@x.com\r\nb@y.com"), {"a@x.com", "b@y.com"}},
        {"leading tab and no-break space", std::string("\t\xC2\xA0" "a@x.com"), {"a@x.com"}},
        {"repeats stay", std::string("a@x.com a@x.com"), {"a@x.com", "a@x.com"}},
        {"no at sign needed", std::string("hello"), {"hello"}},
        {"display name pieces split at blanks", std::string("Ann <a@x.com>"), {"Ann", "<a@x.com>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start with stale values so the test proves they are cleared to nullopt when
        // nothing is found, not just left as they were.
        std::optional<std::string> first = "stale";
        std::optional<Addresses> others = Addresses{"stale"};
        std::optional<Addresses> all = Addresses{"stale"};
        // The first address comes back on its own and the rest separately, while the second call
        // returns them all together.
        bool found = VTGroupMails::parseEmailAddress(c.text, first, others);
        bool foundAll = VTGroupMails::parseEmailAddress_emailAddresses(c.text, all);
        EXPECT_EQ(found, !c.expected.empty());
        EXPECT_EQ(foundAll, !c.expected.empty());
        if (c.expected.empty()) {
            EXPECT_FALSE(first.has_value());
            EXPECT_FALSE(others.has_value());
            EXPECT_FALSE(all.has_value());
            continue;
        }
        ASSERT_TRUE(first && others && all);
        EXPECT_EQ(*first, c.expected.front());
        EXPECT_EQ(*others, Addresses(c.expected.begin() + 1, c.expected.end()));  // present, maybe empty
        EXPECT_EQ(*all, c.expected);
    }
}

}  // namespace

namespace {

// Builds a recipient with only an id, a type and a selection, which is all these lookups and
// counts read.
std::shared_ptr<VTGroupRecipient> contact(std::int64_t id, std::int32_t type, bool selected) {
    auto r = std::make_shared<VTGroupRecipient>();
    r->contactId = id;
    r->recipientType = type;
    r->selected = selected;
    return r;
}

std::shared_ptr<VTGroupAttachment> mailAttachment(std::int64_t id) {
    auto a = std::make_shared<VTGroupAttachment>();
    a->attachmentId = id;
    return a;
}

std::vector<std::int64_t> recipientIds(const std::vector<std::shared_ptr<VTGroupRecipient>>& list) {
    std::vector<std::int64_t> out;
    for (const auto& r : list) out.push_back(r->contactId);
    return out;
}

TEST(VTGroupMails, CountsSelectionsAndLookupsWalkEveryMailInOrder) {
    VTGroupMails list;
    auto first = std::make_shared<VTGroupMessage>();
    // Recipient 3 is not selected, so it counts toward the total but not toward any selected
    // count.
    first->contacts = {contact(1, 0, true), contact(2, 1, true), contact(3, 0, false)};
    auto second = std::make_shared<VTGroupMessage>();
    second->contacts = {contact(4, 0, true), contact(2, 2, true)};  // an id repeated: the first is found
    second->attachments = {mailAttachment(7), mailAttachment(8)};
    list.groupMails = {first, second};

    // Five recipients over both mails, four of them selected.
    EXPECT_EQ(list.getTotalContacts(), 5);
    EXPECT_EQ(list.getTotalSelectedContacts(), 4);
    const struct {
        std::int32_t type;
        std::int32_t count;
        std::vector<std::int64_t> ids;
    } byType[] = {{0, 2, {1, 4}}, {1, 1, {2}}, {2, 1, {2}}, {3, 0, {}}};
    for (const auto& c : byType) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(list.getTotalSelectedContacts(c.type), c.count);
        EXPECT_EQ(recipientIds(list.getSelectedContacts(c.type)), c.ids);
    }
    // Id 2 is found in the first mail before its repeat in the second.
    EXPECT_EQ(list.getContactWithId(2), first->contacts[1]);
    EXPECT_EQ(list.getContactWithId(9), nullptr);
    EXPECT_EQ(list.getAttachmentWithId(8), second->attachments[1]);
    EXPECT_EQ(list.getAttachmentWithId(1), nullptr);
    EXPECT_EQ(list.getGroupMailWithAttachmentId(7), second);
    EXPECT_EQ(list.getGroupMailWithAttachmentId(9), nullptr);
    EXPECT_TRUE(list.hasAttachments());
    second->attachments.clear();
    EXPECT_FALSE(list.hasAttachments());

    // The type goes to the selected recipients only.
    list.setCheckedContactsRecipientType(VTGroupMails::kRecipientTypeBcc);
    // All four selected recipients over both mails become Bcc, in mail order, including both
    // recipients with id 2.
    EXPECT_EQ(recipientIds(list.getSelectedContacts(VTGroupMails::kRecipientTypeBcc)), (std::vector<std::int64_t>{1, 2, 4, 2}));
    // The unselected recipient keeps type 0.
    EXPECT_EQ(first->contacts[2]->recipientType, 0);
    list.setAllContactsChecked(false);
    EXPECT_EQ(list.getTotalSelectedContacts(), 0);
    list.setAllContactsChecked(true);
    EXPECT_EQ(list.getTotalSelectedContacts(), 5);

    list.nextContactId = 5;
    // Each call returns the counter's value and then increments it: 5, then 6.
    EXPECT_EQ(list.getNextContactId(), 5);
    EXPECT_EQ(list.getNextContactId(), 6);
    list.nextAttachmentId = 1;
    EXPECT_EQ(list.getNextAttachmentId(), 1);
    // The attachment counter advanced past the value that was returned.
    EXPECT_EQ(list.nextAttachmentId, 2);
}

// These settings belong to the class, so the test resets every one to its default at the end; the
// checks are non-fatal, so the reset still runs after a failed check.
TEST(VTGroupMails, ClassWideMailSettings) {
    EXPECT_EQ(VTGroupMails::getMailSendInterval(), 1.0f);
    EXPECT_EQ(VTGroupMails::getMailGroupInterval(), 10.0f);
    EXPECT_EQ(VTGroupMails::getMaxRecipientsPerMail(), 100);
    EXPECT_EQ(VTGroupMails::getDefaultSendEmailType(), 0);
    EXPECT_EQ(VTGroupMails::getDefaultSMTPAccountId(), "");

    VTGroupMails::setMailSendInterval(2.5f);
    VTGroupMails::setMailGroupInterval(30.0f);
    VTGroupMails::setMaxRecipientsPerMail(7);
    VTGroupMails::setDefaultSendEmailType(1);
    std::string id = "3";
    VTGroupMails::setDefaultSMTPAccountId(id);
    id = "changed";  // the setting keeps its own copy
    EXPECT_EQ(VTGroupMails::getMailSendInterval(), 2.5f);
    EXPECT_EQ(VTGroupMails::getMailGroupInterval(), 30.0f);
    EXPECT_EQ(VTGroupMails::getMaxRecipientsPerMail(), 7);
    EXPECT_EQ(VTGroupMails::getDefaultSendEmailType(), 1);
    EXPECT_EQ(VTGroupMails::getDefaultSMTPAccountId(), "3");

    VTGroupMails::setMailSendInterval(1.0f);
    VTGroupMails::setMailGroupInterval(10.0f);
    VTGroupMails::setMaxRecipientsPerMail(100);
    VTGroupMails::setDefaultSendEmailType(0);
    VTGroupMails::setDefaultSMTPAccountId("");
}

}  // namespace
