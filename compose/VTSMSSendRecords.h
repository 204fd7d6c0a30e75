#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTSMSSendInFlight.h"
#include "core/model/VTSendResult.h"

class VTPersistentParameters;

// What the send screens keep of a run in the parameters store, so that a
// run that ends before its time can be resumed: the send position
// ("vt_smsProgressNo", decimal text), each recipient's result
// ("vt_sendResult", sub-key the recipient id as "%d", a keyed archive of a
// VTSendResult), the rows in flight ("vt_smsInFlight", one
// VTSMSSendInFlight at a time, with its first row as decimal text under
// "vt_smsRowBegun" in the other table, written and removed in the same
// transaction) and the source spreadsheet.
//
// And how the send ends (an Ending, JSON): noted under "vt_smsEnding" before
// its report is written, then, in the one transaction that ends the send
// (endSend), every record of it goes and "vt_smsEnded" says which batch is
// left to be cleared. See VTSMSSendViewController for the order.
//
// Every write is committed when the call returns, unless a group is open on
// the calling thread (beginGroup): then the writes wait and are committed
// together, when the group is committed (commitGroup) or on a worker
// (commitGroupLater). Failures are logged and answered false (or nullopt /
// null).
//
// Thread safety: any thread; calls are not atomic with one another, except
// the writes of one group.
class VTSMSSendRecords {
public:
    static constexpr const char* kProgressNoKey = "vt_smsProgressNo";
    static constexpr const char* kSendResultKey = "vt_sendResult";
    static constexpr const char* kInFlightKey = "vt_smsInFlight";
    static constexpr const char* kRowBegunKey = "vt_smsRowBegun";
    static constexpr const char* kSourceKey = "vt_sourceFilePath";
    static constexpr const char* kSourceStampKey = "vt_sourceFileStamp";
    static constexpr const char* kPictureStampsKey = "vt_pictureFileStamps";
    static constexpr const char* kEndingKey = "vt_smsEnding";
    static constexpr const char* kEndedKey = "vt_smsEnded";

    VTSMSSendRecords() = delete;

    // The parameters store of the application's current home: the process's
    // store (VTPersistentParameters::shared), or, once the home has moved
    // (each test case has its own), a store over the new home's file.
    static VTPersistentParameters& parameters();

    [[nodiscard]] static bool saveProgress(std::int32_t progressNo);
    // The stored position; nullopt when none is stored.
    static std::optional<std::int32_t> progress();

    [[nodiscard]] static bool saveResult(std::int64_t contactId, const VTSendResult& result);
    static std::shared_ptr<VTSendResult> result(std::int64_t contactId);
    // Every stored result by recipient id, read in one go (an entry that is
    // no result is left out).
    static std::map<std::int64_t, std::shared_ptr<VTSendResult>> allResults();

    [[nodiscard]] static bool saveInFlight(const VTSMSSendInFlight& record);
    // The same, for a request held back until the record is stored: the
    // write does nothing for the writes after it on the way (see
    // SQFileLayer::OnlyNeededGrowth), so that the request waits less.
    [[nodiscard]] static bool saveInFlightBeforeRequest(const VTSMSSendInFlight& record);
    // The stored record in flight, when one is stored and whole.
    static std::shared_ptr<VTSMSSendInFlight> inFlight();
    // What the store holds of a record in flight: none, a whole record, or
    // bytes that are no whole record (damaged: something was in flight, but
    // what cannot be read). A row noted as begun without its record is
    // damage too: the record went, but not as a finished row's does.
    struct InFlightRead {
        std::shared_ptr<VTSMSSendInFlight> record;  // whole, or null
        bool damaged = false;
        bool present() const { return record || damaged; }
    };
    static InFlightRead readInFlight();
    [[nodiscard]] static bool removeInFlight();

    // The source spreadsheet of the send, kept beside the progress
    // ("vt_sourceFilePath", with its stamp under "vt_sourceFileStamp": its
    // size, modification time and the SHA-256 of its bytes) so that a report
    // can be made from it when the stored batch can no longer be read.
    // `isFile` false: the path only names the report (a send to contacts
    // without a saved workbook); no file is looked for.
    [[nodiscard]] static bool saveSource(const std::string& path, bool isFile = true);
    static std::optional<std::string> source();
    // Whether the file at `path` holds the bytes it held when saveSource
    // stored its stamp (by size and time alone for a stamp stored without a
    // digest).
    static bool sourceUnchanged(const std::string& path);
    // False when saveSource was told the path names no file.
    static bool sourceIsFile();

    // The pictures the send attaches, with their stamps under
    // "vt_pictureFileStamps" (a JSON object by path), so that a resume can
    // tell a picture replaced since the send began.
    [[nodiscard]] static bool savePictureStamps(const std::vector<std::string>& paths);

    // What became of a file of the send since its stamp was taken, judged by
    // its bytes: the same bytes are no change whatever its size and time say
    // (a touch, a copy written again), other bytes are, even with its size
    // and time put back. A stamp stored without a digest (by an earlier
    // version) is judged by size and time. Nothing that can be told
    // (Unchanged, also when no stamp was taken), other contents (Changed), a
    // link in its place to other contents (Linked), nothing at all (Missing),
    // a folder (Folder), anything else that is no file (NotAFile), or a file
    // that cannot be read (Unreadable; `why` gets the system's reason). The
    // file is read through: call these when asking about a send, not on every
    // redraw.
    enum class FileChange { Unchanged, Changed, Linked, Missing, Folder, NotAFile, Unreadable };
    static FileChange sourceChange(const std::string& path, std::string* why = nullptr);
    static FileChange pictureChange(const std::string& path, std::string* why = nullptr);

    // Removes the position, every result, the record in flight, the source,
    // the pictures' stamps and what is noted of an ending, in one
    // transaction; false when it could not be stored.
    [[nodiscard]] static bool removeAll();

    // How the stored send ends.
    struct Ending {
        // The delivery report's file name in the documents folder; "" for
        // an ending without a report.
        std::string report;
        // The stored batch as it stood (VTSMSSendBatch::identity); "" when
        // there was none.
        std::string batch;
        // The batch is damaged: set aside to be looked at, not removed.
        bool setAside = false;
    };
    // Notes `ending` before its report is written: once a file of the
    // report's name is in the documents folder, the send has ended with it,
    // whatever was cleared of it before the process ended.
    [[nodiscard]] static bool noteEnding(const Ending& ending);
    // The ending noted and not yet carried out; nullopt when none (or it
    // cannot be read).
    static std::optional<Ending> notedEnding();
    [[nodiscard]] static bool forgetNotedEnding();
    // The one durable step of a send's end: in one transaction the
    // position, every result, the record in flight, the source, the
    // pictures' stamps and the noted ending go, and `ending` is kept under
    // kEndedKey until its batch is cleared (forgetEndedSend). False when it
    // could not be stored: then nothing changed.
    [[nodiscard]] static bool endSend(const Ending& ending);
    // The send that has ended and whose batch may still stand; nullopt when
    // none. One whose record cannot be read ends no batch.
    static std::optional<Ending> endedSend();
    [[nodiscard]] static bool forgetEndedSend();

    // Writes made on this thread from beginGroup() on wait, in order, and go
    // to the store at commitGroup() in one transaction: a crash leaves all of
    // them or none, and they cost one durable write. Each write answers true
    // while it waits; commitGroup answers whether the group was stored
    // (logged when not). Reads meanwhile see the store as it was. A group
    // without writes stores nothing. Groups do not nest.
    static void beginGroup();
    [[nodiscard]] static bool commitGroup();

    // Like commitGroup, but the group goes to the store on a worker and the
    // call answers at once: the caller goes on (a pause on screen) while the
    // store makes the group durable. Every later call of this class waits
    // for it first, so what is read or written after it comes after it.
    // When it could not be stored (logged), every write and group after it
    // is refused (answers false, stores nothing) until waitForLaterCommit
    // has answered false: no request goes out on top of an outcome that was
    // lost, and the record it was to replace stays as the truth.
    static void commitGroupLater();
    // Waits for the group commitGroupLater started, if any: false when it
    // was not stored (from then on writes are taken again), else true.
    [[nodiscard]] static bool waitForLaterCommit();
};
