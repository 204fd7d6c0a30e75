/*
 * Checks that imageWithImage scales a photo to fit the target while keeping its shape, centres it,
 * leaves the rest of the target transparent and honours the stored orientation. Each case builds a
 * source with the photo fixtures. It then samples pixels just inside and just outside the expected
 * drawn rectangle.
 */
#include <gtest/gtest.h>

#include "core/util/CommonUtilObject.h"
#include "platform/photos/Image.h"
#include "tests/platform/photos/PhotoFixtures.h"

using pf::photos::ImageOrientation;
using namespace tabulink::test::photos;

TEST(CommonUtilObjectImage, ScalesToFitCentredWithTheRestTransparent) {
    const struct {
        const char* name;
        int w, h;
        ImageOrientation orientation;
        CommonUtilObject::Size target;
        // The drawn part within the target, in pixels.
        int x, y, dw, dh;
    } cases[] = {
        {"landscape into a square", 200, 100, ImageOrientation::Up, {64, 64}, 0, 16, 64, 32},
        {"portrait into a square", 100, 200, ImageOrientation::Up, {64, 64}, 16, 0, 32, 64},
        {"wide photo into a tall box", 100, 50, ImageOrientation::Up, {40, 100}, 0, 40, 40, 20},
        {"small photo is enlarged", 10, 10, ImageOrientation::Up, {50, 50}, 0, 0, 50, 50},
        {"quarter-turned photo is drawn upright", 200, 100, ImageOrientation::Right, {64, 64}, 16, 0, 32, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = solidImage(c.w, c.h, kGreen);
        // Rebuilds the image from the same RGBA bytes so that the case's orientation is attached
        // to the green pixels.
        source = pf::photos::Image::create(c.w, c.h, source->rgba(), 1, c.orientation);
        auto out = CommonUtilObject::imageWithImage(*source, c.target);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), (pf::ui::Size{c.target.width, c.target.height}));
        // Samples one pixel in from the rectangle's corners so edge rounding cannot decide the
        // result. Example: 200x100 into 64x64 scales by 64/200 to 64x32, centred at y = (64 - 32)
        // / 2 = 16.
        EXPECT_EQ(out->pixelAt(c.x + 1, c.y + 1), kGreen);
        EXPECT_EQ(out->pixelAt(c.x + c.dw - 2, c.y + c.dh - 2), kGreen);
        // Only the axis the image does not fill has margins; y > 0 means bands above and below.
        if (c.y > 0) {
            EXPECT_EQ(out->pixelAt(c.x + 1, c.y - 1).a, 0);
            EXPECT_EQ(out->pixelAt(c.x + 1, c.y + c.dh).a, 0);
        }
        if (c.x > 0) {
            EXPECT_EQ(out->pixelAt(c.x - 1, c.y + 1).a, 0);
            EXPECT_EQ(out->pixelAt(c.x + c.dw, c.y + 1).a, 0);
        }
    }
}

TEST(CommonUtilObjectImage, TurnedPhotosKeepWhatIsOnTop) {
    // Stored red left, blue right; shown turned clockwise: red on top.
    auto turned = splitImage(40, 20, kRed, kBlue, ImageOrientation::Right);
    // A 20x40 target matches the upright 20x40 shape, so the stored 40x20 image fills it with no
    // margins.
    auto out = CommonUtilObject::imageWithImage(*turned, {20, 40});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelAt(10, 5), kRed);
    EXPECT_EQ(out->pixelAt(10, 35), kBlue);
}

TEST(CommonUtilObjectImage, ATargetWithoutAreaGivesNoImage) {
    auto source = solidImage(4, 4, kRed);
    EXPECT_FALSE(CommonUtilObject::imageWithImage(*source, {0, 10}));
    EXPECT_FALSE(CommonUtilObject::imageWithImage(*source, {-1, -1}));
    // A huge target gives no image, the same as an empty or negative one.
    EXPECT_FALSE(CommonUtilObject::imageWithImage(*source, {1e6, 1e6}));
}
