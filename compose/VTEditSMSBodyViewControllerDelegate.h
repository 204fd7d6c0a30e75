#pragma once

class VTEditSMSBodyViewController;

// What the screen that pushed the body editor hears from it, on the main
// thread. The receiver pops the editor; the editor never pops itself.
class VTEditSMSBodyViewControllerDelegate {
public:
    virtual ~VTEditSMSBodyViewControllerDelegate() = default;
    // Done: the edited text is the editor's messageBody().
    virtual void vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) = 0;
    // Cancel: messageBody() is still the text the editor was given.
    virtual void vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) = 0;
};
