#pragma once

namespace pf::maps {
struct Location;
}
class VTLocationPickerViewController;

// What the location picker tells the screen that pushed it: the place the
// user chose with the pin's button. The picker then leaves by itself.
class VTLocationPickerViewControllerDelegate {
public:
    virtual ~VTLocationPickerViewControllerDelegate() = default;
    virtual void vtLocationPickerViewController_location(VTLocationPickerViewController& picker,
                                                         const pf::maps::Location& location) = 0;
};
