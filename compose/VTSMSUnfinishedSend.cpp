#include "compose/VTSMSUnfinishedSend.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"

namespace {

using FileChange = VTSMSSendRecords::FileChange;

// What keeps a resume from using `name`, or nullopt; `why` is the system's
// reason a file cannot be read.
std::optional<std::string> blockingPhrase(FileChange change, const std::string& name, const std::string& why) {
    switch (change) {
        case FileChange::Missing: return pf::format(tr("%@ is missing"), name);
        case FileChange::Folder: return pf::format(tr("a folder is in the place of %@"), name);
        case FileChange::NotAFile: return pf::format(tr("%@ is no longer a file"), name);
        case FileChange::Unreadable: return pf::format(tr("%@ cannot be read (%@)"), name, why);
        default: return std::nullopt;
    }
}

// What changed of `name` that the user may accept, or nullopt.
std::optional<std::string> changeSentence(FileChange change, const std::string& name) {
    switch (change) {
        case FileChange::Changed: return pf::format(tr("%@ changed since this send began."), name);
        case FileChange::Linked: return pf::format(tr("%@ was replaced by a link since this send began."), name);
        default: return std::nullopt;
    }
}

// Where a picture of the send stands, as the user knows it: its place among
// its message's pictures, and its message's among the send's messages.
struct PicturePlace {
    int picture = 0;    // 1 on
    int message = 0;    // 1 on
    int messages = 1;   // the send's messages (the sheet's blocks)
};

std::optional<PicturePlace> placeOf(const VTSMSUnfinishedSend::SavedBatch& batch, const std::string& path) {
    auto indexIn = [&path](const std::vector<std::shared_ptr<VTGroupAttachment>>& attachments) {
        int n = 0;
        for (const auto& a : attachments) {
            if (!a || a->type != VTGroupAttachment::kTypePicture) continue;
            ++n;
            if (a->filePath == path) return n;
        }
        return 0;
    };
    // A send to contacts has one message, its pictures the send's own.
    if (const int n = indexIn(batch.attachments)) return PicturePlace{n, 1, 1};
    if (!batch.groupMessages) return std::nullopt;
    const auto& blocks = batch.groupMessages->getGroupMessages();
    for (std::size_t k = 0; k < blocks.size(); ++k)
        if (const int n = blocks[k] ? indexIn(blocks[k]->attachments) : 0)
            return PicturePlace{n, static_cast<int>(k + 1), static_cast<int>(blocks.size())};
    return std::nullopt;
}

// The picture as a phrase ("picture 2 of the message"); its file's name when
// its place cannot be told.
std::string pictureName(const std::optional<PicturePlace>& place, const std::string& path) {
    if (!place) return pf::lastPathComponent(path);
    if (place->messages > 1) return pf::format(tr("picture %d of message %d"), place->picture, place->message);
    return pf::format(tr("picture %d of the message"), place->picture);
}

// What changed of a picture that the user may accept, or nullopt.
std::optional<std::string> pictureChangeSentence(FileChange change, const std::optional<PicturePlace>& place,
                                                 const std::string& path) {
    if (!place) return changeSentence(change, pf::lastPathComponent(path));
    const bool several = place->messages > 1;
    switch (change) {
        case FileChange::Changed:
            return several ? pf::format(tr("Picture %d of message %d changed since this send began."),
                                        place->picture, place->message)
                           : pf::format(tr("Picture %d of the message changed since this send began."),
                                        place->picture);
        case FileChange::Linked:
            return several ? pf::format(tr("Picture %d of message %d was replaced by a link since this send began."),
                                        place->picture, place->message)
                           : pf::format(tr("Picture %d of the message was replaced by a link since this send began."),
                                        place->picture);
        default: return std::nullopt;
    }
}

// Whether the two sends read the same sheet, or both went to contacts.
bool sameSource(const VTSMSUnfinishedSend::SavedBatch& batch, const VTSMSUnfinishedSend::NewSend& next) {
    const bool wasFile = VTSMSSendRecords::sourceIsFile();
    if (!wasFile || !next.sourceIsFile) return !wasFile && !next.sourceIsFile;
    if (batch.sourceFilePath.empty() || next.sourceFilePath.empty()) return false;
    const std::filesystem::path a(batch.sourceFilePath), b(next.sourceFilePath);
    std::error_code ec;
    return a.lexically_normal() == b.lexically_normal() || std::filesystem::equivalent(a, b, ec);
}

std::string withNotices(std::string text, const std::vector<std::string>& notices) {
    for (const auto& notice : notices) text += "\n" + notice;
    return text;
}

}  // namespace

std::string VTSMSUnfinishedSend::sendName(const SavedBatch& batch) {
    // A send to contacts names only its report, which does not exist yet.
    if (!VTSMSSendRecords::sourceIsFile()) return tr("The send to contacts");
    const std::string source = pf::lastPathComponent(batch.sourceFilePath);
    return source.empty() ? tr("The last send") : pf::format(tr("Sending %@"), source);
}

VTSMSUnfinishedSend::FileFindings VTSMSUnfinishedSend::checkFiles(const SavedBatch& batch) {
    FileFindings found;
    auto look = [&found, &batch](const std::string& path, bool picture) {
        std::string why;
        const FileChange change =
            picture ? VTSMSSendRecords::pictureChange(path, &why) : VTSMSSendRecords::sourceChange(path, &why);
        // A picture's file has a name of the program's own: the user knows
        // it by its place in the message.
        const std::optional<PicturePlace> place = picture ? placeOf(batch, path) : std::nullopt;
        const std::string name = picture ? pictureName(place, path) : pf::lastPathComponent(path);
        if (auto blocking = blockingPhrase(change, name, why)) {
            found.blocking.push_back(*blocking);
        } else if (auto changed = picture ? pictureChangeSentence(change, place, path) : changeSentence(change, name)) {
            found.changes.push_back(*changed);
            found.pictureChanged = found.pictureChanged || picture;
        }
    };
    // A send to contacts may name only its report: no file to look for.
    if (!batch.sourceFilePath.empty() && VTSMSSendRecords::sourceIsFile())
        look(batch.sourceFilePath, false);
    for (const std::string& path : VTSMSSendViewController::picturePaths(batch)) look(path, true);
    return found;
}

int VTSMSUnfinishedSend::recipientsAlreadyReached(const SavedBatch& batch, const NewSend& newSend) {
    if (!sameSource(batch, newSend)) return 0;
    auto bodyOf = [&batch](std::size_t row) -> std::string {
        if (!batch.bodies) return batch.body;
        return row < batch.bodies->size() ? (*batch.bodies)[row] : std::string();
    };
    // What the unfinished send's rows reached (a result that says so, or an
    // outcome that cannot be known), each number with its text.
    std::unordered_set<std::string> reached;
    auto note = [&reached](const std::vector<std::string>& keys) { reached.insert(keys.begin(), keys.end()); };
    const std::unordered_set<std::int64_t> unknown(batch.unknownContactIds.begin(), batch.unknownContactIds.end());
    for (std::size_t row = 0; row < batch.phonenumbers.size(); ++row) {
        if (row >= batch.smsContactIds.size()) break;
        const std::int64_t id = batch.smsContactIds[row];
        bool got = unknown.count(id) > 0;
        if (!got && batch.groupMessages) {
            const auto recipient = batch.groupMessages->getContactWithId(id);
            const auto block = batch.groupMessages->getGroupMessageWithContactId(id);
            got = recipient && block && VTSMSHandOver::hasReached(*block, *recipient);
        }
        if (got)
            note(VTSMSHandOver::messageKeys(batch.phonenumbers[row],
                                            row < batch.ccPhonenumbers.size() ? &batch.ccPhonenumbers[row] : nullptr,
                                            bodyOf(row)));
    }
    // The numbers of the row on its way when it stopped that may have got it.
    if (std::shared_ptr<VTSMSSendInFlight> record = VTSMSSendRecords::inFlight()) {
        for (std::size_t i = 0; i < record->numbers.size(); ++i) {
            const std::int32_t state = i < record->states.size() ? record->states[i] : VTSMSSendInFlight::MaybeSent;
            if (state != VTSMSSendInFlight::NotSent && state != VTSMSSendInFlight::Refused && record->row >= 0)
                note(VTSMSHandOver::messageKeys(record->numbers[i], nullptr,
                                                bodyOf(static_cast<std::size_t>(record->row))));
        }
    }
    int count = 0;
    const VTSMSHandOver::Lists& rows = newSend.rows;
    for (std::size_t i = 0; i < rows.phonenumbers.size(); ++i) {
        if (i < newSend.duplicates.size() && newSend.duplicates[i]) continue;
        const auto keys = VTSMSHandOver::messageKeys(
            rows.phonenumbers[i], i < rows.ccPhonenumbers.size() ? &rows.ccPhonenumbers[i] : nullptr, rows.bodyOfRow(i));
        if (std::any_of(keys.begin(), keys.end(), [&reached](const std::string& k) { return reached.count(k) > 0; }))
            ++count;
    }
    return count;
}

VTSMSUnfinishedSend::Question VTSMSUnfinishedSend::question(const SavedBatch& batch, bool beforeNewSend,
                                                            const NewSend* newSend) {
    Question q;
    const std::string what = sendName(batch);
    const int rows = static_cast<int>(batch.phonenumbers.size());
    const int done = std::min(static_cast<int>(batch.progressNo), rows);
    q.title = tr("Unsent messages");
    q.keepButton = beforeNewSend ? tr("Keep It") : tr("Later");

    if (!batch.resumable()) {
        // Damaged: what it sent so far can still be reported, nothing more.
        q.kind = Kind::Damaged;
        q.message = withNotices(
            pf::format(tr("%@ cannot be resumed: its saved state is damaged (%@). The messages whose outcome cannot "
                          "be known are reported as \"may have been sent\"; Discard writes the delivery report of "
                          "what it sent."),
                       what, pf::join(batch.damage, ", ")),
            batch.notices);
        q.otherButtons = {tr("Discard")};
    } else if (done >= rows) {
        // Every message had its turn: there is nothing to resume, only the
        // send to finish (its report, when it has results).
        q.kind = Kind::NothingLeft;
        q.title = tr("Unfinished send");
        q.message = withNotices(
            pf::format(tr("%@ stopped after its last message (%d of %d): nothing is left to send."), what, done, rows),
            batch.notices);
        q.otherButtons = {tr("Finish")};
    } else if (const FileFindings files = checkFiles(batch); !files.blocking.empty()) {
        q.kind = Kind::Blocked;
        q.message = withNotices(pf::format(tr("%@ stopped after %d of %d messages and cannot be resumed: %@."), what,
                                           done, rows, pf::join(files.blocking, ", ")),
                                batch.notices);
        q.otherButtons = {tr("Discard")};
    } else if (!files.changes.empty()) {
        // The stored list is what the user confirmed when the send began; the
        // file as it is now may hold other numbers.
        q.kind = Kind::Changed;
        std::string text = pf::format(tr("%@ stopped after %d of %d messages."), what, done, rows) + " " +
                           pf::join(files.changes, " ") + " " +
                           tr("Resume sends the rest of its list as it was when the send began; Discard ends it and "
                              "writes the report of what it sent.");
        if (files.pictureChanged) text += " " + tr("Its pictures go as they are now.");
        q.message = withNotices(std::move(text), batch.notices);
        q.otherButtons = {tr("Discard"), tr("Resume")};
    } else {
        q.kind = Kind::Resumable;
        q.message = withNotices(
            beforeNewSend
                ? pf::format(tr("%@ stopped after %d of %d messages."), what, done, rows)
                : pf::format(tr("%@ stopped after %d of %d messages. Resume it, or discard the rest?"), what, done,
                             rows),
            batch.notices);
        q.otherButtons = {tr("Discard"), tr("Resume")};
    }
    if (beforeNewSend) {
        // Started after the unfinished one ends, this send reaches again
        // those of its recipients who already got its text.
        if (const int again = newSend ? recipientsAlreadyReached(batch, *newSend) : 0; again > 0)
            q.message += "\n" + (again == 1 ? tr("1 recipient of this send already got this text, or may have, from "
                                                 "the unfinished send: starting this send sends it to them again.")
                                            : pf::format(tr("%d recipients of this send already got this text, or may "
                                                            "have, from the unfinished send: starting this send sends "
                                                            "it to them again."),
                                                         again));
        // What each answer does to this send too.
        q.title = tr("Unfinished send");
        if (q.canResume())
            q.message += "\n" + tr("Resume it in place of this send, discard it (its delivery report is written) "
                                   "and start this send, or keep it and do not start this send?");
        else if (q.kind == Kind::NothingLeft)
            q.message += "\n" + tr("Finish writes its delivery report and starts this send; Keep It keeps it and "
                                   "does not start this send.");
        else
            q.message += "\n" + tr("Discard writes its delivery report and starts this send; Keep It keeps it and "
                                   "does not start this send.");
    }
    return q;
}

void VTSMSUnfinishedSend::askAfterReportFailed(const pf::Error& error,
                                               std::weak_ptr<pf::ui::AlertViewDelegate> delegate, int tag) {
    auto alert = std::make_shared<pf::ui::AlertView>(
        "", error.localizedDescription + "\n" + tr("Keep it to try again later, or discard it without its report?"),
        std::move(delegate), tr("Keep It"), std::vector<std::string>{tr("Discard Without Report")});
    alert->setTag(tag);
    alert->show();
}

std::shared_ptr<VTSMSSendViewController> VTSMSUnfinishedSend::resumeScreen(SavedBatch batch) {
    std::shared_ptr<VTSMSSendViewController> screen;
    if (batch.bodies || batch.smsServiceAccount) screen = std::make_shared<VTSMSSendIndividualViewController>();
    else screen = std::make_shared<VTSMSSendGroupViewController>();
    screen->setNavTitle(tr("Sending"));
    screen->takeSavedBatch(std::move(batch));
    return screen;
}
