#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessages.h"
#include "platform/foundation/Error.h"
#include "sms/VTSMSServiceAccount.h"

// The batch of one send as the send screens keep it for a resume: per row
// its number, further numbers, body, duplicate flag and recipient id, the
// common body, the account, the message list with its recipients, the source
// spreadsheet and the attachments.
//
// Stored in a file of its own, Library/vt_smsBatch.sqlite, written once, all
// at once, when a send starts (a new file renamed over the old one), and
// never rewritten while the send runs: the progress and the results go to the
// parameters store (VTSMSSendRecords). Its tables keep the names of the
// batch's user-defaults keys:
//   vt_batch(key, value)          "vt_smsBody", "vt_smsServiceAccount" (keyed
//                                 archive), "vt_groupMessages" (keyed archive
//                                 of the list, its blocks without their
//                                 recipients), "vt_sourceFilePath",
//                                 "vt_smsAttachments" (keyed archive), and the
//                                 length of each per-row list
//   vt_smsRows(row, vt_smsPhonenumbers, vt_smsccPhonenumbers (JSON list),
//              vt_smsBodies, vt_smsDuplicates, vt_smsContactIds)
//   vt_groupMessagesRecipients(block, position, recipient (keyed archive))
//   vt_groupMessagesResults(block, position, result (keyed archive of a
//                           VTSendResult))
// so that reading it back holds one row at a time besides what it builds,
// and the largest batch that can be sent reads back in seconds. A
// recipient's archive holds no send result; the outcome each recipient held
// when the send began (a sheet read back from a report brings one per row:
// result, code, message, service and time) is kept beside it and put back on
// it when the batch is read, so that every report of the send, whichever way
// it ends, writes those rows as they were read. A batch stored before these
// were kept reads back without them.
//
// Reading never trusts the file: a part that cannot be read is named in the
// damage list and left empty, never taken for "nothing".
//
// Thread safety: plain functions over the current home's file; call them
// from one thread at a time (the main thread).
struct VTSMSSendBatch {
    static constexpr const char* kFileName = "vt_smsBatch.sqlite";

    std::vector<std::string> phonenumbers;
    std::vector<std::vector<std::string>> ccPhonenumbers;
    std::optional<std::vector<std::string>> bodies;
    std::vector<bool> duplicates;
    std::string body;
    std::shared_ptr<VTSMSServiceAccount> smsServiceAccount;
    std::vector<std::int64_t> smsContactIds;
    std::shared_ptr<VTGroupMessages> groupMessages;
    std::string sourceFilePath;
    std::vector<std::shared_ptr<VTGroupAttachment>> attachments;

    // The file of the current home.
    static std::filesystem::path path();
    // Whether a batch is stored (something stands at path()).
    static bool exists();
    // What tells the file at path() from any stored before or after it (its
    // device and inode, size and modification time: a batch is written once,
    // as a new file); "" when nothing stands there.
    static std::string identity();

    // Stores `batch` as the one batch, replacing the one stored before only
    // once the new one is complete. False with `error` when it could not be
    // written; the earlier file then stays as it was. The account's archive
    // writes its password to the keychain, as every archive of an account
    // does; the file holds no secret.
    [[nodiscard]] static bool save(const VTSMSSendBatch& batch, pf::Error* error = nullptr);

    struct Loaded {
        bool found = false;  // something was stored
        std::unique_ptr<VTSMSSendBatch> batch;  // what could be read; null when not found
        // One phrase per part that could not be read ("the message list"),
        // empty when the batch is whole.
        std::vector<std::string> damage;
    };
    static Loaded load();

    // The files the stored batch's attachments name (each picture and its
    // thumbnail, of the send and of its message list's blocks), read without
    // its rows: what an unfinished send still needs. Empty when no batch is
    // stored; nullopt when one is stored but its attachments cannot be read.
    static std::optional<std::vector<std::string>> attachmentFiles();

    // Removes the stored batch; true when none is left.
    [[nodiscard]] static bool remove();
    // Moves a damaged batch aside (StoredFile's "<name>.unreadable"), logged
    // with `why`, so it is no longer read and stays to be looked at.
    static void setAside(const std::string& why);
};
