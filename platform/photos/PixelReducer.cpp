/*
 * Maps each source row and column to the target pixel it feeds, once at construction, then sums
 * alpha-weighted colours per target pixel as pixels arrive. pixels() turns those sums into
 * straight-alpha RGBA after all adds, and fit() picks the target size.
 */
#include "platform/photos/PixelReducer.h"

#include <algorithm>
#include <cmath>

namespace pf::photos::codec {
namespace {

// For each of `source` positions, the target position whose box takes it,
// or -1: at most PixelReducer::kSamples of each box, evenly spread.
std::vector<int> samples(int source, int target) {
    // Every source position starts as -1, meaning not taken; a target of 0 leaves them all so.
    std::vector<int> of(static_cast<std::size_t>(std::max(source, 0)), -1);
    for (int t = 0; t < target; ++t) {
        // The box of target t: [begin, end) of the source.
        const auto begin = static_cast<std::int64_t>(t) * source / target;
        const auto end = static_cast<std::int64_t>(t + 1) * source / target;
        const std::int64_t length = end - begin;
        const std::int64_t n = std::min<std::int64_t>(length, PixelReducer::kSamples);
        // Samples sit at the centres of n equal slices of the box: source 10 to target 2 gives box
        // [0, 5), length 5, n 4, positions 0, 1, 3, 4, skipping 2; box [5, 10) gives 5, 6, 8, 9.
        for (std::int64_t k = 0; k < n; ++k) of[static_cast<std::size_t>(begin + (2 * k + 1) * length / (2 * n))] = t;
    }
    return of;
}

}  // namespace

PixelReducer::Size PixelReducer::fit(int width, int height, int maxSide) {
    if (width <= 0 || height <= 0) return {0, 0};
    const int longer = std::max(width, height);
    // A maxSide of 0 or less means no limit.
    if (maxSide <= 0 || longer <= maxSide) return {width, height};
    const double factor = static_cast<double>(maxSide) / longer;
    // A thin side can round to 0: 4000 x 1 with maxSide 1000 scales by 0.25, so the 1 is clamped
    // up to 1; 4000 x 3000 gives 1000 x 750.
    auto side = [&](int n) { return std::clamp(static_cast<int>(std::lround(n * factor)), 1, maxSide); };
    return {side(width), side(height)};
}

PixelReducer::PixelReducer(int sourceWidth, int sourceHeight, Size target)
    : sourceWidth_(std::max(sourceWidth, 0)),
      sourceHeight_(std::max(sourceHeight, 0)),
      target_{std::clamp(target.width, 0, sourceWidth_), std::clamp(target.height, 0, sourceHeight_)},
      columnOf_(samples(sourceWidth_, target_.width)),
      rowOf_(samples(sourceHeight_, target_.height)) {
    const std::size_t cells = static_cast<std::size_t>(target_.width) * static_cast<std::size_t>(target_.height);
    sums_.assign(cells * 4, 0);
    counts_.assign(cells, 0);
}

void PixelReducer::addPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (!takesRow(y) || !takesColumn(x)) return;
    const std::size_t cell = static_cast<std::size_t>(rowOf_[static_cast<std::size_t>(y)]) *
                                 static_cast<std::size_t>(target_.width) +
                             static_cast<std::size_t>(columnOf_[static_cast<std::size_t>(x)]);
    std::uint64_t* sum = &sums_[cell * 4];
    // A fully transparent pixel adds nothing to the colour sums, only to the count.
    sum[0] += std::uint64_t{r} * a;
    sum[1] += std::uint64_t{g} * a;
    sum[2] += std::uint64_t{b} * a;
    sum[3] += a;
    ++counts_[cell];
}

void PixelReducer::add(int x, int y, const std::uint8_t* rgba, int count, int step) {
    if (!takesRow(y) || step <= 0) return;
    // rgba advances four bytes per pixel whether or not it is taken, and the loop stops once x
    // passes the source width.
    for (int i = 0; i < count && x < sourceWidth_; ++i, x += step, rgba += 4)
        if (takesColumn(x)) addPixel(x, y, rgba[0], rgba[1], rgba[2], rgba[3]);
}

std::vector<std::uint8_t> PixelReducer::pixels() const {
    std::vector<std::uint8_t> out(counts_.size() * 4, 0);
    for (std::size_t cell = 0; cell < counts_.size(); ++cell) {
        const std::uint64_t* sum = &sums_[cell * 4];
        if (counts_[cell] == 0 || sum[3] == 0) continue;  // nothing, or nothing opaque: transparent black
        // Colour is the alpha-weighted mean, rounded to nearest, and alpha the plain mean: an
        // opaque red pixel plus a transparent blue one give red 255, blue 0, alpha (255 + 1) / 2 =
        // 128.
        for (int c = 0; c < 3; ++c) out[cell * 4 + c] = static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
        out[cell * 4 + 3] = static_cast<std::uint8_t>((sum[3] + counts_[cell] / 2) / counts_[cell]);
    }
    return out;
}

}  // namespace pf::photos::codec
