// The FAQ screen: the file format, the language choice and switch, and
// opening answers.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app/AppTest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shell/FAQViewController.h"
#include "shell/ui/RotationNavigationController.h"

namespace fs = std::filesystem;
using tabulink::test::AppTest;

namespace {

// A question and answer with a defaulted ==, so parsed entries can be compared to expectations
// without their open flag.
struct Entry {
    std::string question;
    std::string answer;
    bool operator==(const Entry&) const = default;
};

// Drops the flag from each parsed entry and keeps their order.
std::vector<Entry> entries(const std::vector<FAQObject>& faqs) {
    std::vector<Entry> out;
    for (const auto& f : faqs) out.push_back({f.question, f.answer});
    return out;
}

// An entry counts only once an empty line closes it. In "Q1\nA1\n\nQ2\nB1", Q2 has no closing
// empty line and is dropped, and "Q1\nA1" alone gives nothing.
TEST(FAQText, EntriesAreQuestionsWithTheirAnswersBetweenEmptyLines) {
    const struct {
        const char* name;
        const char* text;
        std::vector<Entry> expected;
    } cases[] = {
        {"two entries", "Q1\nA1\nA2\n\nQ2\nB1\n", {{"Q1", "A1\nA2"}, {"Q2", "B1"}}},
        {"no line end after the last entry", "Q1\nA1\n\nQ2\nB1", {{"Q1", "A1"}}},
        {"nothing closed", "Q1\nA1", {}},
        {"several empty lines", "\n\n\nQ1\n\n\n\nQ2\nA\n\n", {{"Q1", ""}, {"Q2", "A"}}},
        {"blanks and tabs trimmed", "  Q1 \t\n\t A1  \n \t \nQ2\n", {{"Q1", "A1"}, {"Q2", ""}}},
        // A carriage return and a line feed each end a line.
        {"CR LF", "Q1\r\nA1\r\n", {{"Q1", ""}, {"A1", ""}}},
        {"CR alone", "Q1\rA1\r\r", {{"Q1", "A1"}}},
        {"empty", "", {}},
        {"inner blanks kept", "Why  not?\nBecause  so.\n", {{"Why  not?", "Because  so."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = FAQViewController::parseFAQText(c.text);
        EXPECT_EQ(entries(parsed), c.expected);
        // Every parsed entry starts closed, with a flag of 0.
        for (const auto& f : parsed) EXPECT_EQ(f.flag, 0);
    }
}

// Codes match without regard to case ("ZH-HANT"), and pt and pt-PT share faqs-br.txt. English,
// Korean and the empty code have no translation. Names must match exactly, including the spaces
// around the Arabic one.
TEST(FAQText, LanguagesAndTheirFiles) {
    const struct {
        const char* language;
        const char* file;  // "" for none
        const char* name;
    } cases[] = {
        {"zh-Hans", "faqs-zh-Hans.txt", "简体中文"}, {"ZH-HANT", "faqs-zh-Hant.txt", "繁體中文"},
        {"ja", "faqs-ja.txt", "日本語"},             {"de", "faqs-de.txt", "Deutsch"},
        {"fr", "faqs-fr.txt", "Français"},          {"it", "faqs-it.txt", "Italiano"},
        {"es", "faqs-es.txt", "Español"},           {"pt", "faqs-br.txt", "Português"},
        {"pt-PT", "faqs-br.txt", "Português"},      {"ru", "faqs-ru.txt", "Русска"},
        {"ar", "faqs-ar.txt", " العربية "},         {"en", "", ""},
        {"ko", "", ""},                             {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        auto t = FAQViewController::translationForLanguage(c.language);
        // An empty file name in the table means no translation is expected.
        if (!*c.file) {
            EXPECT_FALSE(t);
            continue;
        }
        // On failure ASSERT_TRUE returns from the whole test, so no case after this one is
        // checked.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->fileName, c.file);
        EXPECT_EQ(t->languageName, c.name);
    }
}

// Every shipped file reads as the English one does: the same number of
// entries, each with an answer. A slip in a file (a missing empty line, no
// line end at the end) shows here.
TEST(FAQText, TheShippedFilesAreComplete) {
    // A file that cannot be read becomes "" through value_or, which parses to no entries and then
    // fails the count comparison.
    const fs::path bundle = tabulink::test::resourcesPath();
    auto read = [&](const std::string& name) {
        auto bytes = pf::FileManager::readFile(bundle / name);
        return FAQViewController::parseFAQText(bytes.value_or(""));
    };
    const auto english = read("faqs.txt");
    ASSERT_GE(english.size(), 10u);
    std::vector<std::string> files = {"faqs.txt"};
    // Only supported languages whose translation file exists in the bundle are added. A missing
    // file shows up in the count check below rather than as a read failure.
    for (const auto& language : pf::Device::supportedLanguages())
        if (auto t = FAQViewController::translationForLanguage(language))
            if (fs::exists(bundle / t->fileName)) files.push_back(t->fileName);
    EXPECT_GE(files.size(), 10u);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto faqs = read(file);
        // Each file must have exactly as many entries as faqs.txt.
        EXPECT_EQ(faqs.size(), english.size());
        for (const auto& f : faqs) EXPECT_FALSE(f.answer.empty()) << f.question;
    }
}

// Each test runs against a small bundle of its own and gets back the shared test resources when it
// ends.
class FAQScreenTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A bundle of our own, with a French file and no German one.
        fs::create_directories(bundle.path() / "en.lproj");
        fs::create_directories(bundle.path() / "fr.lproj");
        // Two entries result: "Q one" with "A one", and "Q two" with "A two\nmore". The second
        // answer spans two lines.
        tabulink::test::writeFileBytes(bundle.path() / "faqs.txt", "Q one\nA one\n\nQ two\nA two\nmore\n\n");
        tabulink::test::writeFileBytes(bundle.path() / "faqs-fr.txt", "Question un\nRéponse un\n\n");
        // This strings file turns "English" into "Anglais" when French is the language.
        tabulink::test::writeFileBytes(bundle.path() / "fr.lproj" / "Localizable.strings",
                                       "\"English\" = \"Anglais\";\n\"FAQ\" = \"FAQ\";\n");
        // The main bundle reads from this folder until TearDown points it back at the shared
        // resources, which later tests need.
        pf::Bundle::main().setResourcesPath(bundle.path());
    }
    void TearDown() override {
        // The window and controller are let go before the bundle is restored and the base teardown
        // runs.
        window.reset();
        faq.reset();
        pf::Bundle::main().setResourcesPath(tabulink::test::resourcesPath());
        AppTest::TearDown();
    }
    // Sets the language before creating the controller, then shows it in a new 375 by 667 window
    // inside a navigation controller. Each call replaces the previous controller and window.
    void show(const std::string& language) {
        pf::Device::shared().setLanguage(language);
        faq = std::make_shared<FAQViewController>(FAQViewController::kNibName);
        window = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 375, 667});
        window->setRootViewController(std::make_shared<RotationNavigationController>(faq));
        window->makeKeyAndVisible();
        spin();
    }
    std::vector<std::string> questions() const {
        std::vector<std::string> out;
        for (const auto& f : faq->faqsArray()) out.push_back(f.question);
        return out;
    }
    // Null when the screen offers no language switch.
    std::shared_ptr<pf::ui::BarButtonItem> button() { return faq->navigationItem().rightBarButtonItem; }

    tabulink::test::TempDir bundle;
    std::shared_ptr<FAQViewController> faq;
    std::shared_ptr<pf::ui::Window> window;
};

// German has a translation entry, faqs-de.txt, but this bundle lacks the file. The screen falls
// back to faqs.txt, shows no button and reports an empty localized file name.
TEST_F(FAQScreenTest, ALanguageWithoutItsFileReadsEnglishWithoutASwitch) {
    show("de");
    EXPECT_EQ(questions(), (std::vector<std::string>{"Q one", "Q two"}));
    EXPECT_FALSE(button());
    EXPECT_EQ(faq->localizedFAQFileName(), "");
    EXPECT_EQ(faq->title(), "FAQ");
}

TEST_F(FAQScreenTest, ATranslatedFileOpensFirstAndTheButtonSwitches) {
    show("fr");
    EXPECT_EQ(questions(), (std::vector<std::string>{"Question un"}));
    ASSERT_TRUE(button());
    // The button names the other language, and that name is taken from the French strings file.
    EXPECT_EQ(button()->title(), "Anglais");

    act("tap-row \"Question un\"");
    // Tapping the question opens it, which sets its flag to 1.
    ASSERT_EQ(faq->faqsArray()[0].flag, 1);
    button()->tap();
    spin();
    EXPECT_EQ(questions(), (std::vector<std::string>{"Q one", "Q two"}));
    // While English is shown, the button names French with the language name from
    // translationForLanguage.
    EXPECT_EQ(button()->title(), "Français");
    EXPECT_EQ(faq->faqAlignment(), pf::ui::TextAlignment::Left);

    button()->tap();
    spin();
    EXPECT_EQ(questions(), (std::vector<std::string>{"Question un"}));
    EXPECT_EQ(button()->title(), "Anglais");
    // Every switch closes the answers.
    EXPECT_EQ(faq->faqsArray()[0].flag, 0);
}

TEST_F(FAQScreenTest, TappingAQuestionOpensAndClosesOnlyItsAnswer) {
    show("en");
    auto table = faq->faqsView();
    ASSERT_TRUE(table);
    // Row 1's height is recorded before it opens, to compare with its height once open.
    const double closed = faq->heightForRow(*table, {0, 1});
    std::string screen = act("dump");
    // The dump numbers each question from 1, and answers stay hidden while closed.
    EXPECT_NE(screen.find("1. Q one"), std::string::npos) << screen;
    EXPECT_NE(screen.find("2. Q two"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("A two"), std::string::npos) << screen;

    act("tap-row \"2. Q two\"");
    EXPECT_EQ(faq->faqsArray()[0].flag, 0);
    EXPECT_EQ(faq->faqsArray()[1].flag, 1);
    screen = act("dump");
    // An open row shows "question | answer", and the answer's second line "more" appears too.
    // Opening row 1 leaves row 0 closed.
    EXPECT_NE(screen.find("2. Q two | A two"), std::string::npos) << screen;
    EXPECT_NE(screen.find("more"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("A one"), std::string::npos) << screen;
    // The open row makes room for the answer: two lines of 15 points and the margins.
    EXPECT_DOUBLE_EQ(faq->heightForRow(*table, {0, 1}), closed + 2 * 15 * 1.2 + 35);

    act("tap-row \"2. Q two\"");
    EXPECT_EQ(faq->faqsArray()[1].flag, 0);
    EXPECT_EQ(act("dump").find("A two"), std::string::npos);
}

}  // namespace
