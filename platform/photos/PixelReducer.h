#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pf::photos::codec {

// Shrinks a picture while it is being decoded: the decoder hands over its
// pixels as it makes them (row by row, or scattered, as an interlaced PNG
// gives them), and each goes into the average of the target pixel whose box
// it falls in. Only the target's sums are held, never the source picture.
//
// A target pixel averages at most kSamples x kSamples source pixels, evenly
// spread over its box: a photo shrunk fifty times over costs the decoder's
// own work, not fifty times fifty additions per pixel shown. Rows and
// columns outside the samples are skipped (takesRow, takesColumn).
//
// Averages are taken of colours weighted by their opacity, so a transparent
// pixel's colour does not bleed into its neighbours.
//
// Thread safety: one thread at a time.
class PixelReducer {
public:
    static constexpr int kSamples = 4;

    // The target size for a `width` x `height` picture whose longer side
    // must not pass `maxSide` pixels: the aspect kept, each side at least 1.
    // The picture's own size when it fits.
    struct Size {
        int width = 0;
        int height = 0;
    };
    static Size fit(int width, int height, int maxSide);

    // From `sourceWidth` x `sourceHeight` to `target` (no larger).
    PixelReducer(int sourceWidth, int sourceHeight, Size target);

    // Whether a pixel of source row `y` (column `x`) is taken at all.
    bool takesRow(int y) const { return y >= 0 && y < sourceHeight_ && rowOf_[static_cast<std::size_t>(y)] >= 0; }
    bool takesColumn(int x) const {
        return x >= 0 && x < sourceWidth_ && columnOf_[static_cast<std::size_t>(x)] >= 0;
    }

    // `count` RGBA pixels (straight alpha) of source row `y`, from column
    // `x` on, each `step` columns apart. Pixels not taken are passed over.
    void add(int x, int y, const std::uint8_t* rgba, int count, int step = 1);
    // One source pixel, when it is taken.
    void addPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

    int width() const { return target_.width; }
    int height() const { return target_.height; }
    // The target's pixels, RGBA with straight alpha, rows top to bottom. A
    // target pixel that got no source pixel is transparent black.
    std::vector<std::uint8_t> pixels() const;

private:
    int sourceWidth_;
    int sourceHeight_;
    Size target_;
    std::vector<int> columnOf_;  // target column of each source column taken, else -1
    std::vector<int> rowOf_;     // target row of each source row taken, else -1
    // Per target pixel: the sums of r*a, g*a, b*a and a, and how many source
    // pixels were added.
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint32_t> counts_;
};

}  // namespace pf::photos::codec
