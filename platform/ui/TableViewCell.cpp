/*
 * Builds and lays out one table row. The constructor makes a content view that follows the cell's
 * size, puts the image view and text label in it, adds a detail label for every style but Default,
 * and styles the labels per cell style. The setters only record accessory, selection and editing
 * state and mark the cell for layout or redraw. layoutSubviews then derives every frame from that
 * state: it narrows the content view for the editing control and the accessory, then shares what
 * is left among the labels. prepareForReuse clears only selection and editing.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

namespace pf::ui {
namespace {

// The gap at the content's left edge, between the image and the labels, after the labels, and to
// the right of an accessory view.
constexpr double kMargin = 15;

Color detailGrey() { return Color::grey(0.56); }

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<Label>();
    contentView_->addSubview(textLabel_);
    // Only non-Default styles get a detail label, so the switch below touches detailTextLabel_
    // only in cases where it exists.
    if (style_ != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        contentView_->addSubview(detailTextLabel_);
    }
    switch (style_) {
    case TableViewCellStyle::Default:
        break;
    case TableViewCellStyle::Value1:
        detailTextLabel_->setTextColor(detailGrey());
        detailTextLabel_->setTextAlignment(TextAlignment::Right);
        break;
    case TableViewCellStyle::Value2:
        textLabel_->setFont(Font::boldSystem(12));
        textLabel_->setTextColor(Color::rgb(0, 122.0 / 255, 1));
        textLabel_->setTextAlignment(TextAlignment::Right);
        detailTextLabel_->setFont(Font::system(15));
        break;
    case TableViewCellStyle::Subtitle:
        detailTextLabel_->setFont(Font::system(12));
        break;
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // Setting the same view again does nothing. An old view is removed only if it is still this
    // cell's subview.
    if (view == accessoryView_) return;
    if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    // Selecting also highlights; deselecting clears both.
    highlighted_ = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, TableViewCellEditingStyle style) {
    // An unchanged state skips the layout pass.
    if (editing_ == editing && editingStyle_ == style) return;
    editing_ = editing;
    editingStyle_ = style;
    setNeedsLayout();
}

// Labels, image, accessory and any subviews the screen added keep their contents.
void TableViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
    editing_ = false;
    editingStyle_ = TableViewCellEditingStyle::None;
}

void TableViewCell::layoutSubviews() {
    // The content view leaves room for the editing control at the left and
    // the accessory at the right; the labels share out what is left.
    double left = editing_ && editingStyle_ != TableViewCellEditingStyle::None ? kEditingIndent : 0;
    double right = 0;
    // An accessory view keeps its own size and reserves its width plus kMargin: a 51-wide view in
    // a 320 cell gives right = 66 and x = 254, centred vertically. A bare accessory type reserves
    // kAccessoryWidth (30).
    if (accessoryView_) {
        Size s = accessoryView_->frame().size;
        right = s.width + kMargin;
        accessoryView_->setFrame({bounds().width() - right, (bounds().height() - s.height) / 2, s.width, s.height});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        right = kAccessoryWidth;
    }
    // Editing with Delete (38) plus a disclosure type (30) in a 320 cell gives a content width of
    // 252; the width never goes below zero.
    Rect content{left, 0, std::max(0.0, bounds().width() - left - right), bounds().height()};
    contentView_->setFrame(content);

    double w = content.width();
    double h = content.height();
    double x = kMargin;
    if (!imageView_->image().isNull()) {
        Size s = imageView_->image().size;
        // An image without a usable size gets a square of h - 4, such as 40 by 40 in a 44-high
        // cell.
        if (s.width <= 0 || s.height <= 0) s = {h - 4, h - 4};
        imageView_->setFrame({kMargin, (h - s.height) / 2, s.width, s.height});
        x = imageView_->frame().maxX() + kMargin;
    } else {
        imageView_->setFrame({});
    }
    // With no image, x = 15 and w = 320, so room is 290. Value1 splits it 55/45 (159.5 and 130.5).
    // Value2 gives the label a fixed 67 and starts the detail 73 in, leaving a 6-point gap.
    double room = std::max(0.0, w - x - kMargin);
    double line = TextMetrics::lineHeight(textLabel_->font());
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame({x, 0, room, h});
        break;
    case TableViewCellStyle::Value1:
        textLabel_->setFrame({x, 0, room * 0.55, h});
        detailTextLabel_->setFrame({x + room * 0.55, 0, room * 0.45, h});
        break;
    case TableViewCellStyle::Value2:
        textLabel_->setFrame({x, 0, 67, h});
        detailTextLabel_->setFrame({x + 73, 0, std::max(0.0, room - 73), h});
        break;
    case TableViewCellStyle::Subtitle: {
        double detailLine = TextMetrics::lineHeight(detailTextLabel_->font());
        // The two lines are centred together; when they are taller than the cell, they start at
        // the top.
        double top = std::max(0.0, (h - line - detailLine) / 2);
        textLabel_->setFrame({x, top, room, line});
        detailTextLabel_->setFrame({x, top + line, room, detailLine});
        break;
    }
    }
}

}  // namespace pf::ui
