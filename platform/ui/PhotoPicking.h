#pragma once

#include <string>

namespace pf::ui {

// A screen on which the user picks photos of the photo library (the
// platform's image picker, the program's own multi-picker). Drivers find it
// on top of the key window and pick for the user through it, as a tap on
// the photo would.
//
// Thread safety: main thread only.
class PhotoPicking {
public:
    virtual ~PhotoPicking() = default;

    // The user picks the photo named "Album/name.jpg" (or "name.jpg" when
    // that names one photo). False, with the reason in `error`, when the
    // screen cannot take it.
    virtual bool userPickPhoto(const std::string& reference, std::string& error) = 0;
    // The user picks the photo at `index` (from 1) in the order the screen
    // counts its photos.
    virtual bool userPickPhotoAtIndex(int index, std::string& error) = 0;
};

}  // namespace pf::ui
