/*
 * Checks the notice box that shows an icon over bold text: its laid-out frames, its fade in, stay
 * and fade out, and its single completion call. The fixture shows a bare screen, and present adds
 * a notice to that screen's view and starts it, passing the completion through; the 4-second total
 * below is 0.5 + 3 + 0.5. Expected text sizes come from the fixed metrics of the test text
 * measurer, so widths and heights are computed from character and line counts.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "shell/ui/NTNotifyHUD.h"

using pf::ui::Image;
using pf::ui::Rect;
using tabulink::test::ShellUiTest;

namespace {

class NoticeTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        screen = std::make_shared<pf::ui::ViewController>();
        window = show(screen);
    }

    std::shared_ptr<NTNotifyHUD> present(std::function<void()> completion) {
        auto hud = NTNotifyHUD::notifyHUDWithImage(Image::named("vt_success_white.png", {37, 37}), "Saved");
        screen->view()->addSubview(hud);
        hud->presentWithDuration(3.0, 0.5, screen->view().get(), std::move(completion));
        return hud;
    }

    std::shared_ptr<pf::ui::ViewController> screen;
    std::shared_ptr<pf::ui::Window> window;
};

// Frames are compared with a tolerance because text widths are multiples of 9.9 and not exact in
// binary.
void expectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
    EXPECT_NEAR(a.width(), b.width(), 1e-9);
    EXPECT_NEAR(a.height(), b.height(), 1e-9);
}

// Bold 18-point text: 9.9 points a character, 21.6 a line.
constexpr double kCharWidth = 9.9;
constexpr double kLineHeight = 21.6;

}  // namespace

TEST_F(NoticeTest, LaysOutIconTextAndBox) {
    NTNotifyHUD hud(Image::named("vt_success_white.png", {37, 37}), "Saved");
    EXPECT_EQ(hud.frame(), NTNotifyHUD::defaultFrame());
    // The 37-point icon is centred in the 200-point box at (200 - 37) / 2 = 81.5 and sits 10 from
    // the top.
    EXPECT_EQ(hud.imageView()->frame(), (Rect{81.5, 10, 37, 37}));
    // Below the icon by 6, centred at its fitted width.
    expectNear(hud.textLabel()->frame(), Rect{std::floor((200 - 5 * kCharWidth) / 2), 53, 5 * kCharWidth, kLineHeight});
    // For "Saved" the label is 5 x 9.9 = 49.5 wide at x = floor(75.25) = 75 and starts at 53 = 10
    // + 37 + 6; the backdrop ends 10 below the text.
    EXPECT_NEAR(hud.backgroundView()->frame().height(), 53 + kLineHeight + 10, 1e-9);
    EXPECT_EQ(hud.backgroundView()->cornerRadius(), 10);
    EXPECT_EQ(hud.textLabel()->textColor(), pf::ui::Color::white());
    // Invisible until presented.
    EXPECT_DOUBLE_EQ(hud.currentOpacity(), 0);
    EXPECT_DOUBLE_EQ(hud.textLabel()->alpha(), 0);
    EXPECT_EQ(hud.backgroundView()->backgroundColor(), pf::ui::Color::grey(0, 0));
    // Background first, the icon and the text above it.
    ASSERT_EQ(hud.subviews().size(), 3u);
    EXPECT_EQ(hud.subviews()[0], hud.backgroundView());
}

TEST_F(NoticeTest, WithoutAnImageTheTextStartsAtTheTop) {
    NTNotifyHUD hud(Image{}, "Saved");
    EXPECT_EQ(hud.imageView()->frame(), (Rect{}));
    // With no icon the label starts 6 from the top instead of 53.
    EXPECT_DOUBLE_EQ(hud.textLabel()->frame().y(), 6);
}

TEST_F(NoticeTest, ALongTextWrapsAndTheBoxGrowsWithIt) {
    const std::string text = "The account could not be verified at this moment";
    NTNotifyHUD hud(Image::named("vt_attention_white.png", {37, 37}), text, Rect{0, 0, 200, 80});
    // The expected line count comes from wrapping at 190 points in the same bold 18-point font,
    // and more than two lines are needed for the growth to show.
    const auto lines = pf::ui::TextMetrics::wrap(text, pf::ui::Font::boldSystem(18), 190).size();
    ASSERT_GT(lines, 2u);
    EXPECT_NEAR(hud.textLabel()->frame().height(), lines * kLineHeight, 1e-9);
    EXPECT_NEAR(hud.backgroundView()->frame().height(), 53 + lines * kLineHeight + 10, 1e-9);
    EXPECT_EQ(hud.frame().size, (pf::ui::Size{200, 80}));  // the notice's own frame stays
}

TEST_F(NoticeTest, FadesInStaysFadesOutThenCompletes) {
    int completions = 0;
    const double start = now();
    auto hud = present([&] { ++completions; });
    EXPECT_TRUE(hud->isAnimating());
    // Right after presenting, the target values are already in place although the fade is still
    // running.
    EXPECT_DOUBLE_EQ(hud->currentOpacity(), 0.75);
    EXPECT_DOUBLE_EQ(hud->textLabel()->alpha(), 1);
    EXPECT_EQ(hud->backgroundView()->backgroundColor(), pf::ui::Color::grey(0, 0.75));
    // At 3.9 seconds the fade-out has not ended; the completion is due at 0.5 + 3 + 0.5 = 4
    // seconds.
    spin(3.9);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(hud->isAnimating());
    ASSERT_TRUE(runUntil([&] { return completions > 0; }));
    EXPECT_NEAR(now() - start, 4.0, 1e-5);
    EXPECT_FALSE(hud->isAnimating());
    EXPECT_DOUBLE_EQ(hud->currentOpacity(), 0);
    EXPECT_DOUBLE_EQ(hud->imageView()->alpha(), 0);
}

TEST_F(NoticeTest, AnEmptyCompletionIsAllowed) {
    auto hud = present({});
    spin(5);
    EXPECT_FALSE(hud->isAnimating());
}

TEST_F(NoticeTest, AnInterruptedPresentationStillEndsAndCompletes) {
    const struct {
        const char* name;
        double removedAt;
        double completedBy;  // seconds after the start
    } cases[] = {
        {"removed while fading in", 0.2, 0.21},
        {"removed while fading out", 3.7, 3.71},
        {"removed during the stay: the fade-out runs on its own", 2.0, 4.0},
    };
    // A removal during a fade ends the presentation almost at once, while a removal during the
    // stay still lets the fade-out finish at the usual 4 seconds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int completions = 0;
        const double start = now();
        auto hud = present([&] { ++completions; });
        spin(c.removedAt);
        hud->removeFromSuperview();
        ASSERT_TRUE(runUntil([&] { return completions > 0; }, 10));
        EXPECT_LE(now() - start, c.completedBy + 1e-5);
        EXPECT_FALSE(hud->isAnimating());
        EXPECT_DOUBLE_EQ(hud->currentOpacity(), 0);
        // Six more seconds pass every timer, so any second completion would be counted.
        spin(6);
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(NoticeTest, NewTextIsShownAtOnceAndRecentred) {
    auto hud = present({});
    hud->setText("Sent");
    EXPECT_EQ(hud->textLabel()->text(), "Sent");
    EXPECT_NEAR(hud->textLabel()->frame().width(), 4 * kCharWidth, 1e-9);
    // For "Sent" the width is 4 x 9.9 = 39.6 and x is floor(80.2) = 80, applied without waiting
    // for any animation.
    EXPECT_DOUBLE_EQ(hud->textLabel()->frame().x(), std::floor((200 - 4 * kCharWidth) / 2));
}
