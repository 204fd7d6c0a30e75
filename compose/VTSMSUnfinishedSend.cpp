#include "compose/VTSMSUnfinishedSend.h"

#include <algorithm>

#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "compose/VTSMSSendRecords.h"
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
    auto look = [&found](const std::string& path, bool picture) {
        std::string why;
        const FileChange change =
            picture ? VTSMSSendRecords::pictureChange(path, &why) : VTSMSSendRecords::sourceChange(path, &why);
        const std::string name = pf::lastPathComponent(path);
        if (auto blocking = blockingPhrase(change, name, why)) {
            found.blocking.push_back(*blocking);
        } else if (auto changed = changeSentence(change, name)) {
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

VTSMSUnfinishedSend::Question VTSMSUnfinishedSend::question(const SavedBatch& batch, bool beforeNewSend) {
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
