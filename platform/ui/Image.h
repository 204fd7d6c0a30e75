#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/DrawCommand.h"
#include "platform/ui/Geometry.h"

namespace pf::ui {

// A picture as views hold it: a bundle resource name ("vt_addIcon.png") or a
// file path, and its size in points when known. Headless, no pixels are
// loaded; an image drawn in code keeps its drawing commands instead.
// A default Image is "no image".
struct Image {
    std::string name;
    Size size;
    std::shared_ptr<const std::vector<DrawCommand>> drawing;  // images drawn in code only

    static Image named(std::string name, Size size = {}) { return {std::move(name), size, nullptr}; }
    static Image drawn(Size size, std::vector<DrawCommand> commands) {
        return {{}, size, std::make_shared<const std::vector<DrawCommand>>(std::move(commands))};
    }

    bool isNull() const { return name.empty() && !drawing; }

    friend bool operator==(const Image& a, const Image& b) {
        return a.name == b.name && a.size == b.size && a.drawing == b.drawing;
    }
};

}  // namespace pf::ui
