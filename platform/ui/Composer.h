#pragma once

namespace pf::ui {

// A screen the user finishes by sending or by cancelling (the message and
// mail composers). Drivers find it on top of the key window and act for
// the user through it.
//
// Thread safety: main thread only.
class Composer {
public:
    virtual ~Composer() = default;

    // The user taps Send; false when the composer is not on screen.
    virtual bool userSend() = 0;
    // The user taps Cancel.
    virtual bool userCancel() = 0;
    // The user cancels and keeps a draft; false when the composer keeps none.
    virtual bool userSaveDraft() { return false; }
};

}  // namespace pf::ui
