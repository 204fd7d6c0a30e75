// The compose-to-contacts screen's hand-over to the send screens: how to
// send, the group iMessage reminder, the message list made of the ticked
// rows, and the send screen that takes it.
#include "contacts/VTSMSContactsViewController.h"

#include "compose/ComposeSupport.h"
#include "compose/VTSMSComposeSend.h"
#include "compose/VTSMSSendViewController.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "sms/VTChooseSMSServiceAccountViewController.h"
#include "sms/VTSMSServiceAccount.h"
#include "sms/VTSMSServiceAccounts.h"

// --- The message list ----------------------------------------------------------------

std::vector<std::string> VTSMSContactsViewController::columnHeadings(bool translatedMobile) {
    // The name columns follow the address book's display order. With first name first, FirstName
    // is column 2 and LastName column 4; otherwise they swap. columnValues makes the same test, so
    // headings and values stay aligned, ten of each.
    const bool givenFirst = VTAddressBook::isFirstNameFirst();
    return {tr("Group"),
            tr(givenFirst ? "FirstName" : "LastName"),
            tr("MiddleName"),
            tr(givenFirst ? "LastName" : "FirstName"),
            tr("NickName"),
            tr("NickOrFirstName"),
            tr("Company"),
            tr("Department"),
            tr("JobTitle"),
            // A workbook keeps "Mobile" as it is, so any importer finds the column.
            translatedMobile ? tr("Mobile") : std::string("Mobile")};
}

std::vector<std::string> VTSMSContactsViewController::columnValues(const ContactEntry& entry) {
    // A null contact reads as this empty static contact, so its row has empty names but still
    // carries the entry's address.
    static const VTContact nobody;
    const VTContact& c = entry.contact ? *entry.contact : nobody;
    const bool givenFirst = VTAddressBook::isFirstNameFirst();
    // For NickOrFirstName: a nickname of only spaces trims to empty and gives the first name. The
    // NickName column keeps the untrimmed nickname.
    const std::string nick = pf::trim(c.nickName);
    return {"",
            givenFirst ? c.firstName : c.lastName,
            c.middleName,
            givenFirst ? c.lastName : c.firstName,
            c.nickName,
            nick.empty() ? c.firstName : nick,
            c.company,
            c.department,
            c.jobTitle,
            entry.address()};
}

// Builds one VTGroupMessage with the body, the attachments, the translated headings and one
// recipient per entry. It wraps that in a new VTGroupMessages and fills contactIds in step. Both
// outputs replace what the caller passed in.
void VTSMSContactsViewController::saveToGroupMessages(std::shared_ptr<VTGroupMessages>& groupMessages,
                                                      std::vector<std::int64_t>& contactIds,
                                                      const std::vector<ContactEntry>& entries) const {
    auto block = std::make_shared<VTGroupMessage>();
    block->message = getFinalMessageBody();
    block->attachments = smsAttachments_;
    // true: the send side gets a translated "Mobile" heading, unlike the workbook.
    block->columnHeaders = columnHeadings(true);
    contactIds.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto recipient = std::make_shared<VTGroupRecipient>();
        recipient->mobile = entries[i].address();
        recipient->fieldValues = columnValues(entries[i]);
        // Recipient ids are the entries' positions, not address-book ids. Three entries get ids 0,
        // 1 and 2, and setNextContactId below continues at 3.
        recipient->contactId = static_cast<std::int64_t>(i);
        // Every recipient starts ticked, so the send side sends to all of them.
        recipient->selected = true;
        block->contacts.push_back(recipient);
        contactIds.push_back(recipient->contactId);
    }
    groupMessages = std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{block});
    groupMessages->setNextContactId(static_cast<std::int32_t>(entries.size()));
}

// A saved workbook's own path when savedWorkbook() holds. Otherwise it is a name in the documents
// folder made of today's date as year, month and day digits, plus ".xls".
std::string VTSMSContactsViewController::sourceFilePath() const {
    if (savedWorkbook()) return savedFilePath_;
    return pf::format("%@%@.xls", VTContactsUtil::documentFilePath(),
                      pf::DateFormatter("yyyyMMdd").stringFromDate(pf::Clock::date()));
}

// --- How to send ---------------------------------------------------------------------

bool VTSMSContactsViewController::openAccountChooser() {
    // When makeAccountChooser gives no chooser, false lets the caller go on with the default
    // account.
    auto chooser = VTSMSComposeSend::makeAccountChooser(
        compose::as<VTChooseSMSServiceAccountViewControllerDelegate>(*this), smsServiceAccount_);
    if (!chooser) return false;
    push(chooser);
    return true;
}

void VTSMSContactsViewController::toolbarSendAction() {
    // The delivery report holds a row per recipient under its three leading
    // rows; a send it could not hold is not started.
    const std::int64_t rows = static_cast<std::int64_t>(tickedEntries().size()) + 3;
    if (rows > kXlsMaxRows) {
        NotifyWithErrorMessage(pf::format(tr("%@ recipients are ticked, but a delivery report holds at most %@. Tick "
                                             "fewer and send them in turns."),
                                          std::to_string(rows - 3), std::to_string(kXlsMaxRows - 3)));
        return;
    }
    // When a chooser is pushed, sending goes on in its callback. Otherwise the default account is
    // used at once.
    if (VTGroupMessages::getSMSServiceSupported() && openAccountChooser()) return;
    // The account found may be empty; sendGroupSMS then takes the path that has no service
    // account.
    smsServiceAccount_ = VTSMSServiceAccounts::shared().getAccountWithId(VTGroupMessages::getDefaultSMSServiceAccountId());
    sendGroupSMS();
}

void VTSMSContactsViewController::vtChooseSMSServiceAccountViewController_smsServiceAccount(
    VTChooseSMSServiceAccountViewController& chooser, const std::shared_ptr<VTSMSServiceAccount>& account) {
    // Stored before the chooser is dropped, since sendGroupSMS reads the member.
    smsServiceAccount_ = account;
    VTSMSComposeSend::dropAccountChooser(chooser, navigationController());
    sendGroupSMS();
}

// --- The hand-over -------------------------------------------------------------------

void VTSMSContactsViewController::sendGroupSMS(bool reminded) {
    const std::vector<ContactEntry> entries = tickedEntries();
    // With no ticked entries, nothing is sent and no screen opens.
    if (entries.empty()) return;
    std::vector<std::string> addresses;
    for (const auto& entry : entries) addresses.push_back(entry.address());
    // Holds one body per entry, or no value when all entries share one body.
    std::optional<std::vector<std::string>> bodies = generateBodies(entries);

    // The reminder comes only for a shared body with no service account, and only while it is not
    // turned off. The alert's answer calls back with reminded set, so it is not asked twice.
    if (!reminded && !bodies && !smsServiceAccount_ &&
        !VTSMSComposeSend::groupIMessageWarningOff()) {
        VTSMSComposeSend::showGroupIMessageWarning(compose::as<pf::ui::AlertViewDelegate>(*this),
                                                   kGroupIMessageAlertTag);
        return;
    }

    std::vector<bool> duplicates = duplicateFlags(entries, bodies);
    std::shared_ptr<VTGroupMessages> groupMessages;
    std::vector<std::int64_t> contactIds;
    saveToGroupMessages(groupMessages, contactIds, entries);

    // A group send has one shared body and no service account. The posted type follows the same
    // cases: the account's server when there is an account, "individual" for one body per entry,
    // and "group" otherwise.
    const bool group = !bodies && !smsServiceAccount_;
    std::string type = "contact_group_sms";
    if (smsServiceAccount_) type = "contact_" + smsServiceAccount_->server;
    else if (bodies) type = "contact_individual_sms";
    pf::NotificationCenter::defaultCenter().post(kSendGroupSMSNotification, nullptr,
                                                 pf::Value(pf::Dictionary{{"type", pf::Value(type)}}));

    std::shared_ptr<VTSMSSendViewController> sender = VTSMSComposeSend::makeSendScreen(group);
    sender->setSmsPhonenumbers(std::move(addresses));
    // Taken before `bodies` is moved into the send screen.
    const bool perRow = bodies.has_value();
    sender->setSmsBodies(std::move(bodies));
    sender->setSmsDuplicates(std::move(duplicates));
    // The one shared body is set only when there are no per-entry bodies.
    if (!perRow) sender->setSmsBody(getFinalMessageBody());
    sender->setSmsServiceAccount(smsServiceAccount_);
    sender->setGroupMessages(groupMessages);
    sender->setSmsContactIds(std::move(contactIds));
    sender->setSourceFilePath(sourceFilePath());
    // Tells the send screen whether the source path names a workbook that was actually saved.
    sender->setSourceIsFile(savedWorkbook());
    sender->setSmsAttachments(smsAttachments_);
    push(sender);
}

void VTSMSContactsViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    // Only the group iMessage reminder is handled here.
    if (alert.tag() != kGroupIMessageAlertTag) return;
    // The answer is kept for later sends. If keeping it fails, there is a warning, and the send
    // still goes ahead.
    if (!VTSMSComposeSend::keepGroupIMessageWarningAnswer(buttonIndex))
        NotifyWithErrorMessage(tr("The setting could not be saved."));
    sendGroupSMS(true);
}
