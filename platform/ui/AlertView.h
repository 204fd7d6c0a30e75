#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertViewDelegate.h"

namespace pf::ui {

// The text fields an alert carries.
enum class AlertViewStyle {
    Default = 0,                // none
    SecureTextInput = 1,        // one field whose text is shown as dots
    PlainTextInput = 2,         // one plain field
    LoginAndPasswordInput = 3,  // a plain field, then a secure one
};

// A question in the middle of the screen: a title, a message and buttons.
// The cancel button, when given, has index 0; the other buttons follow in
// the order given. Screens tell their alerts apart by tag (View::tag) and
// route the answer in alertViewClickedButtonAtIndex by it.
//
//   auto alert = std::make_shared<AlertView>("", "Do you want to retry again?", self, "No",
//                                            std::vector<std::string>{"Yes"});
//   alert->setTag(20);
//   alert->show();
//
// show() puts it on the application's alert stack (AlertStack), which keeps
// it until the user answers; it needs no window. An alert with text fields
// gives its first field the keyboard when it comes on top.
//
// Thread safety: main thread only.
class AlertView : public AlertPanel {
public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
              const std::string& cancelButtonTitle = {}, const std::vector<std::string>& otherButtonTitles = {});

    std::string message() const override { return message_; }
    void setMessage(const std::string& message) { message_ = message; }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    AlertViewStyle alertViewStyle() const { return style_; }
    // Makes the style's fields (their texts start empty).
    void setAlertViewStyle(AlertViewStyle style);
    // Null when the style has no such field.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;
    std::vector<std::shared_ptr<TextField>> textFields() const override { return fields_; }

    void didBecomeTop() override;
    void layoutSubviews() override;

protected:
    void notifyClicked(int index) override;
    void notifyWillDismiss(int index) override;
    void notifyDidDismiss(int index) override;

private:
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> fields_;
};

}  // namespace pf::ui
