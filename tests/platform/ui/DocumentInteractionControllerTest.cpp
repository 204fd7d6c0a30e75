// The Open-in menu: which programs it offers for a file, what a choice and a
// cancel tell the screen, and what is recorded as handed over.
#include "platform/ui/DocumentInteractionController.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/FileURL.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"
#include "tests/support/TestSupport.h"

using namespace pf::ui;
using tabulink::test::Log;

namespace fs = std::filesystem;

namespace {

// Writes each delegate call into the fixture's shared log, so a test can check which calls came
// and in what order.
class Listener : public DocumentInteractionControllerDelegate {
public:
    explicit Listener(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void documentInteractionController_willBeginSendingToApplication(DocumentInteractionController&,
                                                                      const std::string& application) override {
        log_->push_back("willBegin " + application);
    }
    void documentInteractionController_didEndSendingToApplication(DocumentInteractionController&,
                                                                   const std::string& application) override {
        log_->push_back("didEnd " + application);
    }
    void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) override {
        log_->push_back("dismissed");
    }

private:
    std::shared_ptr<Log> log_;
};

class DocumentInteractionControllerTest : public tabulink::test::LoggedUiTest {
protected:
    // reset clears the class-level program list and hand-over record, so no test sees what another
    // set. A plain screen is shown first so that menus have something to sit on.
    void SetUp() override {
        LoggedUiTest::SetUp();
        DocumentInteractionController::reset();
        showAndClearLog(std::make_shared<ViewController>());
        listener = std::make_shared<Listener>(log);
    }
    void TearDown() override {
        // Resets again so that programs set here do not reach later tests.
        DocumentInteractionController::reset();
        LoggedUiTest::TearDown();
    }

    // Writes a one-byte file into the test's temporary folder and returns its path, so the
    // controller has a real file to offer.
    std::string file(const std::string& name) {
        const fs::path p = dir.path() / name;
        tabulink::test::writeFileBytes(p, "x");
        return p.string();
    }
    std::shared_ptr<DocumentInteractionController> controllerFor(const std::string& path) {
        auto c = DocumentInteractionController::interactionControllerWithURL(pf::fileURLWithPath(path));
        c->setDelegate(listener);
        return c;
    }
    // On failure it reports the command and its output, but it still returns the output.
    std::string run(const std::string& line) {
        Driver::Result r = Driver().execute(line);
        EXPECT_TRUE(r.ok) << line << ": " << r.output;
        return r.output;
    }

    tabulink::test::TempDir dir;
    std::shared_ptr<Listener> listener;
};

}  // namespace

TEST_F(DocumentInteractionControllerTest, TheMenuOffersTheProgramsThatOpenTheFilesEnding) {
    DocumentInteractionController::setOtherPrograms({
        {"Sheets", {"xls", "csv"}},
        {"Everything", {"*"}},
        {"Words", {"doc"}},
    });
    const struct {
        const char* name;
        std::vector<std::string> programs;
    } cases[] = {
        {"report.xls", {"Sheets", "Everything"}},
        {"REPORT.XLS", {"Sheets", "Everything"}},  // endings compare without regard to case
        {"list.csv", {"Sheets", "Everything"}},
        {"letter.doc", {"Words", "Everything"}},
        {"noending", {"Everything"}},
        {"archive.xls.zip", {"Everything"}},  // only the last ending counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = controllerFor(file(c.name));
        // The expected list is built by walking otherPrograms() and keeping the wanted names, so
        // it follows the set order Sheets, Everything, Words: letter.doc expects Words before
        // Everything, even though the case lists them the other way round.
        std::vector<std::string> expected;
        // In the order the programs were set.
        for (const auto& p : DocumentInteractionController::otherPrograms())
            for (const auto& want : c.programs)
                if (p.name == want) expected.push_back(want);
        EXPECT_EQ(controller->applicationsForFile(), expected);
    }
}

TEST_F(DocumentInteractionControllerTest, WithoutAProgramNothingIsShownAndTheScreenIsToldNo) {
    // No program has been set since SetUp's reset, so nothing can open the file.
    auto controller = controllerFor(file("report.xls"));
    View view;
    // A refused menu returns false and puts nothing on the AlertStack.
    EXPECT_FALSE(controller->presentOpenInMenuFromRect({}, view, true));
    EXPECT_EQ(AlertStack::shared().top(), nullptr);

    // A program for other files only, and a file that is not there.
    DocumentInteractionController::setOtherPrograms({{"Words", {"doc"}}});
    EXPECT_FALSE(controller->presentOpenInMenuFromRect({}, view, true));
    DocumentInteractionController::addOtherProgram({"Everything", {"*"}});
    auto missing = controllerFor((dir.path() / "gone.xls").string());
    // Everything accepts any ending, yet a missing path and a folder are both refused, so the path
    // has to name an existing file.
    EXPECT_FALSE(missing->presentOpenInMenuFromRect({}, view, true));
    auto folder = controllerFor(dir.path().string());
    EXPECT_FALSE(folder->presentOpenInMenuFromRect({}, view, true));
    EXPECT_EQ(AlertStack::shared().top(), nullptr);
    // A refusal does not reach the delegate.
    EXPECT_TRUE(log->empty());
}

TEST_F(DocumentInteractionControllerTest, AChoiceHandsTheFileOverAndACancelDoesNot) {
    DocumentInteractionController::setOtherPrograms({{"Sheets", {"xls"}}, {"Everything", {"*"}}});
    const std::string path = file("report.xls");
    {
        // The screen need not keep the controller: the menu does.
        auto controller = controllerFor(path);
        View view;
        ASSERT_TRUE(controller->presentOpenInMenuFromRect({}, view, true));
        EXPECT_TRUE(controller->isMenuVisible());
    }
    // The menu appears as an action sheet with one button per program, in the set order, and
    // Cancel last.
    const std::string screen = ScreenDescriber::describe();
    EXPECT_NE(screen.find("Action sheet: Open in\n  [Sheets] [Everything] [Cancel]"), std::string::npos)
        << screen;
    // The choice is made through the Driver, as a script would make it.
    run("alert \"Everything\"");
    // A choice logs willBegin, then didEnd, then dismissed; the controller's scope has already
    // closed at this point.
    EXPECT_EQ(*log, (Log{"willBegin Everything", "didEnd Everything", "dismissed"}));
    // Each hand-over records the program chosen and the file's path.
    ASSERT_EQ(DocumentInteractionController::handOvers().size(), 1u);
    EXPECT_EQ(DocumentInteractionController::handOvers()[0].application, "Everything");
    EXPECT_EQ(DocumentInteractionController::handOvers()[0].path, path);

    log->clear();
    auto again = controllerFor(path);
    View view;
    ASSERT_TRUE(again->presentOpenInMenuFromRect({}, view, false));
    run("alert \"Cancel\"");
    EXPECT_EQ(*log, (Log{"dismissed"}));
    EXPECT_FALSE(again->isMenuVisible());
    // A cancel records no hand-over, so the count stays at the one from the choice.
    EXPECT_EQ(DocumentInteractionController::handOvers().size(), 1u);

    // Taken away in code: a cancel.
    log->clear();
    ASSERT_TRUE(again->presentOpenInMenuFromRect({}, view, false));
    // Dismissing in code tells the delegate the same as a cancel does, and takes the sheet off the
    // AlertStack.
    again->dismissMenuAnimated(false);
    EXPECT_EQ(*log, (Log{"dismissed"}));
    EXPECT_EQ(AlertStack::shared().top(), nullptr);
}

TEST_F(DocumentInteractionControllerTest, TheDriverSetsTheDevicesPrograms) {
    run("other-program \"Sheets\" xls .csv");
    run("other-program \"Everything\" *");
    run("other-program \"Sheets\" xlsx");  // the same name again replaces it
    const auto& programs = DocumentInteractionController::otherPrograms();
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].name, "Sheets");
    // The replacement keeps Sheets in its old first place and holds only the new ending.
    EXPECT_EQ(programs[0].fileExtensions, (std::vector<std::string>{"xlsx"}));
    EXPECT_EQ(programs[1].fileExtensions, (std::vector<std::string>{"*"}));
    // "none" empties the list.
    run("other-program none");
    EXPECT_TRUE(DocumentInteractionController::otherPrograms().empty());

    // Refused here are a missing name, a missing ending, an empty name and an empty ending; each
    // refusal's message names the command.
    for (const char* bad : {"other-program", "other-program \"Sheets\"", "other-program \"\" xls",
                            "other-program \"Sheets\" \"\""}) {
        SCOPED_TRACE(bad);
        Driver::Result r = Driver().execute(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("other-program"), std::string::npos) << r.output;
    }
}
