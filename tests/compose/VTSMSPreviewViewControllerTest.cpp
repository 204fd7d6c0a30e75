// The message preview: its pages, paging and copying.
#include <gtest/gtest.h>

#include "compose/VTSMSPreviewViewController.h"
#include "core/model/VTGroupMessages.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"
#include "shell/ui/NTNotifyHUD.h"
#include "tests/compose/SendTestSupport.h"

using namespace tabulink::test;
using Preview = VTSMSPreviewViewController;

namespace {

// Builds a test number by appending the index, so n(7) gives "+15553000007"; indexes above 9 only
// make the string longer.
std::string n(int i) { return "+1555300000" + std::to_string(i); }

// A contact entry as the contacts screens will make them.
class Entry : public VTSMSPreviewContactEntry {
public:
    // Holds the three texts as given; the overrides below return them unchanged.
    Entry(std::string name, std::string address, std::string label)
        : name_(std::move(name)), address_(std::move(address)), label_(std::move(label)) {}
    std::string fullName() const override { return name_; }
    std::string address() const override { return address_; }
    std::string localizedAddressLabel() const override { return label_; }
    // Never has a picture, so the preview's cell falls back to its person thumbnail, which
    // ContactEntriesShowTheContact checks.
    std::optional<pf::ui::Image> picture() const override { return std::nullopt; }

private:
    std::string name_, address_, label_;
};

// Uses push, act and spin from SendScreenTest to show the preview and drive it through the same
// taps a user would make.
class PreviewTest : public SendScreenTest {
protected:
    // Every page's recipients and body, stepping with the toolbar.
    std::vector<std::pair<std::string, std::string>> pages(Preview& preview) {
        // Pairs are (recipients as getMobileTo joins them, body), one per page, in page order.
        std::vector<std::pair<std::string, std::string>> out;
        for (std::int64_t i = 0; i < preview.getCount(); ++i) {
            // Checks the index before reading each page, so the walk also proves that each tap on
            // the next icon moves exactly one page.
            EXPECT_EQ(preview.currentIndex(), i);
            out.emplace_back(preview.getMobileTo(i), preview.bodyOfPage(i));
            // Taps next only while a further page exists, so the walk ends on the last page rather
            // than testing a tap past it.
            if (i + 1 < preview.getCount()) act("tap \"vt_nextIcon.png\"");
        }
        return out;
    }
};

TEST_F(PreviewTest, ACommonBodyGivesOnePagePerComposerWindow) {
    // With a window of three, the seven numbers fall into windows n(1)–n(3), n(4)–n(6) and n(7); a
    // duplicate leaves its window's page with fewer numbers and never pulls in a number from the
    // next window.
    VTGroupMessages::setMaxRecipientsPerMessage(3);
    const struct {
        const char* name;
        std::vector<bool> duplicates;
        std::vector<std::string> pages;
    } cases[] = {
        {"7 rows, rows 2 and 3 duplicates", {false, true, true, false, false, false, false},
         {n(1), n(4) + "," + n(5) + "," + n(6), n(7)}},
        {"a window of duplicates only", {true, true, true, false, false, false, false},
         {n(4) + "," + n(5) + "," + n(6), n(7)}},
        {"none", {}, {n(1) + "," + n(2) + "," + n(3), n(4) + "," + n(5) + "," + n(6), n(7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto preview = std::make_shared<Preview>();
        preview->setSmsPhonenumbers({n(1), n(2), n(3), n(4), n(5), n(6), n(7)});
        preview->setSmsBody("Hello all");
        // An empty duplicate list counts as no duplicates, which gives the full three windows in
        // the last case.
        preview->setSmsDuplicates(c.duplicates);
        push(preview);
        // A single body set through setSmsBody means the preview is not personalised, so pages
        // follow the windows and not the rows.
        EXPECT_FALSE(preview->isPersonalizedMessage());
        std::vector<std::string> to;
        for (const auto& [recipients, body] : pages(*preview)) {
            to.push_back(recipients);
            EXPECT_EQ(body, "Hello all");
        }
        EXPECT_EQ(to, c.pages);
        // One index past the last page reads as an empty recipient text rather than failing.
        EXPECT_EQ(preview->getMobileTo(static_cast<std::int64_t>(c.pages.size())), "");
    }
}

TEST_F(PreviewTest, PersonalisedBodiesGiveOnePagePerRow) {
    auto preview = std::make_shared<Preview>();
    preview->setSmsPhonenumbers({n(1), n(2), n(3)});
    // Only two cc lists for three rows; the third row gets no further numbers, and the second page
    // joins its primary and cc numbers with commas.
    preview->setSmsccPhonenumbers({{}, {n(8), n(9)}});
    preview->setSmsBodies(std::vector<std::string>{"to 1", "to 2", "to 3"});
    // Only the third row is a duplicate, so only its page shows the "Duplicated" footer.
    preview->setSmsDuplicates({false, false, true});
    push(preview);
    EXPECT_EQ(preview->getCount(), 3);
    const struct {
        const char* count;
        std::string to;
        const char* body;
        const char* footer;
        bool previous, next;
    } expected[] = {
        {"1/3", n(1), "to 1", "", false, true},
        {"2/3", n(2) + "," + n(8) + "," + n(9), "to 2", "", true, true},
        {"3/3", n(3), "to 3", "Duplicated", true, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.count);
        EXPECT_EQ(preview->countButton()->title(), e.count);
        EXPECT_EQ(preview->getMobileTo(preview->currentIndex()), e.to);
        EXPECT_EQ(preview->bodyOfPage(preview->currentIndex()), e.body);
        EXPECT_EQ(preview->tableFooterLabel()->text(), e.footer);
        EXPECT_EQ(preview->previousButton()->isEnabled(), e.previous);
        EXPECT_EQ(preview->nextButton()->isEnabled(), e.next);
        act("tap-row \"" + e.to + "\"");  // only deselects
        act("tap \"Copy Message\"");
        EXPECT_EQ(pf::ui::Pasteboard::general().string(), e.body);
        EXPECT_EQ(preview->notifyHUD()->text(), "Message body was copied to pasteboard.");
        act("tap \"Copy Recipients\"");
        EXPECT_EQ(pf::ui::Pasteboard::general().string(), e.to);
        EXPECT_EQ(preview->notifyHUD()->text(), "Recipients were copied to pasteboard.");
        // Steps with the action directly and lets spin run the UI; after the third page this call
        // changes nothing, as the check below shows.
        preview->toolbarNextAction();
        spin();
    }
    // Past the last page nothing moves; back one page.
    EXPECT_EQ(preview->currentIndex(), 2);
    act("tap \"vt_previousIcon.png\"");
    EXPECT_EQ(preview->currentIndex(), 1);
}

TEST_F(PreviewTest, ContactEntriesShowTheContact) {
    auto preview = std::make_shared<Preview>();
    preview->setSmsContacts(Preview::Contacts{std::make_shared<Entry>("Ann Lee", "+15553000001", "mobile"),
                                              std::make_shared<Entry>("Bo Ma", "bo@example.org", "Privat")});
    preview->setSmsBodies(std::vector<std::string>{"Hi Ann", "Hi Bo"});
    push(preview);
    // Contacts with one body per row make the preview show contact rows; with one shared body, as
    // in the next test, it does not.
    EXPECT_TRUE(preview->hasContact());
    EXPECT_EQ(preview->getCount(), 2);
    // The dump of the screen should hold the contact's name and its address label.
    std::string screen = act("dump");
    EXPECT_NE(screen.find("Ann Lee"), std::string::npos);
    EXPECT_NE(screen.find("mobile"), std::string::npos);
    // The contact rows carry no "To" text: copying it copies nothing.
    act("tap \"Copy Recipients\"");
    EXPECT_EQ(pf::ui::Pasteboard::general().string(), "");
    auto cell = preview->myTableView()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(cell->contentView()->viewWithTag(1));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image().name, Preview::kPersonThumbnail);
    // Contact rows are 58 points high.
    EXPECT_EQ(preview->heightForRow(*preview->myTableView(), {0, 0}), 58);
}

TEST_F(PreviewTest, ContactsWithACommonBodyAreCutIntoWindows) {
    // A window of two cuts the three contact addresses into {A, B} and {C}; an email address takes
    // a place in a window like a number does.
    VTGroupMessages::setMaxRecipientsPerMessage(2);
    auto preview = std::make_shared<Preview>();
    preview->setSmsContacts(Preview::Contacts{std::make_shared<Entry>("A", "a@x.org", ""),
                                              std::make_shared<Entry>("B", "+15553000002", ""),
                                              std::make_shared<Entry>("C", "+15553000003", "")});
    preview->setSmsBody("Hi all");
    push(preview);
    EXPECT_FALSE(preview->hasContact());
    EXPECT_EQ(preview->groupDividedPhonenumbers(),
              (std::vector<std::vector<std::string>>{{"a@x.org", "+15553000002"}, {"+15553000003"}}));
}

TEST_F(PreviewTest, PagesBreakWhereTheGroupSendBreaksThem) {
    // A window of ten would hold all three numbers, yet the pages follow the list's two blocks,
    // {n(1), n(2)} and {n(3)}; the first block carries a picture attachment.
    VTGroupMessages::setMaxRecipientsPerMessage(10);
    auto list = makeList({{{n(1)}, {n(2)}}, {{n(3)}}});
    auto picture = std::make_shared<VTGroupAttachment>();
    picture->filePath = (pf::Sandbox::library() / "p.jpg").string();
    list->groupMessages[0]->attachments.push_back(picture);
    auto preview = std::make_shared<Preview>();
    preview->setSmsPhonenumbers({n(1), n(2), n(3)});
    preview->setSmsBody("Hello");
    preview->setGroupMessages(list);
    // Contact ids tie each preview row to its row in the group list set above.
    preview->setSmsContactIds({1, 2, 3});
    push(preview);
    EXPECT_EQ(preview->groupDividedPhonenumbers(), (std::vector<std::vector<std::string>>{{n(1), n(2)}, {n(3)}}));
}

TEST_F(PreviewTest, NoRows) {
    // Covers both an unset body and an empty personalised body list.
    for (bool personalised : {false, true}) {
        SCOPED_TRACE(personalised);
        auto preview = std::make_shared<Preview>();
        if (personalised) preview->setSmsBodies(std::vector<std::string>{});
        push(preview);
        EXPECT_EQ(preview->getCount(), 0);
        // The count title reads "1/0" with no pages, and neither toolbar action moves the index
        // from 0.
        EXPECT_EQ(preview->countButton()->title(), "1/0");
        EXPECT_FALSE(preview->previousButton()->isEnabled());
        EXPECT_FALSE(preview->nextButton()->isEnabled());
        preview->toolbarNextAction();
        preview->toolbarPreviousAction();
        EXPECT_EQ(preview->currentIndex(), 0);
        EXPECT_EQ(preview->getMobileTo(0), "");
        EXPECT_EQ(preview->bodyOfPage(0), "");
        // Copying with no pages leaves the pasteboard text empty.
        act("tap \"Copy Message\"");
        EXPECT_EQ(pf::ui::Pasteboard::general().string(), "");
    }
}

TEST_F(PreviewTest, TheToolbarSitsAtTheBottom) {
    auto preview = std::make_shared<Preview>();
    preview->setSmsPhonenumbers({n(1)});
    preview->setSmsBody("Hi");
    push(preview);
    const auto frame = preview->toolbar()->frame();
    EXPECT_EQ(frame.height(), 44);
    // The toolbar's bottom edge sits bottomHeight above the bottom of the view, and the toolbar is
    // 44 points high.
    EXPECT_EQ(frame.maxY(), preview->view()->frame().height() - preview->bottomHeight());
    // The toolbar holds five items.
    EXPECT_EQ(preview->toolbar()->items().size(), 5u);
}

}  // namespace
