// JPEG decoding and encoding over libjpeg-turbo.
//
// libjpeg reports fatal errors through a callback that must not return; it
// jumps back (longjmp) into the function that called the library. The
// functions that set the jump point hold only plain data and objects made
// before it (or in their caller's frame), so no destructor is ever skipped.
//
// A picture asked for at a smaller size is decoded at the nearest of
// libjpeg's scales (1/8 to 8/8, which skips most of the work) and reduced
// row by row to the size asked for.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/photos/ImageCodecs.h"
#include "platform/photos/PixelReducer.h"

namespace pf::photos::codec {
namespace {

// More scans than any real progressive file has; a file with thousands of
// tiny scans would otherwise keep the decoder busy for minutes.
constexpr int kMaxScans = 500;
// The decoder's working memory (coefficient buffers of progressive files)
// beside the output pixels.
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;  // first: libjpeg sees only this part
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
    bool tooManyScans;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are counted, not printed. The one that says the data ended early
// ends the decoding at once, as an error: libjpeg would go on filling the
// rest with grey, which for a file that declares a large picture is most
// of the work, for a picture that is refused as damaged anyway.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->num_warnings++;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        err->truncated = true;
        std::longjmp(err->jump, 1);
    }
}

void progressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        err->tooManyScans = true;
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

void initErrors(ErrorManager& err) {
    std::memset(&err, 0, sizeof err);
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
}

enum class DecodeOutcome { Ok, Failed, TooLarge };

struct DecodeState {
    const unsigned char* bytes;
    unsigned long length;
    int maxSide;  // 0: the whole picture
    Decoded* out;
    std::optional<PixelReducer>* reducer;  // made once the size is known, when the picture is reduced
    std::vector<std::uint8_t>* row;       // one decoded row on its way to the reducer
    ErrorManager err;
    jpeg_progress_mgr progress;
    unsigned width;
    unsigned height;
    ImageOrientation orientation;
};

// libjpeg scales by N/8 while it decodes, at a fraction of the work: the
// smallest N whose picture is still no smaller than `target`.
unsigned scaleEighths(unsigned width, unsigned height, PixelReducer::Size target) {
    for (unsigned n = 1; n < 8; ++n)
        if ((width * n + 7) / 8 >= static_cast<unsigned>(target.width) &&
            (height * n + 7) / 8 >= static_cast<unsigned>(target.height))
            return n;
    return 8;
}

ImageOrientation orientationFromMarkers(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        ImageOrientation o = exifOrientation(m->data, m->data_length);
        if (o != ImageOrientation::Up) return o;
    }
    return ImageOrientation::Up;
}

// Adobe writes CMYK inverted; a plain product of the inverted inks is what
// viewers show for such files.
void cmykRowToRgba(const JSAMPLE* cmyk, std::uint8_t* rgba, unsigned width) {
    for (unsigned x = 0; x < width; ++x) {
        unsigned c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        rgba[4 * x] = static_cast<std::uint8_t>(c * k / 255);
        rgba[4 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
        rgba[4 * x + 2] = static_cast<std::uint8_t>(y * k / 255);
        rgba[4 * x + 3] = 255;
    }
}

// Plain data only from here to the end of the decode: see the file comment.
DecodeOutcome runDecode(DecodeState& s, std::vector<JSAMPLE>& cmykRow) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    initErrors(s.err);
    cinfo.err = &s.err.pub;
    if (setjmp(s.err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeOutcome::Failed;
    }
    jpeg_create_decompress(&cinfo);
    s.progress.progress_monitor = progressMonitor;
    cinfo.progress = &s.progress;
    jpeg_mem_src(&cinfo, s.bytes, s.length);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(s.err.message, sizeof s.err.message, "no image in the JPEG data");
        jpeg_destroy_decompress(&cinfo);
        return DecodeOutcome::Failed;
    }
    s.width = cinfo.image_width;
    s.height = cinfo.image_height;
    if (static_cast<std::uint64_t>(s.width) * s.height > Image::kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeOutcome::TooLarge;
    }
    s.orientation = orientationFromMarkers(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    const PixelReducer::Size target = PixelReducer::fit(static_cast<int>(s.width), static_cast<int>(s.height), s.maxSide);
    const bool reduce = target.width != static_cast<int>(s.width) || target.height != static_cast<int>(s.height);
    unsigned outWidth = s.width;
    unsigned outHeight = s.height;
    if (reduce) {
        cinfo.scale_num = scaleEighths(s.width, s.height, target);
        cinfo.scale_denom = 8;
        outWidth = (s.width * cinfo.scale_num + 7) / 8;
        outHeight = (s.height * cinfo.scale_num + 7) / 8;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != outWidth || cinfo.output_height != outHeight || cinfo.output_components != 4) {
        std::snprintf(s.err.message, sizeof s.err.message, "unexpected decoder output");
        jpeg_destroy_decompress(&cinfo);
        return DecodeOutcome::Failed;
    }
    if (reduce) {
        s.reducer->emplace(static_cast<int>(outWidth), static_cast<int>(outHeight), target);
        s.row->resize(static_cast<std::size_t>(outWidth) * 4);
    } else {
        s.out->rgba.resize(static_cast<std::size_t>(outWidth) * outHeight * 4);
    }
    if (cmyk) cmykRow.resize(static_cast<std::size_t>(outWidth) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        std::uint8_t* row = reduce ? s.row->data() : s.out->rgba.data() + static_cast<std::size_t>(y) * outWidth * 4;
        JSAMPROW samples = cmyk ? cmykRow.data() : row;
        if (jpeg_read_scanlines(&cinfo, &samples, 1) != 1) break;
        if (cmyk) cmykRowToRgba(cmykRow.data(), row, outWidth);
        if (reduce) (*s.reducer)->add(0, static_cast<int>(y), row, static_cast<int>(outWidth));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return DecodeOutcome::Ok;
}

struct EncodeState {
    const std::uint8_t* rgba;
    int width;
    int height;
    int quality;
    ErrorManager err;
    unsigned char* buffer;  // malloc'd by libjpeg
    unsigned long size;
};

bool runEncode(EncodeState& s, std::vector<JSAMPLE>& rgbRow) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    initErrors(s.err);
    cinfo.err = &s.err.pub;
    if (setjmp(s.err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &s.buffer, &s.size);
    cinfo.image_width = static_cast<JDIMENSION>(s.width);
    cinfo.image_height = static_cast<JDIMENSION>(s.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t w = static_cast<std::size_t>(s.width);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* src = s.rgba + static_cast<std::size_t>(cinfo.next_scanline) * w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            unsigned a = src[4 * x + 3];
            rgbRow[3 * x] = static_cast<JSAMPLE>(src[4 * x] * a / 255);
            rgbRow[3 * x + 1] = static_cast<JSAMPLE>(src[4 * x + 1] * a / 255);
            rgbRow[3 * x + 2] = static_cast<JSAMPLE>(src[4 * x + 2] * a / 255);
        }
        JSAMPROW row = rgbRow.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::uint16_t read16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t read32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                     : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

}  // namespace

bool looksLikeJpeg(std::string_view b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
           static_cast<unsigned char>(b[2]) == 0xFF;
}

ImageOrientation exifOrientation(const std::uint8_t* data, std::size_t length) {
    static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!data || length < 6 + 8 || std::memcmp(data, kExif, 6) != 0) return ImageOrientation::Up;
    const std::uint8_t* tiff = data + 6;
    const std::size_t size = length - 6;
    bool big;
    if (tiff[0] == 'M' && tiff[1] == 'M') big = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I') big = false;
    else return ImageOrientation::Up;
    if (read16(tiff + 2, big) != 42) return ImageOrientation::Up;
    const std::uint32_t ifd = read32(tiff + 4, big);
    if (ifd > size || size - ifd < 2) return ImageOrientation::Up;
    const std::size_t count = read16(tiff + ifd, big);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (entry > size || size - entry < 12) break;
        if (read16(tiff + entry, big) != 0x0112) continue;  // Orientation
        switch (read16(tiff + entry + 8, big)) {
        case 3: return ImageOrientation::Down;
        case 6: return ImageOrientation::Right;
        case 8: return ImageOrientation::Left;
        default: return ImageOrientation::Up;
        }
    }
    return ImageOrientation::Up;
}

std::optional<Decoded> decodeJpeg(std::string_view bytes, pf::Error& error, int maxSide) {
    Decoded out;
    std::vector<JSAMPLE> cmykRow;
    std::optional<PixelReducer> reducer;
    std::vector<std::uint8_t> row;
    DecodeState s{};
    s.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
    s.length = static_cast<unsigned long>(bytes.size());
    s.maxSide = maxSide;
    s.out = &out;
    s.reducer = &reducer;
    s.row = &row;
    switch (runDecode(s, cmykRow)) {
    case DecodeOutcome::TooLarge:
        error = imageError(kImageErrorTooLarge, "The image is too large: " + std::to_string(s.width) + " x " +
                                                    std::to_string(s.height) + " pixels (at most " +
                                                    std::to_string(Image::kMaxPixels) + ")");
        return std::nullopt;
    case DecodeOutcome::Failed:
        if (s.err.truncated)
            error = imageError(kImageErrorDamaged, "The JPEG image is cut short");
        else
            error = imageError(s.err.tooManyScans ? kImageErrorTooLarge : kImageErrorDamaged,
                               std::string("The JPEG image cannot be read: ") + s.err.message);
        return std::nullopt;
    case DecodeOutcome::Ok:
        break;
    }
    if (reducer) {
        out.width = reducer->width();
        out.height = reducer->height();
        out.rgba = reducer->pixels();
    } else {
        out.width = static_cast<int>(s.width);
        out.height = static_cast<int>(s.height);
    }
    out.orientation = s.orientation;
    return out;
}

std::optional<std::string> encodeJpeg(const std::uint8_t* rgba, int width, int height, int quality,
                                      pf::Error& error) {
    std::vector<JSAMPLE> rgbRow(static_cast<std::size_t>(width) * 3);
    EncodeState s{};
    s.rgba = rgba;
    s.width = width;
    s.height = height;
    s.quality = quality;
    const bool ok = runEncode(s, rgbRow);
    std::optional<std::string> out;
    if (ok && s.buffer) out.emplace(reinterpret_cast<const char*>(s.buffer), s.size);
    std::free(s.buffer);
    if (!out) error = imageError(kImageErrorEncodingFailed, std::string("The image cannot be encoded as JPEG: ") +
                                                                (ok ? "no output" : s.err.message));
    return out;
}

}  // namespace pf::photos::codec
