#include "contacts/VTContactCell.h"

#include <algorithm>

#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "core/util/Translate.h"
#include "platform/photos/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "shell/ui/VTHighlightLabel.h"

namespace {

constexpr double kTickShift = 38;
constexpr double kPictureSide = 44;

}  // namespace

VTContactCell::VTContactCell() : TableViewCell(pf::ui::TableViewCellStyle::Default, kIdentifier) {
    check_ = std::make_shared<pf::ui::ImageView>();
    check_->setTag(kCheckImageTag);
    picture_ = std::make_shared<pf::ui::ImageView>();
    picture_->setTag(kPictureTag);
    name_ = std::make_shared<VTHighlightLabel>();
    name_->setTag(kNameTag);
    name_->setFont(pf::ui::Font::named("Helvetica", 20));
    name_->setTextColor(pf::ui::Color::black());
    name_->setBackgroundColor(pf::ui::Color::clear());
    detail_ = std::make_shared<VTHighlightLabel>();
    detail_->setTag(kDetailTag);
    detail_->setFont(pf::ui::Font::named("Helvetica", 15));
    detail_->setTextColor(pf::ui::Color::black());
    detail_->setBackgroundColor(pf::ui::Color::clear());
    // The tick lies over the check mark and the picture: a tap anywhere
    // there ticks.
    tick_ = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
    for (const auto& v : std::initializer_list<std::shared_ptr<pf::ui::View>>{check_, picture_, name_, detail_, tick_})
        contentView()->addSubview(v);
    contentView()->setBackgroundColor(pf::ui::Color::white());
}

pf::ui::Image VTContactCell::pictureOf(const std::string& contactId) {
    // A listed contact read without a picture has none to fetch: a row
    // costs no read of the whole address book.
    auto listed = VTContactsDB::getContactWithId(contactId);
    if (!listed || listed->hasPicture) {
        if (auto image = VTContactsDB::getPersonThumbnailWithContactId(contactId, kPictureSide))
            return pf::ui::Image::named("addressbook:" + contactId, image->size());
    }
    return pf::ui::Image::named(kPersonThumbnail, {kPictureSide, kPictureSide});
}

void VTContactCell::place(double width, bool ticks) {
    const double shift = ticks ? kTickShift : 0;
    check_->setHidden(!ticks);
    tick_->setHidden(!ticks);
    check_->setFrame({4, (kRowHeight - 30) / 2, 30, 30});
    picture_->setFrame({shift + 5, (kRowHeight - kPictureSide) / 2, kPictureSide, kPictureSide});
    tick_->setFrame({0, 0, shift + 5 + kPictureSide, kRowHeight});
    const double textLeft = shift + 5 + kPictureSide + 8;
    const double textWidth = std::max(0.0, width - textLeft - 10);
    if (detail_->text().empty()) {
        name_->setFrame({textLeft, 17, textWidth, 24});
    } else {
        name_->setFrame({textLeft, 6, textWidth, 24});
        detail_->setFrame({textLeft, 32, textWidth, 20});
    }
}

void VTContactCell::setTicked(bool ticked) {
    const pf::ui::Image image = pf::ui::Image::named(ticked ? kCheckedImage : kUncheckedImage);
    check_->setImage(image);
    tick_->setImage(image);
    tick_->setAccessibilityLabel(tr("Tick"));
    tick_->setAccessibilityValue(tr(ticked ? "on" : "off"));
}
