/*
 * Checks VTGroupMessage, a single message block. The tests cover its recipient and attachment
 * lists, the average count of non-blank cells per recipient, tags taken from the subject and
 * message, the body with location links appended, and its archive round trip. Small factories
 * build recipients, pictures and locations so each test sets only the fields it checks. blockIds
 * reduces a block to its recipient ids so order can be compared as one vector.
 */
#include "core/model/VTGroupMessage.h"

#include <gtest/gtest.h>

#include "tests/core/model/ArchiveTestHelpers.h"

namespace {

using tabulink::test::archiveKeys;
using tabulink::test::decodeEmptyArchive;
using tabulink::test::roundTrip;

// Only the id and the cells are set; every other recipient field keeps its default.
std::shared_ptr<VTGroupRecipient> blockRecipient(std::int64_t id, std::vector<std::string> cells = {}) {
    auto r = std::make_shared<VTGroupRecipient>();
    r->contactId = id;
    r->fieldValues = std::move(cells);
    return r;
}

// The title is fixed at "Photo" and the id is 0 unless given, so cases differ only in the path,
// which is what addAttachment checks.
std::shared_ptr<VTGroupAttachment> picture(const std::string& path, std::int64_t id = 0) {
    auto a = std::make_shared<VTGroupAttachment>();
    a->type = VTGroupAttachment::kTypePicture;
    a->filePath = path;
    a->title = "Photo";
    a->attachmentId = id;
    return a;
}

// A location has a title and a coordinate but no file path; getFinalMessageBody turns it into a
// title line and a map link.
std::shared_ptr<VTGroupAttachment> location(const std::string& title, double latitude, double longitude) {
    auto a = std::make_shared<VTGroupAttachment>();
    a->type = VTGroupAttachment::kTypeMapLocation;
    a->title = title;
    a->setCoordinate({latitude, longitude});
    return a;
}

// Keeps the recipient ids in list order, so the results of add and delete compare as one vector.
std::vector<std::int64_t> blockIds(const VTGroupMessage& block) {
    std::vector<std::int64_t> out;
    for (const auto& c : block.contacts) out.push_back(c->contactId);
    return out;
}

TEST(VTGroupMessage, AverageUnemptyFieldsIsRoundedDown) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        int expected;
    } cases[] = {
        {"no rows", {}, 0},
        {"3, 3 and 4 cells", {{"a", "b", "c", ""}, {"a", "b", "", "d"}, {"a", "b", "c", "d"}}, 3},
        {"1 and 2 cells", {{"a", " "}, {"a", "b"}}, 1},
        {"only blank cells", {{" ", "\t"}}, 0},
    };
    // Worked numbers: 3, 3 and 4 non-empty cells give 10 / 3 = 3.33, stored as 3. A lone " "
    // counts as empty, so 1 and 2 cells give 3 / 2 = 1.5, stored as 1. A space or a tab alone
    // gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTGroupMessage block;
        // Starting from 99 proves the method writes the field in every case, including 0 when
        // there are no rows.
        block.averageUnEmptyFields = 99;
        for (const auto& cells : c.rows) block.addContact(blockRecipient(1, cells));
        block.calAverageUnemptyFields();
        EXPECT_EQ(block.averageUnEmptyFields, c.expected);
    }
}

TEST(VTGroupMessage, DeleteContactRemovesOnlyTheFirstWithThatId) {
    VTGroupMessage block;
    for (std::int64_t id : {1, 2, 3, 2}) block.addContact(blockRecipient(id));

    // deleteContact matches by contactId, not by object. A fresh object with id 2 removes the
    // first id-2 entry and leaves the later one.
    block.deleteContact(blockRecipient(2));
    EXPECT_EQ(blockIds(block), (std::vector<std::int64_t>{1, 3, 2}));
    // An unknown id and, below, a null pointer leave the list unchanged.
    block.deleteContact(blockRecipient(42));
    EXPECT_EQ(blockIds(block), (std::vector<std::int64_t>{1, 3, 2}));
    block.deleteContact(nullptr);
    EXPECT_EQ(blockIds(block), (std::vector<std::int64_t>{1, 3, 2}));

    // Adding the same id twice is accepted, so ids in a block need not be distinct.
    block.addContact(blockRecipient(3));  // no duplicate check
    EXPECT_EQ(blockIds(block), (std::vector<std::int64_t>{1, 3, 2, 3}));
}

TEST(VTGroupMessage, AddAttachmentRefusesMissingPathsAndDuplicates) {
    VTGroupMessage block;
    // Seeds a.jpg so that the "same path" case has something to collide with.
    ASSERT_TRUE(block.addAttachment(picture("/tmp/a.jpg")));
    const struct {
        const char* name;
        std::shared_ptr<VTGroupAttachment> attachment;
        bool added;
    } cases[] = {
        {"no attachment", nullptr, false},
        {"no file path", picture(""), false},
        {"same path", picture("/tmp/a.jpg"), false},
        {"path differing in case only", picture("/tmp/A.jpg"), true},
        {"new path", picture("/tmp/b.jpg"), true},
    };
    std::size_t expectedCount = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths are compared exactly: /tmp/A.jpg differs from /tmp/a.jpg only in case and is
        // accepted.
        EXPECT_EQ(block.addAttachment(c.attachment), c.added);
        if (c.added) ++expectedCount;
        ASSERT_EQ(block.attachments.size(), expectedCount);
        if (c.added) {
            // The stored pointer is the very object passed in, appended at the end.
            EXPECT_EQ(block.attachments.back(), c.attachment);
        }
    }
}

TEST(VTGroupMessage, DeleteAttachmentRemovesTheGivenObjectOnly) {
    VTGroupMessage block;
    auto a = picture("/tmp/a.jpg");
    auto b = picture("/tmp/b.jpg");
    block.addAttachment(a);
    block.addAttachment(b);

    // deleteAttachment compares objects, not paths, unlike deleteContact, which compares ids. A
    // second object with a.jpg's path removes nothing.
    block.deleteAttachment(picture("/tmp/a.jpg"));  // same path, another object
    EXPECT_EQ(block.attachments.size(), 2u);
    block.deleteAttachment(picture("/tmp/c.jpg"));
    block.deleteAttachment(nullptr);
    EXPECT_EQ(block.attachments.size(), 2u);

    block.deleteAttachment(a);
    ASSERT_EQ(block.attachments.size(), 1u);
    EXPECT_EQ(block.attachments[0], b);
}

TEST(VTGroupMessage, TagsAreTheTextsBetweenBraces) {
    const struct {
        const char* text;
        std::vector<std::string> tags;
    } cases[] = {
        {"Dear {FirstName}, you owe {Amount}.", {"FirstName", "Amount"}},
        {"", {}},
        {"no tags at all", {}},
        {"{}", {""}},
        {"only a closing } brace", {}},
        {"{never closed", {}},
        {"{outer{inner}", {"inner"}},
        {"{ First Name }", {" First Name "}},
        {"{x} and {x}", {"x", "x"}},
        {"}{x}}", {"x"}},
        {"{line\nbreak}", {"line\nbreak"}},
        {"{Café} {😀} {名前}", {"Café", "😀", "名前"}},
    };
    VTGroupMessage block;
    // From the cases: a tag is the text between an opening brace and the next closing one. A new
    // opening brace restarts the tag, a stray closing brace is skipped, and an unclosed brace
    // gives nothing. Blanks, line breaks, repeats and multibyte UTF-8 are kept as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(block.getAllTagsFrom(c.text), c.tags);
    }
}

TEST(VTGroupMessage, AllTagsReadTheSubjectThenTheMessage) {
    const struct {
        const char* subject;
        const char* message;
        std::vector<std::string> tags;
    } cases[] = {
        {"", "Hi {Name}", {"Name"}},
        {"About {Topic}", "Hi {Name}", {"Topic", "Name"}},
        {"Open {brace", "closed} later", {"brace\nclosed"}},  // subject and message are joined by a line break
        {"{Topic}", "", {"Topic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + " | " + c.message);
        VTGroupMessage block;
        block.subject = c.subject;
        block.message = c.message;
        // getAllTags reads subject + "\n" + message. A brace opened in the subject and closed in
        // the message therefore yields one tag holding the line break.
        EXPECT_EQ(block.getAllTags(), c.tags);
    }
}

TEST(VTGroupMessage, FinalBodyAppendsEveryLocationInListOrder) {
    VTGroupMessage block;
    block.message = "Meet us";
    // Locations are appended in list order and pictures are skipped. Each location adds a line
    // break, its title, a line break and a map link with both coordinates printed to six decimals,
    // so -0.125 reads -0.125000.
    block.attachments = {picture("/tmp/a.jpg"), location("Cafe", 51.5, -0.125), picture("/tmp/b.jpg"),
                         location("Harbour", -33.8688, 151.2093)};
    const std::string google = "Meet us\nCafe\nhttp://maps.google.com/maps?q=51.500000,-0.125000"
                               "\nHarbour\nhttp://maps.google.com/maps?q=-33.868800,151.209300";
    const std::string apple = "Meet us\nCafe\nhttp://maps.apple.com/maps?q=51.500000,-0.125000"
                              "\nHarbour\nhttp://maps.apple.com/maps?q=-33.868800,151.209300";
    const struct {
        const char* urlType;
        const std::string& expected;
    } cases[] = {
        {"apple", apple}, {"Apple", apple}, {"APPLE", apple},
        {"google", google}, {"", google}, {"apples", google}, {" apple", google},
    };
    // Only a URL type equal to "apple", ignoring case, picks the apple link. Anything else,
    // whether empty, longer or with a leading blank, falls back to the google link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urlType);
        EXPECT_EQ(block.getFinalMessageBody(c.urlType), c.expected);
    }
}

TEST(VTGroupMessage, FinalBodyEdgeCases) {
    VTGroupMessage pictures;
    pictures.message = "Hello {Name}";
    pictures.attachments = {picture("/tmp/a.jpg"), picture("/tmp/b.jpg")};
    // With only pictures nothing is appended, and the tag in the body stays unfilled.
    EXPECT_EQ(pictures.getFinalMessageBody("apple"), "Hello {Name}");

    VTGroupMessage one;
    one.message = "ignored";
    // Six-decimal rounding: 0.0000004 prints as 0.000000, and -179.9999996 rounds to -180.000000.
    one.attachments = {location("", 0.0000004, -179.9999996)};
    // A given body replaces the block's own; an empty one still gets the links.
    EXPECT_EQ(one.getFinalMessageBodyWithURLType("google", ""),
              "\n\nhttp://maps.google.com/maps?q=0.000000,-180.000000");
    // Traced for the empty body: "" + "\n" + "" (empty title) + "\n" + link gives the two leading
    // line breaks. With "Hi Ann" the same pieces follow the given text instead of "ignored".
    EXPECT_EQ(one.getFinalMessageBodyWithURLType("apple", "Hi Ann"),
              "Hi Ann\n\nhttp://maps.apple.com/maps?q=0.000000,-180.000000");
}

TEST(VTGroupMessage, ArchiveKeepsTheWholeBlock) {
    VTGroupMessage original;
    original.averageUnEmptyFields = 3;
    original.defines = {std::make_shared<VTLabelValue>("Event", "Summer party"),
                        std::make_shared<VTLabelValue>("Date", "1 July")};
    original.subject = "Invitation";
    original.message = "Hi {Name}, join us for {Event}";
    original.columnHeaders = {"Name", "Mobile", "Message"};
    original.addContact(blockRecipient(1, {"Ann", "+15550100", ""}));
    original.addContact(blockRecipient(2, {"Bob", "+15550101", "Custom {Name}"}));
    original.addAttachment(picture("/tmp/a.jpg", 1));
    auto place = location("Park", 52.52, 13.405);
    place->filePath = "/tmp/map.jpg";
    place->attachmentId = 2;
    original.addAttachment(place);

    // Besides the class name the archive holds exactly these six keys; averageUnEmptyFields is not
    // one of them.
    EXPECT_EQ(archiveKeys(original), (std::set<std::string>{"$class", "defines", "subject", "message", "contacts",
                                                            "columnHeaders", "attachments"}));
    auto restored = roundTrip(original);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->averageUnEmptyFields, 0);  // computed again after loading, never archived
    // The restored block is compared field by field: the second define, the second recipient's
    // cells and the location's coordinate.
    ASSERT_EQ(restored->defines.size(), 2u);
    EXPECT_EQ(restored->defines[1]->label, "Date");
    EXPECT_EQ(restored->defines[1]->value, "1 July");
    EXPECT_EQ(restored->subject, "Invitation");
    EXPECT_EQ(restored->message, original.message);
    EXPECT_EQ(restored->columnHeaders, original.columnHeaders);
    EXPECT_EQ(blockIds(*restored), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(restored->contacts[1]->fieldValues, original.contacts[1]->fieldValues);
    ASSERT_EQ(restored->attachments.size(), 2u);
    EXPECT_EQ(restored->attachments[1]->coordinate(), (VTGroupAttachment::Coordinate{52.52, 13.405}));
    // Equal google bodies show that the location's title and coordinate came back and that the
    // picture still adds nothing.
    EXPECT_EQ(restored->getFinalMessageBody("google"), original.getFinalMessageBody("google"));

    // An archive of this class holding no fields still decodes, leaving lists and message empty.
    auto empty = decodeEmptyArchive<VTGroupMessage>("VTGroupMessage");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->contacts.empty());
    EXPECT_TRUE(empty->columnHeaders.empty());
    EXPECT_EQ(empty->message, "");
}

}  // namespace
