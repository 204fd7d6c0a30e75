#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/TargetAction.h"

namespace pf::ui {

class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// The buttons the platform draws itself; their titles are the platform's.
enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Action = 9,
    Refresh = 13,
};

// A button (or a space) in a navigation bar or a toolbar. Not a view: the
// bar shows it. A tap runs its action when it is enabled.
//
// Thread safety: main thread only.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    static std::shared_ptr<BarButtonItem> create(BarButtonSystemItem item, TargetAction<BarButtonItem> action = {});
    static std::shared_ptr<BarButtonItem> create(const std::string& title, BarButtonItemStyle style,
                                                 TargetAction<BarButtonItem> action = {});
    static std::shared_ptr<BarButtonItem> create(const Image& image, BarButtonItemStyle style,
                                                 TargetAction<BarButtonItem> action = {});
    static std::shared_ptr<BarButtonItem> create(std::shared_ptr<View> customView);
    // The same, with a member function of `target` as the action.
    template <class T, class... A>
    static std::shared_ptr<BarButtonItem> create(BarButtonSystemItem item, const std::shared_ptr<T>& target,
                                                 void (T::*action)(A...)) {
        return create(item, TargetAction<BarButtonItem>(target, action));
    }
    template <class T, class... A>
    static std::shared_ptr<BarButtonItem> create(const std::string& title, BarButtonItemStyle style,
                                                 const std::shared_ptr<T>& target, void (T::*action)(A...)) {
        return create(title, style, TargetAction<BarButtonItem>(target, action));
    }
    template <class T, class... A>
    static std::shared_ptr<BarButtonItem> create(const Image& image, BarButtonItemStyle style,
                                                 const std::shared_ptr<T>& target, void (T::*action)(A...)) {
        return create(image, style, TargetAction<BarButtonItem>(target, action));
    }

    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    bool isSpace() const;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    // The title, or the platform's name of a system item ("Done", "Cancel")
    // in the device's language, where the bundle's strings table has it.
    std::string displayTitle() const;
    // A system item's name in English; empty for other items.
    std::string systemTitle() const;
    const Image& image() const { return image_; }
    void setImage(const Image& image) { image_ = image; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // What the item is called for a user who does not see its picture.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const std::string& label) { accessibilityLabel_ = label; }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color) { tintColor_ = color; }
    const std::shared_ptr<View>& customView() const { return customView_; }

    void setAction(TargetAction<BarButtonItem> action) { action_ = std::move(action); }
    bool hasAction() const { return action_.isLive(); }
    // Runs the action whatever the enabled state; false when there is none.
    bool sendAction();
    // The user taps the item: nothing when it is disabled or a space.
    bool tap();

    struct Token {};
    explicit BarButtonItem(Token);

private:
    std::optional<BarButtonSystemItem> systemItem_;
    std::string title_;
    Image image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    bool enabled_ = true;
    int tag_ = 0;
    std::string accessibilityLabel_;
    double width_ = 0;
    Color tintColor_;
    std::shared_ptr<View> customView_;
    TargetAction<BarButtonItem> action_;
};

}  // namespace pf::ui
