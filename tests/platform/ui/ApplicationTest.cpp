/*
 * Checks the shared Application's life cycle against a delegate that writes every callback into
 * one shared Log: launch, background and foreground, opening URLs, termination, memory warnings,
 * status-bar settings and the list of windows. Each test drives Application::shared() directly and
 * compares the log with the order of calls it expects. spin() from the UiTest fixture runs the
 * next turn of the run loop, which is where appearance callbacks arrive. RecordingDelegate builds
 * its window and root Probe inside applicationDidFinishLaunching, so both stay null until launch
 * has run.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::Probe;
using tabulink::test::UiTest;

namespace {

// Writes down what it was told, builds its window at launch.
class RecordingDelegate : public ApplicationDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<Log> log) : log(std::move(log)) {}

    // Logs once before and once after building the window, so a test can see that the root's
    // appearance does not happen inside launch: "launch done" comes before any root.didAppear.
    bool applicationDidFinishLaunching(Application& app, const pf::Dictionary&) override {
        log->push_back("launch");
        root = std::make_shared<Probe>("root", log);
        window = std::make_shared<Window>(app.screenBounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        log->push_back("launch done");
        return true;
    }
    bool applicationOpenURL(Application&, const std::string& url, const pf::Dictionary&) override {
        log->push_back("open " + url);
        return url.rfind("file://", 0) == 0;
    }
    void applicationWillResignActive(Application&) override { log->push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { log->push_back("background"); }
    void applicationWillEnterForeground(Application&) override { log->push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { log->push_back("active"); }
    void applicationDidReceiveMemoryWarning(Application&) override { log->push_back("memory"); }
    void applicationWillTerminate(Application&) override { log->push_back("terminate"); }

    std::shared_ptr<Log> log;
    // Holding root and window here keeps them alive after launch returns; both are null until
    // applicationDidFinishLaunching has run.
    std::shared_ptr<Probe> root;
    std::shared_ptr<Window> window;
};

class ApplicationTest : public UiTest {
protected:
    // The delegate and every Probe it makes share this one log, so all callbacks land in a single
    // ordered list.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(log);
};

}  // namespace

TEST_F(ApplicationTest, LaunchThenTheFirstScreenAppearsInTheNextTurn) {
    Application::shared().launch(delegate);
    // Launch calls the delegate, logs "active" and makes the window key before it returns, but the
    // root's didAppear waits for the run loop.
    EXPECT_EQ(*log, (Log{"launch", "launch done", "active"}));
    EXPECT_EQ(Application::shared().keyWindow(), delegate->window.get());
    spin();
    EXPECT_EQ(log->back(), "root.didAppear");
}

TEST_F(ApplicationTest, InjectedEventsReachTheDelegateInThePhonesOrder) {
    Application& app = Application::shared();
    app.launch(delegate);
    spin();
    // Drops the entries from launch, so the log holds only what the injected events cause.
    log->clear();
    app.enterBackground();
    EXPECT_EQ(app.state(), ApplicationState::Background);
    // Adds nothing to the log: the expected list has one resign and one background.
    app.enterBackground();  // already there
    app.enterForeground();
    EXPECT_EQ(app.state(), ApplicationState::Active);
    // The result is whatever the delegate's applicationOpenURL returned, and both calls are logged
    // whatever the answer.
    EXPECT_TRUE(app.openURLFromOtherProgram("file:///tmp/list.xls"));
    EXPECT_FALSE(app.openURLFromOtherProgram("https://example.org/"));
    EXPECT_EQ(*log, (Log{"resign", "background", "foreground", "active", "open file:///tmp/list.xls",
                         "open https://example.org/"}));
}

// The program's end is the phone's: whatever state it is in, the delegate
// has entered the background before it is told of the end, and all of it
// happens once.
TEST_F(ApplicationTest, TheEndEntersTheBackgroundFirstAndHappensOnce) {
    const struct {
        const char* name;
        bool inBackground;
        Log expected;
    } cases[] = {
        {"in front", false, {"resign", "background", "terminate"}},
        {"already in the background", true, {"terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application& app = Application::shared();
        // The singleton lives across loop turns, so each case starts from reset; otherwise the
        // first case's terminate would still be in force.
        app.reset();
        app.launch(delegate);
        spin();
        // In the second case, resign and background are logged here and cleared just below, which
        // leaves only terminate.
        if (c.inBackground) app.enterBackground();
        log->clear();
        app.terminate();
        EXPECT_TRUE(app.isTerminated());
        // Whether it started in front or behind, the state reads Background after the end.
        EXPECT_EQ(app.state(), ApplicationState::Background);
        // A second end (a signal during the first), or an event after it,
        // tells the delegate nothing more.
        app.terminate();
        app.enterForeground();
        app.enterBackground();
        EXPECT_EQ(*log, c.expected);
    }
    // A new launch starts afresh.
    Application::shared().launch(delegate);
    EXPECT_FALSE(Application::shared().isTerminated());
}

TEST_F(ApplicationTest, AMemoryWarningReachesEveryControllerOnScreenOrNot) {
    Application& app = Application::shared();
    app.launch(delegate);
    // Builds a tree with a controller under a pushed one, one in the unselected tab and one
    // presented over the tabs, so some of them are not on screen.
    auto below = std::make_shared<Probe>("below", log);
    auto top = std::make_shared<Probe>("top", log);
    auto otherTab = std::make_shared<Probe>("otherTab", log);
    auto presented = std::make_shared<Probe>("presented", log);
    auto nav = std::make_shared<NavigationController>(below);
    nav->pushViewController(top, false);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, otherTab});
    delegate->window->setRootViewController(tabs);
    spin();
    tabs->presentViewController(presented, false);
    spin();
    log->clear();

    app.receiveMemoryWarning();
    // The delegate's entry comes first, but the order among controllers is not part of the check,
    // so the rest is sorted before comparing.
    std::sort(log->begin() + 1, log->end());
    EXPECT_EQ(*log, (Log{"memory", "below.memoryWarning", "otherTab.memoryWarning", "presented.memoryWarning",
                         "top.memoryWarning"}));
}

TEST_F(ApplicationTest, RecordsLinksAndStatusBarState) {
    Application& app = Application::shared();
    app.openURL("https://maker.example/terms");
    app.setStatusBarStyle(StatusBarStyle::LightContent, true);
    app.setIdleTimerDisabled(true);
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://maker.example/terms"}));
    // While shown, the status bar is 20 points tall across the 375-point width.
    EXPECT_EQ(app.statusBarFrame(), (Rect{0, 0, 375, 20}));
    app.setStatusBarHidden(true);
    EXPECT_EQ(app.statusBarFrame(), Rect{});

    // reset clears the recorded URLs and puts the style, the idle timer and the bar's visibility
    // back to their defaults.
    app.reset();
    EXPECT_TRUE(app.openedURLs().empty());
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::Default);
    EXPECT_FALSE(app.isIdleTimerDisabled());
    EXPECT_FALSE(app.isStatusBarHidden());
}

// Windows are ordered first by level and then by when they were shown. The overlay was shown first
// but its level is above the status bar, so it comes last. main comes before second because it was
// shown first. hidden was never shown and is left out.
TEST_F(ApplicationTest, WindowsAreListedBackToFrontByLevelThenByWhenShown) {
    auto main = std::make_shared<Window>(Rect{0, 0, 375, 667});
    auto overlay = std::make_shared<Window>(Rect{0, 0, 375, 20});
    auto second = std::make_shared<Window>(Rect{0, 0, 375, 667});
    auto hidden = std::make_shared<Window>(Rect{0, 0, 375, 667});
    overlay->setWindowLevel(Window::kLevelStatusBar + 1);
    overlay->setHidden(false);
    main->makeKeyAndVisible();
    second->setHidden(false);
    EXPECT_EQ(Application::shared().windows(), (std::vector<Window*>{main.get(), second.get(), overlay.get()}));
    EXPECT_TRUE(main->isKeyWindow());
    // Dropping the last shared_ptr to main removes it from the list and clears the key window, so
    // the Application's list does not keep a window alive.
    main.reset();
    EXPECT_EQ(Application::shared().keyWindow(), nullptr);
    EXPECT_EQ(Application::shared().windows(), (std::vector<Window*>{second.get(), overlay.get()}));
}
