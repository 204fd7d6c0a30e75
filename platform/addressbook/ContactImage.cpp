/*
 * Keeps a picture as shared base64 text and decodes it only in data(), so copies share one string
 * and decoding waits until the bytes are asked for.
 */
#include "platform/addressbook/ContactImage.h"

#include "platform/foundation/Base64.h"

namespace pf::addressbook {

ContactImage ContactImage::fromBase64(std::string text, std::string mediaType) {
    ContactImage image;
    image.base64_ = std::make_shared<const std::string>(std::move(text));
    image.mediaType_ = std::move(mediaType);
    return image;
}

ContactImage ContactImage::fromData(const Data& data, std::string mediaType) {
    return fromBase64(base64Encode(data), std::move(mediaType));
}

std::optional<Data> ContactImage::data() const {
    if (empty()) return std::nullopt;
    return base64Decode(*base64_);
}

const std::string& ContactImage::base64() const {
    static const std::string none;
    // A default image has no text, so a static empty string gives a stable reference.
    return base64_ ? *base64_ : none;
}

}  // namespace pf::addressbook
