#pragma once

#include <string>

#include "platform/ui/Label.h"

// A label that shows the stretches of its text enclosed in "<b>" and "</b>"
// (any letter case) in the highlight blue, without the tags: the search
// index marks its hits that way. Tags do not nest, and a tag without its
// partner is shown as it stands.
//
// Thread safety: main thread only.
class VTHighlightLabel : public pf::ui::Label {
public:
    using Label::Label;

    static pf::ui::Color highlightColor() { return pf::ui::Color::rgb255(48, 158, 254); }

    void setText(const std::string& text) override;
};
