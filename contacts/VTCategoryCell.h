#pragma once

#include <memory>

#include "platform/ui/TableViewCell.h"

namespace pf::ui {
class Label;
}
class VTCategory;
class VTHighlightLabel;

// A category's row in the category lists, 58 points high, with a
// disclosure: the name (Helvetica 19, showing a search hit) with the
// row's note at its right, the detail below it (Helvetica 14), and the
// count in blue at the right (Helvetica 18). The note is red for today's
// dates, magenta for near ones, black otherwise.
//
// Subviews by tag: 42 the name, 43 the detail, 44 the count, 45 the note.
//
// Thread safety: main thread only.
class VTCategoryCell : public pf::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "Cell";
    static constexpr double kRowHeight = 58;
    static constexpr int kNameTag = 42;
    static constexpr int kDetailTag = 43;
    static constexpr int kCountTag = 44;
    static constexpr int kNoteTag = 45;

    VTCategoryCell();

    // Shows `category`, its name as `name` (the highlighted name of a hit),
    // laid out for a row `width` wide.
    void show(const VTCategory& category, const std::string& name, double width);

    const std::shared_ptr<VTHighlightLabel>& nameLabel() const { return name_; }
    const std::shared_ptr<pf::ui::Label>& detailLabel() const { return detail_; }
    const std::shared_ptr<pf::ui::Label>& countLabel() const { return count_; }
    const std::shared_ptr<pf::ui::Label>& noteLabel() const { return note_; }

private:
    std::shared_ptr<VTHighlightLabel> name_;
    std::shared_ptr<pf::ui::Label> detail_;
    std::shared_ptr<pf::ui::Label> count_;
    std::shared_ptr<pf::ui::Label> note_;
};
