#pragma once

#include <functional>
#include <memory>
#include <string>

class VTBaseViewController;
class VTSMSServiceAccount;

// Which screen edits the accounts of a service. The account chooser asks
// here for the editor of a section's service; each service's editor is
// registered under its server identifier (registerSMSScreens does it for the
// editors of this program). A service without one gets a placeholder screen
// from the chooser.
//
// Thread safety: main thread only.
class VTSMSAccountEditors {
public:
    // Makes the editor, set up for `account` (the store's own object), or
    // for a new account when `account` is null. The caller sets the title.
    using Factory =
        std::function<std::shared_ptr<VTBaseViewController>(const std::shared_ptr<VTSMSServiceAccount>& account)>;

    // Registers the editor of the service named `server` (compared without
    // regard to case); an empty factory removes it.
    static void setEditor(const std::string& server, Factory factory);
    // The registered editor for `account` (null: a new one) of `server`;
    // null when the service has none.
    static std::shared_ptr<VTBaseViewController> makeEditor(const std::string& server,
                                                           const std::shared_ptr<VTSMSServiceAccount>& account);
    // Forgets every editor (tests).
    static void reset();
};
