#pragma once

#include <memory>

namespace pf::ui {
class Label;
class SearchBar;
class SearchBarDelegate;
class TableView;
}  // namespace pf::ui

// The parts that the contacts' searchable lists (the contacts, the groups)
// set up alike when their views load.
//
// Thread safety: main thread only, as the views.
class VTSearchListParts {
public:
    VTSearchListParts() = delete;

    // The search bar, `width` by `height`, along the top of a list, telling
    // `delegate`.
    static std::shared_ptr<pf::ui::SearchBar> makeSearchBar(double width, double height,
                                                            std::weak_ptr<pf::ui::SearchBarDelegate> delegate);

    // A footer `width` wide for `table` (when there is one) holding a
    // centred label in the system font, which it answers.
    static std::shared_ptr<pf::ui::Label> addFooterLabel(pf::ui::TableView* table, double width);
};
