// PNG decoding. A whole picture goes through libpng's simplified interface,
// which turns every kind of PNG (palette, grey, 16-bit, interlaced, with
// transparency) into 8-bit RGBA and reports errors as return values.
//
// A picture asked for at a smaller size is read row by row through libpng's
// full interface, each row handed to a PixelReducer as it comes, so only the
// reduced picture and one row are ever held. That interface reports fatal
// errors by a jump (longjmp) back into the function that set the jump
// point; that function holds only plain data, and everything else lives in
// its caller's frame, so no destructor is ever skipped.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "platform/photos/ImageCodecs.h"
#include "platform/photos/PixelReducer.h"

namespace pf::photos::codec {
namespace {

std::string tooLargeMessage(std::uint64_t width, std::uint64_t height) {
    return "The image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels (at most " + std::to_string(Image::kMaxPixels) + ")";
}

enum class ReadOutcome { Ok, Failed, TooLarge };

struct ReducedRead {
    const unsigned char* bytes;
    std::size_t length;
    std::size_t at;  // bytes handed to libpng so far
    int maxSide;
    std::optional<PixelReducer>* reducer;  // made once the size is known
    std::vector<std::uint8_t>* row;       // one row (or one pass's row) in the picture's own layout
    png_uint_32 width;
    png_uint_32 height;
    char message[256];
};

[[noreturn]] void failRead(png_structp png, png_const_charp message) {
    auto* r = static_cast<ReducedRead*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<ReducedRead*>(png_get_io_ptr(png));
    if (count > r->length - r->at) png_error(png, "the data is cut short");
    std::memcpy(out, r->bytes + r->at, count);
    r->at += count;
}

// Plain data only from here to the end of the read: see the file comment.
ReadOutcome runReducedRead(ReducedRead& r) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, failRead, ignoreWarning);
    if (!png) {
        std::snprintf(r.message, sizeof r.message, "no memory for the reader");
        return ReadOutcome::Failed;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(r.message, sizeof r.message, "no memory for the reader");
        return ReadOutcome::Failed;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadOutcome::Failed;
    }
    png_set_read_fn(png, &r, readBytes);
    png_read_info(png, info);
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    if (static_cast<std::uint64_t>(r.width) * r.height > Image::kMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadOutcome::TooLarge;
    }
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    // Colours as the whole picture's decoding gives them: sRGB out, from the
    // file's own gamma, or else sRGB for 8-bit samples and linear for
    // 16-bit ones (as libpng's simplified interface takes them).
    png_set_gamma_fixed(png, PNG_DEFAULT_sRGB,
                        png_get_bit_depth(png, info) == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    // Every kind of PNG as 8-bit grey, grey and alpha, RGB or RGBA: each
    // row is left in its own layout, and only the pixels the reducer takes
    // are turned into RGBA.
    png_set_expand(png);
    png_set_scale_16(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 || channels < 1 || channels > 4 ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(r.width) * static_cast<png_size_t>(channels)) {
        std::snprintf(r.message, sizeof r.message, "unexpected decoder output");
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadOutcome::Failed;
    }
    const PixelReducer::Size target =
        PixelReducer::fit(static_cast<int>(r.width), static_cast<int>(r.height), r.maxSide);
    r.reducer->emplace(static_cast<int>(r.width), static_cast<int>(r.height), target);
    PixelReducer& reducer = **r.reducer;
    r.row->resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(channels));
    // An interlaced picture comes as seven smaller pictures (passes), each
    // of every so many pixels; the reducer is told where each pixel lies.
    const int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(r.height, pass) : r.height;
        const png_uint_32 columns = interlaced ? PNG_PASS_COLS(r.width, pass) : r.width;
        if (rows == 0 || columns == 0) continue;  // libpng skips an empty pass
        const int firstColumn = interlaced ? static_cast<int>(PNG_PASS_START_COL(pass)) : 0;
        const int step = interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
        for (png_uint_32 i = 0; i < rows; ++i) {
            png_read_row(png, r.row->data(), nullptr);  // every row: each is unfiltered by the one before
            const int y = interlaced ? static_cast<int>(PNG_ROW_FROM_PASS_ROW(i, pass)) : static_cast<int>(i);
            if (!reducer.takesRow(y)) continue;
            for (png_uint_32 j = 0; j < columns; ++j) {
                const int x = firstColumn + static_cast<int>(j) * step;
                if (!reducer.takesColumn(x)) continue;
                const std::uint8_t* p = r.row->data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(channels);
                switch (channels) {
                case 1: reducer.addPixel(x, y, p[0], p[0], p[0], 255); break;
                case 2: reducer.addPixel(x, y, p[0], p[0], p[0], p[1]); break;
                case 3: reducer.addPixel(x, y, p[0], p[1], p[2], 255); break;
                default: reducer.addPixel(x, y, p[0], p[1], p[2], p[3]); break;
                }
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadOutcome::Ok;
}

std::optional<Decoded> decodeReduced(std::string_view bytes, pf::Error& error, int maxSide) {
    std::optional<PixelReducer> reducer;
    std::vector<std::uint8_t> row;
    ReducedRead r{};
    r.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
    r.length = bytes.size();
    r.maxSide = maxSide;
    r.reducer = &reducer;
    r.row = &row;
    switch (runReducedRead(r)) {
    case ReadOutcome::TooLarge:
        error = imageError(kImageErrorTooLarge, tooLargeMessage(r.width, r.height));
        return std::nullopt;
    case ReadOutcome::Failed:
        error = imageError(kImageErrorDamaged, std::string("The PNG image cannot be read: ") + r.message);
        return std::nullopt;
    case ReadOutcome::Ok:
        break;
    }
    Decoded out;
    out.width = reducer->width();
    out.height = reducer->height();
    out.rgba = reducer->pixels();
    return out;
}

}  // namespace

bool looksLikePng(std::string_view b) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

std::optional<Decoded> decodePng(std::string_view bytes, pf::Error& error, int maxSide) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = imageError(kImageErrorDamaged, std::string("The PNG image cannot be read: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(image.width) * image.height > Image::kMaxPixels) {
        error = imageError(kImageErrorTooLarge, tooLargeMessage(image.width, image.height));
        png_image_free(&image);
        return std::nullopt;
    }
    const PixelReducer::Size target =
        PixelReducer::fit(static_cast<int>(image.width), static_cast<int>(image.height), maxSide);
    if (target.width != static_cast<int>(image.width) || target.height != static_cast<int>(image.height)) {
        png_image_free(&image);
        return decodeReduced(bytes, error, maxSide);
    }
    image.format = PNG_FORMAT_RGBA;
    Decoded out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // Frees the image's reader whether it succeeds or not.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = imageError(kImageErrorDamaged, std::string("The PNG image cannot be read: ") + image.message);
        return std::nullopt;
    }
    return out;
}

}  // namespace pf::photos::codec
