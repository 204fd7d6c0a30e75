#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pf::ui {

// Where a cell puts its two labels.
enum class TableViewCellStyle {
    Default = 0,   // one label (no detail label), image at the left
    Value1 = 1,    // label at the left, detail right-aligned at the right
    Value2 = 2,    // small blue label, then the detail
    Subtitle = 3,  // label above, smaller detail below
};

enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Grey = 2, Default = 3 };
// What editing offers for a row.
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

// One row of a table. Its content view holds the text label, the detail
// label (every style but Default) and the image view; screens add their own
// tagged subviews to contentView() and find them again with viewWithTag. The
// accessory (a type the table draws, or a view of the screen's, such as a
// switch) sits at the right.
//
// A table hands cells with a reuse identifier back to the screen through
// TableView::dequeueReusableCell once their rows leave the screen; what the
// screen put into a cell stays there (prepareForReuse resets only the
// selection and editing state), so a screen refills every cell it is given.
//
// Thread safety: main thread only.
class TableViewCell : public View {
public:
    static constexpr double kAccessoryWidth = 30;
    static constexpr double kEditingIndent = 38;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // Null for the Default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown instead of the accessory type when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Set by the table: whether it is editing, and what editing offers for
    // this row (None shows no editing control).
    bool isEditing() const { return editing_; }
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditing(bool editing, TableViewCellEditingStyle style);

    // Before the table hands the cell out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;

private:
    const TableViewCellStyle style_;
    const std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
};

}  // namespace pf::ui
