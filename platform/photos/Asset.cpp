/*
 * Gives a photo file its size and its decoded images. The full-resolution image comes straight
 * from Image::imageWithContentsOfFile. The full-screen image starts from that decoded image and is
 * redrawn through a BitmapContext when it must shrink or be turned upright. An Asset builds its
 * representation from its own path, so both name the same file.
 */
#include "platform/photos/Asset.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/foundation/Device.h"
#include "platform/photos/BitmapContext.h"

namespace pf::photos {

std::uint64_t AssetRepresentation::size() const {
    std::error_code ec;
    auto n = std::filesystem::file_size(path_, ec);
    // A missing or unreadable file reports 0 rather than failing, so 0 also covers an empty file.
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

std::shared_ptr<Image> AssetRepresentation::fullResolutionImage(pf::Error* error) const {
    return Image::imageWithContentsOfFile(path_, error);
}

std::shared_ptr<Image> AssetRepresentation::fullScreenImage(pf::Error* error) const {
    std::shared_ptr<Image> image = fullResolutionImage(error);
    if (!image) return nullptr;
    const pf::Device::Size screen = pf::Device::shared().screenSize();
    const double longSide = std::max(screen.width, screen.height);
    const double shortSide = std::min(screen.width, screen.height);
    const pf::ui::Size size = image->size();
    const bool landscape = size.width > size.height;
    const double boxW = landscape ? longSide : shortSide;
    const double boxH = landscape ? shortSide : longSide;
    // Screen 390 x 844, landscape photo 4032 x 3024: the box is 844 x 390, and the factor is
    // min(1, 0.209, 0.129) = 0.129, giving 520 x 390.
    const double factor = std::min({1.0, boxW / size.width, boxH / size.height});
    // An image that needs turning is redrawn even at factor 1, because drawImage draws it upright.
    if (factor >= 1 && image->imageOrientation() == ImageOrientation::Up) return image;
    const pf::ui::Size target{std::max(1.0, std::round(size.width * factor)),
                              std::max(1.0, std::round(size.height * factor))};
    BitmapContext context(target, false, image->scale());
    context.drawImage(*image, {0, 0, target.width, target.height});
    return context.makeImage();
}

Asset::Asset(std::string albumName, std::filesystem::path path)
    : albumName_(std::move(albumName)), path_(std::move(path)), representation_(path_) {}

}  // namespace pf::photos
