#pragma once

#include <memory>

class VTChooseMessageTemplateViewController;
class VTMessageTemplate;

// What the screen that pushed the template chooser hears from it, on the
// main thread. The receiver pops the chooser.
class VTChooseMessageTemplateViewControllerDelegate {
public:
    virtual ~VTChooseMessageTemplateViewControllerDelegate() = default;
    // The user tapped a template outside edit mode.
    virtual void vtChooseMessageTemplateViewController_chooseTemplate(
        VTChooseMessageTemplateViewController& chooser, const std::shared_ptr<VTMessageTemplate>& chosen) {
        (void)chooser;
        (void)chosen;
    }
};
