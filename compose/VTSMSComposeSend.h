#pragma once

#include <memory>

class VTChooseSMSServiceAccountViewController;
class VTChooseSMSServiceAccountViewControllerDelegate;
class VTSMSSendViewController;
class VTSMSServiceAccount;

namespace pf::ui {
class AlertViewDelegate;
class NavigationController;
}  // namespace pf::ui

// The steps from a message screen to the send screen that the spreadsheet and
// the contacts message screens take alike: the choice of how to send, the
// group iMessage warning, and the send screen that takes the batch.
//
// Thread safety: main thread only, as the screens.
class VTSMSComposeSend {
public:
    // The setting that holds the user's "Don't Remind Me" of the warning.
    static constexpr const char* kIMessageOffRemindMeKey = "imessage_off_remind_me";

    VTSMSComposeSend() = delete;

    // The account chooser the application is set up with ("How to Send"),
    // preset to `current` and telling `delegate`; null when it has none.
    static std::shared_ptr<VTChooseSMSServiceAccountViewController> makeAccountChooser(
        std::weak_ptr<VTChooseSMSServiceAccountViewControllerDelegate> delegate,
        std::shared_ptr<VTSMSServiceAccount> current);
    // Takes the chooser that has made its choice off `nav`'s stack without a
    // transition; the send screen then comes in over the message screen.
    static void dropAccountChooser(VTChooseSMSServiceAccountViewController& chooser,
                                   pf::ui::NavigationController* nav);

    // Whether the user has turned the group iMessage warning off.
    static bool groupIMessageWarningOff();
    // Shows the warning, tagged `tag`: "Don't Remind Me" (0) or "OK" (1).
    static void showGroupIMessageWarning(std::weak_ptr<pf::ui::AlertViewDelegate> delegate, int tag);
    // Keeps the answer to the warning: any button but "OK" turns it off.
    // False when that setting could not be saved.
    static bool keepGroupIMessageWarningAnswer(int buttonIndex);

    // The send screen of a hand-over, titled "Sending": the composer's group
    // window for a `group` send, else one message at a time.
    static std::shared_ptr<VTSMSSendViewController> makeSendScreen(bool group);
};
