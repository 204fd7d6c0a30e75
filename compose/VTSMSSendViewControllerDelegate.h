#pragma once

class VTSMSSendViewController;

// What the screen that pushed a send screen hears when the run ends: once,
// from either ending, before the send screen leaves. Main thread.
class VTSMSSendViewControllerDelegate {
public:
    virtual ~VTSMSSendViewControllerDelegate() = default;
    virtual void vtSMSSendViewControllerDidComplete(VTSMSSendViewController& controller) = 0;
};
