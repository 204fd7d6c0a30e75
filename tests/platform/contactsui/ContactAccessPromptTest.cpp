// The question whether the program may use the contacts: asked once, the
// answer kept in the address book, later requests answered from it, and
// requests made while it is up answered together.
#include "platform/contactsui/ContactAccessPrompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTest.h"

namespace ab = pf::addressbook;
using pf::contactsui::ContactAccessPrompt;

namespace {

class AccessPromptTest : public tabulink::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        store = ab::FolderContactStore::open(dir.path() / "book");
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->setAuthorizationStatus(ab::AuthorizationStatus::NotDetermined));
    }
    static std::shared_ptr<pf::ui::AlertPanel> alert() { return pf::ui::AlertStack::shared().top(); }

    tabulink::test::TempDir dir;
    std::shared_ptr<ab::FolderContactStore> store;
};

TEST_F(AccessPromptTest, TheAnswerIsKeptAndNotAskedForAgain) {
    const struct {
        const char* button;
        ab::AuthorizationStatus kept;
    } cases[] = {
        {ContactAccessPrompt::kAllowButton, ab::AuthorizationStatus::Authorized},
        {ContactAccessPrompt::kDenyButton, ab::AuthorizationStatus::Denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(store->setAuthorizationStatus(ab::AuthorizationStatus::NotDetermined));
        std::vector<bool> answers;
        // Two screens ask while the question is up: one question, one answer for both.
        ContactAccessPrompt::requestAccess(store, [&](bool granted) { answers.push_back(granted); });
        ContactAccessPrompt::requestAccess(store, [&](bool granted) { answers.push_back(granted); });
        ASSERT_TRUE(alert());
        EXPECT_EQ(pf::ui::AlertStack::shared().panels().size(), 1u);
        EXPECT_TRUE(ContactAccessPrompt::isAsking());
        EXPECT_TRUE(answers.empty());

        alert()->tapButton(alert()->indexOfButton(c.button));
        spin();
        const bool granted = c.kept == ab::AuthorizationStatus::Authorized;
        EXPECT_EQ(answers, (std::vector<bool>{granted, granted}));
        EXPECT_FALSE(ContactAccessPrompt::isAsking());
        // Kept in the store: another object on the same folder reads it.
        EXPECT_EQ(ab::FolderContactStore::open(dir.path() / "book")->authorizationStatus(), c.kept);

        // Asked again: answered from the store, without a question, but
        // never inside the call.
        std::optional<bool> later;
        ContactAccessPrompt::requestAccess(store, [&](bool g) { later = g; });
        EXPECT_FALSE(later.has_value());
        EXPECT_EQ(alert(), nullptr);
        spin();
        EXPECT_EQ(later, std::optional<bool>(granted));
    }
}

TEST_F(AccessPromptTest, NoAddressBookIsNeverGranted) {
    std::optional<bool> answer;
    ContactAccessPrompt::requestAccess(nullptr, [&](bool g) { answer = g; });
    spin();
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(AccessPromptTest, AQuestionTakenAwayUnansweredIsAskedAgain) {
    ContactAccessPrompt::requestAccess(store, [](bool) {});
    ASSERT_TRUE(alert());
    pf::ui::AlertStack::shared().reset();
    std::optional<bool> answer;
    ContactAccessPrompt::requestAccess(store, [&](bool g) { answer = g; });
    ASSERT_TRUE(alert());
    alert()->tapButton(alert()->indexOfButton(ContactAccessPrompt::kAllowButton));
    spin();
    EXPECT_EQ(answer, std::optional<bool>(true));
}

}  // namespace
