/*
 * Checks that a ViewController made with a nib name gets its view from the builder registered
 * under that name, built lazily on the first view() call. The builder receives the owner as the
 * registered class, returns the root view, and sets the outlets through the owner's setters before
 * viewDidLoad runs. An unknown name, or an owner of another class, gets an empty view the size of
 * the screen, and the builder does not run.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ViewController.h"

using namespace pf::ui;
using tabulink::test::Log;

namespace {

// A screen with two outlets, checked when its view has loaded.
class OutletScreen : public ViewController {
public:
    explicit OutletScreen(std::string nib) : ViewController(std::move(nib)) {}
    void setTitleLabel(std::shared_ptr<Label> label) { titleLabel = std::move(label); }
    void setButtonArea(std::shared_ptr<View> view) { buttonArea = std::move(view); }
    // Counts loads and records whether both outlets were already set when the view finished
    // loading.
    void viewDidLoad() override {
        loads++;
        outletsAtLoad = titleLabel != nullptr && buttonArea != nullptr;
    }
    std::shared_ptr<Label> titleLabel;
    std::shared_ptr<View> buttonArea;
    int loads = 0;
    bool outletsAtLoad = false;
};

// Uses the same nib name as OutletScreen but is another class, so the OutletScreen builder must
// not run for it.
class OtherScreen : public ViewController {
public:
    explicit OtherScreen(std::string nib) : ViewController(std::move(nib)) {}
};

class NibTest : public tabulink::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The builder counts its runs in builds, so tests can see it ran once or not at all.
        Nib::registerNib<OutletScreen>("OutletScreen", [this](OutletScreen& owner) {
            builds++;
            auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
            auto label = std::make_shared<Label>(Rect{10, 10, 300, 20});
            label->setText("From the nib");
            auto area = std::make_shared<View>(Rect{0, 400, 320, 80});
            area->setTag(5);
            view->addSubview(label);
            view->addSubview(area);
            owner.setTitleLabel(label);
            owner.setButtonArea(area);
            return view;
        });
    }
    void TearDown() override {
        // The builder captures this fixture, so its registration is removed before the fixture
        // goes.
        Nib::unregisterNib("OutletScreen");
        UiTest::TearDown();
    }
    int builds = 0;
};

}  // namespace

TEST_F(NibTest, TheBuilderMakesTheViewAndConnectsTheOutletsBeforeViewDidLoad) {
    auto screen = std::make_shared<OutletScreen>("OutletScreen");
    EXPECT_FALSE(screen->isViewLoaded());  // nothing before the view is asked for
    EXPECT_EQ(builds, 0);
    std::shared_ptr<View> view = screen->view();
    // A second view() call reuses the loaded view: builds and loads both stay at 1.
    screen->view();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(screen->loads, 1);
    EXPECT_TRUE(screen->outletsAtLoad);
    EXPECT_EQ(screen->titleLabel->text(), "From the nib");
    EXPECT_EQ(screen->titleLabel->superview(), view.get());
    // The tag set in the builder finds the same view that was connected as the outlet.
    EXPECT_EQ(view->viewWithTag(5), screen->buttonArea);
    EXPECT_EQ(view->owningController(), screen.get());
}

TEST_F(NibTest, AMissingNibOrAnOwnerOfAnotherClassLeavesAPlainView) {
    const struct {
        const char* name;
        std::shared_ptr<ViewController> screen;
    } cases[] = {
        {"not registered", std::make_shared<OutletScreen>("NoSuchNib")},
        {"owner of another class", std::make_shared<OtherScreen>("OutletScreen")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<View> view = c.screen->view();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->subviews().empty());
        EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 667}));  // the screen's size
    }
    // Neither case ran the builder.
    EXPECT_EQ(builds, 0);
}
