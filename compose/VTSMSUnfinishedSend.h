#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compose/VTSMSHandOver.h"
#include "compose/VTSMSSendViewController.h"
#include "platform/foundation/Error.h"

// The question about a send left unfinished (VTSMSSendViewController::
// hasUnsentMessages), as the Files tab asks it when it appears and as a new
// send asks it before it starts: what became of the send, which of its files
// changed since it began, and the answers that end it one way or another.
//
// The answers, by button index: 0 keeps it (Later, or Keep It before a new
// send), 1 discards it with its report written (Discard, or Finish once
// nothing is left to send), 2 resumes it (only where it can be resumed).
//
// Before Resume is offered, the source spreadsheet and every picture the send
// attaches (none through an account, which sends text alone) are compared
// with the stamps taken when it began (VTSMSSendRecords): one that is gone,
// cannot be read, or is a folder or anything else that is no file now, keeps
// the send from being resumed; one whose contents changed (or a link in its
// place) is named, and Resume sends the rest of the list as it was when the
// send began. A picture is named as the user knows it: by its place among
// its message's pictures.
//
// Before a new send of the same sheet (or, to contacts, of the same address
// book), the question also says how many of its recipients already got its
// text from the unfinished send: starting it after Discard or Finish sends
// it to them again.
//
namespace pf::ui {
class AlertViewDelegate;
}

// Thread safety: main thread only.
class VTSMSUnfinishedSend {
public:
    using SavedBatch = VTSMSSendViewController::SavedBatch;

    static constexpr int kKeepButton = 0;
    static constexpr int kDiscardButton = 1;
    static constexpr int kResumeButton = 2;

    enum class Kind {
        Resumable,    // Resume or Discard
        Changed,      // a file changed: Resume (the list as it was) or Discard
        NothingLeft,  // every message had its turn: Finish (its report)
        Blocked,      // a file is gone or no file: Discard only
        Damaged,      // its saved state is damaged: Discard only
    };

    struct Question {
        Kind kind = Kind::Resumable;
        std::string title;
        std::string message;
        std::string keepButton;                 // index 0
        std::vector<std::string> otherButtons;  // index 1 on
        bool canResume() const { return kind == Kind::Resumable || kind == Kind::Changed; }
    };

    // A send about to start, as the question compares it with the
    // unfinished one.
    struct NewSend {
        std::string sourceFilePath;
        bool sourceIsFile = true;  // false: a send to contacts, the path only names its report
        VTSMSHandOver::Lists rows;
        std::vector<bool> duplicates;  // per row: passed over, never sent
    };

    VTSMSUnfinishedSend() = delete;

    // The question about `batch` (read by loadPhonenumbers), as the Files tab
    // asks it, or, `beforeNewSend`, as a send that is about to start asks it
    // (`newSend`, when given, is that send).
    static Question question(const SavedBatch& batch, bool beforeNewSend, const NewSend* newSend = nullptr);

    // How many rows of `newSend` (duplicates left out) already got their
    // text, or may have, from `batch` or as the sheet it read says: one of
    // their numbers had that very text. 0 when the two sends are not of the
    // same sheet (or both to contacts).
    static int recipientsAlreadyReached(const SavedBatch& batch, const NewSend& newSend);

    // The send as the user knows it: "Sending club.csv", "The send to
    // contacts" (a send to contacts without a saved workbook), or "The last
    // send" when nothing names it.
    static std::string sendName(const SavedBatch& batch);

    // Why `batch` cannot be resumed because of its files ("list.xls is
    // missing", "a folder is in the place of list.xls", "a.jpg cannot be read
    // (Permission denied)"), and the files that changed since it began
    // ("club.csv changed since this send began.").
    struct FileFindings {
        std::vector<std::string> blocking;
        std::vector<std::string> changes;
        bool pictureChanged = false;
    };
    static FileFindings checkFiles(const SavedBatch& batch);

    // When the report of a send being ended cannot be written (`error` says
    // why), shows the alert (tagged `tag`, answered to `delegate`) that asks
    // whether to keep the send to try again later (button 0, "Keep It") or
    // give it up without its report (kDiscardWithoutReportButton): every
    // send can end one way or another.
    static constexpr int kDiscardWithoutReportButton = 1;
    static void askAfterReportFailed(const pf::Error& error, std::weak_ptr<pf::ui::AlertViewDelegate> delegate,
                                     int tag);

    // The send screen the batch was made for (the hand-over's choice: row by
    // row for per-row bodies or an account, else in composer windows), with
    // the batch taken for its resume.
    static std::shared_ptr<VTSMSSendViewController> resumeScreen(SavedBatch batch);
};
