#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace pf::ui {

// The general pasteboard the user copies to and pastes from. It holds one
// thing at a time: setting strings replaces an image and the other way
// round. It lives in the process; nothing reaches the desktop's clipboard.
//
// Thread safety: safe from any thread.
class Pasteboard {
public:
    static Pasteboard& general();

    // The first string; empty when there is none.
    std::string string() const;
    void setString(const std::string& text);
    std::vector<std::string> strings() const;
    void setStrings(std::vector<std::string> texts);
    // A null image when there is none.
    Image image() const;
    void setImage(const Image& image);

    // Empties it (tests, a fresh start).
    void clear();

private:
    Pasteboard() = default;

    mutable std::mutex mutex_;  // guards the fields below
    std::vector<std::string> strings_;
    Image image_;
};

}  // namespace pf::ui
