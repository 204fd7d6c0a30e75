#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"

namespace pf::ui {
class Button;
class ImageView;
}  // namespace pf::ui
class VTHighlightLabel;

// A contact's row in the contacts list and the group editor, 58 points
// high: at the left the tick (a button showing the check image, over the
// check mark and the picture, so a tap there ticks or unticks), the
// contact's picture, the name in Helvetica 20 and below it a detail line
// in Helvetica 15 (both showing search hits). Without a detail the name is
// centred in the row; without ticks the texts start further left.
//
// Subviews by tag: 40 the check image, 41 the picture, 42 the name, 43 the
// detail; the tick button carries the row's tag set by the screen.
//
// Thread safety: main thread only.
class VTContactCell : public pf::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "Cell";
    static constexpr double kRowHeight = 58;
    static constexpr int kCheckImageTag = 40;
    static constexpr int kPictureTag = 41;
    static constexpr int kNameTag = 42;
    static constexpr int kDetailTag = 43;
    static constexpr const char* kCheckedImage = "vt_checkedImage.png";
    static constexpr const char* kUncheckedImage = "vt_uncheckedImage.png";
    static constexpr const char* kPersonThumbnail = "vt_person_thumbnail.png";

    VTContactCell();

    // The contact's picture from the address book, or the thumbnail of a
    // person without one.
    static pf::ui::Image pictureOf(const std::string& contactId);

    // Places the parts for a row `width` wide; `ticks`: the tick is shown
    // and the texts move right to make room for it.
    void place(double width, bool ticks);
    // Shows the tick's state (the check image, and "on"/"off" for a reader).
    void setTicked(bool ticked);

    const std::shared_ptr<pf::ui::Button>& tickButton() const { return tick_; }
    const std::shared_ptr<pf::ui::ImageView>& checkImage() const { return check_; }
    const std::shared_ptr<pf::ui::ImageView>& picture() const { return picture_; }
    const std::shared_ptr<VTHighlightLabel>& nameLabel() const { return name_; }
    const std::shared_ptr<VTHighlightLabel>& detailLabel() const { return detail_; }

private:
    std::shared_ptr<pf::ui::Button> tick_;
    std::shared_ptr<pf::ui::ImageView> check_;
    std::shared_ptr<pf::ui::ImageView> picture_;
    std::shared_ptr<VTHighlightLabel> name_;
    std::shared_ptr<VTHighlightLabel> detail_;
};
