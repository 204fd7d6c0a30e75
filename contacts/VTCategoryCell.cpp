/*
 * Builds the category row's four labels once, then fills and lays them out for each row. The
 * constructor creates the name, detail, count and note labels with their fonts, colours and tags
 * and adds them to the content view. `show` copies a VTCategory's texts into them, colours the
 * note by the row's alert level, and computes every frame from the width it is given. Frames
 * depend only on that width and the note's measured size, so `show` must run again whenever the
 * row width changes.
 */
#include "contacts/VTCategoryCell.h"

#include <algorithm>

#include "contacts/VTCategory.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::Color;

namespace {

// Width of the count column at the right; the text column loses this plus two 10-point margins.
constexpr double kCountWidth = 60;

// Shared setup for the plain labels: Helvetica at `size`, with a clear background so the cell's
// white content view shows through.
std::shared_ptr<pf::ui::Label> label(double size, Color color, pf::ui::TextAlignment alignment) {
    auto l = std::make_shared<pf::ui::Label>();
    l->setFont(pf::ui::Font::named("Helvetica", size));
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setBackgroundColor(Color::clear());
    return l;
}

}  // namespace

VTCategoryCell::VTCategoryCell() : TableViewCell(pf::ui::TableViewCellStyle::Default, kIdentifier) {
    name_ = std::make_shared<VTHighlightLabel>();
    name_->setFont(pf::ui::Font::named("Helvetica", 19));
    name_->setTextColor(Color::black());
    name_->setBackgroundColor(Color::clear());
    name_->setTag(kNameTag);
    detail_ = label(14, Color::black(), pf::ui::TextAlignment::Left);
    detail_->setTag(kDetailTag);
    count_ = label(18, Color::rgb(0, 0, 1), pf::ui::TextAlignment::Right);
    count_->setTag(kCountTag);
    note_ = label(14, Color::black(), pf::ui::TextAlignment::Right);
    note_->setTag(kNoteTag);
    for (const auto& v : std::initializer_list<std::shared_ptr<pf::ui::View>>{name_, detail_, count_, note_})
        contentView()->addSubview(v);
    setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    contentView()->setBackgroundColor(Color::white());
}

void VTCategoryCell::show(const VTCategory& category, const std::string& name, double width) {
    name_->setText(name);
    detail_->setText(category.detailName);
    count_->setText(pf::format("%d", static_cast<long long>(category.count)));
    note_->setText(category.alertNote);
    // Every branch sets a colour, so a note coloured for an earlier row never carries over; levels
    // other than 1, 2 and 3 fall back to black.
    if (category.alertLevel == 3)
        note_->setTextColor(Color::rgb255(253, 8, 20));
    else if (category.alertLevel == 1 || category.alertLevel == 2)
        note_->setTextColor(Color::rgb255(240, 3, 193));
    else
        note_->setTextColor(Color::black());

    // Worked example: if `inner` comes to 280, the text width is 280 - 10 - 60 - 10 = 200 and the
    // count sits at x 215. Each value is clamped at 0 so a very narrow row never gets a negative
    // frame.
    const double inner = std::max(0.0, width - pf::ui::TableViewCell::kAccessoryWidth);
    const double textWidth = std::max(0.0, inner - 10 - kCountWidth - 10);
    count_->setFrame({std::max(0.0, inner - kCountWidth - 5), 17, kCountWidth, 24});
    // The note sits at the right of the name and takes what it needs.
    const double noteWidth =
        category.alertNote.empty()
            ? 0
            : std::min(textWidth / 2, pf::ui::TextMetrics::boundingSize(category.alertNote, note_->font(),
                                                                       {textWidth, 24}, pf::ui::LineBreakMode::WordWrap)
                                              .width +
                                          4);
    // The name takes what the note leaves. With a text width of 200 and a note measuring 50 wide,
    // the note gets 54 (its width plus 4). The name is then 146 wide, and the note starts at x
    // 156. The note never takes more than half, here 100.
    name_->setFrame({10, 6, std::max(0.0, textWidth - noteWidth), 24});
    note_->setFrame({10 + textWidth - noteWidth, 6, noteWidth, 24});
    // The detail spans the whole text column on the second line, under both the name and the note.
    detail_->setFrame({10, 32, textWidth, 20});
}
