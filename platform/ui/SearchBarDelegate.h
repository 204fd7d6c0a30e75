#pragma once

#include <string>

namespace pf::ui {

class SearchBar;

// What a screen hears from a search bar it looks after.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    // After every change of the text the user made.
    virtual void searchBarTextDidChange(SearchBar&, const std::string& text) { (void)text; }
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

}  // namespace pf::ui
