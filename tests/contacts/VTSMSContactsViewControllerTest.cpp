// The compose-to-contacts screen: its rows and ticks, the contact tags
// filled in one pass, location links, the message list handed to the send
// screens (name order, duplicates, ids, the report's default name), and
// "Save to": the workbook read back by the importer and by python3-xlrd, and
// a workbook that could not be written said as such.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compose/VTChooseFileViewController.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "compose/VTSMSPreviewViewController.h"
#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "contacts/VTContact.h"
#include "contacts/VTSMSContactsViewController.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/photos/Image.h"
#include "platform/ui/Button.h"
#include "shell/ui/NTNotifyHUD.h"
#include "sms/VTChooseSMSServiceAccountViewController.h"
#include "sms/VTSMSServiceAccount.h"
#include "tests/contacts/ContactsScreenTest.h"
#include "tests/platform/photos/PhotoFixtures.h"

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;
using tabulink::test::XlrdSheet;
using tabulink::test::readWithXlrd;

// Every field has a default so that designated initializers can name any subset of them.
struct Fields {
    std::string first = {}, middle = {}, last = {}, nick = {}, job = {}, company = {}, department = {};
    std::vector<std::pair<std::string, std::string>> phones = {};  // label, number
    std::vector<std::string> emails = {};
};

std::shared_ptr<VTContact> person(const std::string& id, const Fields& f) {
    // The display name is first + " " + last. Phones are added in the given order, and that order
    // is the row order on the screen.
    auto c = std::make_shared<VTContact>(id, f.first + " " + f.last);
    c->firstName = f.first;
    c->middleName = f.middle;
    c->lastName = f.last;
    c->nickName = f.nick;
    c->jobTitle = f.job;
    c->company = f.company;
    c->department = f.department;
    for (const auto& [label, number] : f.phones) c->addAPhoneNumber(number, label);
    // Every e-mail address gets the label "Home".
    for (const auto& email : f.emails) c->addAnEmailAddress(email, "Home");
    return c;
}

class ComposeToContactsTest : public tabulink::test::ContactsScreenTest {
protected:
    void SetUp() override {
        ContactsScreenTest::SetUp();
        // Whatever a slip lets run, no request leaves the machine.
        setenv("TABULINK_TWILIO_URL", "http://127.0.0.1:9/", 1);
        // Each test starts with e-mail addresses not counted and Google map links. Cases that
        // change these rely on this reset.
        VTGroupMessages::setAllowEmailAddress(false);
        VTGroupMessages::setDefaultMapURLType("google");
        // Records the "type" of each group-send notification, or "(none)" when it has none. The
        // tests compare `types` to tell which send path was taken and whether anything was sent at
        // all.
        token_ = pf::NotificationCenter::defaultCenter().addObserver(
            VTSMSContactsViewController::kSendGroupSMSNotification, [this](const pf::Notification& n) {
                const auto& info = n.userInfo.dictionaryValue();
                auto type = info.find("type");
                types.push_back(type == info.end() ? "(none)" : type->second.stringValue());
            });
    }
    void TearDown() override {
        // The observer's lambda captures this, so it must be removed before the fixture goes away.
        pf::NotificationCenter::defaultCenter().removeObserver(token_);
        // The alert stack is shared, so it is cleared to keep one test's alerts from showing up as
        // topAlert in the next.
        pf::ui::AlertStack::shared().reset();
        VTGroupMessages::setAllowEmailAddress(false);
        ContactsScreenTest::TearDown();
    }

    // The screen on `contacts`, pushed as the hub pushes it, with `body`
    // written when given.
    std::shared_ptr<VTSMSContactsViewController> open(std::vector<std::shared_ptr<VTContact>> contacts,
                                                      const std::optional<std::string>& body = std::nullopt) {
        // The body is stored before create(), because a new screen reads it from this key, as the
        // check of `again` in ButtonsFollowTheTicksAndTheBody shows. Removing the key opens the
        // screen with no body, which leaves Send and Preview off.
        if (body) {
            pf::UserDefaults::standard().setString(*body, VTSMSContactsViewController::kMessageBodyKey);
        } else {
            pf::UserDefaults::standard().removeObjectForKey(VTSMSContactsViewController::kMessageBodyKey);
        }
        auto screen = VTSMSContactsViewController::create();
        screen->setContacts(std::move(contacts));
        screen->setNavTitle("Group SMS");
        // A plain root controller sits below the screen. After a send, the stack is therefore
        // root, screen and sender: three controllers.
        showInNavigation(std::make_shared<pf::ui::ViewController>());
        nav->pushViewController(screen, false);
        spin(1);
        return screen;
    }

    static std::vector<bool> ticks(const VTSMSContactsViewController& screen) {
        std::vector<bool> out;
        for (const auto& entry : screen.smsContacts()) out.push_back(entry.checked);
        return out;
    }
    static Texts addresses(const std::vector<VTSMSContactsViewController::ContactEntry>& entries) {
        Texts out;
        for (const auto& entry : entries) out.push_back(entry.address());
        return out;
    }
    // Acts like a row's tick button. The screen reads the row as the tag minus kButtonTagBase.
    void tick(VTSMSContactsViewController& screen, int row) {
        pf::ui::Button button(pf::ui::ButtonType::Custom);
        button.setTag(VTSMSContactsViewController::kButtonTagBase + row);
        screen.selectContactAt(button);
    }
    // Returns null when the top of the stack is not an AlertView.
    static std::shared_ptr<pf::ui::AlertView> topAlert() {
        return std::dynamic_pointer_cast<pf::ui::AlertView>(pf::ui::AlertStack::shared().top());
    }

    Texts types;

private:
    pf::NotificationCenter::Token token_ = 0;
};

// There is one row per phone number, in the contact's order, then one per address when addresses
// count. Only mobile-type labels start ticked, whatever their case ("mobile", "IPHONE"), plus
// addresses when they count. So the subtitle reads "2/4" without e-mail and "3/5" with it.
TEST_F(ComposeToContactsTest, ARowPerNumberTickedForMobilesAndPerAddressWhenAddressesCount) {
    const auto ann =
        person("a", {.first = "Ann",
                     .last = "Lee",
                     .phones = {{"mobile", "+1 555 0001"}, {"IPHONE", "+1 555 0002"}, {"Home", "+1 555 0003"}},
                     .emails = {"ann@example.com"}});
    const auto bob = person("b", {.first = "Bob", .last = "Ray", .phones = {{"Work", "+1 555 0004"}}});
    const struct {
        const char* name;
        bool emailsCount;
        Texts rows;
        std::vector<bool> ticked;
    } cases[] = {
        {"without e-mail",
         false,
         {"+1 555 0001", "+1 555 0002", "+1 555 0003", "+1 555 0004"},
         {true, true, false, false}},
        {"with e-mail",
         true,
         {"+1 555 0001", "+1 555 0002", "+1 555 0003", "ann@example.com", "+1 555 0004"},
         {true, true, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTGroupMessages::setAllowEmailAddress(c.emailsCount);
        auto screen = open({ann, bob}, "Hi");
        EXPECT_EQ(addresses(screen->smsContacts()), c.rows);
        EXPECT_EQ(ticks(*screen), c.ticked);
        const int ticked = static_cast<int>(std::count(c.ticked.begin(), c.ticked.end(), true));
        EXPECT_EQ(screen->selectedCount(), ticked);
        EXPECT_EQ(screen->navSubTitle(), std::to_string(ticked) + "/" + std::to_string(c.rows.size()));

        // Select all ticks every row shown, and no more; again, none.
        screen->toolbarSelectAllAction();
        EXPECT_EQ(screen->selectedCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(ticks(*screen), std::vector<bool>(c.rows.size(), true));
        screen->toolbarSelectAllAction();
        EXPECT_EQ(screen->selectedCount(), 0);
        EXPECT_FALSE(screen->sendButton()->isEnabled());
        EXPECT_FALSE(screen->previewButton()->isEnabled());
        EXPECT_FALSE(screen->saveButton()->isEnabled());
        // Closes this case's screen so the next case opens a new one.
        nav.reset();
    }
}

// Without e-mail, both Cy (address only) and Dee (nothing) count as left out, giving 2. With
// e-mail, only Dee counts, giving 1. The reason in the text changes with the setting, and the
// number is not made singular.
TEST_F(ComposeToContactsTest, ATickedContactWithNothingToSendToIsCountedAndSaid) {
    const auto ann = person("a", {.first = "Ann", .last = "Lee", .phones = {{"mobile", "+1 555 0001"}}});
    const auto cy = person("c", {.first = "Cy", .last = "Oh", .emails = {"cy@example.com"}});
    const auto dee = person("d", {.first = "Dee", .last = "Ng"});
    const struct {
        const char* name;
        bool emailsCount;
        int leftOut;
        const char* said;
    } cases[] = {
        {"without e-mail", false, 2, "2 ticked contacts are left out: they have no phone number."},
        {"with e-mail", true, 1,
         "1 ticked contacts are left out: they have neither a phone number nor an e-mail address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTGroupMessages::setAllowEmailAddress(c.emailsCount);
        auto screen = open({ann, cy, dee}, "Hi");
        EXPECT_EQ(screen->leftOutCount(), c.leftOut);
        const std::string shown = act("dump");
        EXPECT_TRUE(shows(shown, c.said)) << shown;
        // Said where the recipients begin, before the first of them.
        EXPECT_LT(shown.find(c.said), shown.find("Ann Lee")) << shown;
        nav.reset();
    }
    // Everyone has a number: nothing to say.
    VTGroupMessages::setAllowEmailAddress(false);
    // With every contact reachable, the count is 0 and no notice is shown.
    auto screen = open({ann}, "Hi");
    EXPECT_EQ(screen->leftOutCount(), 0);
    EXPECT_FALSE(shows(act("dump"), "left out"));
}

TEST_F(ComposeToContactsTest, ButtonsFollowTheTicksAndTheBody) {
    const auto ann =
        person("a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "+15550001"}, {"Home", "+15550002"}}});
    // Opens with no body.
    auto screen = open({ann});
    // Ticked, no body yet: only Save.
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->previewButton()->isEnabled());

    // Row 1 is Ann's Home number, which starts unticked. Ticking it gives 2 selected and marks the
    // screen as changed since the last save.
    tick(*screen, 1);
    EXPECT_EQ(screen->selectedCount(), 2);
    EXPECT_TRUE(screen->modifiedSinceLastSave());
    // A tag below 100 or past the rows changes nothing.
    tick(*screen, 2);
    // Tag 99 is below the base. Row 2 is past the two rows Ann has.
    tick(*screen, -1);
    EXPECT_EQ(screen->selectedCount(), 2);

    // The body from the editor is kept for the next time.
    act("tap-row 0 0");
    auto editor = topAs<VTEditSMSBodyViewController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->tags(),
              (Texts{"FirstName", "MiddleName", "LastName", "NickName", "NickOrFirstName", "JobTitle"}));
    editor->setMessageBody("Hi {FirstName}");
    // The editor's done callback returns to the screen, stores the body under kMessageBodyKey and
    // enables Send and Preview. A later create() reads that body back.
    screen->vtEditSMSBodyViewControllerDone(*editor);
    EXPECT_EQ(top(), screen);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey(VTSMSContactsViewController::kMessageBodyKey),
              "Hi {FirstName}");
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_TRUE(screen->previewButton()->isEnabled());
    auto again = VTSMSContactsViewController::create();
    EXPECT_EQ(again->messageBody(), std::optional<std::string>("Hi {FirstName}"));
}

// Tags are matched ignoring case and spaces inside the braces, and the values put in are not
// scanned again, so Cy's "{LastName}" first name is sent as it is. Nicknames are trimmed: "  Annie
// " gives Annie and Bob's "   " gives "". NickOrFirstName falls back to the first name when the
// trimmed nickname is empty. Names the editor does not offer, such as {Company} and {Name}, stay
// as written. A body with no known tag yields nullopt, meaning one common body.
TEST_F(ComposeToContactsTest, ContactTagsAreFilledInOnePassAndOthersStayAsWritten) {
    const auto ann = person("a", {.first = "Ann",
                                  .middle = "Marie",
                                  .last = "Lee",
                                  .nick = "  Annie ",
                                  .job = "Coach",
                                  .company = "Acme",
                                  .phones = {{"Mobile", "+15550001"}}});
    const auto bob = person("b", {.first = "Bob", .last = "Ray", .nick = "   ", .phones = {{"Mobile", "+15550002"}}});
    // A value that holds a tag is sent as it is.
    const auto cy = person("c", {.first = "{LastName}", .last = "Day", .phones = {{"Mobile", "+15550003"}}});
    const struct {
        const char* body;
        std::optional<Texts> bodies;  // Ann's, Bob's, Cy's; nullopt: one common body
    } cases[] = {
        {"Hi {FirstName} {LastName}", Texts{"Hi Ann Lee", "Hi Bob Ray", "Hi {LastName} Day"}},
        {"Hi { nick name }!", Texts{"Hi Annie!", "Hi !", "Hi !"}},
        {"Hi {NICKORFIRSTNAME}", Texts{"Hi Annie", "Hi Bob", "Hi {LastName}"}},
        {"{MiddleName}/{JobTitle}", Texts{"Marie/Coach", "/", "/"}},
        {"{Company} for {FirstName}", Texts{"{Company} for Ann", "{Company} for Bob", "{Company} for {LastName}"}},
        {"{Company} {Name}", std::nullopt},
        {"No tags at all", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto screen = open({ann, bob, cy}, c.body);
        EXPECT_EQ(screen->generateBodies(screen->tickedEntries()), c.bodies);
        nav.reset();
    }
}

// Each map attachment adds "\n", its title, "\n" and a link with six-decimal coordinates after the
// body. For example, 51.5, -0.125 gives q=51.500000,-0.125000. The photo adds nothing.
TEST_F(ComposeToContactsTest, EachLocationAddsItsTitleAndLinkAfterTheBody) {
    const auto ann = person("a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "+15550001"}}});
    auto place = [](const std::string& title, double latitude, double longitude) {
        auto a = std::make_shared<VTGroupAttachment>();
        a->type = VTGroupAttachment::kTypeMapLocation;
        a->title = title;
        a->setCoordinate({latitude, longitude});
        return a;
    };
    auto photo = std::make_shared<VTGroupAttachment>();
    photo->title = "1 x 1 px";
    // As an earlier visit left them.
    pf::Array stored;
    for (const auto& a : {place("Court", 51.5, -0.125), photo, place("Pub", 51.25, 0.5)})
        stored.push_back(pf::KeyedArchiver::archivedValue(*a));
    // Attachments are stored as an array of archived values under kMessageAttachmentsKey, and the
    // screen loads them when it opens.
    pf::UserDefaults::standard().setObject(pf::Value(std::move(stored)),
                                           VTSMSContactsViewController::kMessageAttachmentsKey);
    auto screen = open({ann}, "Meet {FirstName}");
    ASSERT_EQ(screen->smsAttachments().size(), 3u);

    const std::string links =
        "\nCourt\nhttp://maps.google.com/maps?q=51.500000,-0.125000"
        "\nPub\nhttp://maps.google.com/maps?q=51.250000,0.500000";
    // getFinalMessageBody leaves the tags as written. generateBodies fills them per contact and
    // appends the same links.
    EXPECT_EQ(screen->getFinalMessageBody(), "Meet {FirstName}" + links);
    EXPECT_EQ(screen->generateBodies(screen->tickedEntries()), std::optional<Texts>(Texts{"Meet Ann" + links}));
    // The link host is read each time the body is built, so switching to "Apple" changes the links
    // without reopening the screen.
    VTGroupMessages::setDefaultMapURLType("Apple");
    EXPECT_NE(screen->getFinalMessageBody().find("\nPub\nhttp://maps.apple.com/maps?q=51.250000,0.500000"),
              std::string::npos);
}

TEST_F(ComposeToContactsTest, PhotosAreStoredWithThumbnailsKeptForTheNextTimeAndRemovedWithTheirFiles) {
    using namespace tabulink::test::photos;
    const auto ann = person("a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "+15550001"}}});
    // Clears any stored attachments so numbering starts from an empty list.
    pf::UserDefaults::standard().removeObjectForKey(VTSMSContactsViewController::kMessageAttachmentsKey);
    auto screen = open({ann}, "Hi");
    const auto first = screen->addPhotoAttachment(*splitImage(640, 480, kRed, kBlue));
    const auto second = screen->addPhotoAttachment(*solidImage(30, 40, kRed));
    ASSERT_TRUE(first && second);
    const std::string library = VTContactsUtil::libraryFilePath();
    // Photos are numbered 1, 2, ... in the library folder, and each thumbnail takes the photo's
    // name plus "_thumb".
    EXPECT_EQ(first->filePath, library + "vt_attachment_1.jpg");
    EXPECT_EQ(first->thumbFilePath, library + "vt_attachment_1_thumb.jpg");
    EXPECT_EQ(second->filePath, library + "vt_attachment_2.jpg");
    EXPECT_EQ(first->title, "640 x 480 px");
    EXPECT_EQ(first->typeIdentifier, "public.jpeg");
    EXPECT_EQ(first->type, VTGroupAttachment::kTypePicture);
    pf::Error error;
    auto thumb = pf::photos::Image::imageWithContentsOfFile(first->thumbFilePath, &error);
    ASSERT_TRUE(thumb) << error.localizedDescription;
    // The thumbnail is 64 × 64 whatever the photo's size. The red and blue at either edge show the
    // 640 × 480 image was scaled whole rather than cropped.
    EXPECT_EQ(thumb->pixelWidth(), 64);
    EXPECT_EQ(thumb->pixelHeight(), 64);
    // The whole photo stretched, not a corner of it.
    EXPECT_GT(thumb->pixelAt(5, 32).r, 200);
    EXPECT_GT(thumb->pixelAt(58, 32).b, 200);
    // Photos add nothing to the body.
    EXPECT_EQ(screen->getFinalMessageBody(), "Hi");

    // The next opening finds both.
    auto next = VTSMSContactsViewController::create();
    // The list is stored when a photo is added, so a new screen finds both photos in the order
    // they were added.
    ASSERT_EQ(next->smsAttachments().size(), 2u);
    EXPECT_EQ(next->smsAttachments()[1]->filePath, second->filePath);

    // The delete button (100 plus the row) takes the files with it.
    pf::ui::Button button(pf::ui::ButtonType::Custom);
    button.setTag(VTSMSContactsViewController::kButtonTagBase + 0);
    // Deleting row 0 removes the photo and its thumbnail from disk and from the stored list. A new
    // screen then sees only one attachment.
    screen->selectAttachmentAt(button);
    EXPECT_FALSE(fs::exists(first->filePath));
    EXPECT_FALSE(fs::exists(first->thumbFilePath));
    EXPECT_TRUE(fs::exists(second->filePath));
    ASSERT_EQ(screen->smsAttachments().size(), 1u);
    EXPECT_EQ(VTSMSContactsViewController::create()->smsAttachments().size(), 1u);
    // The freed number is taken again.
    EXPECT_EQ(VTSMSContactsViewController::getNewAttachmentFilePath(), first->filePath);
}

// The list holds one block. Its columns are Group, then the three name parts in the store's sort
// order (given-name order: First, Middle, Last; family-name order: Last, Middle, First), then
// NickName, NickOrFirstName, Company, Department, JobTitle and one column per phone label. Group
// is empty. NickName keeps Ann's " " as written, while NickOrFirstName falls back to "Ann". Bob's
// " Bobby" becomes "Bobby" at index 5.
TEST_F(ComposeToContactsTest, TheMessageListFollowsTheNameOrderWithAColumnPerField) {
    const auto ann = person("a", {.first = "Ann",
                                  .middle = "M",
                                  .last = "Lee",
                                  .nick = " ",
                                  .job = "Coach",
                                  .company = "Acme",
                                  .department = "Sales",
                                  .phones = {{"Mobile", "+15550001"}}});
    const auto bob =
        person("b", {.first = "Bob", .last = "Ray", .nick = " Bobby", .phones = {{"Mobile", "+15550002"}}});
    const struct {
        pf::addressbook::ContactSortOrder order;
        Texts headings;
        Texts annValues;
    } cases[] = {
        {pf::addressbook::ContactSortOrder::GivenName,
         {"Group", "FirstName", "MiddleName", "LastName", "NickName", "NickOrFirstName", "Company", "Department",
          "JobTitle", "Mobile"},
         {"", "Ann", "M", "Lee", " ", "Ann", "Acme", "Sales", "Coach", "+15550001"}},
        {pf::addressbook::ContactSortOrder::FamilyName,
         {"Group", "LastName", "MiddleName", "FirstName", "NickName", "NickOrFirstName", "Company", "Department",
          "JobTitle", "Mobile"},
         {"", "Lee", "M", "Ann", " ", "Ann", "Acme", "Sales", "Coach", "+15550001"}},
    };
    for (const auto& c : cases) {
        // The sort order is set on the contact store before the screen opens.
        store->setSortOrder(c.order);
        auto screen = open({ann, bob}, "Hi");
        std::shared_ptr<VTGroupMessages> list;
        // ids is filled in by the call: the 7 is replaced, not appended to. Contacts are numbered
        // from 0, so the list's next id is 2.
        std::vector<std::int64_t> ids = {7};
        screen->saveToGroupMessages(list, ids, screen->tickedEntries());
        ASSERT_TRUE(list);
        ASSERT_EQ(list->getGroupMessages().size(), 1u);
        const auto& block = *list->getGroupMessages()[0];
        EXPECT_EQ(block.columnHeaders, c.headings);
        EXPECT_EQ(block.message, "Hi");
        ASSERT_EQ(block.contacts.size(), 2u);
        EXPECT_EQ(block.contacts[0]->fieldValues, c.annValues);
        EXPECT_EQ(block.contacts[1]->fieldValues[5], "Bobby");
        EXPECT_EQ(block.contacts[1]->mobile, "+15550002");
        EXPECT_EQ(block.contacts[1]->contactId, 1);
        EXPECT_TRUE(block.contacts[1]->selected);
        EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 1}));
        EXPECT_EQ(list->getNextContactId(), 2);
        nav.reset();
    }
}

// A row is a duplicate when an earlier row has the same address and the same body, and the first
// occurrence is never flagged. "(555) 000-1" and " 5550001 " count as the same address. With a
// common body, Bob and the repeated Ann are duplicates. With a personal body, Bob's "Hi Bob"
// differs from Ann's, so only the repeated Ann is.
TEST_F(ComposeToContactsTest, DuplicatesAreTheSameTrimmedAddressWithTheSameBody) {
    const struct {
        const char* body;
        std::vector<bool> duplicates;  // Ann, Bob (Ann's number written otherwise), Ann again
    } cases[] = {
        {"Hello all", {false, true, true}},
        {"Hi {FirstName}", {false, false, true}},
    };
    const auto ann = person("a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "(555) 000-1"}}});
    const auto bob = person("b", {.first = "Bob", .last = "Ray", .phones = {{"Mobile", " 5550001 "}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto screen = open({ann, bob, ann}, c.body);
        const auto entries = screen->tickedEntries();
        EXPECT_EQ(VTSMSContactsViewController::duplicateFlags(entries, screen->generateBodies(entries)), c.duplicates);
        // Preview passes the same flags to the preview screen.
        screen->toolbarPreviewAction();
        auto preview = topAs<VTSMSPreviewViewController>();
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->smsDuplicates(), c.duplicates);
        nav.reset();
    }
}

// With one common body and no account, Send first shows the group warning, and nothing is sent
// until a button is chosen.
TEST_F(ComposeToContactsTest, OneBodyWithoutAnAccountWarnsThenGoesToTheGroupScreen) {
    VTGroupMessages::setAllowEmailAddress(true);
    const auto ann = person(
        "a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "+15550001"}}, .emails = {"ann@example.com"}});
    auto screen = open({ann}, "Hello all");
    screen->toolbarSendAction();
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), VTSMSContactsViewController::kGroupIMessageAlertTag);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Don't Remind Me");
    EXPECT_TRUE(types.empty());
    // Button 1 sends: it posts one contact_group_sms notification and pushes the group screen
    // titled "Sending". Choosing it leaves the "don't remind me" key unset, as the last check
    // shows.
    screen->alertViewClickedButtonAtIndex(*alert, 1);
    EXPECT_EQ(types, (Texts{"contact_group_sms"}));
    auto sender = topAs<VTSMSSendGroupViewController>();
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->navTitle(), std::optional<std::string>("Sending"));
    // The composer takes addresses as it takes numbers.
    EXPECT_EQ(sender->smsPhonenumbers(), (Texts{"+15550001", "ann@example.com"}));
    EXPECT_FALSE(sender->smsBodies().has_value());
    EXPECT_EQ(sender->smsBody(), "Hello all");
    // Each address gets its own id, so Ann's number and e-mail get 0 and 1.
    EXPECT_EQ(sender->smsContactIds(), (std::vector<std::int64_t>{0, 1}));
    // Without a saved workbook the report is named after the day on the clock.
    const std::time_t now = static_cast<std::time_t>(pf::Clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    EXPECT_EQ(sender->sourceFilePath(), VTContactsUtil::documentFilePath() + day + ".xls");
    // A name only: a resume of the send looks for no such file.
    EXPECT_FALSE(sender->sourceIsFile());
    EXPECT_FALSE(pf::UserDefaults::standard().boolForKey(VTSMSContactsViewController::kIMessageOffRemindMeKey));
}

// A personal body or a chosen account skips the group warning and goes to the individual screen.
// Without an account, the type is contact_individual_sms. With one, the type is "contact_"
// followed by the account's service name.
TEST_F(ComposeToContactsTest, AnAccountOrPersonalBodiesGoToTheIndividualScreenWithoutWarning) {
    const auto ann = person("a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "+15550001"}}});
    const auto bob = person("b", {.first = "Bob", .last = "Ray", .phones = {{"Mobile", "+15550002"}}});
    auto account = std::make_shared<VTSMSServiceAccount>("7", "Twilio", "AC1", "", "+15550100");
    const struct {
        const char* body;
        bool withAccount;
        const char* type;
    } cases[] = {
        {"Hi {FirstName}", false, "contact_individual_sms"},
        {"Hello all", true, "contact_Twilio"},
        {"Hi {FirstName}", true, "contact_Twilio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body) + (c.withAccount ? " with an account" : ""));
        types.clear();
        pf::ui::AlertStack::shared().reset();
        auto screen = open({ann, bob}, c.body);
        if (c.withAccount) {
            auto chooser = std::make_shared<VTChooseSMSServiceAccountViewController>();
            nav->pushViewController(chooser, false);
            // Choosing an account starts the send itself, with no toolbar tap. The chooser is
            // removed from the stack, which leaves root, screen and sender.
            screen->vtChooseSMSServiceAccountViewController_smsServiceAccount(*chooser, account);
            EXPECT_EQ(screen->smsServiceAccount(), account);
        } else {
            screen->toolbarSendAction();
        }
        for (const auto& panel : pf::ui::AlertStack::shared().panels())
            EXPECT_NE(panel->tag(), VTSMSContactsViewController::kGroupIMessageAlertTag) << panel->message();
        EXPECT_EQ(types, Texts{c.type});
        auto sender = topAs<VTSMSSendIndividualViewController>();
        ASSERT_TRUE(sender);
        EXPECT_EQ(nav->viewControllers().size(), 3u);  // the chooser gave way
        EXPECT_EQ(sender->smsServiceAccount(), c.withAccount ? account : nullptr);
        nav.reset();
    }
}

// Each contact has one mobile number, so one ticked row per contact. 65533 rows go ahead to the
// warning. 65534 rows show a HUD message instead, with no alert and no notification, and the
// screen stays on top.
TEST_F(ComposeToContactsTest, MoreRecipientsThanAReportHoldsAreRefusedBeforeAnythingIsSent) {
    const struct {
        int recipients;
        bool refused;
    } cases[] = {{65533, false}, {65534, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipients);
        pf::ui::AlertStack::shared().reset();
        std::vector<std::shared_ptr<VTContact>> many;
        for (int i = 0; i < c.recipients; ++i)
            many.push_back(person(std::to_string(i), {.first = "P", .phones = {{"Mobile", std::to_string(i)}}}));
        auto screen = open(std::move(many), "Hello all");
        screen->toolbarSendAction();
        EXPECT_TRUE(types.empty());
        EXPECT_EQ(top(), screen);
        if (c.refused) {
            EXPECT_EQ(topAlert(), nullptr);
            ASSERT_TRUE(screen->notifyHUD());
            EXPECT_EQ(screen->notifyHUD()->text(),
                      "65534 recipients are ticked, but a delivery report holds at most 65533. Tick fewer and send "
                      "them in turns.");
        } else {
            // On its way: the warning before the group screen.
            ASSERT_NE(topAlert(), nullptr);
        }
        nav.reset();
    }
}

// --- "Save to" -------------------------------------------------------------------------

class SaveToTest : public ComposeToContactsTest {
protected:
    // Saves the ticked rows to `path` as the chooser's answer does, and
    // waits for the overlay to go.
    void saveTo(VTSMSContactsViewController& screen, const std::string& path) {
        // Save opens a file chooser that may create a new file. The chosen path starts the save
        // under a HUD, and the helper waits for that HUD to go and then briefly for the result
        // message.
        screen.saveAction();
        auto chooser = topAs<VTChooseFileViewController>();
        ASSERT_TRUE(chooser);
        EXPECT_TRUE(chooser->allowCreate());
        screen.vtChooseFileViewController_chooseFilePath(*chooser, path);
        ASSERT_TRUE(runUntil([&] { return !screen.HUD(); }));
        spin(0.5);
    }
};

// Only ticked rows are written: Ann's Home number starts unticked, so her row carries +15550001.
// Bob's iPhone number goes under the Mobile column.
TEST_F(SaveToTest, TheTickedRowsReadBackByTheImporterAndByXlrd) {
    const auto ann = person("a", {.first = "Ann",
                                  .last = "Lee",
                                  .nick = "  ",
                                  .company = "Acme",
                                  .phones = {{"Mobile", "+15550001"}, {"Home", "+15550009"}}});
    const auto bob = person("b", {.first = "Bob", .last = "Ray", .phones = {{"iPhone", "+15550002"}}});
    const auto cy = person("c", {.first = "Cy", .last = "Day", .phones = {{"Mobile", "+15550003"}}});
    auto screen = open({ann, bob, cy}, "Hi {FirstName}");
    const std::string path = VTContactsUtil::documentFilePath() + "club.xls";
    saveTo(*screen, path);
    // A result code of 0 means the save worked. It clears the changed flag and records the path,
    // and the message names the file by its last path part.
    EXPECT_EQ(screen->saveResultCode(), 0);
    ASSERT_TRUE(screen->notifyHUD());
    EXPECT_EQ(screen->notifyHUD()->text(), "club.xls was saved successfully.");
    EXPECT_FALSE(screen->modifiedSinceLastSave());
    EXPECT_EQ(screen->savedFilePath(), path);

    const Texts names = {"Ann", "Bob", "Cy"};
    const Texts numbers = {"+15550001", "+15550002", "+15550003"};
    VTGroupMessages list;
    pf::Error error;
    ASSERT_EQ(list.importGroupMessages(path, error), 0) << error.localizedDescription;
    ASSERT_EQ(list.getGroupMessages().size(), 1u);
    const auto& block = *list.getGroupMessages()[0];
    // The importer returns the body with its tags unfilled. The FirstName column is found by
    // heading, so the check does not depend on the column order.
    EXPECT_EQ(block.message, "Hi {FirstName}");
    const auto& headings = block.columnHeaders;
    const auto firstName = std::find(headings.begin(), headings.end(), "FirstName");
    ASSERT_NE(firstName, headings.end()) << ::testing::PrintToString(headings);
    ASSERT_EQ(block.contacts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(block.contacts[i]->mobile, numbers[i]);
        EXPECT_EQ(block.contacts[i]->fieldValueAtIndex(static_cast<std::size_t>(firstName - headings.begin())),
                  names[i]);
    }

    // A send from the screen now names its report after the workbook.
    screen->toolbarSendAction();
    // The common body raises the group warning, and button 1 goes on to the send screen.
    if (auto alert = topAlert()) screen->alertViewClickedButtonAtIndex(*alert, 1);
    auto sender = topAs<VTSMSSendViewController>();
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->sourceFilePath(), path);
    EXPECT_TRUE(sender->sourceIsFile());

    // The xlrd checks are skipped when python3 or xlrd is missing, after the importer checks have
    // run.
    if (!fs::exists("/usr/bin/python3") || tabulink::test::runCommand("/usr/bin/python3 -c 'import xlrd'").status != 0)
        GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps): read by the importer only";
    const XlrdSheet sheet = readWithXlrd(path);
    ASSERT_EQ(sheet.exitCode, 0);
    // The sheet has six rows of eleven cells: Message and the body, "To", the headings in column 1
    // onward under an empty first cell, then one row per contact. Ann's blank nickname "  " is
    // written as it is.
    ASSERT_EQ(sheet.cells.size(), 6u);
    for (const auto& row : sheet.cells) EXPECT_EQ(row.size(), 11u);
    EXPECT_EQ(sheet.cells[0][0], "Message");
    EXPECT_EQ(sheet.cells[0][1], "Hi {FirstName}");
    EXPECT_EQ(sheet.cells[1][0], "To");
    EXPECT_EQ(sheet.cells[2], (Texts{"", "Group", "FirstName", "MiddleName", "LastName", "NickName", "NickOrFirstName",
                                     "Company", "Department", "JobTitle", "Mobile"}));
    EXPECT_EQ(sheet.cells[3], (Texts{"", "", "Ann", "", "Lee", "  ", "Ann", "Acme", "", "", "+15550001"}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.cells[3 + i][2], names[i]);
        EXPECT_EQ(sheet.cells[3 + i][10], numbers[i]);
    }
}

TEST_F(SaveToTest, AWorkbookThatCouldNotBeWrittenIsSaidAndNeverReportedSaved) {
    const auto ann = person("a", {.first = "Ann", .last = "Lee", .phones = {{"Mobile", "+15550001"}}});
    // "locked" exists but "gone" inside it does not, so the first path's folder is missing.
    const fs::path locked = fs::path(VTContactsUtil::documentFilePath()) / "locked";
    fs::create_directories(locked);
    // A folder where the workbook would go: opened, written, then not put
    // in place.
    const fs::path folder = fs::path(VTContactsUtil::documentFilePath()) / "club.xls";
    // The folder at the workbook's path has something inside it.
    fs::create_directories(folder / "inside");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"in a folder that is not there", (locked / "gone" / "club.xls").string()},
        {"over a folder", folder.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open({ann}, "Hi");
        saveTo(*screen, c.path);
        // A non-zero code comes with a "could not be saved" message, never the success one. A
        // later send still names its report after the day, and no workbook is recorded.
        EXPECT_NE(screen->saveResultCode(), 0);
        ASSERT_TRUE(screen->notifyHUD());
        const std::string said = screen->notifyHUD()->text();
        EXPECT_EQ(said.find("saved successfully"), std::string::npos) << said;
        EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
        // A send names its report after the day, not after the file that is not there.
        EXPECT_NE(screen->sourceFilePath(), c.path);
        EXPECT_FALSE(screen->savedWorkbook());
        nav.reset();
    }
    // The failed save leaves the existing folder and its contents in place.
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

}  // namespace
