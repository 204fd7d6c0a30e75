#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"

namespace pf::photos {
class Image;
}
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
// Thread safety: main thread only (the pictures are decoded elsewhere and
// handed back to it).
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

    // Shows the contact's picture from the address book, decoded at the
    // row's size, or the thumbnail of a person without one. A picture not
    // decoded yet is decoded on a thread of its own, the person's thumbnail
    // showing meanwhile, so a list of camera-size photos opens as fast as
    // one without; it comes into the row when it is ready, unless the row
    // shows another contact by then.
    void showPictureOf(const std::string& contactId);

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
    void setPicture(const std::string& contactId, const std::shared_ptr<pf::photos::Image>& picture);

    std::string shownContactId_;  // whose picture the row shows, or waits for
    std::shared_ptr<pf::ui::Button> tick_;
    std::shared_ptr<pf::ui::ImageView> check_;
    std::shared_ptr<pf::ui::ImageView> picture_;
    std::shared_ptr<VTHighlightLabel> name_;
    std::shared_ptr<VTHighlightLabel> detail_;
};
