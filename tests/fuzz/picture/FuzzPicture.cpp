// Decodes arbitrary bytes as a contact's picture: whole, and at a row's
// size (the JPEG scaled while it is decoded, the PNG reduced as it is
// read). Every picture that comes out holds exactly its pixels; a reduced
// one fits its box and has the size the whole one reduces to; and the
// memory a decoding takes (watched through the allocator's hooks) stays
// within a fixed amount plus a few bytes per pixel the file declares, while
// a reduced PNG takes memory for its rows and its box only, never for its
// whole picture. Time is bounded by the run's -timeout for each input; the
// whole decoding is tried for pictures of up to four million pixels.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/photos/Image.h"
#include "platform/photos/PixelReducer.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using pf::photos::Image;
using pf::photos::codec::PixelReducer;

// --- Memory watched while one decoding runs ------------------------------------

struct Watch {
    bool on = false;
    std::int64_t live = 0;  // bytes allocated since the start, less those freed
    std::int64_t peak = 0;
};
// Each thread's own: only the decoding thread's is on.
thread_local Watch watch;

void onMalloc(const volatile void*, std::size_t size) {
    if (!watch.on) return;
    watch.live += static_cast<std::int64_t>(size);
    watch.peak = std::max(watch.peak, watch.live);
}

void onFree(const volatile void* p) {
    if (watch.on && p) watch.live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
}

const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

// The most memory `decode` took at once, in bytes.
template <typename Decode>
std::int64_t peakOf(Decode&& decode) {
    watch = Watch{true, 0, 0};
    decode();
    watch.on = false;
    return watch.peak;
}

// --- What the file declares, read apart from the decoders ---------------------------

struct Declared {
    bool png = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// A decoder rounds a picture up to whole blocks of 32 pixels at most (a
// JPEG's largest MCU).
std::uint64_t blockPixels(const Declared& d) {
    const std::uint64_t w = std::min<std::uint64_t>((d.width + 31) / 32 * 32, 1ull << 20);
    const std::uint64_t h = std::min<std::uint64_t>((d.height + 31) / 32 * 32, 1ull << 20);
    return w * h;
}

std::uint32_t big32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The IHDR of a PNG; the frame header (SOFn) of a JPEG.
Declared declaredSize(const std::uint8_t* data, std::size_t size) {
    Declared d;
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 24 && std::equal(kPng, kPng + 8, data) && std::string_view(reinterpret_cast<const char*>(data + 12), 4) == "IHDR") {
        d.png = true;
        d.width = big32(data + 16);
        d.height = big32(data + 20);
        return d;
    }
    // The bytes of a frame header can also stand inside another segment,
    // which the decoder skips: of every place that reads as one, the
    // largest, so the real frame is never undercounted.
    for (std::size_t i = 2; i + 9 < size; ++i) {
        if (data[i] != 0xFF) continue;
        const std::uint8_t m = data[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            Declared frame;
            frame.height = std::uint64_t{data[i + 5]} << 8 | data[i + 6];
            frame.width = std::uint64_t{data[i + 7]} << 8 | data[i + 8];
            if (blockPixels(frame) > blockPixels(d)) d = frame;
        }
    }
    return d;
}

constexpr std::int64_t kFixed = 4 << 20;   // the decoders' tables, pools and zlib's window
constexpr std::int64_t kPerPixel = 24;     // a progressive JPEG's coefficients, the output
constexpr std::int64_t kPerRowPixel = 64;  // a PNG's rows: raw, filtered, converted
constexpr std::int64_t kPerBoxPixel = 48;  // the reducer's sums
constexpr std::uint64_t kWholeDecodingPixels = 4u << 20;

void checkPixels(const Image& image) {
    FUZZ_CHECK(image.pixelWidth() > 0 && image.pixelHeight() > 0);
    const std::uint64_t pixels = static_cast<std::uint64_t>(image.pixelWidth()) * image.pixelHeight();
    FUZZ_CHECK(pixels <= Image::kMaxPixels);
    FUZZ_CHECK(image.rgba().size() == pixels * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(hooked);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A row's square, from 1 to 48 points at two pixels a point, drawn from
    // the input's length.
    const int points = 1 + static_cast<int>(size % 48);
    const int box = 2 * points;
    const Declared declared = declaredSize(data, size);
    const std::int64_t perPixelBound = kFixed + kPerPixel * static_cast<std::int64_t>(blockPixels(declared));

    // A few bytes can declare fifty million pixels, which a whole decoding
    // then fills in seconds: the whole picture is decoded for the smaller
    // ones only, so each input stays within the run's time; a row's
    // picture, the road of every card's photo, for all.
    std::shared_ptr<Image> whole;
    if (blockPixels(declared) <= kWholeDecodingPixels) {
        const std::int64_t wholePeak = peakOf([&] { whole = Image::imageWithData(bytes); });
        FUZZ_CHECK(wholePeak <= perPixelBound);
        if (whole) checkPixels(*whole);
    }

    std::shared_ptr<Image> reduced;
    const std::int64_t reducedPeak = peakOf([&] { reduced = Image::thumbnailWithData(bytes, points, 2); });
    FUZZ_CHECK(reducedPeak <= perPixelBound);
    if (declared.png) {
        // Rows and the box, never the whole picture.
        const std::int64_t width = static_cast<std::int64_t>(std::min<std::uint64_t>(declared.width, 1ull << 32));
        FUZZ_CHECK(reducedPeak <= kFixed + kPerRowPixel * width + kPerBoxPixel * box * box);
    }
    if (reduced) {
        checkPixels(*reduced);
        FUZZ_CHECK(std::max(reduced->pixelWidth(), reduced->pixelHeight()) <= box);
        const pf::ui::Size shown = reduced->size();
        FUZZ_CHECK(std::max(shown.width, shown.height) <= points + 1e-9);
        FUZZ_CHECK(reduced->scale() >= 1 && reduced->scale() <= 2);
    }
    if (whole && reduced) {
        const PixelReducer::Size fitted = PixelReducer::fit(whole->pixelWidth(), whole->pixelHeight(), box);
        FUZZ_CHECK(reduced->pixelWidth() == fitted.width && reduced->pixelHeight() == fitted.height);
        FUZZ_CHECK(reduced->imageOrientation() == whole->imageOrientation());
    }
    return 0;
}
