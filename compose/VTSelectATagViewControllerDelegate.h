#pragma once

#include <string>

class VTSelectATagViewController;

// What the body editor hears from its tag list.
class VTSelectATagViewControllerDelegate {
public:
    virtual ~VTSelectATagViewControllerDelegate() = default;
    // The user tapped the row of `tag`.
    virtual void vtSelectATagViewController_selectedTag(VTSelectATagViewController& picker, const std::string& tag) = 0;
};
