#include "compose/VTSMSSendViewController.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "compose/VTPhotoAttachmentFiles.h"
#include "compose/VTSMSHandOver.h"
#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "compose/VTSMSSendWindow.h"
#include "compose/VTSMSUnfinishedSend.h"
#include "core/model/VTSendResult.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TextMetrics.h"
#include "shell/ui/POProgressHUD.h"

namespace fs = std::filesystem;
using pf::ui::Rect;

namespace {

pf::ui::Font cellFont() { return pf::ui::Font::named("Helvetica", 17); }

constexpr double kHeaderHeight = 70;
constexpr double kFooterHeight = 70;
constexpr double kEmptyToRowHeight = 58;
constexpr double kMaxTextWidth = 800;

std::vector<std::string> stringsFrom(const pf::Value& value) {
    std::vector<std::string> out;
    for (const pf::Value& v : value.arrayValue()) out.push_back(v.stringValue());
    return out;
}

// The documents folder's path of a report name.
std::string documentPath(const std::string& fileName) { return VTContactsUtil::documentFilePath() + fileName; }

// A row's result, dated now.
VTSendResult resultNow(std::int32_t code, const std::string& errorCode, const std::string& message,
                       const std::string& service) {
    VTSendResult result;
    result.sendResult = code;
    result.errorCode = errorCode;
    result.errorMessage = message;
    result.serviceName = service;
    result.sendTimeStamp = pf::Clock::date();
    return result;
}

}  // namespace

VTSMSSendViewController::VTSMSSendViewController() : VTSMSSendViewController(Countdown{}) {}

VTSMSSendViewController::VTSMSSendViewController(Countdown countdown) : countdown_(countdown) {
    navigationItem().hidesBackButton = true;
}

VTSMSSendViewController::~VTSMSSendViewController() { stopStepTimer(); }

// --- Rows ---------------------------------------------------------------------

std::vector<std::string> VTSMSSendViewController::numbersOfRow(std::int32_t row) const {
    std::vector<std::string> out;
    if (row < 0 || row >= rowCount()) return out;
    auto add = [&out](const std::string& number) {
        if (!pf::trim(number).empty()) out.push_back(number);
    };
    add(smsPhonenumbers_[static_cast<std::size_t>(row)]);
    if (static_cast<std::size_t>(row) < smsccPhonenumbers_.size())
        for (const auto& n : smsccPhonenumbers_[static_cast<std::size_t>(row)]) add(n);
    return out;
}

std::optional<std::string> VTSMSSendViewController::bodyOfRow(std::int32_t row) const {
    if (!smsBodies_) return smsBody_;
    if (row < 0 || static_cast<std::size_t>(row) >= smsBodies_->size()) return std::nullopt;
    return (*smsBodies_)[static_cast<std::size_t>(row)];
}

bool VTSMSSendViewController::isDuplicateRow(std::int32_t row) const {
    return row >= 0 && static_cast<std::size_t>(row) < smsDuplicates_.size() && smsDuplicates_[static_cast<std::size_t>(row)];
}

std::optional<std::int64_t> VTSMSSendViewController::contactIdOfRow(std::int32_t row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= smsContactIds_.size()) return std::nullopt;
    return smsContactIds_[static_cast<std::size_t>(row)];
}

std::optional<std::string> VTSMSSendViewController::rowProblem(std::int32_t row) const {
    const std::vector<std::string> numbers = numbersOfRow(row);
    if (numbers.empty()) return tr("This row has no phone number.");
    if (!bodyOfRow(row)) return tr("This row has no message.");
    if (smsServiceAccount_) {
        // A service sends to phone numbers only: no request goes out for an
        // e-mail address (the phone's composer takes them).
        for (const std::string& number : numbers)
            if (number.find('@') != std::string::npos)
                return VTSMSSendInFlight::notSentMessage(
                    pf::format(tr("%@ is an e-mail address, and %@ sends text messages to phone numbers only."),
                               pf::trim(number), smsServiceAccount_->server));
    }
    return std::nullopt;
}

std::string VTSMSSendViewController::getMobileTo(std::int64_t row) const {
    if (row < 0 || row >= rowCount()) return "";
    std::string text = smsPhonenumbers_[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(row) < smsccPhonenumbers_.size()) {
        for (const auto& n : smsccPhonenumbers_[static_cast<std::size_t>(row)]) {
            if (!text.empty()) text += ",";
            text += n;
        }
    }
    return text;
}

std::string VTSMSSendViewController::bodyText(std::int64_t row) const {
    if (!smsBodies_) return smsBody_;
    if (row < 0 || static_cast<std::size_t>(row) >= smsBodies_->size()) return "";
    return (*smsBodies_)[static_cast<std::size_t>(row)];
}

std::vector<std::shared_ptr<VTGroupAttachment>> VTSMSSendViewController::picturesOfRow(std::int32_t row) const {
    return VTSMSSendWindow::picturesOf(groupMessages_.get(), contactIdOfRow(row));
}

bool VTSMSSendViewController::samePictures(std::int32_t row, std::int32_t other) const {
    return VTSMSSendWindow::samePictures(groupMessages_.get(), contactIdOfRow(row), contactIdOfRow(other));
}

void VTSMSSendViewController::attachPictures(pf::messageui::MessageComposeViewController& composer,
                                             std::int32_t row) const {
    if (VTContactsUtil::belowOS7()) return;
    for (const auto& picture : picturesOfRow(row)) {
        std::optional<std::string> bytes = pf::FileManager::readFile(picture->filePath);
        std::shared_ptr<VTFileObject> file = VTContactsUtil::getFileAttr(picture->filePath);
        if (!bytes || !file) {
            pf::log(pf::LogLevel::Warning,
                    pf::format("send: the picture %@ cannot be read; the message goes without it", picture->filePath));
            continue;
        }
        pf::Data data;
        data.bytes.assign(bytes->begin(), bytes->end());
        composer.addAttachmentData(std::move(data), picture->typeIdentifier, file->fileName);
    }
}

std::string VTSMSSendViewController::composerBody(const std::string& body) {
    if (!VTContactsUtil::belowOS6()) return body;
    std::string out;
    for (char c : body) {
        if (c == '<') out += "&lt";
        else out += c;
    }
    return out;
}

double VTSMSSendViewController::usableInterval(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? static_cast<double>(seconds) : 0.0;
}

std::int32_t VTSMSSendViewController::wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return static_cast<std::int32_t>(std::min(seconds, 2e9));
}

std::shared_ptr<POProgressHUD> VTSMSSendViewController::makeWaitingHUD(int tag) {
    auto hud = POProgressHUD::create(view());
    view()->addSubview(hud);
    hud->setMode(POProgressHUD::kModeDeterminate);
    hud->setTag(tag);
    hud->setLabelText(tr("Waiting"));
    hud->setDelegate(std::dynamic_pointer_cast<POProgressHUDDelegate>(shared_from_this()));
    return hud;
}

// --- Progress and results -----------------------------------------------------

void VTSMSSendViewController::updateProgress() {
    const std::int32_t rows = rowCount();
    if (progressNo_ >= 0 && progressNo_ < rows) currentIndex_ = progressNo_;
    if (progressView_)
        progressView_->setProgress(rows > 0 ? std::min(1.0, static_cast<double>(progressNo_ + 1) / rows) : 0.0);
    if (progressLabel_) progressLabel_->setText(pf::format("%d/%d", std::min(progressNo_ + 1, rows), rows));
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTSMSSendViewController::updateSendResult(std::int32_t code, const std::string& errorCode,
                                               const std::string& errorMessage, const std::string& serviceName) {
    recordResult(progressNo_, code, errorCode, errorMessage, serviceName);
}

void VTSMSSendViewController::recordResult(std::int32_t row, std::int32_t code, const std::string& errorCode,
                                           const std::string& errorMessage, const std::string& serviceName) {
    if (storeResult(row, code, errorCode, errorMessage, serviceName)) hasSendResults_ = true;
}

bool VTSMSSendViewController::storeResult(std::int32_t row, std::int32_t code, const std::string& errorCode,
                                          const std::string& errorMessage, const std::string& serviceName) {
    std::optional<std::int64_t> id = contactIdOfRow(row);
    if (!groupMessages_ || !id) return false;
    const VTSendResult result = resultNow(code, errorCode, errorMessage, serviceName);
    if (auto recipient = groupMessages_->getContactWithId(*id)) {
        recipient->setSendOutcome(result);
        recipient->selected = false;
    } else {
        pf::log(pf::LogLevel::Warning, pf::format("send: row %d has no recipient %@ in its list", row + 1,
                                                  std::to_string(*id)));
    }
    if (!VTSMSSendRecords::saveResult(*id, result))
        pf::log(pf::LogLevel::Error, pf::format("send: the result of row %d was not stored", row + 1));
    return true;
}

void VTSMSSendViewController::recordRows(const VTSMSSendInFlight& record) {
    const VTSMSSendInFlight::Result result = record.result();
    for (std::int32_t row = record.row; row < record.row + record.rowCount; ++row)
        if (!isDuplicateRow(row)) recordResult(row, result.code, result.errorCode, result.errorMessage, record.serviceName);
}

void VTSMSSendViewController::updateSelectedFrom(std::int32_t from, std::int32_t to) {
    if (!groupMessages_ || from >= to) return;
    for (std::int32_t row = std::max(from, 0); row < to; ++row) {
        std::optional<std::int64_t> id = contactIdOfRow(row);
        if (!id) break;
        if (auto recipient = groupMessages_->getContactWithId(*id)) recipient->selected = false;
    }
}

// --- Stored state -------------------------------------------------------------

namespace {

const char* const kLegacyKeys[] = {
    VTSMSSendViewController::kPhonenumbersKey,  VTSMSSendViewController::kCcPhonenumbersKey,
    VTSMSSendViewController::kBodiesKey,        VTSMSSendViewController::kBodyKey,
    VTSMSSendViewController::kDuplicatesKey,    VTSMSSendViewController::kServiceAccountKey,
    VTSMSSendViewController::kContactIdsKey,    VTSMSSendViewController::kGroupMessagesKey,
    VTSMSSendViewController::kSourceFilePathKey, VTSMSSendViewController::kAttachmentsKey};

bool legacyBatchStored() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    for (const char* key : kLegacyKeys)
        if (!defaults.objectForKey(key).isNull()) return true;
    return false;
}

// A batch an earlier version kept in the user defaults.
VTSMSSendBatch legacyBatch() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    VTSMSSendBatch b;
    b.phonenumbers = stringsFrom(defaults.objectForKey(VTSMSSendViewController::kPhonenumbersKey));
    for (const pf::Value& row : defaults.arrayForKey(VTSMSSendViewController::kCcPhonenumbersKey))
        b.ccPhonenumbers.push_back(stringsFrom(row));
    if (pf::Value bodies = defaults.objectForKey(VTSMSSendViewController::kBodiesKey); bodies.isArray())
        b.bodies = stringsFrom(bodies);
    for (const pf::Value& d : defaults.arrayForKey(VTSMSSendViewController::kDuplicatesKey))
        b.duplicates.push_back(d.boolValue());
    b.body = defaults.stringForKey(VTSMSSendViewController::kBodyKey);
    if (pf::Data data = defaults.dataForKey(VTSMSSendViewController::kServiceAccountKey); !data.bytes.empty())
        b.smsServiceAccount = pf::KeyedUnarchiver::unarchive<VTSMSServiceAccount>(data);
    for (const pf::Value& id : defaults.arrayForKey(VTSMSSendViewController::kContactIdsKey))
        b.smsContactIds.push_back(id.integerValue());
    if (pf::Data data = defaults.dataForKey(VTSMSSendViewController::kGroupMessagesKey); !data.bytes.empty())
        b.groupMessages = pf::KeyedUnarchiver::unarchive<VTGroupMessages>(data);
    b.sourceFilePath = defaults.stringForKey(VTSMSSendViewController::kSourceFilePathKey);
    for (const pf::Value& a : defaults.arrayForKey(VTSMSSendViewController::kAttachmentsKey))
        if (auto attachment = std::dynamic_pointer_cast<VTGroupAttachment>(pf::KeyedUnarchiver::objectFromValue(a)))
            b.attachments.push_back(std::move(attachment));
    return b;
}

void removeLegacyBatch() {
    if (!legacyBatchStored()) return;
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    for (const char* key : kLegacyKeys) defaults.removeObjectForKey(key);
    if (!defaults.synchronize()) pf::log(pf::LogLevel::Error, "send: the user defaults could not be written");
}

// The recipient id of `row` of a batch: the record's own when it names one,
// else the batch's; nullopt for none (a duplicate a window passed over).
std::optional<std::int64_t> idOfRow(const VTSMSSendBatch& b, const VTSMSSendInFlight* record, std::int32_t row) {
    if (record && row >= record->row && static_cast<std::size_t>(row - record->row) < record->contactIds.size()) {
        const std::int64_t id = record->contactIds[static_cast<std::size_t>(row - record->row)];
        return id >= 0 ? std::optional<std::int64_t>(id) : std::nullopt;
    }
    if (row < 0 || static_cast<std::size_t>(row) >= b.smsContactIds.size()) return std::nullopt;
    if (static_cast<std::size_t>(row) < b.duplicates.size() && b.duplicates[static_cast<std::size_t>(row)])
        return std::nullopt;
    return b.smsContactIds[static_cast<std::size_t>(row)];
}

// The numbers of a row of the batch, as the individual screen sends them.
std::vector<std::string> numbersOfBatchRow(const VTSMSSendBatch& b, std::int32_t row) {
    std::vector<std::string> out;
    if (row < 0 || static_cast<std::size_t>(row) >= b.phonenumbers.size()) return out;
    const auto r = static_cast<std::size_t>(row);
    if (!pf::trim(b.phonenumbers[r]).empty()) out.push_back(b.phonenumbers[r]);
    if (r < b.ccPhonenumbers.size())
        for (const auto& n : b.ccPhonenumbers[r])
            if (!pf::trim(n).empty()) out.push_back(n);
    return out;
}

using StoredResults = VTSMSSendViewController::Results;

// What the recipients of the rows `record` covers get once their outcome is
// final (the numbers still in flight may have been sent), by recipient id.
// None for a composer whose message never reached the outbox: it sent
// nothing, so its rows stay unsent (a report sent again ticks them), not
// failed.
StoredResults settledResults(const VTSMSSendViewController::SavedBatch& b, VTSMSSendInFlight record) {
    StoredResults out;
    record.markUnknownOutcomes();
    const VTSMSSendInFlight::Result result = record.result();
    const bool composerSentNothing =
        record.serviceName.empty() && record.retryableIndices().size() == record.numbers.size();
    if (composerSentNothing) return out;
    for (std::int32_t row = record.row; row < record.row + record.rowCount; ++row)
        if (std::optional<std::int64_t> id = idOfRow(b, &record, row))
            out[*id] = std::make_shared<VTSendResult>(
                resultNow(result.code, result.errorCode, result.errorMessage, record.serviceName));
    return out;
}

// Records the outcome of every row `record` covers and passes them over:
// the position moves past them before the record goes, so a second load
// finds the same.
void settleRecord(VTSMSSendViewController::SavedBatch& b, VTSMSSendInFlight& record) {
    for (const auto& [id, result] : settledResults(b, record))
        if (!VTSMSSendRecords::saveResult(id, *result))
            pf::log(pf::LogLevel::Error,
                    pf::format("send: the result of recipient %@ was not stored", std::to_string(id)));
    b.progressNo = std::max(b.progressNo, record.row + record.rowCount);
    if (VTSMSSendRecords::saveProgress(b.progressNo) && VTSMSSendRecords::removeInFlight())
        pf::log(pf::LogLevel::Info,
                pf::format("send: rows %d to %d were on their way; the send goes on at row %d", record.row + 1,
                           record.row + record.rowCount, b.progressNo + 1));
    else
        pf::log(pf::LogLevel::Error, "send: the rows in flight could not be passed over in the store");
}

// Puts what is known of every recipient of `list` on it: `results`, and
// "may have been sent" for those whose outcome is unknown.
void putKnownOutcomes(VTGroupMessages& list, const std::vector<std::int64_t>& unknownIds,
                      const StoredResults& results) {
    const std::unordered_set<std::int64_t> unknown(unknownIds.begin(), unknownIds.end());
    for (const auto& block : list.getGroupMessages()) {
        if (!block) continue;
        for (const auto& recipient : block->contacts) {
            if (!recipient) continue;
            if (auto found = results.find(recipient->contactId); found != results.end()) {
                recipient->setSendOutcome(*found->second);
            } else if (unknown.count(recipient->contactId)) {
                recipient->sendResult = VTSMSSendViewController::kResultFailed;
                recipient->errorCode.clear();
                recipient->errorMessage = VTSMSSendInFlight::mayHaveBeenSentMessage(
                    tr("What became of this message was not recorded."));
            }
        }
    }
}

// The rows of a batch as the hand-over gave them.
VTSMSHandOver::Lists handOverLists(const std::vector<std::string>& numbers,
                                   const std::vector<std::vector<std::string>>& ccNumbers,
                                   const std::optional<std::vector<std::string>>& bodies, const std::string& body,
                                   const std::vector<std::int64_t>& ids) {
    VTSMSHandOver::Lists lists;
    lists.phonenumbers = numbers;
    lists.ccPhonenumbers = ccNumbers;
    lists.contactIds = ids;
    lists.messageBodies = bodies;
    if (!bodies) lists.messageBody = body;
    return lists;
}

// Per row, what the record of a duplicate row says ("" for the others): the
// rows of the delivery report, as `list` writes it, whose message already
// reached its numbers.
std::vector<std::string> duplicateMessagesOf(const VTSMSHandOver::Lists& rows, const std::vector<bool>& flags,
                                             const VTGroupMessages* list) {
    std::vector<std::string> out(rows.phonenumbers.size());
    if (std::none_of(flags.begin(), flags.end(), [](bool f) { return f; })) return out;
    const auto twins = VTSMSHandOver::duplicateTwins(rows, list, VTGroupMessages::getDefaultMapURLType());
    const auto reportRows = list ? list->workbookRows() : std::unordered_map<std::int64_t, std::int64_t>();
    for (std::size_t i = 0; i < out.size() && i < flags.size(); ++i) {
        if (!flags[i]) continue;
        std::vector<std::string> named;
        for (std::int64_t id : twins[i]) {
            auto found = reportRows.find(id);
            if (found != reportRows.end()) named.push_back(std::to_string(found->second));
        }
        if (named.empty())
            out[i] = tr("Not sent: an earlier message went to the same number with the same text.");
        else
            out[i] = pf::format(named.size() == 1 ? tr("Not sent: row %@ has the same number and text.")
                                                  : tr("Not sent: rows %@ have the same numbers and text."),
                                pf::join(named, ", "));
    }
    return out;
}

// Puts "Duplicated" with its message on the recipient of each duplicate row
// that has no result of this send: a duplicate's record names the rows that
// carry its message in every report, also when the run never reached it or
// its result was lost, so that the report sent again never sends it.
void putDuplicateOutcomes(VTGroupMessages& list, const std::vector<std::int64_t>& ids, const std::vector<bool>& flags,
                          const std::vector<std::string>& messages, const std::string& service,
                          const StoredResults& results) {
    for (std::size_t i = 0; i < flags.size() && i < ids.size() && i < messages.size(); ++i) {
        if (!flags[i] || results.count(ids[i])) continue;
        auto recipient = list.getContactWithId(ids[i]);
        if (!recipient) continue;
        recipient->sendResult = VTSMSSendViewController::kResultDuplicated;
        recipient->errorCode.clear();
        recipient->errorMessage = messages[i];
        recipient->serviceName = service;
        recipient->sendTimeStamp.reset();
    }
}

// The same for a saved batch whose recipients have `results`, on the list
// its report is written from.
void putDuplicateOutcomes(VTGroupMessages& list, const VTSMSSendBatch& b, const StoredResults& results) {
    const VTSMSHandOver::Lists rows =
        handOverLists(b.phonenumbers, b.ccPhonenumbers, b.bodies, b.body, b.smsContactIds);
    putDuplicateOutcomes(list, b.smsContactIds, b.duplicates, duplicateMessagesOf(rows, b.duplicates, &list),
                         b.smsServiceAccount ? b.smsServiceAccount->server : "", results);
}

// Rows as the user counts them ("3, 4, 9"); past the first few, how many
// more there are.
std::string rowList(const std::vector<std::int32_t>& rows) {
    constexpr std::size_t kShown = 10;
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < rows.size() && i < kShown; ++i) shown.push_back(std::to_string(rows[i] + 1));
    if (rows.size() <= kShown) return pf::join(shown, ", ");
    return pf::format(tr("%@ and %d more"), pf::join(shown, ", "), static_cast<int>(rows.size() - kShown));
}

// Through an account every row before the position got its result as it
// ended (a duplicate and a row passed over too). One that has none was lost
// from the store, so what became of its message is not known: it is
// recorded as "may have been sent" (never "Unsent", which a resume or the
// report's reader would send again), and the user is told.
void settleLostResults(VTSMSSendViewController::SavedBatch& b, StoredResults& results) {
    if (!b.smsServiceAccount) return;  // the composer's rows keep no result
    std::vector<std::int32_t> lost;
    const std::int32_t end = std::min<std::int32_t>(b.progressNo, static_cast<std::int32_t>(b.smsContactIds.size()));
    for (std::int32_t row = 0; row < end; ++row)
        if (std::optional<std::int64_t> id = idOfRow(b, nullptr, row); id && !results.count(*id)) lost.push_back(row);
    if (lost.empty()) return;
    const std::string message =
        VTSMSSendInFlight::mayHaveBeenSentMessage(tr("The record of what became of this message was lost."));
    for (std::int32_t row : lost) {
        const std::int64_t id = *idOfRow(b, nullptr, row);
        auto result = std::make_shared<VTSendResult>(resultNow(VTSMSSendViewController::kResultFailed, "", message,
                                                               b.smsServiceAccount->server));
        if (!VTSMSSendRecords::saveResult(id, *result)) {
            pf::log(pf::LogLevel::Error, pf::format("send: the result of row %d was not stored", row + 1));
            b.unknownContactIds.push_back(id);
            continue;
        }
        results[id] = std::move(result);
    }
    pf::log(pf::LogLevel::Warning,
            pf::format("send: the results of %d rows before the position were lost", static_cast<int>(lost.size())));
    b.notices.push_back(pf::format(
        lost.size() == 1
            ? tr("The record of what became of the message of row %@ was lost: it is reported as \"may have been "
                 "sent\" and is not sent again.")
            : tr("The records of what became of the messages of rows %@ were lost: they are reported as \"may have "
                 "been sent\" and are not sent again."),
        rowList(lost)));
}

}  // namespace

const std::vector<std::string>& VTSMSSendViewController::duplicateMessages() {
    if (!duplicateMessages_) {
        const VTSMSHandOver::Lists rows =
            handOverLists(smsPhonenumbers_, smsccPhonenumbers_, smsBodies_, smsBody_, smsContactIds_);
        duplicateMessages_ = duplicateMessagesOf(rows, smsDuplicates_, groupMessages_.get());
    }
    return *duplicateMessages_;
}

std::string VTSMSSendViewController::duplicateMessage(std::int32_t row) {
    const std::vector<std::string>& messages = duplicateMessages();
    return row >= 0 && static_cast<std::size_t>(row) < messages.size() ? messages[static_cast<std::size_t>(row)] : "";
}

bool VTSMSSendViewController::saveData() {
    // The position first: a stored batch without one is a send whose
    // progress was lost.
    storedProgressNo_.reset();
    if (!saveProgress()) return false;
    if (resumedRun_ && VTSMSSendBatch::exists()) return true;
    VTSMSSendBatch b;
    b.phonenumbers = smsPhonenumbers_;
    b.ccPhonenumbers = smsccPhonenumbers_;
    b.bodies = smsBodies_;
    b.duplicates = smsDuplicates_;
    b.body = smsBody_;
    b.smsServiceAccount = smsServiceAccount_;
    b.smsContactIds = smsContactIds_;
    b.groupMessages = groupMessages_;
    b.sourceFilePath = sourceFilePath_;
    b.attachments = smsAttachments_;
    pf::Error error;
    if (!VTSMSSendBatch::save(b, &error)) return false;
    removeLegacyBatch();
    if (!VTSMSSendRecords::saveSource(sourceFilePath_, sourceIsFile_))
        pf::log(pf::LogLevel::Error, "send: the source of the batch was not stored");
    if (!VTSMSSendRecords::savePictureStamps(picturePaths(b)))
        pf::log(pf::LogLevel::Error, "send: the stamps of the batch's pictures were not stored");
    return true;
}

std::vector<std::string> VTSMSSendViewController::picturePaths(const VTSMSSendBatch& batch) {
    std::vector<std::string> paths;
    // A service takes text alone: a send through an account needs no picture.
    if (batch.smsServiceAccount) return paths;
    auto add = [&paths](const std::vector<std::shared_ptr<VTGroupAttachment>>& attachments) {
        for (const auto& a : attachments)
            if (a && a->type == VTGroupAttachment::kTypePicture && !a->filePath.empty() &&
                std::find(paths.begin(), paths.end(), a->filePath) == paths.end())
                paths.push_back(a->filePath);
    };
    add(batch.attachments);
    if (batch.groupMessages)
        for (const auto& block : batch.groupMessages->getGroupMessages())
            if (block) add(block->attachments);
    return paths;
}

bool VTSMSSendViewController::saveProgress() {
    // Each row starts by storing its position, which the row before stored
    // already as it ended: a write that would change nothing is left out.
    if (storedProgressNo_ == progressNo_) return true;
    if (VTSMSSendRecords::saveProgress(progressNo_)) {
        storedProgressNo_ = progressNo_;
        return true;
    }
    storedProgressNo_.reset();
    pf::log(pf::LogLevel::Error, pf::format("send: the position (row %d) was not stored", progressNo_ + 1));
    return false;
}

void VTSMSSendViewController::advanceTo(std::int32_t progressNo) {
    progressNo_ = progressNo;
    saveProgress();
}

void VTSMSSendViewController::beginRecordGroup() { VTSMSSendRecords::beginGroup(); }

bool VTSMSSendViewController::commitRecordGroup(const std::string& what) {
    if (VTSMSSendRecords::commitGroup()) return true;
    // The position of the group was not stored after all.
    storedProgressNo_.reset();
    pf::log(pf::LogLevel::Error, "send: " + what + " was not stored");
    return false;
}

void VTSMSSendViewController::commitRecordGroupLater() { VTSMSSendRecords::commitGroupLater(); }

bool VTSMSSendViewController::removeSavedData() {
    VTSMSSendRecords::Ending ending;
    ending.batch = VTSMSSendBatch::identity();
    return endStoredSend(ending, "");
}

namespace {

// While this process ends a send on a worker (a run's report), what the
// worker holds of it: what it has noted is its own, not what a kill left.
// Main thread only.
std::weak_ptr<void> gEndingUnderWay;

bool endingUnderWay() { return !gEndingUnderWay.expired(); }

}  // namespace

bool VTSMSSendViewController::endStoredSend(const VTSMSSendRecords::Ending& ending, const std::string& asideWhy) {
    if (!VTSMSSendRecords::endSend(ending)) {
        pf::log(pf::LogLevel::Error, "send: the end of the stored send was not stored; it stays as it was");
        return false;
    }
    clearEndedSend(asideWhy);
    return true;
}

bool VTSMSSendViewController::clearEndedSend(const std::string& asideWhy) {
    const std::optional<VTSMSSendRecords::Ending> ended = VTSMSSendRecords::endedSend();
    if (!ended) return true;
    // Only the batch the send had: one stored since is another send's.
    if (!ended->batch.empty() && VTSMSSendBatch::identity() == ended->batch) {
        if (ended->setAside) VTSMSSendBatch::setAside(asideWhy.empty() ? "its parts could not be read" : asideWhy);
        else (void)VTSMSSendBatch::remove();
        if (VTSMSSendBatch::identity() == ended->batch) {
            pf::log(pf::LogLevel::Error, "send: the batch of a send that has ended was not removed");
            return false;
        }
    }
    removeLegacyBatch();
    if (!VTSMSSendRecords::forgetEndedSend())
        pf::log(pf::LogLevel::Warning, "send: the mark of a send that has ended was not removed");
    // The pictures a message screen let go of while this send needed them
    // go with it.
    VTPhotoAttachmentFiles::removeFilesNoLongerNeeded();
    return true;
}

bool VTSMSSendViewController::settleEnding(const std::string& asideWhy) {
    assert(pf::isMainThread());
    if (endingUnderWay()) {
        // What the worker marked ended is no send to offer, though not yet
        // cleared.
        const std::optional<VTSMSSendRecords::Ending> ended = VTSMSSendRecords::endedSend();
        return !ended || ended->batch.empty() || VTSMSSendBatch::identity() != ended->batch;
    }
    if (std::optional<VTSMSSendRecords::Ending> noted = VTSMSSendRecords::notedEnding()) {
        std::error_code ec;
        if (!noted->report.empty() && fs::is_regular_file(documentPath(noted->report), ec)) {
            // The report was put in place before the process ended: the send
            // has ended with it, and is never offered again.
            pf::log(pf::LogLevel::Info, "send: ended the send whose report " + noted->report + " was written");
            if (!VTSMSSendRecords::endSend(*noted)) {
                pf::log(pf::LogLevel::Error, "send: the end of a send whose report is written was not stored");
                return false;
            }
        } else if (!VTSMSSendRecords::forgetNotedEnding()) {
            // Left, it is forgotten at the next look all the same.
            pf::log(pf::LogLevel::Warning, "send: an ending whose report was never written was not forgotten");
        }
    }
    return clearEndedSend(asideWhy);
}

void VTSMSSendViewController::removeData() {
    storedProgressNo_.reset();
    removeSavedData();
}

void VTSMSSendViewController::takeSavedBatch(SavedBatch b) {
    const bool perRow = b.bodies.has_value();
    setSmsPhonenumbers(std::move(b.phonenumbers));
    setSmsccPhonenumbers(std::move(b.ccPhonenumbers));
    setSmsBodies(std::move(b.bodies));
    setSmsDuplicates(std::move(b.duplicates));
    setProgressNo(b.progressNo);
    if (!perRow) setSmsBody(std::move(b.body));
    setSmsServiceAccount(std::move(b.smsServiceAccount));
    setGroupMessages(std::move(b.groupMessages));
    setSmsContactIds(std::move(b.smsContactIds));
    setSourceFilePath(std::move(b.sourceFilePath));
    setSourceIsFile(VTSMSSendRecords::sourceIsFile());
    setSmsAttachments(std::move(b.attachments));
    resumedRun_ = true;
}

namespace {

// The screen whose run holds the stored send, from its start to its end.
std::weak_ptr<VTSMSSendViewController>& runUnderWay() {
    static std::weak_ptr<VTSMSSendViewController> screen;
    return screen;
}

}  // namespace

void VTSMSSendViewController::beginRun() {
    runUnderWay() = std::static_pointer_cast<VTSMSSendViewController>(shared_from_this());
    hasSendResults_ = false;
    logCopyHold_.emplace();
    if (!resumedRun_) {
        // A new send: nothing an earlier one stored may be taken for its own,
        // nor left to be read as a send whose progress was lost.
        storedProgressNo_.reset();
        removeSavedData();
        return;
    }
    hasSendResults_ = !VTSMSSendRecords::allResults().empty();
}

pf::Error VTSMSSendViewController::accountProblem() const {
    return smsServiceAccount_ ? smsServiceAccount_->secretProblem() : pf::Error();
}

bool VTSMSSendViewController::hasUnsentMessages() {
    if (!settleEnding()) return false;
    std::optional<std::int32_t> progress = VTSMSSendRecords::progress();
    if ((progress && *progress >= 1) || VTSMSSendRecords::readInFlight().present()) return true;
    // A batch stored at position 0 began and ended before its first message
    // (on either road): nothing went, all is left. One stored without a
    // position: what it sent is no longer known.
    return VTSMSSendBatch::exists() || legacyBatchStored();
}

VTSMSSendViewController::SavedBatch VTSMSSendViewController::loadPhonenumbers() {
    SavedBatch b;
    if (!settleEnding()) return b;
    VTSMSSendBatch::Loaded loaded = VTSMSSendBatch::load();
    if (!loaded.found && legacyBatchStored()) {
        // Moved to a file of its own, once.
        VTSMSSendBatch legacy = legacyBatch();
        if (VTSMSSendBatch::save(legacy)) {
            removeLegacyBatch();
            loaded = VTSMSSendBatch::load();
        } else {
            loaded.found = true;
            loaded.batch = std::make_unique<VTSMSSendBatch>(std::move(legacy));
        }
    }
    if (loaded.batch) static_cast<VTSMSSendBatch&>(b) = std::move(*loaded.batch);
    b.damage = std::move(loaded.damage);

    const std::optional<std::int32_t> stored = VTSMSSendRecords::progress();
    b.progressNo = stored && *stored >= 1 ? *stored : 0;
    VTSMSSendRecords::InFlightRead flight = VTSMSSendRecords::readInFlight();
    if (!loaded.found && ((stored && *stored >= 1) || flight.present())) b.damage.push_back(tr("its file"));
    if (b.sourceFilePath.empty()) b.sourceFilePath = VTSMSSendRecords::source().value_or("");

    if (loaded.found && !stored) {
        // The batch was stored, but what it sent was lost with the
        // position: no row's outcome can be known.
        b.damage.push_back(tr("the record of what it sent"));
        const auto results = VTSMSSendRecords::allResults();
        for (std::int32_t row = 0; static_cast<std::size_t>(row) < b.smsContactIds.size(); ++row)
            if (std::optional<std::int64_t> id = idOfRow(b, nullptr, row); id && !results.count(*id))
                b.unknownContactIds.push_back(*id);
    }

    const std::optional<bool> composerSent =
        flight.record && flight.record->serviceName.empty() ? composerMessageSent(b, *flight.record) : std::nullopt;
    if (composerSent) {
        // A composer was on screen when the run ended: the outbox tells
        // whether its message went. Sent, its rows are done; not sent, they
        // are offered again, the record kept (every number certainly not
        // sent) so that the send stays unfinished until it is resumed or
        // discarded.
        VTSMSSendInFlight& record = *flight.record;
        if (*composerSent) {
            record.setAll(VTSMSSendInFlight::Accepted);
            settleRecord(b, record);
        } else if (b.resumable() && record.row >= b.progressNo) {
            record.setAll(VTSMSSendInFlight::NotSent);
            b.progressNo = record.row;
            if (!VTSMSSendRecords::saveInFlight(record) || !VTSMSSendRecords::saveProgress(b.progressNo))
                pf::log(pf::LogLevel::Error, "send: the composer's rows could not be stored as not sent");
        } else {
            record.setAll(VTSMSSendInFlight::NotSent);
            settleRecord(b, record);
        }
    } else if (flight.record) {
        // What was on its way when the run ended may have gone out: it is
        // never sent again. The numbers of its row that certainly did not
        // get the message are left to the resume.
        VTSMSSendInFlight& record = *flight.record;
        record.markUnknownOutcomes();
        const bool goesOn = b.resumable() && record.rowCount == 1 && !record.serviceName.empty() &&
                            !record.retryableIndices().empty() && record.row >= b.progressNo &&
                            record.numbers == numbersOfBatchRow(b, record.row);
        if (goesOn) {
            b.progressNo = record.row;
            if (!VTSMSSendRecords::saveInFlight(record) || !VTSMSSendRecords::saveProgress(b.progressNo))
                pf::log(pf::LogLevel::Error, "send: the row in flight could not be stored as it stands");
        } else {
            settleRecord(b, record);
        }
    } else if (flight.damaged) {
        // Something was on its way, but what cannot be read: the row at the
        // position may have been sent.
        const std::int32_t row = b.progressNo;
        if (!b.smsServiceAccount && b.resumable()) {
            // Through the composer a window of rows was on its way, and how
            // many cannot be known.
            b.damage.push_back(tr("the record of the message on its way"));
        } else if (std::optional<std::int64_t> id = idOfRow(b, nullptr, row)) {
            const std::string message = VTSMSSendInFlight::mayHaveBeenSentMessage(
                tr("The record of this message was damaged."));
            if (!VTSMSSendRecords::saveResult(*id, resultNow(kResultFailed, "", message,
                                                             b.smsServiceAccount ? b.smsServiceAccount->server : "")))
                pf::log(pf::LogLevel::Error, pf::format("send: the result of row %d was not stored", row + 1));
            b.notices.push_back(pf::format(
                tr("The record of the message that was on its way (row %d) was damaged: it is reported as \"may have "
                   "been sent\" and is not sent again."),
                row + 1));
        } else if (!b.resumable()) {
            b.notices.push_back(tr("The record of the message that was on its way was damaged, and which message it "
                                   "was cannot be told."));
        }
        if (b.resumable() || b.smsServiceAccount) {
            b.progressNo = row + 1;
            if (!VTSMSSendRecords::saveProgress(b.progressNo) || !VTSMSSendRecords::removeInFlight())
                pf::log(pf::LogLevel::Error, "send: the damaged record in flight could not be passed over");
        }
    }

    StoredResults results = VTSMSSendRecords::allResults();
    if (stored && *stored >= 1 && loaded.found) settleLostResults(b, results);
    if (b.groupMessages) putKnownOutcomes(*b.groupMessages, b.unknownContactIds, results);
    return b;
}

std::optional<bool> VTSMSSendViewController::composerMessageSent(const VTSMSSendBatch& b,
                                                                 const VTSMSSendInFlight& record) {
    if (!std::isfinite(record.presentedAt) || record.presentedAt <= 0) return std::nullopt;
    std::string body = b.body;
    if (b.bodies) {
        if (record.row < 0 || static_cast<std::size_t>(record.row) >= b.bodies->size()) return std::nullopt;
        body = (*b.bodies)[static_cast<std::size_t>(record.row)];
    }
    // Two messages to the same numbers with the same text are never both
    // sent (the later is a duplicate): the text tells this composer's apart
    // from an earlier one's written in the same second.
    const std::string written = pf::messageui::Outbox::bodyAsWritten(composerBody(body));
    for (const auto& message :
         pf::messageui::Outbox::textMessagesSince(pf::messageui::Outbox::folder(), pf::Date{record.presentedAt}))
        if (message.recipients == record.numbers && message.body == written) return true;
    return false;
}

std::shared_ptr<VTGroupMessages> VTSMSSendViewController::reportList(const SavedBatch& b, const Results& results,
                                                                    std::string* why) {
    if (b.groupMessages) {
        putKnownOutcomes(*b.groupMessages, b.unknownContactIds, results);
        putDuplicateOutcomes(*b.groupMessages, b, results);
        return b.groupMessages;
    }
    // The list could not be read: the spreadsheet it came from, read again,
    // gives the same recipients under the same ids as long as it has not
    // changed since the send started.
    const std::string source = b.sourceFilePath.empty() ? VTSMSSendRecords::source().value_or("") : b.sourceFilePath;
    if (source.empty() || !VTSMSSendRecords::sourceUnchanged(source)) {
        if (why)
            *why = source.empty() ? tr("its spreadsheet is not known.")
                                  : pf::format(tr("%@ has changed or is gone since the send started."),
                                               pf::lastPathComponent(source));
        return nullptr;
    }
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    if (list->importGroupMessages(source, error) != 0) {
        if (why) *why = error.localizedDescription;
        return nullptr;
    }
    putKnownOutcomes(*list, b.unknownContactIds, results);
    putDuplicateOutcomes(*list, b, results);
    return list;
}

namespace {

// The suffix of a report's name, kept whole when the name is shortened.
constexpr const char* kReportSuffix = "_result";

// Why the writer could not make the report (its answer `rc`), as the end of
// a sentence: what the system said, where a system call failed.
std::string reportFailureReason(std::int32_t rc) {
    switch (rc) {
        case kXlsWriteTooManyRows: return tr("it would hold more rows than a workbook can");
        case kXlsWriteTooManyColumns: return tr("it would hold more columns than a workbook can");
        case kXlsWriteTooLarge: return tr("it would be larger than a workbook can be");
        case kXlsWriteNoMemory:
        case kXlsWriteCellNoMemory: return std::strerror(ENOMEM);
        default: break;
    }
    if (const int err = xlsWriteLastError(); err != 0) return std::strerror(err);
    return tr("the documents folder did not take the file");
}

// The name of the report of `sourceFilePath`: "<source name>_result.xls",
// free in the documents folder. A long source name is shortened before its
// suffix: the report's name must fit a file name's 255 bytes.
std::string deliveryReportName(const std::string& sourceFilePath) {
    const std::string name = fs::path(fs::path(sourceFilePath).filename()).stem().string();
    return VTContactsUtil::unusedFileNameInSharingFolder(pf::format("%@%@.xls", name, std::string(kReportSuffix)),
                                                         std::strlen(kReportSuffix));
}

// Writes `list` with its results as the documents folder's `fileName` and
// checks that it is there; false with `error`, which says why.
bool writeDeliveryReportAs(VTGroupMessages& list, const std::string& fileName, pf::Error& error) {
    const std::string path = documentPath(fileName);
    const std::int32_t rc = list.saveTo(path, true);
    std::error_code ec;
    if (rc != 0) {
        error = VTContactsUtil::errorWithLocalizedMessage(
            pf::format(tr("The delivery report %@ could not be written: %@."), fileName,
                       reportFailureReason(rc)),
            rc);
        return false;
    }
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) {
        error = VTContactsUtil::errorWithLocalizedMessage(
            pf::format(tr("The delivery report %@ could not be written."), fileName), -1);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> VTSMSSendViewController::writeDeliveryReport(VTGroupMessages& list,
                                                                        const std::string& sourceFilePath,
                                                                        pf::Error& error) {
    const std::string fileName = deliveryReportName(sourceFilePath);
    if (!writeDeliveryReportAs(list, fileName, error)) return std::nullopt;
    return fileName;
}

std::optional<std::string> VTSMSSendViewController::writeReportAndEnd(VTGroupMessages& list,
                                                                      const std::string& sourceFilePath,
                                                                      VTSMSSendRecords::Ending ending,
                                                                      pf::Error& error) {
    ending.report = deliveryReportName(sourceFilePath);
    // Noted before a byte of the report is written: once it is in place,
    // the send has ended, even if the process ends before the step below.
    if (!VTSMSSendRecords::noteEnding(ending)) {
        error = VTContactsUtil::errorWithLocalizedMessage(
            pf::format(tr("The delivery report %@ could not be written: %@."), ending.report,
                       tr("the progress of the send cannot be saved")),
            -1);
        return std::nullopt;
    }
    if (!writeDeliveryReportAs(list, ending.report, error)) {
        // Nothing of the send has changed.
        if (!VTSMSSendRecords::forgetNotedEnding())
            pf::log(pf::LogLevel::Warning, "send: an ending whose report was not written was not forgotten");
        return std::nullopt;
    }
    // The one durable step. Not stored, the noted ending, its report in
    // place, ends the send at the next look (settleEnding).
    if (!VTSMSSendRecords::endSend(ending))
        pf::log(pf::LogLevel::Error, "send: the end of the send whose report " + ending.report + " was written was "
                                     "not stored; it is ended at the next look");
    return ending.report;
}

bool VTSMSSendViewController::discardUnsentMessages(std::string* reportFileName, pf::Error* error) {
    if (reportFileName) reportFileName->clear();
    SavedBatch batch = loadPhonenumbers();
    // Every stored result belongs to this batch: a new send clears them.
    Results results = VTSMSSendRecords::allResults();
    // A row left for the resume is given up: its outcome is final now. It
    // goes into the report, but nothing is stored before the send goes:
    // one kept because its report could not be written stays exactly as it
    // was, the row still left for the resume.
    if (std::shared_ptr<VTSMSSendInFlight> record = VTSMSSendRecords::inFlight())
        for (auto& [id, result] : settledResults(batch, *record)) results[id] = std::move(result);
    // A damaged batch is not kept for ever, with a report or without one:
    // it is set aside with what it holds, and the user is told why.
    VTSMSSendRecords::Ending ending;
    ending.batch = VTSMSSendBatch::identity();
    ending.setAside = !batch.resumable();
    const std::string asideWhy = pf::join(batch.damage, ", ") + " could not be read";
    const bool hasResults = !batch.unknownContactIds.empty() || !results.empty();
    if (hasResults) {
        std::string why;
        std::shared_ptr<VTGroupMessages> list = reportList(batch, results, &why);
        pf::Error e;
        std::optional<std::string> name;
        if (!list)
            e = VTContactsUtil::errorWithLocalizedMessage(
                pf::format(tr("The delivery report could not be written: %@"), why), -1);
        else
            name = writeReportAndEnd(*list, batch.sourceFilePath, ending, e);
        if (name) {
            if (reportFileName) *reportFileName = *name;
            // Ended with its report: what is left of it goes.
            settleEnding(asideWhy);
            return true;
        }
        if (batch.resumable()) {
            if (error) *error = e;
            return false;
        }
        if (error) *error = e;
    }
    endStoredSend(ending, asideWhy);
    return true;
}

void VTSMSSendViewController::abandonUnsentMessages() {
    settleEnding();
    const VTSMSSendBatch::Loaded loaded = VTSMSSendBatch::load();
    pf::log(pf::LogLevel::Warning, "send: the unfinished send was given up without its report");
    VTSMSSendRecords::Ending ending;
    ending.batch = VTSMSSendBatch::identity();
    ending.setAside = !loaded.damage.empty();
    endStoredSend(ending, pf::join(loaded.damage, ", ") + " could not be read");
}

// --- An earlier send, before a new one starts -----------------------------------

bool VTSMSSendViewController::askAboutEarlierSend() {
    if (resumedRun_) return false;
    // One run at a time: the stored send belongs to the run under way.
    // So does a send being ended (its report being written).
    if (auto other = runUnderWay().lock(); (other && other.get() != this && !other->isFinished()) || endingUnderWay()) {
        pf::log(pf::LogLevel::Warning, "send: a new send did not start: another one is under way");
        sendFinishWithErrorMessage(tr("Another send is under way: this one can start once it has ended."));
        return true;
    }
    if (!hasUnsentMessages()) return false;
    earlierSend_ = std::make_shared<SavedBatch>(loadPhonenumbers());
    VTSMSUnfinishedSend::NewSend self;
    self.sourceFilePath = sourceFilePath_;
    self.sourceIsFile = sourceIsFile_;
    self.rows = handOverLists(smsPhonenumbers_, smsccPhonenumbers_, smsBodies_, smsBody_, smsContactIds_);
    self.duplicates = smsDuplicates_;
    const VTSMSUnfinishedSend::Question q = VTSMSUnfinishedSend::question(*earlierSend_, true, &self);
    auto alert = std::make_shared<pf::ui::AlertView>(
        q.title, q.message, std::dynamic_pointer_cast<pf::ui::AlertViewDelegate>(shared_from_this()), q.keepButton,
        q.otherButtons);
    alert->setTag(kEarlierSendAlertTag);
    alert->show();
    return true;
}

void VTSMSSendViewController::earlierSendAnswered(int buttonIndex) {
    std::shared_ptr<SavedBatch> earlier = earlierSend_;
    if (!earlier) return;
    if (buttonIndex == VTSMSUnfinishedSend::kResumeButton &&
        VTSMSUnfinishedSend::question(*earlier, true).canResume()) {
        resumeEarlierSend();
        return;
    }
    if (buttonIndex != VTSMSUnfinishedSend::kDiscardButton) {
        // Kept for the Files tab; this send does not start.
        earlierSend_.reset();
        sendFinishWithErrorMessage(std::nullopt);
        return;
    }
    std::string report;
    pf::Error error;
    if (!discardUnsentMessages(&report, &error)) {
        earlierReportFailed(error);
        return;
    }
    earlierSend_.reset();
    if (report.empty() && !error) {
        startRun();
        return;
    }
    // What became of the earlier send is read before this one asks
    // anything: the run starts once it has been answered.
    auto alert = std::make_shared<pf::ui::AlertView>(
        "", report.empty() ? error.localizedDescription : reportGeneratedMessage(report),
        std::dynamic_pointer_cast<pf::ui::AlertViewDelegate>(shared_from_this()), tr("OK"));
    alert->setTag(kEarlierReportWrittenAlertTag);
    alert->show();
}

void VTSMSSendViewController::earlierReportFailed(const pf::Error& error) {
    // Its results stay until the user gives them up: the send must end one
    // way or another.
    VTSMSUnfinishedSend::askAfterReportFailed(
        error, std::dynamic_pointer_cast<pf::ui::AlertViewDelegate>(shared_from_this()), kEarlierReportFailedAlertTag);
}

void VTSMSSendViewController::resumeEarlierSend() {
    std::shared_ptr<SavedBatch> earlier = std::exchange(earlierSend_, nullptr);
    // This screen never started: the earlier send's screen takes its place.
    finished_ = true;
    pf::ui::NavigationController* nav = navigationController();
    if (!nav) return;
    std::vector<std::shared_ptr<pf::ui::ViewController>> stack = nav->viewControllers();
    auto at = std::find_if(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
    std::shared_ptr<VTSMSSendViewController> screen = VTSMSUnfinishedSend::resumeScreen(std::move(*earlier));
    if (at != stack.end()) *at = screen;
    else stack.push_back(screen);
    nav->setViewControllers(std::move(stack), false);
}

// --- The ends of a run --------------------------------------------------------

void VTSMSSendViewController::sendFinishWithMessage(const std::optional<std::string>& message) {
    assert(pf::isMainThread());
    if (finished_) return;
    finished_ = true;
    runEnded();
    logCopyHold_.reset();
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    if (auto d = delegate()) d->vtSMSSendViewControllerDidComplete(*this);
    if (message) {
        removeData();
        NotifyWithSuccessMessageAndPopViewController(*message);
        return;
    }
    if (!hasSendResults_ || !groupMessages_) {
        removeData();
        if (pf::ui::NavigationController* nav = navigationController()) nav->popViewController(true);
        return;
    }
    // The duplicates the run did not reach say so too.
    putDuplicateOutcomes(*groupMessages_, smsContactIds_, smsDuplicates_, duplicateMessages(),
                         smsServiceAccount_ ? smsServiceAccount_->server : "", VTSMSSendRecords::allResults());
    pf::ui::NavigationController* nav = navigationController();
    std::shared_ptr<pf::ui::View> over = nav ? nav->view() : view();
    generateResultHUD_ = POProgressHUD::create(over);
    over->addSubview(generateResultHUD_);
    generateResultHUD_->setMode(POProgressHUD::kModeIndeterminate);
    generateResultHUD_->setLabelText(tr("Generating Result"));
    generateResultHUD_->setDelegate(std::dynamic_pointer_cast<POProgressHUDDelegate>(shared_from_this()));
    reportOutcome_ = std::make_shared<ReportOutcome>();
    VTSMSSendRecords::Ending ending;
    ending.batch = VTSMSSendBatch::identity();
    gEndingUnderWay = reportOutcome_;
    // The worker has the list to itself: the screen is covered until the
    // overlay has gone, and nothing else sends meanwhile. The send ends as
    // soon as its report is in place, not when the overlay has gone.
    generateResultHUD_->showWhileExecuting(
        [list = groupMessages_, source = sourceFilePath_, outcome = reportOutcome_, ending] {
            outcome->fileName = writeReportAndEnd(*list, source, ending, outcome->error);
        },
        true);
}

void VTSMSSendViewController::sendFinishWithErrorMessage(const std::optional<std::string>& message) {
    assert(pf::isMainThread());
    if (finished_) return;
    finished_ = true;
    runEnded();
    logCopyHold_.reset();
    if (auto d = delegate()) d->vtSMSSendViewControllerDidComplete(*this);
    if (message) {
        NotifyWithErrorMessageAndPopViewController(*message);
    } else if (pf::ui::NavigationController* nav = navigationController()) {
        nav->popViewController(true);
    }
}

std::string VTSMSSendViewController::reportGeneratedMessage(const std::string& fileName) {
    // The workbook's name alone does not say where to look for it.
    return pf::format(tr("The delivery report %@ has been generated."), fileName) + "\n" +
           pf::format(tr("Saved as %@"), documentPath(fileName));
}

void VTSMSSendViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (hud && hud == HUD_) {
        hud->removeFromSuperview();
        HUD_.reset();
        if (!isFinished()) countdownEnded();
        return;
    }
    if (!hud || hud != generateResultHUD_) return;
    hud->removeFromSuperview();
    generateResultHUD_.reset();
    std::shared_ptr<ReportOutcome> outcome = std::move(reportOutcome_);
    std::string message;
    gEndingUnderWay.reset();
    if (outcome && outcome->fileName) {
        resultFileName_ = *outcome->fileName;
        storedProgressNo_.reset();
        // The send ended with its report: what is left of it goes.
        settleEnding();
        message = reportGeneratedMessage(resultFileName_);
    } else {
        message = outcome ? outcome->error.localizedDescription : tr("The delivery report could not be written.");
        message += "\n" + tr("The results are kept; the Files tab offers them again.");
    }
    auto alert = std::make_shared<pf::ui::AlertView>("", message, std::weak_ptr<pf::ui::AlertViewDelegate>{},
                                                     tr("OK"));
    alert->show();
    if (pf::ui::NavigationController* nav = navigationController()) nav->popViewController(true);
}

// --- Screen -------------------------------------------------------------------

void VTSMSSendViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    const double width = view()->frame().width();
    headerView_ = std::make_shared<pf::ui::View>(Rect{0, 0, width, kHeaderHeight});
    progressView_ = std::make_shared<pf::ui::ProgressView>(pf::ui::ProgressViewStyle::Bar);
    headerView_->addSubview(progressView_);
    progressLabel_ = std::make_shared<pf::ui::Label>();
    progressLabel_->setFont(pf::ui::Font::system(16));
    progressLabel_->setTextColor(pf::ui::Color::black());
    progressLabel_->setBackgroundColor(pf::ui::Color::clear());
    progressLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    headerView_->addSubview(progressLabel_);
    auto footer = std::make_shared<pf::ui::View>(Rect{0, 0, width, kFooterHeight});
    tableFooterLabel_ = std::make_shared<pf::ui::Label>();
    tableFooterLabel_->setFont(pf::ui::Font::system(17));
    tableFooterLabel_->setTextColor(pf::ui::Color::rgb(1, 0, 0));
    tableFooterLabel_->setBackgroundColor(pf::ui::Color::clear());
    tableFooterLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    tableFooterLabel_->setNumberOfLines(0);
    footer->addSubview(tableFooterLabel_);
    layoutHeaderAndFooter();
    if (myTableView()) {
        myTableView()->setTableHeaderView(headerView_);
        myTableView()->setTableFooterView(footer);
    }
    currentIndex_ = progressNo_;
    refreshView();
}

void VTSMSSendViewController::layoutHeaderAndFooter() {
    if (!isViewLoaded() || !headerView_) return;
    const double width = view()->frame().width();
    headerView_->setFrame({0, 0, width, kHeaderHeight});
    progressView_->setFrame({20, 20, std::max(width - 40, 0.0), 20});
    progressLabel_->setFrame({0, 42, width, 20});
    if (auto footer = tableFooterLabel_->superview()) footer->setFrame({0, 0, width, kFooterHeight});
    tableFooterLabel_->setFrame({10, 5, std::max(width - 20, 0.0), 60});
}

void VTSMSSendViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                        double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    layoutHeaderAndFooter();
}

void VTSMSSendViewController::refreshView() {
    VTBaseViewController::refreshView();
    if (!isViewLoaded() || !progressView_) return;
    const std::int32_t rows = rowCount();
    const std::int64_t shown = rows > 0 ? std::min<std::int64_t>(currentIndex_ + 1, rows) : 0;
    progressView_->setProgress(rows > 0 ? static_cast<double>(shown) / rows : 0.0);
    progressLabel_->setText(pf::format("%d/%d", static_cast<int>(shown), rows));
    if (currentIndex_ >= 0 && static_cast<std::size_t>(currentIndex_) < smsDuplicates_.size())
        tableFooterLabel_->setText(smsDuplicates_[static_cast<std::size_t>(currentIndex_)] ? tr("Duplicated") : "");
    if (smsServiceAccount_ && groupMessages_) {
        if (std::optional<std::int64_t> id = contactIdOfRow(progressNo_)) {
            std::string text;
            if (auto recipient = groupMessages_->getContactWithId(*id)) {
                switch (recipient->sendResult) {
                    case kResultFailed: text = recipient->errorMessage; break;
                    case kResultDuplicated: text = tr("Duplicated"); break;
                    case kResultSent: text = tr("Success"); break;
                    default: break;
                }
            }
            tableFooterLabel_->setText(text);
        }
    }
}

int VTSMSSendViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 1; }

std::string VTSMSSendViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    return section == 0 ? tr("To") : tr("Message");
}

std::shared_ptr<pf::ui::TableViewCell> VTSMSSendViewController::cellForRow(pf::ui::TableView& table,
                                                                          const pf::ui::IndexPath& indexPath) {
    static const std::string kIdentifier = "VTSMSSendCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        cell->setBackgroundColor(pf::ui::Color::white());
        cell->textLabel()->setFont(cellFont());
        cell->textLabel()->setNumberOfLines(0);
        cell->textLabel()->setLineBreakMode(pf::ui::LineBreakMode::WordWrap);
    }
    cell->textLabel()->setText(indexPath.section == 0 ? getMobileTo(currentIndex_) : bodyText(currentIndex_));
    return cell;
}

double VTSMSSendViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    const std::string text = indexPath.section == 0 ? getMobileTo(currentIndex_) : bodyText(currentIndex_);
    if (indexPath.section == 0 && text.empty()) return kEmptyToRowHeight;
    const double width = std::min(view()->frame().width() - 20, kMaxTextWidth);
    return pf::ui::TextMetrics::boundingSize(text, cellFont(), {width, 1e6}, pf::ui::LineBreakMode::WordWrap).height + 20;
}

void VTSMSSendViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
}
