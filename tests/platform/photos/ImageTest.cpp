#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "PhotoFixtures.h"
#include "platform/photos/Image.h"
#include "tests/support/TestSupport.h"

using pf::photos::Image;
using pf::photos::ImageOrientation;
using namespace tabulink::test::photos;

namespace {

// Channels within `tolerance` of each other: JPEG is lossy.
::testing::AssertionResult near(Pixel got, Pixel want, int tolerance = 12) {
    auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b) || off(got.a, want.a))
        return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                             << int(got.a) << ") want (" << int(want.r) << "," << int(want.g) << ","
                                             << int(want.b) << "," << int(want.a) << ")";
    return ::testing::AssertionSuccess();
}

std::string jpegOf(int w, int h, Pixel left = kRed, Pixel right = kBlue) {
    return splitImage(w, h, left, right)->jpegRepresentation(1.0).value_or("");
}

// Where the JPEG's frame header keeps its height and width.
std::size_t frameHeader(const std::string& jpeg) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) return i;
    return std::string::npos;
}

std::string rgbaRows(const std::vector<std::vector<Pixel>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += '\0';
        for (Pixel p : row) out += std::string{char(p.r), char(p.g), char(p.b), char(p.a)};
    }
    return out;
}

}  // namespace

TEST(ImageJpeg, RoundTripKeepsSizeAndColours) {
    const std::string bytes = jpegOf(64, 32, kRed, kBlue);
    ASSERT_FALSE(bytes.empty());
    pf::Error error;
    auto image = Image::imageWithData(bytes, &error);
    ASSERT_TRUE(image) << error.localizedDescription;
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->pixelHeight(), 32);
    EXPECT_EQ(image->size(), (pf::ui::Size{64, 32}));
    EXPECT_EQ(image->imageOrientation(), ImageOrientation::Up);
    EXPECT_TRUE(near(image->pixelAt(8, 16), kRed));
    EXPECT_TRUE(near(image->pixelAt(56, 16), kBlue));
}

TEST(ImageJpeg, QualityTradesSizeForFidelityAndIsClamped) {
    // A noisy picture, so that quality shows in the file size.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 37), std::uint8_t(i * 91), std::uint8_t(i * 13), 255});
    auto image = Image::create(64, 64, rgba);
    ASSERT_TRUE(image);
    auto best = image->jpegRepresentation(1.0);
    auto small = image->jpegRepresentation(0.1);
    ASSERT_TRUE(best && small);
    EXPECT_LT(small->size(), best->size());
    EXPECT_EQ(image->jpegRepresentation(7.0), best);     // above 1 is 1
    EXPECT_EQ(image->jpegRepresentation(-3), image->jpegRepresentation(0));  // below 0 is 0
}

TEST(ImageJpeg, TransparentPixelsComeOutBlack) {
    auto image = splitImage(16, 16, Pixel{255, 255, 255, 0}, kWhite);
    auto back = Image::imageWithData(image->jpegRepresentation(1.0).value_or(""));
    ASSERT_TRUE(back);
    EXPECT_TRUE(near(back->pixelAt(2, 8), kBlack));
    EXPECT_TRUE(near(back->pixelAt(13, 8), kWhite));
}

TEST(ImageJpeg, ExifOrientationTurnsTheImage) {
    // Stored 4 x 2: red on the left, blue on the right.
    const std::string plain = jpegOf(16, 8);
    const struct {
        int exif;
        bool bigEndian;
        ImageOrientation expected;
        pf::ui::Size size;
        Pixel topLeft, bottomRight;  // as seen upright
    } cases[] = {
        {1, true, ImageOrientation::Up, {16, 8}, kRed, kBlue},
        {3, true, ImageOrientation::Down, {16, 8}, kBlue, kRed},
        {6, true, ImageOrientation::Right, {8, 16}, kRed, kBlue},   // turned clockwise: red on top
        {8, false, ImageOrientation::Left, {8, 16}, kBlue, kRed},   // turned anticlockwise: blue on top
        {6, false, ImageOrientation::Right, {8, 16}, kRed, kBlue},
        {2, true, ImageOrientation::Up, {16, 8}, kRed, kBlue},      // mirrored: read as up
        {9, true, ImageOrientation::Up, {16, 8}, kRed, kBlue},      // no such value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.exif) + (c.bigEndian ? " MM" : " II"));
        auto image = Image::imageWithData(withExifOrientation(plain, c.exif, c.bigEndian));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->imageOrientation(), c.expected);
        EXPECT_EQ(image->size(), c.size);
        auto up = image->upright();
        EXPECT_EQ(up->size(), c.size);
        EXPECT_TRUE(near(up->pixelAt(1, 1), c.topLeft));
        EXPECT_TRUE(near(up->pixelAt(up->pixelWidth() - 2, up->pixelHeight() - 2), c.bottomRight));
        // Encoding writes the picture upright, with no orientation left to apply.
        auto again = Image::imageWithData(image->jpegRepresentation(1.0).value_or(""));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->imageOrientation(), ImageOrientation::Up);
        EXPECT_EQ(again->size(), c.size);
    }
}

TEST(ImageJpeg, BrokenExifBlocksAreIgnored) {
    const std::string plain = jpegOf(8, 8);
    std::string withExif = withExifOrientation(plain, 6);
    // The IFD offset (after SOI, APP1 marker and length, "Exif\0\0", "MM", 42)
    // pointed far past the block.
    const std::size_t offset = 2 + 4 + 6 + 4;
    withExif[offset] = '\x7F';
    auto image = Image::imageWithData(withExif);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), ImageOrientation::Up);
}

TEST(ImagePng, DecodesEveryColourKind) {
    const Pixel half{10, 20, 30, 128};
    const struct {
        const char* name;
        std::string file;
        std::vector<Pixel> expected;  // row by row
    } cases[] = {
        {"RGBA 8-bit", pngFile(2, 1, 8, 6, rgbaRows({{kRed, half}})), {kRed, half}},
        {"RGB 8-bit", pngFile(2, 1, 8, 2, std::string("\0\xFF\0\0\0\0\xFF", 7)), {kRed, kBlue}},
        {"grey 8-bit", pngFile(2, 1, 8, 0, std::string("\0\0\xFF", 3)), {kBlack, kWhite}},
        {"grey 16-bit", pngFile(1, 1, 16, 0, std::string("\0\xFF\xFF", 3)), {kWhite}},
        {"palette with transparency",
         pngFile(2, 1, 8, 3, std::string("\0\x01\x00", 3), std::string("\0\0\xFF\0\xFF\0", 6), std::string("\x00\xFF", 2)),
         {kGreen, Pixel{0, 0, 0xFF, 0}}},
        {"two rows, up filter", pngFile(1, 2, 8, 0, std::string("\0\x10\x02\x10", 4)), {Pixel{16, 16, 16, 255}, Pixel{32, 32, 32, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        auto image = Image::imageWithData(c.file, &error);
        ASSERT_TRUE(image) << error.localizedDescription;
        const int w = image->pixelWidth();
        ASSERT_EQ(static_cast<std::size_t>(w * image->pixelHeight()), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            Pixel got = image->pixelAt(static_cast<int>(i) % w, static_cast<int>(i) / w);
            // A fully transparent pixel's colour is not kept.
            if (c.expected[i].a == 0) EXPECT_EQ(got.a, 0) << i;
            else EXPECT_EQ(got, c.expected[i]) << i;
        }
    }
}

TEST(ImageFaults, HostileDataGivesAnErrorNeverACrash) {
    const std::string jpeg = jpegOf(32, 32);
    std::string hugeJpeg = jpeg;
    const std::size_t sof = frameHeader(hugeJpeg);
    ASSERT_NE(sof, std::string::npos);
    hugeJpeg[sof + 5] = hugeJpeg[sof + 6] = hugeJpeg[sof + 7] = hugeJpeg[sof + 8] = '\xFE';  // 65278 x 65278
    std::string hugePng = pngFile(100000, 100000, 8, 6, rgbaRows({{kRed}}));
    const std::string goodPng = pngFile(2, 1, 8, 6, rgbaRows({{kRed, kBlue}}));
    std::string badCrc = goodPng;
    badCrc[29] ^= 0x55;  // inside the IHDR's CRC
    std::string garbageJpeg = jpeg.substr(0, 3) + std::string(200, '\x42');

    const struct {
        const char* name;
        std::string data;
        long code;
    } cases[] = {
        {"empty", "", pf::photos::kImageErrorNotAnImage},
        {"text", "hello, not a picture", pf::photos::kImageErrorNotAnImage},
        {"GIF", "GIF89a\x01\x00\x01\x00", pf::photos::kImageErrorNotAnImage},
        {"JPEG start only", jpeg.substr(0, 3), pf::photos::kImageErrorDamaged},
        {"JPEG cut in its header", jpeg.substr(0, 40), pf::photos::kImageErrorDamaged},
        {"JPEG cut in its data", jpeg.substr(0, jpeg.size() * 3 / 4), pf::photos::kImageErrorDamaged},
        {"JPEG garbage after the start", garbageJpeg, pf::photos::kImageErrorDamaged},
        {"JPEG declaring 65278 x 65278", hugeJpeg, pf::photos::kImageErrorTooLarge},
        {"PNG signature only", goodPng.substr(0, 8), pf::photos::kImageErrorDamaged},
        {"PNG cut in its data", goodPng.substr(0, goodPng.size() - 20), pf::photos::kImageErrorDamaged},
        {"PNG with a bad checksum", badCrc, pf::photos::kImageErrorDamaged},
        {"PNG declaring 100000 x 100000", hugePng, pf::photos::kImageErrorTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_EQ(Image::imageWithData(c.data, &error), nullptr);
        EXPECT_EQ(error.domain, pf::photos::kImageErrorDomain);
        EXPECT_EQ(error.code, c.code) << error.localizedDescription;
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    // The unbroken ones read.
    EXPECT_TRUE(Image::imageWithData(jpeg));
    EXPECT_TRUE(Image::imageWithData(goodPng));
}

TEST(ImageFaults, FilesThatAreNoPhotosAreRefused) {
    tabulink::test::TempDir dir;
    const auto fifo = dir.path() / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir.path() / "folder.jpg";
    std::filesystem::create_directory(folder);
    const auto big = dir.path() / "big.jpg";
    writeBytes(big, jpegOf(8, 8));
    std::filesystem::resize_file(big, Image::kMaxFileBytes + 1);  // sparse: costs no disk
    const auto fine = dir.path() / "fine.jpg";
    writeBytes(fine, jpegOf(8, 8));

    const struct {
        const char* name;
        std::filesystem::path path;
        const char* domain;
    } cases[] = {
        {"missing", dir.path() / "missing.jpg", pf::kPOSIXErrorDomain},
        {"a pipe (would block a reader)", fifo, pf::photos::kImageErrorDomain},
        {"a folder", folder, nullptr},
        {"larger than the cap", big, pf::photos::kImageErrorDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_EQ(Image::imageWithContentsOfFile(c.path, &error), nullptr);
        EXPECT_TRUE(error.isError());
        if (c.domain) {
            EXPECT_EQ(error.domain, c.domain);
        }
    }
    pf::Error error;
    auto image = Image::imageWithContentsOfFile(fine, &error);
    ASSERT_TRUE(image) << error.localizedDescription;
    EXPECT_EQ(image->pixelWidth(), 8);
}

TEST(ImageFaults, DecodingErrorsNameTheFile) {
    tabulink::test::TempDir dir;
    writeBytes(dir.path() / "notes.jpg", "just text");
    pf::Error error;
    EXPECT_FALSE(Image::imageWithContentsOfFile(dir.path() / "notes.jpg", &error));
    EXPECT_NE(error.localizedDescription.find("notes.jpg"), std::string::npos) << error.localizedDescription;
}

TEST(ImageCreate, RefusesBuffersThatDoNotMatch) {
    EXPECT_TRUE(Image::create(2, 1, std::vector<std::uint8_t>(8)));
    EXPECT_FALSE(Image::create(2, 1, std::vector<std::uint8_t>(7)));
    EXPECT_FALSE(Image::create(0, 1, {}));
    EXPECT_FALSE(Image::create(-2, -1, std::vector<std::uint8_t>(8)));
    EXPECT_FALSE(Image::create(2, 1, std::vector<std::uint8_t>(8), 0));
    EXPECT_FALSE(Image::create(100000, 100000, {}));  // over the cap: not even its size is computed in int
}

TEST(ImageCreate, SizeIsInPointsAtTheScale) {
    auto image = Image::create(4, 2, std::vector<std::uint8_t>(32), 2, ImageOrientation::Left);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (pf::ui::Size{1, 2}));
}

TEST(ImageFile, WritesJpegAtomicallyOrReportsWhy) {
    tabulink::test::TempDir dir;
    auto image = solidImage(8, 8, kGreen);
    pf::Error error;
    EXPECT_TRUE(image->writeJPEGToFile(dir.path() / "out.jpg", 1.0, &error)) << error.localizedDescription;
    auto back = Image::imageWithContentsOfFile(dir.path() / "out.jpg");
    ASSERT_TRUE(back);
    EXPECT_TRUE(near(back->pixelAt(4, 4), kGreen));

    EXPECT_FALSE(image->writeJPEGToFile(dir.path() / "no-such-folder" / "out.jpg", 1.0, &error));
    EXPECT_TRUE(error.isError());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
}
