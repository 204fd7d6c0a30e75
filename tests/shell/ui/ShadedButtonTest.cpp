// The shaded button's styles, drawing, outline, pressed look and archive,
// and the glossy background of plain buttons.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/ui/GraphicsContext.h"
#include "shell/ui/ButtonGlossy.h"
#include "shell/ui/ShadedButton.h"
#include "tests/shell/ui/ShellUiTest.h"

using pf::ui::Color;
using pf::ui::ControlState;
using pf::ui::Gradient;
using pf::ui::GraphicsContext;
using pf::ui::Point;
namespace draw = pf::ui::draw;

namespace {

// A button whose touch steps a test can take one at a time.
class PressableButton : public ShadedButton {
public:
    using ShadedButton::ShadedButton;
    using ShadedButton::touchesBegan;
    using ShadedButton::touchesEnded;
};

// Forces a draw and returns the recorded commands, so tests inspect the drawing as a list of
// commands rather than as pixels.
std::shared_ptr<const GraphicsContext> drawn(ShadedButton& button) {
    button.display();
    return button.lastDrawing();
}

// Compares each channel within 1e-9, since colours built by arithmetic rarely match exactly.
void expectColor(const Color& got, const Color& want) {
    EXPECT_NEAR(got.red, want.red, 1e-9);
    EXPECT_NEAR(got.green, want.green, 1e-9);
    EXPECT_NEAR(got.blue, want.blue, 1e-9);
    EXPECT_NEAR(got.alpha, want.alpha, 1e-9);
}

// Compares colours and locations position by position. The size checks come first and stop the
// test, so the loop never indexes past either list.
void expectGradient(const Gradient& got, const std::vector<std::pair<Color, double>>& want) {
    ASSERT_EQ(got.colors.size(), want.size());
    ASSERT_EQ(got.locations.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        expectColor(got.colors[i], want[i].first);
        EXPECT_NEAR(got.locations[i], want[i].second, 1e-6);
    }
}

class ShadedButtonTest : public tabulink::test::ShellUiTest {};

}  // namespace

// Each style sets its own number of stops for the normal and pressed gradients, a corner radius (7
// for alert, 9 for the rest) and title colours. Each case applies its style through a
// member-function pointer.
TEST_F(ShadedButtonTest, StylesSetTheirStopsCornersAndTitleColours) {
    const struct {
        const char* name;
        void (ShadedButton::*apply)();
        std::size_t normalStops, pressedStops;
        double corner;
        Color titleNormal, titlePressed;
    } cases[] = {
        {"alert", &ShadedButton::useAlertStyle, 3, 4, 7, Color::white(), Color::white()},
        {"red delete", &ShadedButton::useRedDeleteStyle, 5, 5, 9, Color::white(), Color::white()},
        {"white", &ShadedButton::useWhiteStyle, 3, 3, 9, Color::black(), Color::darkGrey()},
        {"black", &ShadedButton::useBlackStyle, 4, 4, 9, Color::white(), Color::white()},
        {"white action sheet", &ShadedButton::useWhiteActionSheetStyle, 3, 7, 9, Color::black(), Color::white()},
        {"black action sheet", &ShadedButton::useBlackActionSheetStyle, 4, 7, 9, Color::white(), Color::white()},
        {"simple orange", &ShadedButton::useSimpleOrangeStyle, 2, 3, 9, Color::white(), Color::white()},
        {"green confirm", &ShadedButton::useGreenConfirmStyle, 5, 5, 9, Color::white(), Color::white()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh button for each case, so one style's settings never carry over into the next.
        ShadedButton button({0, 0, 120, 36});
        (button.*c.apply)();
        // For each state, the colour list and the location list must be the same length.
        EXPECT_EQ(button.normalGradientColors().size(), c.normalStops);
        EXPECT_EQ(button.normalGradientLocations().size(), c.normalStops);
        EXPECT_EQ(button.highlightGradientColors().size(), c.pressedStops);
        EXPECT_EQ(button.highlightGradientLocations().size(), c.pressedStops);
        EXPECT_EQ(button.cornerRadius(), c.corner);
        EXPECT_EQ(button.titleColor(ControlState::Normal), c.titleNormal);
        // A style that names no pressed title colour falls back to the normal one.
        EXPECT_EQ(button.titleColor(ControlState::Highlighted), c.titlePressed);
        // Styles leave the outline alone.
        EXPECT_EQ(button.strokeWeight(), 0);
        EXPECT_TRUE(button.strokeColor().isClear());
    }

    // The two styles the account editor uses, stop by stop, in list order.
    ShadedButton red({0, 0, 120, 36});
    red.useRedDeleteStyle();
    // The locations run 0, 1, then 0.582, 0.418 and 0.346 downward, so the check must stay
    // positional; sorting either side would break it.
    expectGradient(red.normalGradient(), {{Color::rgb(0.667, 0.15, 0.152), 0},
                                          {Color::rgb(0.841, 0.566, 0.566), 1},
                                          {Color::rgb(0.75, 0.341, 0.345), 0.582},
                                          {Color::rgb(0.592, 0, 0), 0.418},
                                          {Color::rgb(0.592, 0, 0), 0.346}});
    expectGradient(red.highlightGradient(), {{Color::rgb(0.467, 0.009, 0.005), 0},
                                             {Color::rgb(0.754, 0.562, 0.562), 1},
                                             {Color::rgb(0.543, 0.212, 0.212), 0.715},
                                             {Color::rgb(0.5, 0.153, 0.152), 0.513},
                                             {Color::rgb(0.388, 0.004, 0), 0.445}});
    // Both white gradients share the 0.995 stop at 1 and the middle location 0.601. Only the
    // colours at 0 and at 0.601 are darker when pressed.
    ShadedButton white({0, 0, 120, 36});
    white.useWhiteStyle();
    expectGradient(white.normalGradient(), {{Color::grey(0.864), 0},
                                            {Color::grey(0.995), 1},
                                            {Color::rgb(0.956, 0.956, 0.955), 0.601}});
    expectGradient(white.highlightGradient(), {{Color::rgb(0.692, 0.692, 0.691), 0},
                                               {Color::grey(0.995), 1},
                                               {Color::grey(0.83), 0.601}});
}

// A button made with a frame is neither opaque nor filled behind. Drawing it clips once with the
// even-odd rule, fills one gradient from the normal list and strokes nothing, since the stroke
// weight starts at 0.
TEST_F(ShadedButtonTest, AButtonMadeInCodeIsClearAndDrawsItsFillWithoutOutline) {
    ShadedButton button({10, 20, 200, 36});
    EXPECT_FALSE(button.isOpaque());
    EXPECT_TRUE(button.backgroundColor().isClear());

    button.useRedDeleteStyle();
    auto context = drawn(button);
    ASSERT_TRUE(context);
    auto clips = context->all<draw::Clip>();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].rule, pf::ui::FillRule::EvenOdd);
    auto fills = context->all<draw::LinearGradient>();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].gradient, button.normalGradient());
    // From the bottom edge up, running on past both ends.
    EXPECT_EQ(fills[0].start, (Point{100, 35.5}));
    // For the 200 by 36 frame the start is at y 35.5, half a point above the bottom, and x 100 is
    // the middle of the width, measured from the button's own origin rather than the frame's
    // 10,20.
    EXPECT_EQ(fills[0].end, (Point{100, 0}));
    EXPECT_TRUE(fills[0].extendBefore);
    EXPECT_TRUE(fills[0].extendAfter);
    EXPECT_TRUE(context->all<draw::StrokePath>().empty());
    // The outline path: four corner curves joined by lines, closed.
    EXPECT_EQ(context->all<draw::CurveTo>().size(), 4u);
    EXPECT_EQ(context->all<draw::ClosePath>().size(), 1u);
}

// Checks that both the line width and every path point snap to device pixels, across several
// widths and requested weights.
TEST_F(ShadedButtonTest, AnOutlineIsStrokedOnWholeDevicePixels) {
    const struct {
        const char* name;
        double width, weight;
    } cases[] = {
        {"a hairline grows to one pixel", 100, 0.3},
        {"one point", 100, 1},
        {"two points on a narrow button", 31, 2},
        {"a fraction above one rounds", 250, 1.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShadedButton button({0, 0, c.width, 40});
        button.useWhiteStyle();
        button.setStrokeColor(Color::rgb(0.1, 0.2, 0.3));
        button.setStrokeWeight(c.weight);
        auto context = drawn(button);
        // r is the mean of 1 and width/(width - 0.5). For width 100 that is (100/99.5 + 1)/2,
        // about 1.0025.
        const double r = ((c.width / (c.width - 0.5)) + 1) / 2;
        auto widths = context->all<draw::SetLineWidth>();
        ASSERT_EQ(widths.size(), 1u);
        // A whole number of device pixels, at least one.
        const double pixels = widths[0].width * r;
        // For weight 0.3 at width 100, 0.3 × 1.0025 rounds to 0 and is raised to 1, so the width
        // set must be about 0.9975 points.
        EXPECT_NEAR(pixels, std::max(1.0, std::round(pixels)), 1e-9);
        EXPECT_GE(pixels, 1 - 1e-9);
        ASSERT_EQ(context->all<draw::StrokePath>().size(), 1u);
        ASSERT_EQ(context->all<draw::SetLineCap>().size(), 1u);
        EXPECT_EQ(context->all<draw::SetLineCap>()[0].cap, pf::ui::LineCap::Square);
        // Every point sits where a line of that width covers whole pixels:
        // r * c + alignment is a whole number.
        const double alignment = std::fmod(0.5 * pixels, 1.0);
        auto whole = [&](double v) { return std::abs(r * v + alignment - std::round(r * v + alignment)) < 1e-9; };
        for (const auto& m : context->all<draw::MoveTo>()) EXPECT_TRUE(whole(m.to.x) && whole(m.to.y));
        for (const auto& l : context->all<draw::LineTo>()) EXPECT_TRUE(whole(l.to.x) && whole(l.to.y));
        for (const auto& k : context->all<draw::CurveTo>()) {
            EXPECT_TRUE(whole(k.to.x) && whole(k.to.y));
            EXPECT_TRUE(whole(k.control1.x) && whole(k.control2.y));
        }
    }
}

// The gradient drawn is fixed by the first draw. A later style call does not change what this
// button draws, while a button styled before its first draw uses the new style.
TEST_F(ShadedButtonTest, GradientsAreKeptFromTheFirstDrawing) {
    ShadedButton button({0, 0, 120, 36});
    button.useRedDeleteStyle();
    const Gradient first = drawn(button)->all<draw::LinearGradient>()[0].gradient;
    button.useGreenConfirmStyle();
    EXPECT_EQ(drawn(button)->all<draw::LinearGradient>()[0].gradient, first);
    // A new button takes the new style.
    ShadedButton other({0, 0, 120, 36});
    other.useGreenConfirmStyle();
    EXPECT_NE(drawn(other)->all<draw::LinearGradient>()[0].gradient, first);
}

// Touch begin and touch end each mark the button for redraw, and the drawn gradient switches to
// the pressed list and then back to the normal one.
TEST_F(ShadedButtonTest, ThePressedLookShowsWhileATouchIsDownAndIsDrawnAwayAfterIt) {
    auto button = std::make_shared<PressableButton>(pf::ui::Rect{0, 0, 120, 36});
    button->useWhiteStyle();
    drawn(*button);
    button->touchesBegan();
    EXPECT_TRUE(button->needsDisplay());
    EXPECT_EQ(drawn(*button)->all<draw::LinearGradient>()[0].gradient, button->highlightGradient());
    button->touchesEnded(true);
    EXPECT_TRUE(button->needsDisplay());
    EXPECT_EQ(drawn(*button)->all<draw::LinearGradient>()[0].gradient, button->normalGradient());
    // Once more a tenth of a second later.
    EXPECT_FALSE(button->needsDisplay());
    spin(0.05);
    EXPECT_FALSE(button->needsDisplay());
    // 0.15 seconds after release the late redraw has been requested, while at 0.05 seconds it had
    // not.
    spin(0.1);
    EXPECT_TRUE(button->needsDisplay());

    // A button gone before the late redraw is simply not drawn.
    auto gone = std::make_shared<PressableButton>(pf::ui::Rect{0, 0, 120, 36});
    // Release schedules the late redraw, and the button is then freed. The spin runs past the
    // scheduled time and must not touch the freed button.
    gone->touchesBegan();
    gone->touchesEnded(false);
    gone.reset();
    spin(0.2);
}

// Archiving keeps all four colour and location lists. The weight of 3 set before archiving is not
// carried over: the restored button has weight 1, the fixed dark-blue outline colour and a white
// background with zero alpha.
TEST_F(ShadedButtonTest, AnArchiveKeepsTheListsAndARestoredButtonHasADarkBlueOutline) {
    ShadedButton original({0, 0, 120, 36});
    original.useRedDeleteStyle();
    original.setStrokeWeight(3);
    auto restored = pf::KeyedUnarchiver::unarchive<ShadedButton>(pf::KeyedArchiver::archivedData(original));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->normalGradientColors(), original.normalGradientColors());
    EXPECT_EQ(restored->normalGradientLocations(), original.normalGradientLocations());
    EXPECT_EQ(restored->highlightGradientColors(), original.highlightGradientColors());
    EXPECT_EQ(restored->highlightGradientLocations(), original.highlightGradientLocations());
    // The outline is the restored button's own, not the archived one.
    EXPECT_EQ(restored->strokeWeight(), 1);
    EXPECT_EQ(restored->strokeColor(), Color::rgb(0.076, 0.103, 0.195));
    EXPECT_FALSE(restored->isOpaque());
    EXPECT_EQ(restored->backgroundColor(), Color::white().withAlpha(0));

    // Without colours it looks like the white style, outlined.
    ShadedButton plain({0, 0, 120, 36});
    // plain never had a style applied, and its restored copy takes the white style's stops and a
    // black title.
    auto bare = pf::KeyedUnarchiver::unarchive<ShadedButton>(pf::KeyedArchiver::archivedData(plain));
    ASSERT_TRUE(bare);
    ShadedButton white;
    white.useWhiteStyle();
    EXPECT_EQ(bare->normalGradientColors(), white.normalGradientColors());
    EXPECT_EQ(bare->highlightGradientLocations(), white.highlightGradientLocations());
    EXPECT_EQ(bare->titleColor(ControlState::Normal), Color::black());
    bare->setFrame({0, 0, 120, 36});
    auto context = drawn(*bare);
    ASSERT_EQ(context->all<draw::StrokePath>().size(), 1u);
    EXPECT_EQ(context->all<draw::SetStrokeColor>()[0].color, Color::rgb(0.076, 0.103, 0.195));
}

// Half a point wide is too small, so not even a clip is recorded.
TEST_F(ShadedButtonTest, AButtonTooSmallToDrawDrawsNothing) {
    ShadedButton button({0, 0, 0.5, 36});
    button.useWhiteStyle();
    EXPECT_TRUE(drawn(button)->commands().empty());
}

// --- Glossy backgrounds ------------------------------------------------------------

TEST(ButtonGlossy, GlossIsTheColourInFourStepsOfLightness) {
    // The expected lightnesses fit min(0.9, 3L), min(0.7, 2L), L and min(0.65, 2L). Red at L 0.5
    // gives 0.9, 0.7, 0.5, 0.65, and dark blue at 0.2 gives 0.6, 0.4, 0.2, 0.4. Alpha passes
    // through to every stop, as the 0.8 red shows.
    const struct {
        const char* name;
        Color color;
        std::vector<Color> stops;
    } cases[] = {
        // Red: hue 0, saturation 1, lightness 0.5.
        {"red", Color::rgb(1, 0, 0, 0.8),
         {Color::rgb(1, 0.8, 0.8, 0.8), Color::rgb(1, 0.4, 0.4, 0.8), Color::rgb(1, 0, 0, 0.8),
          Color::rgb(1, 0.3, 0.3, 0.8)}},
        // A dark blue: lightness 0.2; the lightest step pales towards white.
        {"dark blue", Color::rgb(0, 0, 0.4),
         {Color::rgb(0.2, 0.2, 1), Color::rgb(0, 0, 0.8), Color::rgb(0, 0, 0.4), Color::rgb(0, 0, 0.8)}},
        // A grey has no hue: its gloss is grey.
        {"grey", Color::grey(0.5),
         {Color::grey(0.9), Color::grey(0.7), Color::grey(0.5), Color::grey(0.65)}},
        // Lighter than the caps: the steps go darker, as the caps say.
        {"white", Color::white(),
         {Color::grey(0.9), Color::grey(0.7), Color::grey(1), Color::grey(0.65)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsContext context({50, 20});
        ButtonGlossy::drawGlossyRect({0, 0, 50, 20}, c.color, context);
        auto fills = context.all<draw::LinearGradient>();
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(fills[0].gradient.colors.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            expectColor(fills[0].gradient.colors[i], c.stops[i]);
        }
        // The middle stops at 0.49 and 0.51 make a sharp change at half height. The fill runs from
        // top to bottom down the centre line (x 25 of 50) and does not extend past its ends.
        EXPECT_EQ(fills[0].gradient.locations, (std::vector<double>{0, 0.49, 0.51, 1}));
        EXPECT_EQ(fills[0].start, (Point{25, 0}));
        EXPECT_EQ(fills[0].end, (Point{25, 20}));
        EXPECT_FALSE(fills[0].extendBefore);
        EXPECT_FALSE(fills[0].extendAfter);
    }
}

// The radius is 10 minus the inset, floored at 0 and capped at half the shorter side: inset 1
// gives 9, inset 12 gives 0, and height 8 gives 4. The path starts at the top edge's midpoint and
// arcs past the top-left corner first and the bottom-right corner third.
TEST(ButtonGlossy, RoundedRectanglesHaveCornersOfTenLessTheInsetAtMostHalfTheSide) {
    const struct {
        const char* name;
        pf::ui::Rect rect;
        int inset;
        double radius;
    } cases[] = {
        {"large", {0, 0, 100, 40}, 0, 10},
        {"inset by one", {1, 1, 98, 38}, 1, 9},
        {"inset past ten", {0, 0, 100, 40}, 12, 0},
        {"short: half the height", {0, 0, 100, 8}, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsContext context({100, 40});
        ButtonGlossy::setPathToRoundedRect(c.rect, c.inset, context);
        auto moves = context.all<draw::MoveTo>();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].to, (Point{c.rect.minX() + c.rect.width() / 2, c.rect.minY()}));
        auto arcs = context.all<draw::ArcToPoint>();
        ASSERT_EQ(arcs.size(), 4u);
        for (const auto& a : arcs) EXPECT_EQ(a.radius, c.radius);
        EXPECT_EQ(arcs[0].tangent1, (Point{c.rect.minX(), c.rect.minY()}));
        EXPECT_EQ(arcs[2].tangent1, (Point{c.rect.maxX(), c.rect.maxY()}));
        EXPECT_EQ(context.all<draw::ClosePath>().size(), 1u);
    }
    // A rect with zero width adds no path commands at all, not even a move.
    GraphicsContext none({10, 10});
    ButtonGlossy::setPathToRoundedRect({0, 0, 0, 10}, 0, none);
    EXPECT_TRUE(none.commands().empty());
}

// The image is set only for the state passed in and matches the button's 80 by 30 size. The
// drawing is flipped by translating by the height and scaling y by -1, and the border grey is
// 159/255.
TEST(ButtonGlossy, ABackgroundIsDrawnForOneStateAtTheButtonsSize) {
    pf::ui::Button bordered(pf::ui::ButtonType::Custom, {0, 0, 80, 30});
    ButtonGlossy::setBackgroundToGlossyRectOfColor(bordered, Color::rgb(0, 0.5, 0), true, ControlState::Highlighted);
    EXPECT_TRUE(bordered.backgroundImage(ControlState::Normal).isNull());
    const pf::ui::Image image = bordered.backgroundImage(ControlState::Highlighted);
    ASSERT_TRUE(image.drawing);
    EXPECT_EQ(image.size, (pf::ui::Size{80, 30}));
    std::vector<pf::ui::DrawCommand> commands = *image.drawing;
    // Flipped, the border stroked in grey, then the fill clipped inside it.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::get<draw::Translate>(commands[0]), (draw::Translate{0, 30}));
    EXPECT_EQ(std::get<draw::Scale>(commands[1]), (draw::Scale{1, -1}));
    EXPECT_EQ(std::get<draw::SetStrokeColor>(commands[2]).color, Color::grey(159.0 / 255));
    int strokes = 0, clips = 0, fills = 0;
    for (const auto& c : commands) {
        if (std::holds_alternative<draw::StrokePath>(c)) ++strokes;
        if (std::holds_alternative<draw::Clip>(c)) ++clips;
        if (std::holds_alternative<draw::LinearGradient>(c)) {
            ++fills;
            // For height 30 the fill runs from y 1 to 29 at the centre x 40, one point inside each
            // edge.
            EXPECT_EQ(std::get<draw::LinearGradient>(c).start, (Point{40, 1}));
            EXPECT_EQ(std::get<draw::LinearGradient>(c).end, (Point{40, 29}));
        }
    }
    EXPECT_EQ(strokes, 1);
    EXPECT_EQ(clips, 1);
    EXPECT_EQ(fills, 1);

    // With no border requested, the drawing for the normal state has no stroke at all.
    pf::ui::Button plain(pf::ui::ButtonType::Custom, {0, 0, 80, 30});
    ButtonGlossy::setBackgroundToGlossyRectOfColor(plain, Color::rgb(0, 0.5, 0), false, ControlState::Normal);
    ASSERT_TRUE(plain.backgroundImage(ControlState::Normal).drawing);
    int plainStrokes = 0;
    for (const auto& c : *plain.backgroundImage(ControlState::Normal).drawing)
        if (std::holds_alternative<draw::StrokePath>(c)) ++plainStrokes;
    EXPECT_EQ(plainStrokes, 0);

    // Below 4 points in either direction, nothing is made.
    for (pf::ui::Size size : {pf::ui::Size{3.9, 30}, pf::ui::Size{80, 3}}) {
        // 3.9 wide or 3 high each falls below the limit on its own, so the state keeps a null
        // image.
        pf::ui::Button small(pf::ui::ButtonType::Custom, {0, 0, size.width, size.height});
        ButtonGlossy::setBackgroundToGlossyRectOfColor(small, Color::rgb(1, 0, 0), true, ControlState::Normal);
        EXPECT_TRUE(small.backgroundImage(ControlState::Normal).isNull());
    }
}
