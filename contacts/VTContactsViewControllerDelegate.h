#pragma once

#include <optional>
#include <string>

class VTContactsViewController;

// What the contacts list tells the screen that pushed it. Every operation is
// optional. Main thread.
class VTContactsViewControllerDelegate {
public:
    virtual ~VTContactsViewControllerDelegate() = default;

    // A tap ticked (true) or unticked one contact.
    virtual void vtContactsViewController_contactId_selected(VTContactsViewController& list,
                                                             const std::string& contactId, bool selected) {
        (void)list;
        (void)contactId;
        (void)selected;
    }
    // Whether the row of that contact shows its tick; nullopt: the delegate
    // does not say (every row does).
    virtual std::optional<bool> vtContactsViewController_canSelectContactId(VTContactsViewController& list,
                                                                            const std::string& contactId) {
        (void)list;
        (void)contactId;
        return std::nullopt;
    }
    // The toolbar button at `index` was tapped; a text put in `errorMessage`
    // is shown as an error notice. The answer is not used.
    virtual bool vtContactsViewController_didClickToolbarButtonIndex_errorMessage(VTContactsViewController& list,
                                                                                 int index,
                                                                                 std::optional<std::string>& errorMessage) {
        (void)list;
        (void)index;
        (void)errorMessage;
        return false;
    }
};
