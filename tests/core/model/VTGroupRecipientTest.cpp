/*
 * Checks the group recipient row model: copying a row's contact data into a new row or onto an
 * existing one, bounds-checked reading and writing of its cells, counting non-blank cells, and
 * archiving. A builder fills every field, including the send outcome. Two helpers compare the
 * contact part of two rows and assert that a row's send outcome is empty. The tests show that
 * contact data goes with copies and archives while the send outcome does not, except that copyFrom
 * keeps the target's own type and outcome.
 */
#include "core/model/VTGroupRecipient.h"

#include <gtest/gtest.h>

#include "tests/core/model/ArchiveTestHelpers.h"

namespace {

using tabulink::test::archiveKeys;
using tabulink::test::decodeEmptyArchive;
using tabulink::test::roundTrip;

// A fully filled recipient that has been sent to.
VTGroupRecipient sentRecipient() {
    VTGroupRecipient r;
    r.selected = true;
    r.recipientType = 2;
    r.contactId = 7'000'000'000LL;  // beyond 32 bits
    r.mobile = "+15550100";
    r.mobiles = {"+15550101", "+15550102"};
    r.email = "ann@example.com";
    r.emails = {"ann@work.example"};
    r.emailsCc = {"cc@example.com"};
    r.emailsBcc = {"bcc@example.com"};
    // An empty cell and a cell with a non-ASCII letter are included so every comparison also
    // covers empty and multibyte strings.
    r.fieldValues = {"Ann", "+15550100", "", "Straße"};
    // Every send-outcome field gets a non-default value, so expectNoSendResult can tell a cleared
    // outcome from a copied one.
    r.sendResult = 1;
    r.serviceName = "Twilio";
    r.errorCode = "21211";
    r.errorMessage = "invalid number";
    r.sendTimeStamp = pf::Date{1700000000};
    return r;
}

// The values asserted here are those of an unsent row: code 0, empty texts and no timestamp.
void expectNoSendResult(const VTGroupRecipient& r) {
    EXPECT_EQ(r.sendResult, 0);
    EXPECT_EQ(r.serviceName, "");
    EXPECT_EQ(r.errorCode, "");
    EXPECT_EQ(r.errorMessage, "");
    EXPECT_FALSE(r.sendTimeStamp.has_value());
}

// Compares only the contact part of a row, leaving out recipientType and the send outcome because
// the tests expect those to differ between copy modes.
void expectSameRow(const VTGroupRecipient& a, const VTGroupRecipient& b) {
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.contactId, b.contactId);
    EXPECT_EQ(a.mobile, b.mobile);
    EXPECT_EQ(a.mobiles, b.mobiles);
    EXPECT_EQ(a.email, b.email);
    EXPECT_EQ(a.emails, b.emails);
    EXPECT_EQ(a.emailsCc, b.emailsCc);
    EXPECT_EQ(a.emailsBcc, b.emailsBcc);
    EXPECT_EQ(a.fieldValues, b.fieldValues);
}

TEST(VTGroupRecipient, CopiedContactLeavesTheSendResultBehind) {
    const VTGroupRecipient original = sentRecipient();
    // copiedContact returns a pointer to a new row, which must carry the contact part and the type
    // but a cleared send outcome.
    auto copy = original.copiedContact();
    ASSERT_NE(copy, nullptr);
    expectSameRow(*copy, original);
    EXPECT_EQ(copy->recipientType, original.recipientType);
    expectNoSendResult(*copy);

    // An edit of the copy must not reach the original before it is stored back.
    copy->fieldValues[0] = "Bob";
    copy->mobiles.push_back("+15550199");
    // The original keeping its first cell and two mobiles shows that the copy's vectors are
    // separate storage.
    EXPECT_EQ(original.fieldValues[0], "Ann");
    EXPECT_EQ(original.mobiles.size(), 2u);
}

TEST(VTGroupRecipient, CopyFromKeepsTypeAndSendResult) {
    VTGroupRecipient target;
    // The target is given its own type and outcome, both different from the source's, so the
    // checks below can see which side wins.
    target.recipientType = 5;
    target.sendResult = 2;
    target.serviceName = "Nexmo";
    target.errorCode = "3";
    target.errorMessage = "throttled";
    target.sendTimeStamp = pf::Date{100};

    const VTGroupRecipient edited = sentRecipient();
    // copyFrom overwrites only the contact part; the target's type and send outcome must survive
    // even though the source carries other values.
    target.copyFrom(edited);

    expectSameRow(target, edited);
    EXPECT_EQ(target.recipientType, 5);
    EXPECT_EQ(target.sendResult, 2);
    EXPECT_EQ(target.serviceName, "Nexmo");
    EXPECT_EQ(target.errorCode, "3");
    EXPECT_EQ(target.errorMessage, "throttled");
    EXPECT_EQ(target.sendTimeStamp, pf::Date{100});

    target.copyFrom(target);  // storing a row onto itself changes nothing
    expectSameRow(target, edited);
}

TEST(VTGroupRecipient, CellsAreNeverReadOrWrittenPastTheEnd) {
    const struct {
        const char* name;
        std::size_t index;
        const char* readBack;           // fieldValueAtIndex before the update
        std::vector<std::string> after;  // fieldValues after updateFieldValue("X", index)
    } cases[] = {
        {"first", 0, "Ann", {"X", "+1555", ""}},
        {"last", 2, "", {"Ann", "+1555", "X"}},
        {"one past the end", 3, "", {"Ann", "+1555", ""}},
        {"far past the end", 1000, "", {"Ann", "+1555", ""}},
    };
    // Each case starts from three cells, so index 2 is the last valid one; indexes 3 and 1000 must
    // read back empty and leave the vector at three cells instead of growing it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTGroupRecipient r;
        r.fieldValues = {"Ann", "+1555", ""};
        // Index 2 also reads back empty because that cell is empty, so only the after vector tells
        // the last valid index apart from an out-of-range one.
        EXPECT_EQ(r.fieldValueAtIndex(c.index), c.readBack);
        r.updateFieldValue("X", c.index);
        EXPECT_EQ(r.fieldValues, c.after);
    }
}

TEST(VTGroupRecipient, UnEmptyFieldsTrimsOnlyBlanksAndTabs) {
    const struct {
        const char* name;
        std::vector<std::string> cells;
        int expected;
    } cases[] = {
        {"no cells", {}, 0},
        {"all empty", {"", "", ""}, 0},
        {"blanks and tabs only", {" ", "\t", " \t "}, 0},
        {"a line break counts", {"\n", "\r\n", ""}, 2},
        {"text with blanks", {" Ann ", "", "\t5\t"}, 2},
        {"every cell", {"a", "b", "c", "d"}, 4},
    };
    // The counts show that trimming removes only spaces and tabs: "\n" and "\r\n" count as
    // content, giving 2, while " \t " counts as empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTGroupRecipient r;
        r.fieldValues = c.cells;
        EXPECT_EQ(r.unEmptyFields(), c.expected);
    }
}

TEST(VTGroupRecipient, ArchiveKeepsTheRowButNotTheSendResult) {
    const VTGroupRecipient original = sentRecipient();
    // No send-outcome key appears in the written set, which is why the restored row reads with a
    // cleared outcome.
    EXPECT_EQ(archiveKeys(original),
              (std::set<std::string>{"$class", "mobile", "mobiles", "email", "emails", "emailsCc", "emailsBcc",
                                     "fieldValues", "selected", "contactId", "recipientType"}));

    auto restored = roundTrip(original);
    ASSERT_NE(restored, nullptr);
    expectSameRow(*restored, original);
    EXPECT_EQ(restored->recipientType, 2);
    expectNoSendResult(*restored);
}

TEST(VTGroupRecipient, ArchiveWithoutKeysReadsAsEmpty) {
    // An archive holding only the class key must decode to a row with every field at its default,
    // and reading cell 0 of the empty cell list must return an empty string.
    auto r = decodeEmptyArchive<VTGroupRecipient>("VTGroupRecipient");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->selected);
    EXPECT_EQ(r->contactId, 0);
    EXPECT_EQ(r->recipientType, 0);
    EXPECT_EQ(r->mobile, "");
    EXPECT_TRUE(r->mobiles.empty());
    EXPECT_TRUE(r->fieldValues.empty());
    EXPECT_EQ(r->fieldValueAtIndex(0), "");
}

}  // namespace
