#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace pf::ui {

enum class ButtonType {
    Custom = 0,            // nothing but what is set
    System = 1,            // the standard (rounded-rectangle) button
    DetailDisclosure = 2,  // the round "i" that opens details
    ContactAdd = 5,
};

// A control with a title and images per state. The title, title colour,
// image and background image of a state fall back to those of the normal
// state when unset. The title is shown through titleLabel(), a subview whose
// font callers set.
//
// Thread safety: main thread only.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = {});

    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, unsigned state = ControlState::Normal);
    std::string title(unsigned state = ControlState::Normal) const;
    void setTitleColor(Color color, unsigned state = ControlState::Normal);
    Color titleColor(unsigned state = ControlState::Normal) const;
    void setImage(const Image& image, unsigned state = ControlState::Normal);
    Image image(unsigned state = ControlState::Normal) const;
    void setBackgroundImage(const Image& image, unsigned state = ControlState::Normal);
    Image backgroundImage(unsigned state = ControlState::Normal) const;

    // The values for the control's present state.
    std::string currentTitle() const { return title(state()); }
    Image currentImage() const { return image(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;
    // Room for the title or the image, whichever is wider.
    Size sizeThatFits(Size size) const override;

private:
    template <class V>
    static V lookUp(const std::map<unsigned, V>& byState, unsigned state, V fallback);
    void refreshTitle();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
};

}  // namespace pf::ui
