/*
 * Scales by area averaging. For each target pixel, spanFor finds the source pixels it covers along
 * one axis and their weights. drawImage multiplies a row span by a column span to average the
 * upright source with premultiplied alpha, then composites over the context's straight-alpha
 * bytes. Column spans are computed once per draw and reused for every row. makeImage passes the
 * bytes to Image::create at the context's scale.
 */
#include "platform/photos/BitmapContext.h"

#include <algorithm>
#include <cmath>

namespace pf::photos {
namespace {

// The source pixels one target pixel covers along one axis, with the share
// of each; `coverage` is how much of the target pixel the drawn rectangle
// takes (less than 1 on its edges).
struct Span {
    int first = 0;
    std::vector<double> weights;  // for source pixels first, first + 1, ...
    double coverage = 0;
};

// Target pixel `t` of a rectangle that runs from `start` for `length`
// target pixels, showing `sourceLength` source pixels.
Span spanFor(int t, double start, double length, int sourceLength) {
    Span s;
    const double lo = std::max<double>(t, start);
    const double hi = std::min<double>(t + 1, start + length);
    // A target pixel outside the rectangle gets no weights and coverage 0, which drawImage skips.
    if (hi <= lo) return s;
    s.coverage = hi - lo;
    const double perTarget = sourceLength / length;
    const double u0 = std::clamp((lo - start) * perTarget, 0.0, double(sourceLength));
    const double u1 = std::clamp((hi - start) * perTarget, 0.0, double(sourceLength));
    // The min keeps first inside the source when u0 lands on sourceLength. Keeping last at least
    // first guarantees one weight.
    s.first = std::min(static_cast<int>(std::floor(u0)), sourceLength - 1);
    const int last = std::max(s.first, std::min(static_cast<int>(std::ceil(u1)) - 1, sourceLength - 1));
    double total = 0;
    for (int i = s.first; i <= last; ++i) {
        double w = std::min<double>(i + 1, u1) - std::max<double>(i, u0);
        if (w <= 0) w = 0;
        s.weights.push_back(w);
        total += w;
    }
    if (total <= 0) {
        // A span thinner than rounding can see: take the pixel it lies in.
        s.weights.assign(s.weights.size(), 0);
        s.weights.front() = 1;
        total = 1;
    }
    for (double& w : s.weights) w /= total;
    return s;
}

// Rounds, then clamps to 0..255, so a sum slightly past the range saturates instead of wrapping.
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

BitmapContext::BitmapContext(pf::ui::Size size, bool opaque, double scale) {
    if (!(scale > 0) || !std::isfinite(scale) || !(size.width > 0) || !(size.height > 0)) return;
    // The 1e-9 keeps a product that floating point puts a hair above a whole number from adding a
    // whole extra pixel.
    const double w = std::ceil(size.width * scale - 1e-9);
    const double h = std::ceil(size.height * scale - 1e-9);
    // The product is taken in double so the limit check cannot overflow; a refused context keeps
    // width 0 and is invalid.
    if (!std::isfinite(w) || !std::isfinite(h) || w * h > double(Image::kMaxPixels)) return;
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    scale_ = scale;
    // Zeroed bytes are transparent black; opaque sets only alpha, giving black.
    rgba_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
    if (opaque)
        for (std::size_t i = 3; i < rgba_.size(); i += 4) rgba_[i] = 255;
}

void BitmapContext::drawImage(const Image& image, const pf::ui::Rect& rect) {
    if (!isValid()) return;
    const double x0 = rect.x() * scale_;
    const double y0 = rect.y() * scale_;
    const double dw = rect.width() * scale_;
    const double dh = rect.height() * scale_;
    if (!(dw > 0) || !(dh > 0) || !std::isfinite(x0 + y0 + dw + dh)) return;
    // Clamping to -1 before the floor keeps a far negative origin from overflowing the int cast;
    // max with 0 then clips to the context.
    const int firstX = std::max(0, static_cast<int>(std::floor(std::max(x0, -1.0))));
    const int endX = static_cast<int>(std::min<double>(width_, std::ceil(x0 + dw)));
    const int firstY = std::max(0, static_cast<int>(std::floor(std::max(y0, -1.0))));
    const int endY = static_cast<int>(std::min<double>(height_, std::ceil(y0 + dh)));
    if (firstX >= endX || firstY >= endY) return;

    // Turning the source first lets the spans index stored rows directly; an Up image is used as
    // it is.
    std::shared_ptr<const Image> up = image.upright();
    const int sw = up->pixelWidth();
    const int sh = up->pixelHeight();
    const std::uint8_t* src = up->rgba().data();

    std::vector<Span> columns;
    columns.reserve(static_cast<std::size_t>(endX - firstX));
    for (int x = firstX; x < endX; ++x) columns.push_back(spanFor(x, x0, dw, sw));

    for (int y = firstY; y < endY; ++y) {
        const Span row = spanFor(y, y0, dh, sh);
        if (row.weights.empty()) continue;
        for (int x = firstX; x < endX; ++x) {
            const Span& col = columns[static_cast<std::size_t>(x - firstX)];
            if (col.weights.empty()) continue;
            // Averaged with premultiplied alpha, so transparent pixels do
            // not darken their neighbours.
            double r = 0, g = 0, b = 0, a = 0;
            for (std::size_t j = 0; j < row.weights.size(); ++j) {
                const std::uint8_t* line = src + static_cast<std::size_t>(row.first + static_cast<int>(j)) * sw * 4;
                for (std::size_t i = 0; i < col.weights.size(); ++i) {
                    const std::uint8_t* p = line + static_cast<std::size_t>(col.first + static_cast<int>(i)) * 4;
                    const double w = row.weights[j] * col.weights[i];
                    const double pa = p[3] / 255.0;
                    r += w * p[0] * pa;
                    g += w * p[1] * pa;
                    b += w * p[2] * pa;
                    a += w * pa;
                }
            }
            // r, g and b are premultiplied sums. Scaling them and the alpha by the same coverage k
            // fades a partly covered edge pixel.
            const double sa = a * row.coverage * col.coverage;
            // Nothing visible to add, so the destination stays as it is; this also keeps outA
            // above 0 below.
            if (sa <= 0) continue;
            std::uint8_t* d = rgba_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
            const double da = d[3] / 255.0;
            const double k = row.coverage * col.coverage;
            // Source-over. Example: an opaque source half covering a transparent pixel gives sa
            // 0.5, da 0 and outA 0.5; dividing by outA returns the colour to straight alpha, so
            // only the alpha halves.
            const double outA = sa + da * (1 - sa);
            const double outR = (r * k + d[0] * da * (1 - sa)) / outA;
            const double outG = (g * k + d[1] * da * (1 - sa)) / outA;
            const double outB = (b * k + d[2] * da * (1 - sa)) / outA;
            d[0] = toByte(outR);
            d[1] = toByte(outG);
            d[2] = toByte(outB);
            d[3] = toByte(outA * 255);
        }
    }
}

std::shared_ptr<Image> BitmapContext::makeImage() const {
    if (!isValid()) return nullptr;
    // The bytes are copied into the image, so the context can go on drawing afterwards.
    return Image::create(width_, height_, rgba_, scale_);
}

}  // namespace pf::photos
