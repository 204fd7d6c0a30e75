#include "platform/photos/PixelReducer.h"

#include <algorithm>
#include <cmath>

namespace pf::photos::codec {

PixelReducer::Size PixelReducer::fit(int width, int height, int maxSide) {
    if (width <= 0 || height <= 0) return {0, 0};
    const int longer = std::max(width, height);
    if (maxSide <= 0 || longer <= maxSide) return {width, height};
    const double factor = static_cast<double>(maxSide) / longer;
    auto side = [&](int n) { return std::clamp(static_cast<int>(std::lround(n * factor)), 1, maxSide); };
    return {side(width), side(height)};
}

PixelReducer::PixelReducer(int sourceWidth, int sourceHeight, Size target)
    : sourceWidth_(std::max(sourceWidth, 0)),
      sourceHeight_(std::max(sourceHeight, 0)),
      target_{std::clamp(target.width, 0, sourceWidth_), std::clamp(target.height, 0, sourceHeight_)} {
    const std::size_t cells = static_cast<std::size_t>(target_.width) * static_cast<std::size_t>(target_.height);
    sums_.assign(cells * 4, 0);
    counts_.assign(cells, 0);
    columnOf_.resize(static_cast<std::size_t>(sourceWidth_));
    for (int x = 0; x < sourceWidth_; ++x)
        columnOf_[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * target_.width / std::max(sourceWidth_, 1));
}

void PixelReducer::add(int x, int y, const std::uint8_t* rgba, int count, int step) {
    if (y < 0 || y >= sourceHeight_ || target_.width == 0 || target_.height == 0 || step <= 0) return;
    const std::size_t row = static_cast<std::size_t>(static_cast<std::int64_t>(y) * target_.height / sourceHeight_) *
                            static_cast<std::size_t>(target_.width);
    for (int i = 0; i < count; ++i, x += step, rgba += 4) {
        if (x < 0) continue;
        if (x >= sourceWidth_) break;
        const std::size_t cell = row + static_cast<std::size_t>(columnOf_[static_cast<std::size_t>(x)]);
        std::uint64_t* sum = &sums_[cell * 4];
        const std::uint64_t a = rgba[3];
        sum[0] += rgba[0] * a;
        sum[1] += rgba[1] * a;
        sum[2] += rgba[2] * a;
        sum[3] += a;
        ++counts_[cell];
    }
}

std::vector<std::uint8_t> PixelReducer::pixels() const {
    std::vector<std::uint8_t> out(counts_.size() * 4, 0);
    for (std::size_t cell = 0; cell < counts_.size(); ++cell) {
        const std::uint64_t* sum = &sums_[cell * 4];
        if (counts_[cell] == 0 || sum[3] == 0) continue;  // nothing, or nothing opaque: transparent black
        for (int c = 0; c < 3; ++c) out[cell * 4 + c] = static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
        out[cell * 4 + 3] = static_cast<std::uint8_t>((sum[3] + counts_[cell] / 2) / counts_[cell]);
    }
    return out;
}

}  // namespace pf::photos::codec
