#pragma once

#include <memory>
#include <string>

#include "shell/ui/FieldObject.h"
#include "shell/ui/SettingBaseViewController.h"

// The Settings tab's root screen: the sending settings kept in the global
// parameters (intervals, recipients per message, e-mail addresses as
// recipients, map link type, the mobile column's heading), and the way to
// the About and FAQ screens, the message templates and the text-message
// service accounts.
//
// Values are edited in the one-value editor, which writes into aField; this
// screen takes the value back the next time it is about to appear, stores it
// in the parameters file at once and hands it on to the class-wide settings
// of VTGroupMessages. The e-mail switch takes effect as it is flipped.
//
// Numbers are compared and applied as numbers ("3" to "3.5" is a change and
// gives 3.5 seconds). The editor takes only numbers in range (intervals from
// 0 to a day, at least 1 recipient per message, a whole number), and values
// are held to those ranges where they are applied (SendingSettings). A
// setting that could not be written to the parameters file is told to the
// user; the value stands until the program ends.
//
// Thread safety: main thread only.
class SettingViewController : public SettingBaseViewController {
public:
    // Row identifiers.
    static constexpr int kRowAbout = 0;
    static constexpr int kRowFAQ = 1;
    static constexpr int kRowSendInterval = 8;
    static constexpr int kRowRecipientsPerMessage = 9;
    static constexpr int kRowGroupSendInterval = 10;
    static constexpr int kRowEmailAddresses = 11;
    static constexpr int kRowMapURL = 12;
    static constexpr int kRowTemplates = 13;
    static constexpr int kRowSMSServiceAccounts = 14;
    static constexpr int kRowMobileTitle = 15;

    // aField's fieldNo for each edited parameter; 0 is no pending value.
    static constexpr int kFieldSendInterval = 6;
    static constexpr int kFieldMobileTitle = 7;
    static constexpr int kFieldRecipientsPerMessage = 8;
    static constexpr int kFieldGroupSendInterval = 9;
    static constexpr int kFieldMapURL = 10;

    // Titled "Settings", with the tab's pictures.
    explicit SettingViewController(std::string nibName = kNibName);

    // Builds the rows anew.
    void initRows();
    void onReloadRow(const Row& row) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void onSwitchRow(const Row& row, bool valueChanged) override;
    void onRowClicked(const Row& row) override;
    // Before every push: hides the tab bar.
    void willPushViewController(const std::shared_ptr<pf::ui::ViewController>& controller);
    // Dismisses what this screen presents (nothing presents anything here).
    void GroupsManageDone();

    pf::ui::TableViewCellEditingStyle editingStyleForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override {
        return pf::ui::TableViewCellEditingStyle::None;
    }
    bool canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return false; }

    const std::shared_ptr<FieldObject>& aField() const { return aField_; }
    void setAField(std::shared_ptr<FieldObject> field) { aField_ = std::move(field); }

private:
    // Fills aField and pushes the editor for one of the value rows.
    void editParameter(int rowId);
    // Stores the value the editor left in aField, if any.
    void takeBackEditedValue();
    void push(const std::shared_ptr<pf::ui::ViewController>& controller);

    std::shared_ptr<FieldObject> aField_;  // made once the view loads; shared with the editor
};
