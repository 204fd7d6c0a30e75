#pragma once

#include <memory>

class VTGroupRecipient;
class VTSMSExcelRecipientViewController;

// What the spreadsheet message screen hears from the recipient row editor,
// on the main thread, the editor first.
class VTSMSExcelRecipientViewControllerDelegate {
public:
    virtual ~VTSMSExcelRecipientViewControllerDelegate() = default;
    // Done on a new row after at least one change: the receiver gives the
    // row an id, selects it and adds it to the block; the editor then pops
    // itself.
    virtual void vtSMSExcelRecipientViewController_addContact(VTSMSExcelRecipientViewController& editor,
                                                              const std::shared_ptr<VTGroupRecipient>& contact) = 0;
    // Done on an existing row after at least one change (the row was changed
    // in place): the receiver reloads its table.
    virtual void vtSMSExcelRecipientViewController_updateContact(VTSMSExcelRecipientViewController& editor,
                                                                 const std::shared_ptr<VTGroupRecipient>& contact) = 0;
    // The user confirmed deleting the row: the receiver removes it and pops
    // the editor.
    virtual void vtSMSExcelRecipientViewController_deleteContact(VTSMSExcelRecipientViewController& editor,
                                                                 const std::shared_ptr<VTGroupRecipient>& contact) = 0;
    // Cancel on a new row: the receiver pops the editor.
    virtual void vtSMSExcelRecipientViewControllerDidCancel(VTSMSExcelRecipientViewController& editor) = 0;
};
