#pragma once

#include "platform/ui/Control.h"

namespace pf::ui {

// An on/off control. A tap flips it and sends ValueChanged; setOn in code
// sends nothing.
//
// Thread safety: main thread only.
class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);

protected:
    void touchesEnded(bool inside) override;

private:
    bool on_ = false;
};

}  // namespace pf::ui
