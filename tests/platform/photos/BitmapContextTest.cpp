#include <gtest/gtest.h>

#include "PhotoFixtures.h"
#include "platform/photos/BitmapContext.h"

using pf::photos::BitmapContext;
using pf::photos::Image;
using pf::photos::ImageOrientation;
using namespace tabulink::test::photos;

TEST(BitmapContext, ThumbnailOfALargePhotoIsTheWholePhotoSquashed) {
    // The 64 x 64 thumbnail of a 640 x 480 photo: both halves, each exactly
    // its colour away from the seam, and the seam averaged.
    auto photo = splitImage(640, 480, kRed, kBlue);
    BitmapContext context({64, 64});
    ASSERT_TRUE(context.isValid());
    context.drawImage(*photo, {0, 0, 64, 64});
    auto thumb = context.makeImage();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 64);
    EXPECT_EQ(thumb->pixelHeight(), 64);
    EXPECT_EQ(thumb->size(), (pf::ui::Size{64, 64}));
    EXPECT_EQ(thumb->pixelAt(0, 0), kRed);
    EXPECT_EQ(thumb->pixelAt(31, 63), kRed);
    EXPECT_EQ(thumb->pixelAt(32, 0), kBlue);
    EXPECT_EQ(thumb->pixelAt(63, 63), kBlue);
}

TEST(BitmapContext, ShrinkingAveragesWhatAPixelCovers) {
    // A one-pixel checkerboard shrunk to one pixel is mid grey, not one of
    // its squares as sampling would give.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t v = (i == 0 || i == 3) ? 255 : 0;
        rgba.insert(rgba.end(), {v, v, v, 255});
    }
    auto board = Image::create(2, 2, rgba);
    BitmapContext context({1, 1});
    context.drawImage(*board, {0, 0, 1, 1});
    const Pixel p = context.makeImage()->pixelAt(0, 0);
    EXPECT_NEAR(p.r, 128, 1);
    EXPECT_EQ(p.a, 255);
}

TEST(BitmapContext, TransparentSourcePixelsDoNotDarkenTheAverage) {
    auto half = splitImage(2, 1, Pixel{0, 0, 0, 0}, kWhite);
    BitmapContext context({1, 1});
    context.drawImage(*half, {0, 0, 1, 1});
    const Pixel p = context.makeImage()->pixelAt(0, 0);
    EXPECT_EQ(p.r, 255);
    EXPECT_NEAR(p.a, 128, 1);
}

TEST(BitmapContext, DrawsUprightAndCutsOffWhatLiesOutside) {
    // Stored red left, blue right, shown turned clockwise: red on top.
    auto turned = splitImage(8, 4, kRed, kBlue, ImageOrientation::Right);
    BitmapContext context({10, 10});
    context.drawImage(*turned, {5, -5, 4, 8});  // half of it above the context
    auto out = context.makeImage();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelAt(0, 0), kClear);  // untouched: transparent
    EXPECT_EQ(out->pixelAt(6, 0), kBlue);   // the visible part is the lower, blue half
    EXPECT_EQ(out->pixelAt(6, 2), kBlue);
    EXPECT_EQ(out->pixelAt(6, 3), kClear);  // below the rectangle
    EXPECT_EQ(out->pixelAt(9, 1), kClear);  // right of it
}

TEST(BitmapContext, OpaqueContextStartsBlackAndScaleMultipliesPixels) {
    BitmapContext opaque({2, 3}, true, 2);
    ASSERT_TRUE(opaque.isValid());
    auto out = opaque.makeImage();
    EXPECT_EQ(out->pixelWidth(), 4);
    EXPECT_EQ(out->pixelHeight(), 6);
    EXPECT_EQ(out->size(), (pf::ui::Size{2, 3}));
    EXPECT_EQ(out->pixelAt(3, 5), kBlack);
}

TEST(BitmapContext, InvalidContextsDrawNothing) {
    const struct {
        const char* name;
        pf::ui::Size size;
        double scale;
    } cases[] = {
        {"no width", {0, 10}, 1},
        {"negative", {-4, 10}, 1},
        {"no scale", {10, 10}, 0},
        {"more pixels than the cap", {100000, 100000}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapContext context(c.size, false, c.scale);
        EXPECT_FALSE(context.isValid());
        context.drawImage(*solidImage(2, 2, kRed), {0, 0, 10, 10});
        EXPECT_EQ(context.makeImage(), nullptr);
    }
    BitmapContext fine({4, 4});
    fine.drawImage(*solidImage(2, 2, kRed), {0, 0, 0, 4});  // an empty rectangle draws nothing
    EXPECT_EQ(fine.makeImage()->pixelAt(1, 1), kClear);
}
