#include "compose/VTSMSSendViewController.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <filesystem>

#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "compose/VTSMSSendWindow.h"
#include "core/model/VTSendResult.h"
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

pf::Value stringsValue(const std::vector<std::string>& texts) {
    pf::Array items;
    for (const auto& t : texts) items.emplace_back(t);
    return pf::Value(std::move(items));
}

std::vector<std::string> stringsFrom(const pf::Value& value) {
    std::vector<std::string> out;
    for (const pf::Value& v : value.arrayValue()) out.push_back(v.stringValue());
    return out;
}

// The documents folder's path of a report name.
std::string documentPath(const std::string& fileName) { return VTContactsUtil::documentFilePath() + fileName; }

}  // namespace

VTSMSSendViewController::VTSMSSendViewController() { navigationItem().hidesBackButton = true; }

VTSMSSendViewController::~VTSMSSendViewController() = default;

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
    if (numbersOfRow(row).empty()) return tr("This row has no phone number.");
    if (!bodyOfRow(row)) return tr("This row has no message.");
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
    std::optional<std::int64_t> id = contactIdOfRow(row);
    if (!groupMessages_ || !id) return;
    VTSendResult result;
    result.sendResult = code;
    result.errorCode = errorCode;
    result.errorMessage = errorMessage;
    result.serviceName = serviceName;
    result.sendTimeStamp = pf::Clock::date();
    if (auto recipient = groupMessages_->getContactWithId(*id)) {
        putResult(*recipient, result);
        recipient->selected = false;
    } else {
        pf::log(pf::LogLevel::Warning, pf::format("send: row %d has no recipient %@ in its list", row,
                                                  std::to_string(*id)));
    }
    if (!VTSMSSendRecords::saveResult(*id, result))
        pf::log(pf::LogLevel::Error, pf::format("send: the result of row %d was not stored", row));
    hasSendResults_ = true;
}

void VTSMSSendViewController::putResult(VTGroupRecipient& recipient, const VTSendResult& result) {
    recipient.sendResult = result.sendResult;
    recipient.errorCode = result.errorCode;
    recipient.errorMessage = result.errorMessage;
    recipient.serviceName = result.serviceName;
    recipient.sendTimeStamp = result.sendTimeStamp;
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

bool VTSMSSendViewController::saveData() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setObject(stringsValue(smsPhonenumbers_), kPhonenumbersKey);
    pf::Array cc;
    for (const auto& row : smsccPhonenumbers_) cc.push_back(stringsValue(row));
    defaults.setObject(pf::Value(std::move(cc)), kCcPhonenumbersKey);
    defaults.setObject(smsBodies_ ? stringsValue(*smsBodies_) : pf::Value(), kBodiesKey);
    defaults.setString(smsBody_, kBodyKey);
    pf::Array duplicates;
    for (bool d : smsDuplicates_) duplicates.emplace_back(d);
    defaults.setObject(pf::Value(std::move(duplicates)), kDuplicatesKey);
    defaults.setObject(smsServiceAccount_ ? pf::Value(pf::KeyedArchiver::archivedData(*smsServiceAccount_)) : pf::Value(),
                       kServiceAccountKey);
    pf::Array ids;
    for (std::int64_t id : smsContactIds_) ids.emplace_back(static_cast<long long>(id));
    defaults.setObject(pf::Value(std::move(ids)), kContactIdsKey);
    defaults.setObject(groupMessages_ ? pf::Value(pf::KeyedArchiver::archivedData(*groupMessages_)) : pf::Value(),
                       kGroupMessagesKey);
    defaults.setString(sourceFilePath_, kSourceFilePathKey);
    pf::Array attachments;
    for (const auto& a : smsAttachments_)
        if (a) attachments.push_back(pf::KeyedArchiver::archivedValue(*a));
    defaults.setObject(pf::Value(std::move(attachments)), kAttachmentsKey);
    if (!defaults.synchronize()) {
        pf::log(pf::LogLevel::Error, "send: the batch could not be written to the user defaults");
        return false;
    }
    return true;
}

bool VTSMSSendViewController::saveProgress() {
    if (VTSMSSendRecords::saveProgress(progressNo_)) return true;
    pf::log(pf::LogLevel::Error, pf::format("send: the position %d was not stored", progressNo_));
    return false;
}

void VTSMSSendViewController::advanceTo(std::int32_t progressNo) {
    progressNo_ = progressNo;
    saveProgress();
}

void VTSMSSendViewController::removeSavedData() {
    if (!VTSMSSendRecords::removeAll()) pf::log(pf::LogLevel::Error, "send: the stored progress was not all removed");
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    for (const char* key : {kPhonenumbersKey, kCcPhonenumbersKey, kBodiesKey, kBodyKey, kDuplicatesKey,
                            kServiceAccountKey, kContactIdsKey, kGroupMessagesKey, kSourceFilePathKey, kAttachmentsKey})
        defaults.removeObjectForKey(key);
    if (!defaults.synchronize()) pf::log(pf::LogLevel::Error, "send: the user defaults could not be written");
}

void VTSMSSendViewController::removeData() { removeSavedData(); }

void VTSMSSendViewController::beginRun() {
    hasSendResults_ = false;
    if (progressNo_ <= 0) {
        // A new send: nothing an earlier one stored may be taken for its own.
        if (!VTSMSSendRecords::removeAll()) pf::log(pf::LogLevel::Error, "send: an earlier send's state stays stored");
        return;
    }
    for (std::int64_t id : smsContactIds_) {
        if (VTSMSSendRecords::result(id)) {
            hasSendResults_ = true;
            break;
        }
    }
}

bool VTSMSSendViewController::hasUnsentMessages() {
    std::optional<std::int32_t> progress = VTSMSSendRecords::progress();
    return (progress && *progress >= 1) || VTSMSSendRecords::inFlight() != nullptr;
}

VTSMSSendViewController::SavedBatch VTSMSSendViewController::loadPhonenumbers() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    SavedBatch b;
    b.phonenumbers = stringsFrom(defaults.objectForKey(kPhonenumbersKey));
    for (const pf::Value& row : defaults.arrayForKey(kCcPhonenumbersKey)) b.ccPhonenumbers.push_back(stringsFrom(row));
    if (pf::Value bodies = defaults.objectForKey(kBodiesKey); bodies.isArray()) b.bodies = stringsFrom(bodies);
    for (const pf::Value& d : defaults.arrayForKey(kDuplicatesKey)) b.duplicates.push_back(d.boolValue());
    b.body = defaults.stringForKey(kBodyKey);
    if (pf::Data data = defaults.dataForKey(kServiceAccountKey); !data.bytes.empty())
        b.smsServiceAccount = pf::KeyedUnarchiver::unarchive<VTSMSServiceAccount>(data);
    for (const pf::Value& id : defaults.arrayForKey(kContactIdsKey)) b.smsContactIds.push_back(id.integerValue());
    if (pf::Data data = defaults.dataForKey(kGroupMessagesKey); !data.bytes.empty())
        b.groupMessages = pf::KeyedUnarchiver::unarchive<VTGroupMessages>(data);
    b.sourceFilePath = defaults.stringForKey(kSourceFilePathKey);
    for (const pf::Value& a : defaults.arrayForKey(kAttachmentsKey))
        if (auto attachment = std::dynamic_pointer_cast<VTGroupAttachment>(pf::KeyedUnarchiver::objectFromValue(a)))
            b.attachments.push_back(std::move(attachment));

    std::optional<std::int32_t> stored = VTSMSSendRecords::progress();
    b.progressNo = stored && *stored >= 1 ? *stored : 0;

    // What was on its way when the run ended may have gone out: it is
    // recorded so and passed over, never sent again.
    if (std::shared_ptr<VTSMSSendInFlight> record = VTSMSSendRecords::inFlight()) {
        record->markUnknownOutcomes();
        const VTSMSSendInFlight::Result result = record->result();
        for (std::int32_t row = record->row; row < record->row + std::max(record->rowCount, 1); ++row) {
            if (row < 0) continue;
            const auto r = static_cast<std::size_t>(row);
            if (r < b.duplicates.size() && b.duplicates[r]) continue;
            if (r >= b.smsContactIds.size()) continue;
            VTSendResult sendResult;
            sendResult.sendResult = result.code;
            sendResult.errorCode = result.errorCode;
            sendResult.errorMessage = result.errorMessage;
            sendResult.serviceName = record->serviceName;
            sendResult.sendTimeStamp = pf::Clock::date();
            if (!VTSMSSendRecords::saveResult(b.smsContactIds[r], sendResult))
                pf::log(pf::LogLevel::Error, pf::format("send: the result of row %d was not stored", row));
        }
        b.progressNo = std::max(b.progressNo, record->row + std::max(record->rowCount, 1));
        // The position first: should the record stay, a second load finds
        // the same again.
        if (VTSMSSendRecords::saveProgress(b.progressNo) && VTSMSSendRecords::removeInFlight())
            pf::log(pf::LogLevel::Info, pf::format("send: rows from %d on may have been sent; resuming at %d",
                                                   record->row, b.progressNo));
        else
            pf::log(pf::LogLevel::Error, "send: the rows in flight could not be passed over in the store");
    }

    if (b.groupMessages) {
        for (const auto& block : b.groupMessages->getGroupMessages()) {
            if (!block) continue;
            for (const auto& recipient : block->contacts) {
                if (!recipient) continue;
                if (auto result = VTSMSSendRecords::result(recipient->contactId)) putResult(*recipient, *result);
            }
        }
    }
    return b;
}

std::optional<std::string> VTSMSSendViewController::writeDeliveryReport(VTGroupMessages& list,
                                                                        const std::string& sourceFilePath,
                                                                        pf::Error& error) {
    const std::string name = fs::path(fs::path(sourceFilePath).filename()).stem().string();
    const std::string fileName = VTContactsUtil::unusedFileNameInSharingFolder(pf::format("%@_result.xls", name));
    const std::string path = documentPath(fileName);
    const std::int32_t rc = list.saveTo(path, true);
    std::error_code ec;
    if (rc != 0) {
        error = VTContactsUtil::errorWithLocalizedMessage(
            pf::format(tr("The delivery report %@ could not be written (error %d)."), fileName, rc), rc);
        return std::nullopt;
    }
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) {
        error = VTContactsUtil::errorWithLocalizedMessage(
            pf::format(tr("The delivery report %@ could not be written."), fileName), -1);
        return std::nullopt;
    }
    return fileName;
}

bool VTSMSSendViewController::discardUnsentMessages(std::string* reportFileName, pf::Error* error) {
    if (reportFileName) reportFileName->clear();
    SavedBatch batch = loadPhonenumbers();
    bool hasResults = false;
    for (std::int64_t id : batch.smsContactIds) {
        if (VTSMSSendRecords::result(id)) {
            hasResults = true;
            break;
        }
    }
    if (hasResults && batch.groupMessages) {
        pf::Error e;
        std::optional<std::string> name = writeDeliveryReport(*batch.groupMessages, batch.sourceFilePath, e);
        if (!name) {
            if (error) *error = e;
            return false;
        }
        if (reportFileName) *reportFileName = *name;
    }
    removeSavedData();
    return true;
}

// --- The ends of a run --------------------------------------------------------

void VTSMSSendViewController::sendFinishWithMessage(const std::optional<std::string>& message) {
    assert(pf::isMainThread());
    if (finished_) return;
    finished_ = true;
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
    pf::ui::NavigationController* nav = navigationController();
    std::shared_ptr<pf::ui::View> over = nav ? nav->view() : view();
    generateResultHUD_ = POProgressHUD::create(over);
    over->addSubview(generateResultHUD_);
    generateResultHUD_->setMode(POProgressHUD::kModeIndeterminate);
    generateResultHUD_->setLabelText(tr("Generating Result"));
    generateResultHUD_->setDelegate(std::dynamic_pointer_cast<POProgressHUDDelegate>(shared_from_this()));
    reportOutcome_ = std::make_shared<ReportOutcome>();
    // The worker has the list to itself: the screen is covered until the
    // overlay has gone, and nothing else sends meanwhile.
    generateResultHUD_->showWhileExecuting(
        [list = groupMessages_, source = sourceFilePath_, outcome = reportOutcome_] {
            outcome->fileName = writeDeliveryReport(*list, source, outcome->error);
        },
        true);
}

void VTSMSSendViewController::sendFinishWithErrorMessage(const std::optional<std::string>& message) {
    assert(pf::isMainThread());
    if (finished_) return;
    finished_ = true;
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
    if (!hud || hud != generateResultHUD_) return;
    hud->removeFromSuperview();
    generateResultHUD_.reset();
    std::shared_ptr<ReportOutcome> outcome = std::move(reportOutcome_);
    std::string message;
    if (outcome && outcome->fileName) {
        resultFileName_ = *outcome->fileName;
        // Only now that the report is there may the results go.
        removeData();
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
