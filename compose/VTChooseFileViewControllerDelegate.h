#pragma once

#include <string>

class VTChooseFileViewController;

// What the screen that pushed the file chooser hears from it, on the main
// thread. The chooser never leaves by itself: the receiver pops it.
class VTChooseFileViewControllerDelegate {
public:
    virtual ~VTChooseFileViewControllerDelegate() = default;
    // A file was tapped, or a new name was given in create mode: its full
    // path in the documents folder.
    virtual void vtChooseFileViewController_chooseFilePath(VTChooseFileViewController& chooser,
                                                           const std::string& path) {
        (void)chooser;
        (void)path;
    }
    // Cancel in create mode.
    virtual void vtChooseFileViewControllerDidCancel(VTChooseFileViewController& chooser) { (void)chooser; }
};
