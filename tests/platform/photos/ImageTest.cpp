/*
 * Checks image decoding, encoding and reduction from the outside: JPEG and PNG bytes go through
 * Image::imageWithData, Image::thumbnailWithData or Image::imageWithContentsOfFile, and the
 * resulting pixels, sizes in points, orientations and error codes are compared with what the
 * fixtures put in. JPEG data comes from the module's own encoder, while PNG files are built with
 * zlib by PhotoFixtures.h, so the PNG reader is tested against a separate writer. Faults cover
 * truncated, corrupt and oversized data, files that are not regular files, and files over the byte
 * cap. The thumbnail tests check PixelReducer::fit and that plain and interlaced PNGs reduce to
 * the same pixels.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "PhotoFixtures.h"
#include "platform/photos/Image.h"
#include "platform/photos/PixelReducer.h"
#include "tests/support/TestSupport.h"

using pf::photos::Image;
using pf::photos::ImageOrientation;
using namespace tabulink::test::photos;

namespace {

// Channels within `tolerance` of each other: JPEG is lossy.
::testing::AssertionResult near(Pixel got, Pixel want, int tolerance = 12) {
    // A channel fails when it differs by more than the tolerance, so with the default 12, 243
    // still matches 255 but 242 does not.
    auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b) || off(got.a, want.a))
        return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                             << int(got.a) << ") want (" << int(want.r) << "," << int(want.g) << ","
                                             << int(want.b) << "," << int(want.a) << ")";
    return ::testing::AssertionSuccess();
}

// Quality 1.0 keeps JPEG loss small enough for near() at its default tolerance; a failed encode
// gives an empty string, which the callers then assert on or expect to be refused.
std::string jpegOf(int w, int h, Pixel left = kRed, Pixel right = kBlue) {
    return splitImage(w, h, left, right)->jpegRepresentation(1.0).value_or("");
}

// Where the JPEG's frame header keeps its height and width.
std::size_t frameHeader(const std::string& jpeg) {
    // The search starts at 2 to skip the start-of-image marker, and the bound keeps the bytes up
    // to i + 9 inside the string. In a baseline frame header the height is at i + 5 and i + 6 and
    // the width at i + 7 and i + 8, after the two marker bytes, the two length bytes and the
    // precision byte.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) return i;
    return std::string::npos;
}

// Each row gets filter byte 0 (none) in front of its raw RGBA samples, which is the layout pngFile
// expects for colour type 6 at 8 bits.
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
    // Multiplying the index by different constants and letting the result wrap in uint8_t makes
    // neighbouring pixels unlike each other, so lower quality loses visible detail and gives a
    // smaller file.
    for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 37), std::uint8_t(i * 91), std::uint8_t(i * 13), 255});
    auto image = Image::create(64, 64, rgba);
    ASSERT_TRUE(image);
    auto best = image->jpegRepresentation(1.0);
    auto small = image->jpegRepresentation(0.1);
    ASSERT_TRUE(best && small);
    EXPECT_LT(small->size(), best->size());
    // Quality is clamped to [0, 1], so 7.0 must give the same bytes as 1.0 and -3 the same as 0.
    EXPECT_EQ(image->jpegRepresentation(7.0), best);     // above 1 is 1
    EXPECT_EQ(image->jpegRepresentation(-3), image->jpegRepresentation(0));  // below 0 is 0
}

TEST(ImageJpeg, TransparentPixelsComeOutBlack) {
    // The left half is white with alpha 0; because JPEG stores no alpha, the encoder must give
    // those pixels black, not the white colour they carry.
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
    // For each case the decoded orientation and size in points are checked, then upright() must
    // show the expected corners, and a re-encode must carry orientation Up with the turned size,
    // because the encoder writes the pixels already turned.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.exif) + (c.bigEndian ? " MM" : " II"));
        auto image = Image::imageWithData(withExifOrientation(plain, c.exif, c.bigEndian));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->imageOrientation(), c.expected);
        EXPECT_EQ(image->size(), c.size);
        auto up = image->upright();
        EXPECT_EQ(up->size(), c.size);
        EXPECT_TRUE(near(up->pixelAt(1, 1), c.topLeft));
        // Corners are sampled one pixel in from the edge, where JPEG blocks are uniform, so edge
        // ringing does not upset near().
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
    // Each case gives the rows that follow the filter bytes; in the last one the second row uses
    // the Up filter, which adds the byte above it, so 16 plus 16 decodes to 32.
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
        // Checking the pixel count first keeps pixelAt inside the image when the loop walks the
        // expected list row by row.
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
    // The height and width fields at sof + 5 to sof + 8 are each set to 0xFEFE, which claims 65278
    // x 65278 pixels while the data stays that of a 32 x 32 image, so the size cap has to refuse
    // it before any pixel work.
    const std::size_t sof = frameHeader(hugeJpeg);
    ASSERT_NE(sof, std::string::npos);
    hugeJpeg[sof + 5] = hugeJpeg[sof + 6] = hugeJpeg[sof + 7] = hugeJpeg[sof + 8] = '\xFE';  // 65278 x 65278
    std::string hugePng = pngFile(100000, 100000, 8, 6, rgbaRows({{kRed}}));
    const std::string goodPng = pngFile(2, 1, 8, 6, rgbaRows({{kRed, kBlue}}));
    std::string badCrc = goodPng;
    // Byte 29 is the first CRC byte of the IHDR chunk: 8 signature bytes, 4 of length, 4 of type
    // and 13 of header data come before it.
    badCrc[29] ^= 0x55;  // inside the IHDR's CRC
    // The three leading bytes of a real JPEG pass the signature check, so the 200 filler bytes
    // after them must count as damaged data rather than as not an image.
    std::string garbageJpeg = jpeg.substr(0, 3) + std::string(200, '\x42');
    // Wider than a thumbnail's box: its decoding reads it row by row.
    const std::string widePng = pngFile(300, 2, 8, 0, std::string(301, '\0') + std::string(301, '\0'));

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
        {"wide PNG cut in its data", widePng.substr(0, widePng.size() - 20), pf::photos::kImageErrorDamaged},
        {"wide PNG with fewer rows than it declares", pngFile(300, 50, 8, 0, std::string(301, '\0')),
         pf::photos::kImageErrorDamaged},
    };
    // Every case must fail with a null image, the image error domain, the listed code and a
    // readable message, and thumbnailWithData must refuse the same data with the same domain and
    // code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_EQ(Image::imageWithData(c.data, &error), nullptr);
        EXPECT_EQ(error.domain, pf::photos::kImageErrorDomain);
        EXPECT_EQ(error.code, c.code) << error.localizedDescription;
        EXPECT_FALSE(error.localizedDescription.empty());
        // Decoded at a row's size, the same.
        pf::Error reduced;
        EXPECT_EQ(Image::thumbnailWithData(c.data, 8, 2, &reduced), nullptr);
        EXPECT_EQ(reduced.domain, pf::photos::kImageErrorDomain);
        EXPECT_EQ(reduced.code, c.code) << reduced.localizedDescription;
    }
    // The unbroken ones read.
    EXPECT_TRUE(Image::imageWithData(jpeg));
    EXPECT_TRUE(Image::imageWithData(goodPng));
    // The same data that just decoded must also reduce, including the wide PNG whose reduction
    // reads it row by row.
    EXPECT_TRUE(Image::thumbnailWithData(jpeg, 8, 2));
    EXPECT_TRUE(Image::thumbnailWithData(widePng, 8, 2));
}

TEST(ImageFaults, FilesThatAreNoPhotosAreRefused) {
    tabulink::test::TempDir dir;
    const auto fifo = dir.path() / "pipe.jpg";
    // A FIFO named .jpg would block a plain read until a writer appears, so opening it must be
    // refused by the image code instead of waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir.path() / "folder.jpg";
    std::filesystem::create_directory(folder);
    const auto big = dir.path() / "big.jpg";
    writeBytes(big, jpegOf(8, 8));
    // Growing the file to one byte past kMaxFileBytes makes a sparse file, so the cap is tested
    // without writing that many bytes to disk.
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
        // A null domain means only that some error is reported; the folder case does not fix which
        // domain it comes from.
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
    // The decoding error must name the file, so a caller can tell which file on disk failed.
    EXPECT_NE(error.localizedDescription.find("notes.jpg"), std::string::npos) << error.localizedDescription;
}

TEST(ImageCreate, RefusesBuffersThatDoNotMatch) {
    // Eight bytes are exactly 2 x 1 RGBA pixels; one byte fewer, a zero or negative size, a zero
    // scale or a size over the cap must all give a null image.
    EXPECT_TRUE(Image::create(2, 1, std::vector<std::uint8_t>(8)));
    EXPECT_FALSE(Image::create(2, 1, std::vector<std::uint8_t>(7)));
    EXPECT_FALSE(Image::create(0, 1, {}));
    EXPECT_FALSE(Image::create(-2, -1, std::vector<std::uint8_t>(8)));
    EXPECT_FALSE(Image::create(2, 1, std::vector<std::uint8_t>(8), 0));
    EXPECT_FALSE(Image::create(100000, 100000, {}));  // over the cap: not even its size is computed in int
}

TEST(ImageCreate, SizeIsInPointsAtTheScale) {
    // Four by two pixels at scale 2 would be 2 x 1 points, and orientation Left swaps the sides,
    // giving 1 x 2.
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

    // The parent folder does not exist, so the write must fail, set an error and leave no folder
    // behind.
    EXPECT_FALSE(image->writeJPEGToFile(dir.path() / "no-such-folder" / "out.jpg", 1.0, &error));
    EXPECT_TRUE(error.isError());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
}

// --- Pictures decoded at the size shown -------------------------------------------

namespace {

// The rows of a PNG of `w` x `h` RGBA pixels, each with filter byte 0: in
// order, or in the seven passes of the interlaced form.
std::string pngRowsOf(int w, int h, const std::function<Pixel(int x, int y)>& at, bool interlaced) {
    // Each row call writes filter byte 0 and the pixels from x0 in steps of dx, so a pass row
    // holds only that pass's columns.
    std::string out;
    auto row = [&](int y, int x0, int dx) {
        out += '\0';
        for (int x = x0; x < w; x += dx) {
            const Pixel p = at(x, y);
            out += std::string{char(p.r), char(p.g), char(p.b), char(p.a)};
        }
    };
    if (!interlaced) {
        for (int y = 0; y < h; ++y) row(y, 0, 1);
        return out;
    }
    // These are the seven Adam7 passes; a pass whose first column lies past the width has no rows
    // in the file and is skipped.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
    for (const auto& p : passes) {
        if (p[0] >= w) continue;
        for (int y = p[1]; y < h; y += p[3]) row(y, p[0], p[2]);
    }
    return out;
}

}  // namespace

TEST(ImageThumbnail, TheBoxKeepsTheAspect) {
    using pf::photos::codec::PixelReducer;
    const struct {
        int w, h, box, fitW, fitH;
    } cases[] = {
        {7000, 7000, 88, 88, 88}, {7000, 5000, 88, 88, 63}, {5000, 7000, 88, 63, 88},
        {1, 5000, 88, 1, 88},     {5000, 1, 88, 88, 1},     {50, 20, 88, 50, 20},   // fits: as it is
        {89, 88, 88, 88, 87},     {88, 88, 88, 88, 88},     {7000, 7000, 0, 7000, 7000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " in " + std::to_string(c.box));
        // fit keeps the aspect and makes the longer side the box: 7000 x 5000 in 88 gives 88 x 63,
        // and 89 x 88 gives 88 x 87. Pictures that already fit and a box of 0 keep their size.
        const PixelReducer::Size size = PixelReducer::fit(c.w, c.h, c.box);
        EXPECT_EQ(size.width, c.fitW);
        EXPECT_EQ(size.height, c.fitH);
    }
}

TEST(ImageThumbnail, ALargeJpegComesAtTheBoxsSizeWithItsColours) {
    const std::string bytes = jpegOf(640, 320, kRed, kBlue);
    pf::Error error;
    // A 32-point square on a screen of two pixels a point.
    auto thumb = Image::thumbnailWithData(bytes, 32, 2, &error);
    ASSERT_TRUE(thumb) << error.localizedDescription;
    EXPECT_EQ(thumb->pixelWidth(), 64);
    EXPECT_EQ(thumb->pixelHeight(), 32);
    EXPECT_EQ(thumb->scale(), 2);
    EXPECT_EQ(thumb->size(), (pf::ui::Size{32, 16}));
    EXPECT_TRUE(near(thumb->pixelAt(2, 16), kRed));
    EXPECT_TRUE(near(thumb->pixelAt(61, 16), kBlue));
    // Its orientation comes with it.
    auto turned = Image::thumbnailWithData(withExifOrientation(bytes, 6), 32, 2);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->imageOrientation(), ImageOrientation::Right);
    EXPECT_EQ(turned->size(), (pf::ui::Size{16, 32}));
    // A picture within the box is decoded as it is, no larger than the
    // square in points, and a smaller one at a pixel a point.
    auto small = Image::thumbnailWithData(jpegOf(40, 20), 32, 2);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 40);
    EXPECT_EQ(small->size(), (pf::ui::Size{32, 16}));
    auto tiny = Image::thumbnailWithData(jpegOf(10, 6), 32, 2);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), (pf::ui::Size{10, 6}));
}

TEST(ImageThumbnail, APngOfEveryKindKeepsItsColourWhenReduced) {
    const struct {
        const char* name;
        std::string row;  // one row of one pixel's samples (after the filter byte), repeated
        int bytesPerPixel;
        int bitDepth, colorType;
        std::string palette, transparency;
    } kinds[] = {
        {"RGBA 8-bit", std::string("\x10\x80\xF0\x80", 4), 4, 8, 6, {}, {}},
        {"RGB 8-bit", std::string("\x10\x80\xF0", 3), 3, 8, 2, {}, {}},
        {"RGB 16-bit", std::string("\x10\x10\x80\x80\xF0\xF0", 6), 6, 16, 2, {}, {}},
        {"grey 8-bit", std::string("\x55", 1), 1, 8, 0, {}, {}},
        {"grey 16-bit", std::string("\x55\x55", 2), 2, 16, 0, {}, {}},
        {"grey and alpha", std::string("\x55\xFF", 2), 2, 8, 4, {}, {}},
        {"palette with transparency", std::string("\x01", 1), 1, 8, 3, std::string("\0\0\0\x10\x80\xF0", 6),
         std::string("\xFF\x80", 2)},
    };
    for (const auto& k : kinds) {
        // Every colour kind is tried both plain and Adam7-interlaced, because the reducer reads
        // the two layouts along different paths.
        for (const int interlace : {0, 1}) {
            SCOPED_TRACE(std::string(k.name) + (interlace ? ", interlaced" : ""));
            const int w = 130, h = 40;
            std::string rows;
            // Interlaced or not, a picture of one colour has rows of that
            // colour only; each pass row is as long as its pixels.
            auto rowOf = [&](int pixels) {
                std::string r(1, '\0');
                for (int i = 0; i < pixels; ++i) r += k.row;
                return r;
            };
            if (!interlace) {
                for (int y = 0; y < h; ++y) rows += rowOf(w);
            } else {
                const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
                for (const auto& p : passes)
                    for (int y = p[1]; y < h; y += p[3]) rows += rowOf((w - p[0] + p[2] - 1) / p[2]);
            }
            const std::string file = pngFile(w, h, k.bitDepth, k.colorType, rows, k.palette, k.transparency, interlace);
            pf::Error error;
            auto whole = Image::imageWithData(file, &error);
            ASSERT_TRUE(whole) << error.localizedDescription;
            // The colour of the full decode is the reference, so the reduced picture is checked
            // against the reader's own conversion of each kind.
            const Pixel colour = whole->pixelAt(0, 0);
            // A box of 65 pixels at scale 1 reduces 130 x 40 to 65 x 20, and every pixel must stay
            // within 1 of the reference colour.
            auto thumb = Image::thumbnailWithData(file, 65, 1, &error);
            ASSERT_TRUE(thumb) << error.localizedDescription;
            ASSERT_EQ(thumb->pixelWidth(), 65);
            ASSERT_EQ(thumb->pixelHeight(), 20);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 65; ++x) ASSERT_TRUE(near(thumb->pixelAt(x, y), colour, 1)) << x << "," << y;
        }
    }
}

TEST(ImageThumbnail, AnInterlacedPngReducesAsItsPlainTwin) {
    // Quarters of four colours, the bottom right one transparent: the
    // reduced picture has them in the same places, and no colour bleeds
    // from the transparent quarter.
    const int w = 97, h = 61;
    auto at = [&](int x, int y) {
        if (y < h / 2) return x < w / 2 ? kRed : kGreen;
        return x < w / 2 ? kBlue : Pixel{255, 255, 255, 0};
    };
    const std::string plain = pngFile(w, h, 8, 6, pngRowsOf(w, h, at, false));
    const std::string interlaced = pngFile(w, h, 8, 6, pngRowsOf(w, h, at, true), {}, {}, 1);
    // 97 x 61 fitted into 20 gives 20 x 13, since 61 x 20 / 97 is about 12.6, and the interlaced
    // twin must give byte for byte the same pixels.
    auto a = Image::thumbnailWithData(plain, 20);
    auto b = Image::thumbnailWithData(interlaced, 20);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->pixelWidth(), 20);
    EXPECT_EQ(a->pixelHeight(), 13);
    EXPECT_EQ(a->rgba(), b->rgba());
    EXPECT_EQ(a->pixelAt(1, 1), kRed);
    EXPECT_EQ(a->pixelAt(18, 1), kGreen);
    EXPECT_EQ(a->pixelAt(1, 11), kBlue);
    EXPECT_EQ(a->pixelAt(18, 11).a, 0);
    // The box on the border of green and the transparent quarter: green, half covered.
    const Pixel border = a->pixelAt(18, 6);
    EXPECT_EQ(border.r, 0);
    EXPECT_EQ(border.g, 255);
    EXPECT_GT(border.a, 0);
    EXPECT_LT(border.a, 255);
}
