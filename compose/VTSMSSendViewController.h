#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTSMSSendBatch.h"
#include "compose/VTSMSSendRecords.h"
#include "compose/VTSMSSendViewControllerDelegate.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessages.h"
#include "core/storage/VTPersistentParameters.h"
#include "platform/foundation/Error.h"
#include "platform/messageui/MessageComposeViewControllerDelegate.h"
#include "platform/ui/AlertViewDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"
#include "sms/VTSMSServiceAccount.h"

namespace pf {
class Timer;
}
namespace pf::ui {
class Label;
class ProgressView;
}
namespace pf::messageui {
class MessageComposeViewController;
}
class POProgressHUD;
class VTSMSSendInFlight;
class VTSendResult;

// The common base of the two send screens (VTSMSSendIndividualViewController,
// VTSMSSendGroupViewController). It holds one batch of outgoing messages as
// rows (one per recipient line or chosen contact), shows the row last
// finished, records each recipient's result, keeps the batch and its
// progress on disk so that a run that ends before its time can be resumed
// from the Files tab, and at the end of a run writes the delivery report
// into the shared documents folder. It sends nothing itself.
//
// What the two screens' runs share is here too: the step timer that starts
// each step (sendMessages) once nothing is in the way, the countdown overlay
// between two steps, the message composer with its presentation and its
// end, and the questions and messages both ask and show.
//
// The batch: per row its main number (smsPhonenumbers, whose count is the
// number of rows), further numbers (smsccPhonenumbers, may be shorter), body
// (smsBodies when the rows' bodies differ, else smsBody), duplicate flag and
// recipient id (smsContactIds, the row's VTGroupRecipient in groupMessages).
// Lists shorter than the rows are read as "nothing for that row": a row
// without a number or a body is never sent, one without an id records no
// result.
//
// Stored: the batch in a file of its own (VTSMSSendBatch, saveData, once
// when a run starts); the position, the results, the rows in flight and the
// source spreadsheet in the parameters store (VTSMSSendRecords). Each number
// is recorded as in flight before its message can go out and its outcome
// after, so that a run killed at any moment resumes without sending it twice
// (a number in flight becomes "may have been sent") and still sends the
// numbers that certainly did not get it. Results are kept until the delivery
// report has been written.
//
// A send ends in one durable step, whichever way it ends (a run's end,
// Discard, Finish, given up, replaced by a new send): one transaction of the
// parameters store removes every record of it and marks it ended, naming
// its batch (VTSMSSendRecords::endSend); only then do the batch, the mark
// and the pictures kept for it go. With a report, the ending is noted first
// with the report's name, then the report is written (a new file renamed
// into place), then the step is taken. Whatever a kill leaves is settled
// before a stored send is read (hasUnsentMessages, loadPhonenumbers): a
// noted ending whose report is in place is carried out, one whose report
// is not is forgotten, an ended send's batch is cleared. So a kill at any
// moment of an ending leaves the send as it was or ended, never damaged,
// and never two reports.
//
// A new send (one the Files tab did not resume) never clears an unfinished
// earlier send without asking (askAboutEarlierSend): the user resumes that
// one instead, discards it with its report written, or keeps it and the new
// send does not start; only then does the new one clear what was stored. A
// resumed one (takeSavedBatch) keeps the results stored so far, and its
// report includes them. One run at a time: a new send does not start while
// another screen's run is under way.
//
// Through the composer a row counts as sent once its composer has handed the
// message to the outbox; those results go into the report of a run that
// also carries results from before an interruption, or into the report of a
// send discarded from the Files tab, but an uninterrupted run through the
// composer writes no report.
//
// Thread safety: main thread only, but for the report, written on the
// overlay's worker while the screen is covered.
class VTSMSSendViewController : public VTBaseViewController,
                                public POProgressHUDDelegate,
                                public pf::ui::AlertViewDelegate,
                                public pf::messageui::MessageComposeViewControllerDelegate {
public:
    // The batch's keys in the user defaults, where earlier versions kept it
    // (read once, to move such a batch to its own file).
    static constexpr const char* kPhonenumbersKey = "vt_smsPhonenumbers";
    static constexpr const char* kCcPhonenumbersKey = "vt_smsccPhonenumbers";
    static constexpr const char* kBodiesKey = "vt_smsBodies";
    static constexpr const char* kBodyKey = "vt_smsBody";
    static constexpr const char* kDuplicatesKey = "vt_smsDuplicates";
    static constexpr const char* kServiceAccountKey = "vt_smsServiceAccount";
    static constexpr const char* kContactIdsKey = "vt_smsContactIds";
    static constexpr const char* kGroupMessagesKey = "vt_groupMessages";
    static constexpr const char* kSourceFilePathKey = "vt_sourceFilePath";
    static constexpr const char* kAttachmentsKey = "vt_smsAttachments";

    // Result codes of a recipient (VTSendResult).
    static constexpr std::int32_t kResultSent = 1;
    static constexpr std::int32_t kResultFailed = 2;
    static constexpr std::int32_t kResultDuplicated = 3;

    // The alerts both screens put up, by tag: continue with the remaining
    // rows, retry, the composer could not be shown.
    static constexpr int kContinueAlertTag = 10;
    static constexpr int kRetryAlertTag = 20;
    static constexpr int kComposerFailedAlertTag = 50;
    // Before a new send starts: an earlier send is unfinished (60); its
    // report could not be written (61); what became of it (62).
    static constexpr int kEarlierSendAlertTag = 60;
    static constexpr int kEarlierReportFailedAlertTag = 61;
    static constexpr int kEarlierReportWrittenAlertTag = 62;

    // The countdown overlay between two steps: its tag, and how often its
    // bar moves on.
    struct Countdown {
        int tag = 0;
        double stepSeconds = 1;
    };

    VTSMSSendViewController();
    explicit VTSMSSendViewController(Countdown countdown);
    ~VTSMSSendViewController() override;

    // --- The batch (plain setters; set before the screen is pushed) ---
    const std::vector<std::string>& smsPhonenumbers() const { return smsPhonenumbers_; }
    void setSmsPhonenumbers(std::vector<std::string> numbers) { smsPhonenumbers_ = std::move(numbers); }
    const std::vector<std::vector<std::string>>& smsccPhonenumbers() const { return smsccPhonenumbers_; }
    void setSmsccPhonenumbers(std::vector<std::vector<std::string>> numbers) { smsccPhonenumbers_ = std::move(numbers); }
    // Absent: every row has smsBody.
    const std::optional<std::vector<std::string>>& smsBodies() const { return smsBodies_; }
    void setSmsBodies(std::optional<std::vector<std::string>> bodies) { smsBodies_ = std::move(bodies); }
    const std::string& smsBody() const { return smsBody_; }
    void setSmsBody(std::string body) { smsBody_ = std::move(body); }
    const std::vector<bool>& smsDuplicates() const { return smsDuplicates_; }
    void setSmsDuplicates(std::vector<bool> duplicates) { smsDuplicates_ = std::move(duplicates); }
    // Null: the phone's message composer.
    const std::shared_ptr<VTSMSServiceAccount>& smsServiceAccount() const { return smsServiceAccount_; }
    void setSmsServiceAccount(std::shared_ptr<VTSMSServiceAccount> account) { smsServiceAccount_ = std::move(account); }
    const std::shared_ptr<VTGroupMessages>& groupMessages() const { return groupMessages_; }
    void setGroupMessages(std::shared_ptr<VTGroupMessages> list) { groupMessages_ = std::move(list); }
    const std::string& sourceFilePath() const { return sourceFilePath_; }
    void setSourceFilePath(std::string path) { sourceFilePath_ = std::move(path); }
    // Whether sourceFilePath is the file the rows came from (a resume then
    // needs it); false when it only names the report (a send to contacts).
    bool sourceIsFile() const { return sourceIsFile_; }
    void setSourceIsFile(bool isFile) { sourceIsFile_ = isFile; }
    const std::vector<std::int64_t>& smsContactIds() const { return smsContactIds_; }
    void setSmsContactIds(std::vector<std::int64_t> ids) { smsContactIds_ = std::move(ids); }
    const std::vector<std::shared_ptr<VTGroupAttachment>>& smsAttachments() const { return smsAttachments_; }
    void setSmsAttachments(std::vector<std::shared_ptr<VTGroupAttachment>> attachments) {
        smsAttachments_ = std::move(attachments);
    }
    // The row being sent or to be sent next; every row before it is done.
    std::int32_t progressNo() const { return progressNo_; }
    void setProgressNo(std::int32_t progressNo) { progressNo_ = progressNo; }
    std::shared_ptr<VTSMSSendViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTSMSSendViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- State ---
    bool hasSendResults() const { return hasSendResults_; }
    // The run has ended (one of the two endings ran).
    bool isFinished() const { return finished_; }
    std::int64_t currentIndex() const { return currentIndex_; }
    const std::string& resultFileName() const { return resultFileName_; }
    const std::shared_ptr<pf::ui::ProgressView>& progressView() const { return progressView_; }
    const std::shared_ptr<pf::ui::Label>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<pf::ui::Label>& tableFooterLabel() const { return tableFooterLabel_; }
    const std::shared_ptr<POProgressHUD>& generateResultHUD() const { return generateResultHUD_; }

    // --- For the two send screens ---
    std::int32_t rowCount() const { return static_cast<std::int32_t>(smsPhonenumbers_.size()); }
    // The row's main number and further numbers, blank ones left out.
    std::vector<std::string> numbersOfRow(std::int32_t row) const;
    // The row's body; nullopt when the per-row bodies have none for it.
    std::optional<std::string> bodyOfRow(std::int32_t row) const;
    bool isDuplicateRow(std::int32_t row) const;
    // What the record of a duplicate row says: which rows of the delivery
    // report already carry its message to its numbers.
    std::string duplicateMessage(std::int32_t row);
    std::optional<std::int64_t> contactIdOfRow(std::int32_t row) const;
    // Why the row cannot be sent (no number, no body, or through an account
    // an e-mail address, which a text-message service would take for a
    // number); nullopt when it can.
    std::optional<std::string> rowProblem(std::int32_t row) const;

    // Shows the row at progressNo as the one last finished.
    void updateProgress();
    // Records the result of the row at progressNo: on its recipient, stamped
    // now, and in the parameters store; nothing without a message list or an
    // id for the row.
    void updateSendResult(std::int32_t code, const std::string& errorCode, const std::string& errorMessage,
                          const std::string& serviceName);
    // The same for any row.
    void recordResult(std::int32_t row, std::int32_t code, const std::string& errorCode,
                      const std::string& errorMessage, const std::string& serviceName);
    // Clears the selection of the recipients of rows [from, to).
    void updateSelectedFrom(std::int32_t from, std::int32_t to);
    // The "To" text of a row: its numbers joined by ","; "" past the rows.
    std::string getMobileTo(std::int64_t row) const;

    // Stores the batch (VTSMSSendBatch) and the position; false (logged)
    // when they could not be written. A resumed run keeps the batch already
    // stored.
    [[nodiscard]] bool saveData();
    // Stores progressNo, unless this screen stored that position last.
    bool saveProgress();
    // Moves the position to `progressNo` and stores it at once, so that a run
    // that ends after a row is done never does that row again.
    void advanceTo(std::int32_t progressNo);
    // The records written between these two go to the store together, in
    // one transaction (VTSMSSendRecords::beginGroup): a row's outcome, result,
    // position and the removal of its record. A group that could not be
    // stored is logged with `what` and false is answered.
    void beginRecordGroup();
    bool commitRecordGroup(const std::string& what);
    // The group goes to the store on a worker while the screen goes on
    // (VTSMSSendRecords::commitGroupLater); the next step, or the run's end,
    // waits for it and stops the run when it was not stored.
    void commitRecordGroupLater();
    // Removes the batch, the position, the results and the rows in flight:
    // the send ends, in one durable step, without a report.
    void removeData();

    // The ends of a run. sendFinishWithMessage: the device may sleep again,
    // the delegate is told; with a message it shows as a success notice;
    // else, with results, the delivery report is written (then the saved
    // state goes and an alert names the report, or, when it cannot be
    // written, an error says so and the results stay saved for a later
    // try); else the saved state goes. The screen then leaves.
    // sendFinishWithErrorMessage: the delegate is told, the message shows as
    // an error notice and the screen leaves; the saved batch stays.
    void sendFinishWithMessage(const std::optional<std::string>& message);
    void sendFinishWithErrorMessage(const std::optional<std::string>& message);

    // --- The saved batch, for the Files tab ---
    // Whether an interrupted run is kept: a stored position of 1 or more, a
    // record in flight (whole or damaged), or a stored batch (one that began
    // and ended before its first message, on either road, or whose position
    // has been lost). What a kill during an ending left is settled first.
    static bool hasUnsentMessages();
    struct SavedBatch : VTSMSSendBatch {
        std::int32_t progressNo = 0;
        // The parts of the stored send that could not be read, as phrases
        // ("its rows"): such a send cannot be resumed. Empty when whole.
        std::vector<std::string> damage;
        // What was found damaged and settled on reading, as sentences for
        // the user.
        std::vector<std::string> notices;
        // Recipients whose outcome cannot be known: "may have been sent" in
        // the report, though nothing stored says so.
        std::vector<std::int64_t> unknownContactIds;
        bool resumable() const { return damage.empty(); }
    };
    // Reads the saved batch back. The numbers that were in flight when the
    // run ended are recorded as "may have been sent"; when the numbers of
    // that row that certainly did not get the message remain, the position
    // stays on the row (a resume sends them), else it moves past it (both
    // stored, so a second load finds the same). A damaged record in flight
    // makes the row at the position "may have been sent". Then the stored
    // results are put on the recipients of the loaded list.
    static SavedBatch loadPhonenumbers();
    // The results of a send's recipients, by recipient id.
    using Results = std::map<std::int64_t, std::shared_ptr<VTSendResult>>;
    // The list a report of `batch` is written from: its own, else (when it
    // could not be read) the source spreadsheet read again, if it still holds
    // the bytes it held when the send started; with `results` and the
    // unknown outcomes on its recipients. Null with `why` when there is none.
    static std::shared_ptr<VTGroupMessages> reportList(const SavedBatch& batch, const Results& results,
                                                       std::string* why);
    // Gives up the saved batch: writes the delivery report of what it sent
    // (when it recorded any result; a row left for the resume is reported as
    // what its record says became of it), then removes the saved state (a
    // damaged batch is set aside). False, with `error`, when the report
    // could not be written; the state then stays exactly as it was, so a
    // resume still sends every row that was left. `reportFileName` gets the
    // report's name ("" without one).
    static bool discardUnsentMessages(std::string* reportFileName, pf::Error* error);
    // Gives up the saved batch without a report (the user chose so once its
    // report could not be written): its stored state goes, a damaged batch
    // is set aside.
    static void abandonUnsentMessages();
    // The picture files a batch attaches: those of the contacts' send and of
    // its message list's blocks, each once; none through an account, which
    // sends text alone.
    static std::vector<std::string> picturePaths(const VTSMSSendBatch& batch);

    // Takes the inputs of a saved batch, for its resume: the run keeps what
    // the batch's send stored so far.
    void takeSavedBatch(SavedBatch batch);
    bool isResumedRun() const { return resumedRun_; }
    // Writes `list` with its results as "<source name>_result.xls" under a
    // free name in the documents folder (its source name shortened so that
    // it fits a file name's 255 bytes) and checks that it is there. The
    // file name, or nullopt with `error`, which says why.
    static std::optional<std::string> writeDeliveryReport(VTGroupMessages& list, const std::string& sourceFilePath,
                                                          pf::Error& error);
    // What the user is told once the report `fileName` is written: that it
    // has been generated, and where it is.
    static std::string reportGeneratedMessage(const std::string& fileName);

    // --- Screen ---
    void viewDidLoad() override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    void viewWillAppear(bool animated) override;
    // The countdown's or the delivery report's overlay has gone.
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    // --- The run's steps ---
    // One turn of the step timer: runs a step unless the run has ended or
    // something is in the way (mayStartStep).
    void sendNext();
    // One step; the base's sends nothing.
    virtual void sendMessages() {}
    // Counts down the whole seconds of `seconds` on an overlay, then goes on
    // (countdownEnded). The step after it is counted from `countedFrom`
    // (now by default): the work since then does not lengthen the pause.
    void waitForTimeInterval(double seconds, std::optional<double> countedFrom = std::nullopt);
    // Ends the countdown under way at once (countdownEnded follows as the
    // overlay goes); nothing without one.
    void endCountdown();
    // The composer's end: it goes; when sent, the step's rows are done and
    // the interval is counted down; when not, the user is asked whether to
    // retry (or told that the composer could not be shown).
    void messageComposeViewControllerDidFinishWithResult(pf::messageui::MessageComposeViewController& controller,
                                                         pf::messageui::MessageComposeResult result) override;
    // The questions both screens ask: continue (tag 10), retry (20, 50).
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    // A composer is on screen (or on its way).
    bool transitionInProgress() const { return transitionInProgress_; }
    bool messageComposeViewLaunched() const { return messageComposeViewLaunched_; }
    bool messageFailedAlertViewPresented() const { return messageFailedAlertViewPresented_; }
    bool messageComposeViewDismissed() const { return messageComposeViewDismissed_; }
    // The last countdown's whole seconds, and its overlay while shown.
    std::int32_t waitForSeconds() const { return waitForSeconds_; }
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }

protected:
    // Called once, when the run starts: a new send clears what an earlier
    // one left stored; a resumed one takes up the results stored so far.
    void beginRun();
    // Before a new send starts (from viewDidLoad): while another screen's
    // run is under way, this one does not start and says so; when an earlier
    // send is unfinished, the user is asked about it first. True when the
    // start waits (or was refused): startRun follows once the earlier send
    // is discarded; a resume puts the earlier send's screen in this one's
    // place; keeping it ends this screen without a start.
    bool askAboutEarlierSend();
    // The start of the run proper (the rest of viewDidLoad).
    virtual void startRun() {}
    // Why the account cannot send (VTSMSServiceAccount::secretProblem); no
    // error without an account.
    pf::Error accountProblem() const;
    // Stores and records the outcome of the rows `record` covers (duplicate
    // rows excepted) with the account's or no service name; the record must
    // be stored first, so a crash in between leaves the same outcome.
    void recordRows(const VTSMSSendInFlight& record);
    // The text of the Message row for `row`.
    std::string bodyText(std::int64_t row) const;

    // The picture attachments of the block of the row's recipient (none
    // without a list or an id).
    std::vector<std::shared_ptr<VTGroupAttachment>> picturesOfRow(std::int32_t row) const;
    // Whether two rows carry the same pictures: only then may one composer
    // take both.
    bool samePictures(std::int32_t row, std::int32_t other) const;
    // Adds the pictures of the row's block to a composer (system version 7
    // on); a picture whose file cannot be read is left out with a log line.
    void attachPictures(pf::messageui::MessageComposeViewController& composer, std::int32_t row) const;
    // The body as the composer takes it (below system version 6 every "<"
    // becomes "&lt").
    static std::string composerBody(const std::string& body);
    // A class-wide interval as a wait: a negative or non-finite one is 0.
    static double usableInterval(float seconds);
    // A determinate overlay labelled "Waiting" over the screen's view, this
    // screen its delegate, added and not yet shown.
    std::shared_ptr<POProgressHUD> makeWaitingHUD(int tag);
    // Whole seconds of a wait, truncated toward zero (0.5 gives 0, 1.8 gives 1).
    static std::int32_t wholeSeconds(double seconds);

    // The step timer: every `interval` seconds a turn of sendNext, the first
    // after `firstTurnIn` seconds (the interval when negative).
    void startStepTimer(double interval, double firstTurnIn = -1);
    void stopStepTimer();
    // Whether a step may start now: not while a composer is up.
    virtual bool mayStartStep() const { return !transitionInProgress_; }
    // The countdown has ended, the run not.
    virtual void countdownEnded() {}
    // After a countdown: the step timer again, or, while the last composer
    // is still going, another second's wait.
    void resumeStepping();
    void setTransitionInProgress(bool inProgress) { transitionInProgress_ = inProgress; }

    // Whether the device sends texts; when not, the run ends saying so.
    bool composerAvailable();
    // Shows a composer with `numbers`, `body` and the pictures of `row`'s
    // block, for the step's rows; its end comes to
    // messageComposeViewControllerDidFinishWithResult.
    void presentComposer(const std::vector<std::string>& numbers, const std::string& body, std::int32_t row);

    // What sets the screens' steps apart: how many rows from progressNo a
    // step covers, the interval after a step sent, the wait after the last
    // one, and the step's record in flight going (once its outcome is
    // known; idempotent).
    virtual std::int32_t stepRows() const { return 1; }
    virtual float stepInterval() const;
    virtual double endWait() const { return 0.5; }
    virtual void stepRecordDone() {}
    // "Continue with the remaining rows?" answered Yes.
    virtual void continueSending() { waitForTimeInterval(1.0); }
    // The countdown before a retry (or going on after a failure).
    virtual double retryWait() const { return 1.0; }
    // The run ends here: the step timer stops, the run's end (sendFinishWithMessage).
    virtual void finishRun();
    // The run has ended, whichever way: nothing more goes out.
    virtual void runEnded() {}

    // A question with No (index 0) and Yes (index 1), this screen its
    // delegate.
    void askYesNo(int tag, const std::string& message);
    void askToRetry(const std::string& message) { askYesNo(kRetryAlertTag, message); }
    void askToContinue();
    // The rows in flight could not be recorded: nothing more is sent, and an
    // alert that stays until answered says so. `beforeAnyMessage`: the
    // batch could not be stored as the run began, so nothing went out.
    void stopForUnrecordedSend(bool beforeAnyMessage = false);

private:
    void layoutHeaderAndFooter();
    void showComposerFailed();
    // The step's rows a composer sent are done: their recipients leave the
    // selection, the progress shows them, the position moves past them
    // (stored; their record in flight goes only after this, so a kill in
    // between never sends them again), then the interval.
    void composerSent();
    void retryAnswered(bool yes);
    // Ends the stored send without a report (see the class comment):
    // removeData, a new send's start, a send given up. False (logged) when
    // its end could not be stored: it stays as it was.
    static bool removeSavedData();
    // The end of a stored send, one step at a time (see the class comment):
    // ends it as `ending` says in one transaction, then clears what is left
    // of it (clearEndedSend). False (logged) when the step could not be
    // stored: the send stays as it was. `asideWhy` says why a damaged batch
    // is set aside.
    static bool endStoredSend(const VTSMSSendRecords::Ending& ending, const std::string& asideWhy);
    // Removes what an ended send left: its batch (set aside when it was
    // damaged), a batch an earlier version kept in the user defaults, the
    // mark and the pictures kept for it. False when its batch still stands.
    static bool clearEndedSend(const std::string& asideWhy);
    // What a kill during an ending left, settled: see the class comment.
    // Nothing while this process is ending a send itself. False while an
    // ended send's batch still stands (it could not be removed), or a send
    // whose report is written could not be ended: no send is offered then.
    static bool settleEnding(const std::string& asideWhy = "");
    // Writes the report of `list` for `sourceFilePath` under a new name and
    // ends the stored send with it (`ending`, its report's name filled in):
    // noted, written, then the step. The report's name; nullopt with
    // `error` when it could not be written (the send stays as it was). Its
    // batch is left to clearEndedSend. Any thread: on the report's worker
    // at a run's end.
    static std::optional<std::string> writeReportAndEnd(VTGroupMessages& list, const std::string& sourceFilePath,
                                                        VTSMSSendRecords::Ending ending, pf::Error& error);
    // Records a row's result on its recipient and in the store, as
    // recordResult does, without counting it for the report of this run;
    // false for a row of no recipient, which gets none.
    bool storeResult(std::int32_t row, std::int32_t code, const std::string& errorCode,
                     const std::string& errorMessage, const std::string& serviceName);
    // Whether the composer of `record` handed its message to the outbox: a
    // text message to just its numbers with the body the batch gave it,
    // written since the record was made. nullopt when that cannot be told
    // (a record that does not say when it was made).
    static std::optional<bool> composerMessageSent(const VTSMSSendBatch& batch, const VTSMSSendInFlight& record);
    void earlierSendAnswered(int buttonIndex);
    void earlierReportFailed(const pf::Error& error);
    // The earlier send's place goes to its resumed screen.
    void resumeEarlierSend();
    // Per row, what duplicateMessage says; made once, when first asked for.
    const std::vector<std::string>& duplicateMessages();

    bool hasSendResults_ = false;
    bool finished_ = false;
    bool resumedRun_ = false;
    std::int32_t progressNo_ = 0;
    // The position this screen last stored; none before its first store, or
    // after one that failed or a removal.
    std::optional<std::int32_t> storedProgressNo_;
    std::vector<std::string> smsPhonenumbers_;
    std::vector<std::vector<std::string>> smsccPhonenumbers_;
    std::optional<std::vector<std::string>> smsBodies_;
    std::string smsBody_;
    std::vector<bool> smsDuplicates_;
    std::optional<std::vector<std::string>> duplicateMessages_;  // see duplicateMessages()
    std::int64_t currentIndex_ = 0;
    std::shared_ptr<pf::ui::ProgressView> progressView_;
    std::shared_ptr<pf::ui::Label> progressLabel_;
    std::shared_ptr<pf::ui::View> headerView_;
    std::shared_ptr<pf::ui::Label> tableFooterLabel_;
    std::shared_ptr<VTSMSServiceAccount> smsServiceAccount_;
    std::shared_ptr<VTGroupMessages> groupMessages_;
    std::string sourceFilePath_;
    bool sourceIsFile_ = true;
    std::vector<std::int64_t> smsContactIds_;
    std::shared_ptr<POProgressHUD> generateResultHUD_;
    std::string resultFileName_;
    std::weak_ptr<VTSMSSendViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<VTGroupAttachment>> smsAttachments_;

    // What the report's worker found; read on the main thread once the
    // overlay has gone.
    struct ReportOutcome {
        std::optional<std::string> fileName;
        pf::Error error;
    };
    std::shared_ptr<ReportOutcome> reportOutcome_;

    // From the run's start to its end: the records of each message cost one
    // durable write each, with no copying of the store's log in between.
    std::optional<VTPersistentParameters::LogCopyHold> logCopyHold_;

    Countdown countdown_;
    bool transitionInProgress_ = false;
    bool messageComposeViewLaunched_ = false;
    bool messageFailedAlertViewPresented_ = false;
    bool messageComposeViewDismissed_ = false;
    std::int32_t waitForSeconds_ = 0;
    // When the countdown's overlay is due to have gone, while one runs.
    std::optional<double> countdownDue_;
    std::shared_ptr<POProgressHUD> HUD_;  // the countdown's overlay while shown
    // Wakes the countdown's worker before its time (endCountdown).
    struct CountdownStop;
    std::shared_ptr<CountdownStop> countdownStop_;
    std::shared_ptr<pf::Timer> stepTimer_;
    std::shared_ptr<pf::messageui::MessageComposeViewController> composer_;
    // Tells the completions of an earlier composer from the current one's.
    std::uint64_t composerGeneration_ = 0;
    // The unfinished earlier send asked about before this run starts.
    std::shared_ptr<SavedBatch> earlierSend_;
};
