/*
 * Builds a Font from a name and size, marking it bold when the name ends in "-Bold".
 */
#include "platform/ui/Font.h"

namespace pf::ui {

Font Font::named(const std::string& name, double size) {
    static const std::string kBold = "-Bold";
    // The name must be longer than the suffix, so a bare "-Bold" is not bold; the match is
    // case-sensitive.
    bool bold = name.size() > kBold.size() && name.compare(name.size() - kBold.size(), kBold.size(), kBold) == 0;
    return {name, size, bold};
}

}  // namespace pf::ui
