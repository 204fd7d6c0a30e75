/*
 * Builds bar items through four factories, each filling only the fields its kind needs (system
 * item, title, image or custom view) on an object made by make_shared with the public Token
 * constructor; every other field keeps its default. displayTitle prefers a set title and otherwise
 * localizes the English name that systemTitle gives a system item. tap refuses disabled items and
 * spaces, then sendAction fires the stored TargetAction while holding a strong reference to the
 * item.
 */
#include "platform/ui/BarButtonItem.h"

#include <cassert>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/View.h"

namespace pf::ui {

BarButtonItem::BarButtonItem(Token) { assert(pf::isMainThread()); }

std::shared_ptr<BarButtonItem> BarButtonItem::create(BarButtonSystemItem item, TargetAction<BarButtonItem> action) {
    auto b = std::make_shared<BarButtonItem>(Token{});
    b->systemItem_ = item;
    // Done and Save take the Done style and every other system item Bordered; for example, Cancel
    // gets Bordered.
    b->style_ = item == BarButtonSystemItem::Done || item == BarButtonSystemItem::Save ? BarButtonItemStyle::Done
                                                                                        : BarButtonItemStyle::Bordered;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::create(const std::string& title, BarButtonItemStyle style,
                                                     TargetAction<BarButtonItem> action) {
    auto b = std::make_shared<BarButtonItem>(Token{});
    b->title_ = title;
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::create(const Image& image, BarButtonItemStyle style,
                                                     TargetAction<BarButtonItem> action) {
    auto b = std::make_shared<BarButtonItem>(Token{});
    b->image_ = image;
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::create(std::shared_ptr<View> customView) {
    auto b = std::make_shared<BarButtonItem>(Token{});
    // A custom-view item has no system item, title or action, and its style stays Plain.
    b->customView_ = std::move(customView);
    return b;
}

bool BarButtonItem::isSpace() const {
    return systemItem_ == BarButtonSystemItem::FlexibleSpace || systemItem_ == BarButtonSystemItem::FixedSpace;
}

std::string BarButtonItem::displayTitle() const {
    // A set title wins even over a system item's name; an item with no title and no system item
    // yields the empty title.
    if (!title_.empty() || !systemItem_) return title_;
    const std::string english = systemTitle();
    // The system's own items speak the device's language.
    return english.empty() ? english : pf::Bundle::main().localizedString(english);
}

std::string BarButtonItem::systemTitle() const {
    if (!systemItem_) return {};
    switch (*systemItem_) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "Add";
    case BarButtonSystemItem::Action: return "Action";
    case BarButtonSystemItem::Refresh: return "Refresh";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: return {};
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return {};
}

bool BarButtonItem::sendAction() {
    assert(pf::isMainThread());
    // Each factory creates the item with make_shared, so for those items the lock succeeds.
    auto keep = weak_from_this().lock();  // the action may drop the last other reference
    return action_.fire(*this);
}

bool BarButtonItem::tap() {
    // Spaces never fire, even when setAction has given them an action.
    if (!enabled_ || isSpace()) return false;
    return sendAction();
}

}  // namespace pf::ui
