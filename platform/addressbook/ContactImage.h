#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace pf::addressbook {

// A contact's picture as its card carries it: base64 text, decoded only when
// asked, so reading a whole address book costs no picture decoding.
//
// Thread safety: immutable; copies share the text.
class ContactImage {
public:
    ContactImage() = default;
    // From the base64 text of a card (blanks and line breaks allowed).
    static ContactImage fromBase64(std::string text, std::string mediaType = {});
    static ContactImage fromData(const Data& data, std::string mediaType = {});

    bool empty() const { return !base64_ || base64_->empty(); }
    // The bytes; nullopt when there is no picture or its text is no base64.
    std::optional<Data> data() const;
    const std::string& base64() const;
    // "image/jpeg", "image/png", or empty when the card did not say.
    const std::string& mediaType() const { return mediaType_; }

    friend bool operator==(const ContactImage& a, const ContactImage& b) {
        return a.base64() == b.base64() && a.mediaType_ == b.mediaType_;
    }

private:
    std::shared_ptr<const std::string> base64_;
    std::string mediaType_;
};

}  // namespace pf::addressbook
