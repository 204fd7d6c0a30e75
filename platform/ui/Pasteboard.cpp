/*
 * Holds one process-wide pasteboard behind a mutex. Each setter clears the other kind of content,
 * so strings and an image are never held together, and each getter returns a copy taken under the
 * lock.
 */
#include "platform/ui/Pasteboard.h"

namespace pf::ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

std::string Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    // setStrings({}) leaves no first string, so front() is reached only when one exists.
    return strings_.empty() ? std::string() : strings_.front();
}

void Pasteboard::setString(const std::string& text) { setStrings({text}); }

std::vector<std::string> Pasteboard::strings() const {
    std::lock_guard lock(mutex_);
    return strings_;
}

void Pasteboard::setStrings(std::vector<std::string> texts) {
    std::lock_guard lock(mutex_);
    strings_ = std::move(texts);
    image_ = {};
}

Image Pasteboard::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

void Pasteboard::setImage(const Image& image) {
    std::lock_guard lock(mutex_);
    image_ = image;
    strings_.clear();
}

void Pasteboard::clear() {
    std::lock_guard lock(mutex_);
    strings_.clear();
    image_ = {};
}

}  // namespace pf::ui
