/*
 * Builds two pieces that search lists share: a search bar with a fixed blue tint and the given
 * delegate, and a 30-point-high footer view holding a centred label, which is set as a table's
 * footer when a table is given.
 */
#include "contacts/VTSearchListParts.h"

#include <algorithm>

#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

using pf::ui::Color;
using pf::ui::Rect;

std::shared_ptr<pf::ui::SearchBar> VTSearchListParts::makeSearchBar(double width, double height,
                                                                   std::weak_ptr<pf::ui::SearchBarDelegate> delegate) {
    auto bar = std::make_shared<pf::ui::SearchBar>(Rect{0, 0, width, height});
    bar->setTintColor(Color::rgb255(44, 144, 227));
    bar->setPlaceholder(tr(""));
    if (VTContactsUtil::belowOS7()) bar->setBarStyle(pf::ui::BarStyle::Black);
    // The bar holds its delegate only weakly, so the caller must keep the delegate alive.
    bar->setDelegate(std::move(delegate));
    return bar;
}

std::shared_ptr<pf::ui::Label> VTSearchListParts::addFooterLabel(pf::ui::TableView* table, double width) {
    auto footer = std::make_shared<pf::ui::View>(Rect{0, 0, width, 30});
    // The label is inset 10 points on each side; for example, width 15 gives a width of 0, not -5.
    auto label = std::make_shared<pf::ui::Label>(Rect{10, 5, std::max(0.0, width - 20), 20});
    label->setFont(pf::ui::Font::system(17));
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    footer->addSubview(label);
    // With a null table the label is still returned, but its footer is placed nowhere.
    if (table) table->setTableFooterView(footer);
    return label;
}
