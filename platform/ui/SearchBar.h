#pragma once

#include <memory>
#include <string>

#include "platform/ui/BarStyle.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBarDelegate.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace pf::ui {

// A search field with an optional Cancel button, both real subviews. The
// user types into searchField(); every change of its text reaches the
// delegate, and a tap on Cancel too. Setting the text in code tells nobody.
//
// Thread safety: main thread only.
class SearchBar : public View {
public:
    explicit SearchBar(const Rect& frame = {});

    std::string text() const { return field_->text(); }
    void setText(const std::string& text) { field_->setText(text); }
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }
    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color) { tintColor_ = color; }
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }
    bool showsCancelButton() const { return !cancelButton_->isHidden(); }
    void setShowsCancelButton(bool shows, bool animated = false);

    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TextField>& searchField() const { return field_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }

    // Focus goes to the search field.
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }

    void layoutSubviews() override;

private:
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancelButton_;
    Color tintColor_;
    BarStyle barStyle_ = BarStyle::Default;
    std::weak_ptr<SearchBarDelegate> delegate_;
    // Lives and dies with the bar: the subviews' actions run only while it does.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pf::ui
