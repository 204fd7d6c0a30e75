// The spreadsheet message screen's preview and send hand-over: the lists of
// the ticked rows, the choice of how to send, the group iMessage warning and
// the send screen that takes the batch.
#include "compose/VTSMSExcelViewController.h"

#include "compose/ComposeSupport.h"
#include "compose/VTSMSComposeSend.h"
#include "compose/VTSMSHandOver.h"
#include "compose/VTSMSPreviewViewController.h"
#include "compose/VTSMSSendViewController.h"
#include "core/model/VTGroupMessages.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "sms/VTSMSServiceAccount.h"
#include "sms/VTSMSServiceAccounts.h"

// Fills the five outputs from one VTSMSHandOver::generate over the selected rows, moving each list
// out. At most one of messageBodies and messageBody ends up set.
void VTSMSExcelViewController::generatePhonenumbers(std::vector<std::string>& phonenumbers,
                                                    std::vector<std::vector<std::string>>& ccPhonenumbers,
                                                    std::optional<std::vector<std::string>>& messageBodies,
                                                    std::optional<std::string>& messageBody,
                                                    std::vector<std::int64_t>& smsContactIds) const {
    VTSMSHandOver::Lists lists = VTSMSHandOver::generate(*groupMessages_, VTGroupMessages::getDefaultMapURLType());
    phonenumbers = std::move(lists.phonenumbers);
    ccPhonenumbers = std::move(lists.ccPhonenumbers);
    messageBodies = std::move(lists.messageBodies);
    messageBody = std::move(lists.messageBody);
    smsContactIds = std::move(lists.contactIds);
}

void VTSMSExcelViewController::toolbarPreviewAction() {
    const std::string mapURLType = VTGroupMessages::getDefaultMapURLType();
    VTSMSHandOver::Lists lists = VTSMSHandOver::generate(*groupMessages_, mapURLType);
    // With no selected row that has a mobile number, no preview is shown.
    if (lists.empty()) return;
    auto preview = std::make_shared<VTSMSPreviewViewController>();
    preview->setNavTitle(tr("Preview"));
    // The flags are computed before the lists are moved into the preview, because computing them
    // reads the lists.
    preview->setSmsDuplicates(VTSMSHandOver::duplicateFlags(lists, *groupMessages_, mapURLType));
    preview->setSmsPhonenumbers(std::move(lists.phonenumbers));
    // The further numbers, the ids and the list let the preview show each
    // message to all its numbers and in the batches the send will use.
    preview->setSmsccPhonenumbers(std::move(lists.ccPhonenumbers));
    preview->setSmsBodies(std::move(lists.messageBodies));
    // An absent shared body (per-row bodies, or no rows) is passed as empty text.
    preview->setSmsBody(lists.messageBody.value_or(""));
    preview->setGroupMessages(groupMessages_);
    preview->setSmsContactIds(std::move(lists.contactIds));
    push(preview);
}

// Shows an error and returns true when the workbook has more than kXlsMaxRows rows. A sheet of
// exactly kXlsMaxRows rows passes.
bool VTSMSExcelViewController::refuseOversizedSheet() {
    const std::int64_t rows = groupMessages_->workbookRowCount();
    if (rows <= kXlsMaxRows) return false;
    // Its delivery report could never be written: nothing is sent.
    NotifyWithErrorMessage(pf::format(tr("This sheet has %@ rows, but a delivery report holds at most %@. Split it "
                                         "into sheets of at most %@ rows and send each one."),
                                      std::to_string(rows), std::to_string(kXlsMaxRows), std::to_string(kXlsMaxRows)));
    return true;
}

void VTSMSExcelViewController::toolbarSendAction() {
    if (refuseOversizedSheet()) return;
    // When the SMS service is supported and a chooser opens, sending waits for the chooser's
    // callback. Otherwise the default account is looked up; it may be null, which means sending
    // without a service account.
    if (VTGroupMessages::getSMSServiceSupported() && openAccountChooser()) return;
    smsServiceAccount_ = VTSMSServiceAccounts::shared().getAccountWithId(VTGroupMessages::getDefaultSMSServiceAccountId());
    sendGroupSMS();
}

void VTSMSExcelViewController::sendGroupSMS(bool skipWarning) {
    // Checked again because the account chooser and the warning alert both re-enter here.
    if (refuseOversizedSheet()) return;
    const std::string mapURLType = VTGroupMessages::getDefaultMapURLType();
    VTSMSHandOver::Lists lists = VTSMSHandOver::generate(*groupMessages_, mapURLType);
    if (lists.empty()) return;

    // perRow means the rows' bodies differ, so each row carries its own text.
    const bool perRow = lists.messageBodies.has_value();
    // The group iMessage warning comes only before a shared-body send with no service account,
    // unless it is turned off or skipWarning is set. Its answer arrives in
    // alertViewClickedButtonAtIndex, which calls back here with skipWarning true.
    if (!skipWarning && !perRow && !smsServiceAccount_ &&
        !VTSMSComposeSend::groupIMessageWarningOff()) {
        VTSMSComposeSend::showGroupIMessageWarning(compose::as<pf::ui::AlertViewDelegate>(*this),
                                                   kGroupIMessageAlertTag);
        return;
    }

    // Rows of the sheet that already reached their numbers (a report sent
    // again) count as well as the rows sent now.
    std::vector<bool> duplicates = VTSMSHandOver::duplicateFlags(lists, *groupMessages_, mapURLType);
    // A group send is one shared body with no account. The posted type is "excel_group_sms" for a
    // group send, "excel_" plus the account's server when there is an account, and
    // "excel_individual_sms" for per-row bodies with no account.
    const bool group = !perRow && !smsServiceAccount_;
    std::string type = "excel_group_sms";
    if (!group) type = smsServiceAccount_ ? "excel_" + smsServiceAccount_->server : "excel_individual_sms";
    pf::NotificationCenter::defaultCenter().post(kSendGroupSMSNotification, nullptr,
                                                 pf::Value(pf::Dictionary{{"type", pf::Value(type)}}));

    std::shared_ptr<VTSMSSendViewController> sender = VTSMSComposeSend::makeSendScreen(group);
    sender->setSmsPhonenumbers(std::move(lists.phonenumbers));
    sender->setSmsccPhonenumbers(std::move(lists.ccPhonenumbers));
    sender->setSmsBodies(std::move(lists.messageBodies));
    sender->setSmsDuplicates(std::move(duplicates));
    // The shared body is set only when the rows share one; the per-row bodies were already moved
    // in above.
    if (!perRow) sender->setSmsBody(lists.messageBody.value_or(""));
    sender->setSmsServiceAccount(smsServiceAccount_);
    sender->setGroupMessages(groupMessages_);
    sender->setSourceFilePath(importFilePath_);
    sender->setSmsContactIds(std::move(lists.contactIds));
    sender->setDelegate(compose::as<VTSMSSendViewControllerDelegate>(*this));
    push(sender);
}

void VTSMSExcelViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kGroupIMessageAlertTag) return;
    if (!VTSMSComposeSend::keepGroupIMessageWarningAnswer(buttonIndex))
        NotifyWithErrorMessage(tr("The setting could not be saved."));
    // The send goes ahead whatever the answer. Failing to save the answer only shows an error.
    sendGroupSMS(true);
}

void VTSMSExcelViewController::vtSMSSendViewControllerDidComplete(VTSMSSendViewController&) {
    // The send screens clear the ticks of the rows they sent and record
    // their results.
    selectedCount_ = groupMessages_->getTotalSelectedContacts();
    reloadAndRefresh();
}
