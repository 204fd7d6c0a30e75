/*
 * Rebuilds its rows and fills their subtitles from the global parameters each time it is about to
 * appear. A value row loads the shared field with the parameter's current text and pushes the
 * one-value editor. On the next viewWillAppear, takeBackEditedValue compares the field's text with
 * the stored one and writes it through setParam. It then redraws the table and, only when the
 * write succeeded, hands the stored value to VTGroupMessages. Every push hides the tab bar, and
 * viewDidAppear shows it again, so returning from any pushed screen restores it.
 */
#include "shell/SettingViewController.h"

#include "core/model/VTGroupMessages.h"
#include "core/storage/ParamsObject.h"
#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/AboutViewController.h"
#include "shell/AppGlobals.h"
#include "shell/SendingSettings.h"
#include "shell/FAQViewController.h"
#include "shell/ShellPlugIns.h"
#include "shell/ui/EditAFieldViewController.h"
#include "shell/ui/TabBarShowHideBar.h"

namespace {

// Keys into the global parameters file; each value row reads and writes one of these.
constexpr const char* kSendInterval = "SMS_SEND_INTERVAL";
constexpr const char* kRecipientsPerMessage = "SMS_MaxCountPerMessage";
constexpr const char* kGroupInterval = "SMS_GROUP_INTERVAL";
constexpr const char* kAllowEmail = "Allow_EmailAddress";
constexpr const char* kMapURL = "MAP_URL_LINK";
constexpr const char* kMobileTitle = "SMS_COLUMN_TITLE_MOBILE";

// The stored text of a parameter; "" when it or the parameters are missing.
std::string param(const char* key) {
    // With no parameters object this returns "", so the row subtitles and the editor's starting
    // text are empty rather than absent.
    auto params = AppGlobals::params();
    return params ? params->getAParam(key).value_or("") : "";
}

// Stores a parameter; true when it was written. A write that fails is told
// to the user, and the parameter goes back to the value it had: a change
// that would be gone at the next start is not shown or used as made.
bool setParam(const char* key, const std::string& value) {
    auto params = AppGlobals::params();
    if (!params) return false;
    // Taken before the write so the old text can be written back if the new one fails.
    const std::optional<std::string> before = params->getAParam(key);
    pf::Error error;
    // A result of 0 counts as written; any other result takes the failure path below.
    if (params->setAParam(key, value, &error) == 0) return true;
    // Writes the whole file again, as it was; the value in memory is the old
    // one whether or not this write goes through.
    if (before) (void)params->setAParam(key, *before);
    // The alert has no delegate and only an OK button, so the user can only dismiss it.
    std::make_shared<pf::ui::AlertView>(tr("Warning"),
                                        pf::format(tr("The setting could not be saved: %@"), error.localizedDescription),
                                        std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
        ->show();
    return false;
}

// How each value row is edited.
struct Editor {
    int rowId;
    const char* title;
    int fieldNo;
    int fieldType;
    const char* parameter;
    const char* tip;
};

// Holds five entries. The e-mail row is missing because it is a switch that is stored as it flips,
// not edited.
constexpr Editor kEditors[] = {
    {SettingViewController::kRowSendInterval, trKey("Send Interval"), SettingViewController::kFieldSendInterval,
     EditAFieldViewController::kTypeNumber, kSendInterval,
     trKey("The sending interval describes how many seconds after sending the previous single message that the app "
           "will wait before sending the current one.")},
    {SettingViewController::kRowRecipientsPerMessage, trKey("Recipients per message"),
     SettingViewController::kFieldRecipientsPerMessage, EditAFieldViewController::kTypeNumber, kRecipientsPerMessage,
     trKey("If a message is sent to a large group of recipients, the app will limit the number of recipients per "
           "message by dividing recipients in batches, each batch is dispatched separately.")},
    {SettingViewController::kRowGroupSendInterval, trKey("Group Send Interval"),
     SettingViewController::kFieldGroupSendInterval, EditAFieldViewController::kTypeNumber, kGroupInterval,
     trKey("The sending interval describes how many seconds after sending the previous group message that the app "
           "will wait before sending the current one.")},
    {SettingViewController::kRowMapURL, trKey("Map URL"), SettingViewController::kFieldMapURL,
     EditAFieldViewController::kTypeChoice, kMapURL,
     trKey("An option to open a map url in Google Maps or Apple maps.")},
    {SettingViewController::kRowMobileTitle, trKey("Mobile Title"), SettingViewController::kFieldMobileTitle,
     EditAFieldViewController::kTypeText, kMobileTitle,
     trKey("The app has to read recipient's phone numbers from the file, so the app has to know the header of this "
           "column. the default is Mobile.")},
};

// Linear search by row id; returns nullptr for rows with no editor, and editParameter then does
// nothing.
const Editor* editorFor(int rowId) {
    for (const Editor& e : kEditors)
        if (e.rowId == rowId) return &e;
    return nullptr;
}

}  // namespace

// Before system version 7 the selected picture is set as the only image; later versions get both
// pictures.
SettingViewController::SettingViewController(std::string nibName) : SettingBaseViewController(std::move(nibName)) {
    setTitle(tr("Settings"));
    auto& item = tabBarItem();
    if (CommonUtilObject::belowOS7()) {
        item.image = pf::ui::Image::named("tabbar_setting_selected.png");
    } else {
        item.image = pf::ui::Image::named("tabbar_setting.png");
        item.selectedImage = pf::ui::Image::named("tabbar_setting_selected.png");
    }
}

void SettingViewController::initRows() {
    using Item = SettingItemObject;
    // Clearing first is what lets viewWillAppear call this on every appearance without the
    // sections piling up.
    clearRows();
    addSection(tr("Help"));
    addRow(Item::itemWithType(Item::kTypePlain, tr("About"), "", kRowAbout, true));
    addRow(Item::itemWithType(Item::kTypePlain, tr("FAQ"), "", kRowFAQ, true));
    addSection(tr("Send SMS"), tr("Send text to iMessage email accounts or your mobile carrier supports sending texts "
                                  "to email addresses."));
    addRow(Item::itemWithType(Item::kTypeValue, tr("Send Interval"), "", kRowSendInterval, true));
    addRow(Item::itemWithType(Item::kTypeValue, tr("Recipients per message"), "", kRowRecipientsPerMessage, true));
    addRow(Item::itemWithType(Item::kTypeValue, tr("Group Send Interval"), "", kRowGroupSendInterval, true));
    addRow(Item::itemWithType(Item::kTypeSwitch, tr("Email Addresses"), "", kRowEmailAddresses, false));
    addSection("");
    addRow(Item::itemWithType(Item::kTypeValue, tr("Map URL"), "", kRowMapURL, true));
    addRow(Item::itemWithType(Item::kTypePlain, tr("Templates"), "", kRowTemplates, true));
    addRow(Item::itemWithType(Item::kTypePlain, tr("SMS Service Accounts"), "", kRowSMSServiceAccounts, true));
    // The blank footer keeps the last row clear of the tab bar.
    addSection(tr("Import SMS"), "\n\n\n\n");
    addRow(Item::itemWithType(Item::kTypeValue, tr("Mobile Title"), "", kRowMobileTitle, false));
}

// Only value rows get a subtitle here; other rows keep theirs. For example, a stored send interval
// of "3" shows as "3 seconds" through the translated format.
void SettingViewController::onReloadRow(const Row& row) {
    switch (row->itemId) {
    case kRowSendInterval: row->subTitle = pf::format(tr("%@ seconds"), param(kSendInterval)); break;
    case kRowRecipientsPerMessage: row->subTitle = pf::format(tr("%@"), param(kRecipientsPerMessage)); break;
    case kRowGroupSendInterval: row->subTitle = pf::format(tr("%@ seconds"), param(kGroupInterval)); break;
    case kRowEmailAddresses: row->subTitle = param(kAllowEmail); break;
    case kRowMapURL:
        // The map row shows the parameter's display form, not its stored text; with no parameters
        // object its subtitle is left untouched.
        if (auto params = AppGlobals::params()) row->subTitle = params->getAParamValueForDisplay(kMapURL);
        break;
    case kRowMobileTitle: row->subTitle = param(kMobileTitle); break;
    default: break;
    }
}

void SettingViewController::viewDidLoad() {
    SettingBaseViewController::viewDidLoad();
    setTitle(tr("Settings"));
    // The field exists only from here on, so editParameter before the view loads returns without
    // pushing anything.
    aField_ = std::make_shared<FieldObject>();
    if (auto right = navigationItem().rightBarButtonItem) right->setEnabled(false);
    navigationItem().hidesBackButton = false;
    if (const auto& table = tableView()) {
        // In editing mode with nothing to edit: rows stay selectable and show
        // no editing controls.
        table->setAllowsSelectionDuringEditing(true);
        table->setEditing(true);
        table->setBackgroundColor(pf::ui::Color::clear());
        if (!CommonUtilObject::belowOS6()) table->setBackgroundView(nullptr);
    }
}

// The order matters: rows are rebuilt, then a pending edit is stored, then the table is drawn, so
// the subtitles already show the new value. For example, an edited send interval of "5" is written
// and appears as "5 seconds".
void SettingViewController::viewWillAppear(bool animated) {
    initRows();
    takeBackEditedValue();
    if (const auto& table = tableView()) table->reloadData();
    SettingBaseViewController::viewWillAppear(animated);
}

void SettingViewController::takeBackEditedValue() {
    // A fieldNo below 1 means no edit is waiting, for example on return from About or FAQ.
    if (!aField_ || aField_->fieldNo < 1) return;
    const std::string& value = aField_->stringValue;
    const auto& table = tableView();
    // A value that could not be stored is not handed on: the class-wide
    // settings keep the stored one.
    switch (aField_->fieldNo) {
    case kFieldSendInterval:
        // Values are compared as numbers, so "3" against "3.0" counts as unchanged and nothing is
        // written.
        if (pf::doubleValue(param(kSendInterval)) != pf::doubleValue(value)) {
            const bool stored = setParam(kSendInterval, value);
            // Redraws whether or not the write went through, so a value that was put back shows
            // the stored text again.
            if (table) table->reloadData();
            if (stored)
                VTGroupMessages::setMessageSendInterval(SendingSettings::intervalOrMinimum(param(kSendInterval)));
        }
        break;
    case kFieldRecipientsPerMessage:
        if (pf::intValue(param(kRecipientsPerMessage)) != pf::intValue(value)) {
            const bool stored = setParam(kRecipientsPerMessage, value);
            if (table) table->reloadData();
            if (stored) VTGroupMessages::setMaxRecipientsPerMessage(SendingSettings::recipientsPerMessage(value));
        }
        break;
    case kFieldGroupSendInterval:
        if (pf::doubleValue(param(kGroupInterval)) != pf::doubleValue(value)) {
            const bool stored = setParam(kGroupInterval, value);
            if (table) table->reloadData();
            // 0 stays 0 until the next start, as the launch alone applies
            // its minimum; never below 0 or past the longest interval.
            if (stored)
                VTGroupMessages::setMessageGroupInterval(static_cast<float>(SendingSettings::intervalSeconds(value)));
        }
        break;
    // The title and map link are written on every return from their editor, even when unchanged.
    case kFieldMobileTitle: (void)setParam(kMobileTitle, value); break;
    case kFieldMapURL:
        // The map link type is handed on only when it was stored.
        if (setParam(kMapURL, value)) VTGroupMessages::setDefaultMapURLType(value);
        break;
    default: break;
    }
    // Cleared so that a later appearance does not store the same value again.
    aField_->fieldNo = 0;
}

void SettingViewController::viewDidAppear(bool animated) {
    SettingBaseViewController::viewDidAppear(animated);
    // Undoes the hiding done before each push, once this screen is back in view.
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, false);
}

void SettingViewController::onSwitchRow(const Row& row, bool valueChanged) {
    // The switch state is kept as the text "Yes" or "No", which is also the text that is stored.
    row->subTitle = valueChanged ? "Yes" : "No";
    if (row->itemId == kRowEmailAddresses) {
        // The table is read again from the parameters after this: a change
        // that could not be stored puts the switch back.
        (void)setParam(kAllowEmail, row->subTitle);
        // Applies the text read back from the parameters, so a failed write applies the old
        // setting and not the switch's new position.
        VTGroupMessages::setAllowEmailAddress(pf::boolValue(param(kAllowEmail)));
    }
}

void SettingViewController::onRowClicked(const Row& row) {
    switch (row->itemId) {
    case kRowAbout: push(std::make_shared<AboutViewController>(SettingBaseViewController::kNibName)); break;
    case kRowFAQ: push(std::make_shared<FAQViewController>(FAQViewController::kNibName)); break;
    // All five value rows share one path; editParameter finds their editor entry by row id.
    case kRowSendInterval:
    case kRowRecipientsPerMessage:
    case kRowGroupSendInterval:
    case kRowMapURL:
    case kRowMobileTitle: editParameter(row->itemId); break;
    case kRowTemplates: {
        // When no template list is plugged in, the plug-ins return a placeholder screen instead of
        // null.
        auto templates = ShellPlugIns::makeChooseMessageTemplateViewController(tr("Templates"));
        push(templates);
        // The list fills the whole screen while the tab bar is hidden.
        templates->view()->setFrame(view()->frame());
        break;
    }
    case kRowSMSServiceAccounts: {
        // Leaves out the local account, allows editing, and keeps accounts that are empty.
        ShellPlugIns::AccountChooserOptions options;
        options.navTitle = tr("Accounts");
        options.excludeLocal = true;
        options.allowEdit = true;
        options.excludeEmpty = false;
        push(ShellPlugIns::makeChooseSMSServiceAccountViewController(options));
        break;
    }
    default: break;
    }
}

void SettingViewController::editParameter(int rowId) {
    const Editor* e = editorFor(rowId);
    if (!e || !aField_) return;
    aField_->fieldNo = e->fieldNo;
    aField_->fieldType = e->fieldType;
    aField_->stringValue = param(e->parameter);
    aField_->tipMessage = tr(e->tip);
    // Cleared first, so a text or choice field never keeps the range left by an earlier number
    // edit.
    aField_->numberRange.reset();
    if (e->fieldType == EditAFieldViewController::kTypeNumber)
        aField_->numberRange = e->fieldNo == kFieldRecipientsPerMessage ? SendingSettings::recipientsRange()
                                                                        : SendingSettings::intervalRange();
    auto editor = EditAFieldViewController::create(pf::ui::TableViewStyle::Grouped);
    editor->setField(aField_);
    editor->setTitle(tr(e->title));
    // Only the choice field, the map link, gets the list of links to pick from.
    if (e->fieldType == EditAFieldViewController::kTypeChoice)
        if (auto params = AppGlobals::params()) editor->setDetails(params->paramMapURLLinks());
    // The editor writes into the same field object, which viewWillAppear reads when this screen
    // returns.
    push(editor);
}

void SettingViewController::push(const std::shared_ptr<pf::ui::ViewController>& controller) {
    // A null screen is ignored. The tab bar is hidden before the push even when there is no
    // navigation controller.
    if (!controller) return;
    willPushViewController(controller);
    if (pf::ui::NavigationController* nav = navigationController()) nav->pushViewController(controller, true);
}

void SettingViewController::willPushViewController(const std::shared_ptr<pf::ui::ViewController>&) {
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, true);
}

void SettingViewController::GroupsManageDone() {
    // Dismisses only when a screen is actually presented; otherwise this does nothing.
    if (presentedViewController()) dismissViewController(true);
}
