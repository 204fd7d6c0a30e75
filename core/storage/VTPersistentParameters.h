#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

class SQDatabase;

// A key/value store in an SQLite file that outlives the process: text values
// under a key (table `params`), and data values under a key and a sub-key
// (table `sub_blob_params`). The send screens keep the position of the next
// recipient and each recipient's archived send result here, so that an
// interrupted send can be resumed.
//
// Every operation opens its own connection (an SQDatabaseQueue), runs its
// statements, and closes it again before returning: no connection stays open
// between calls (but for an idle one while a LogCopyHold lives), and each
// write is committed by the time the call returns, so a process that dies
// afterwards loses nothing that was stored.
//
// The file keeps a write-ahead log: a write is durable after one sync of the
// log (synchronous=FULL), not the three a rollback journal asks for, and the
// log is copied into the database now and then as it grows, not at every
// close. Several writes that belong together go in one transaction through
// applyChanges: all of them are stored, or none.
//
// Every key, sub-key and value reaches SQL through parameter binding. A
// database kept busy by another connection is retried a bounded number of
// times (see setBusyRetryTimeout); the operation then fails.
//
// Failures are return values (false, nullopt) plus a line in the system log.
//
// The file is a stored file: anything but a regular file in its place, or a
// database SQLite finds damaged (at start by a check of the whole file, later
// by any statement), is moved aside with its journal ("vtparams.sqlite.
// unreadable") and logged, and the store starts afresh with empty tables;
// the operation that found the damage runs once more on the new file.
//
// Thread safety: every operation may be called from any thread (calls never
// share a connection); each blocks its caller until it has run. The two
// setters of busy handling are for set-up, before the store is shared.
class VTPersistentParameters {
public:
    // The process's store, over "vtparams.sqlite" in the library folder;
    // made on first use and never destroyed.
    static VTPersistentParameters& shared();

    // A store over "vtparams.sqlite" in the library folder, or over the file
    // at `paramsDbPath`. Creates the file and both tables when missing.
    VTPersistentParameters();
    explicit VTPersistentParameters(std::string paramsDbPath);
    VTPersistentParameters(const VTPersistentParameters&) = delete;
    VTPersistentParameters& operator=(const VTPersistentParameters&) = delete;

    // Stores `value` under `key`, replacing an earlier value. True when
    // stored.
    bool setParamValue(const std::string& value, const std::string& key);
    // The value stored under `key`; nullopt when none was (an empty value
    // stored stays an empty text).
    std::optional<std::string> getParamValueForKey(const std::string& key);
    // Removes the value of `key`. True when the statement ran, also when
    // there was nothing to remove.
    bool deleteParamValueForKey(const std::string& key);

    // Stores `data` under `key` and `subKey`, replacing an earlier value.
    bool setParamData(const pf::Data& data, const std::string& key, const std::string& subKey);
    // The data stored under `key` and `subKey`, or nullopt.
    std::optional<pf::Data> getParamDataForKey(const std::string& key, const std::string& subKey);
    // The data of every sub-key of `key`, read in one go.
    std::map<std::string, pf::Data> getAllParamDataForKey(const std::string& key);
    // Removes the data of every sub-key of `key`.
    bool deleteParamDataForKey(const std::string& key);

    // One write of applyChanges.
    struct Change {
        enum class Kind {
            SetValue,    // `value` under `key` (setParamValue)
            DeleteValue, // the value of `key` (deleteParamValueForKey)
            SetData,     // `data` under `key` and `subKey` (setParamData)
            DeleteData,  // every sub-key of `key` (deleteParamDataForKey)
        };
        Kind kind = Kind::SetValue;
        std::string key;
        std::string subKey;
        std::string value;
        pf::Data data;
    };
    // Makes every change, in order, in one transaction with one durable
    // commit. True when all were stored; false (and none stored) otherwise.
    bool applyChanges(const std::vector<Change>& changes);

    // The keyed archive of `object` as data under `key` and `subKey`, and
    // back. getParamObjectForKey gives null when nothing is stored or the
    // bytes are not an archive of a registered class.
    bool setParamObject(const pf::Archivable& object, const std::string& key, const std::string& subKey);
    std::shared_ptr<pf::Archivable> getParamObjectForKey(const std::string& key, const std::string& subKey);

    const std::string& paramsDbPath() const { return paramsDbPath_; }

    // A run of writes that must each be durable (a send). While a hold lives
    // (on any thread; it counts for every store of the process), a commit
    // leaves the log to grow, up to kLogPagesHeldMost pages, instead of
    // copying it into the database once it holds 256 (three syncs more), and
    // each store that is used keeps one connection open and runs its
    // operations on it, one at a time, instead of opening one per operation:
    // the log's index stays in use (no operation rebuilds it from the whole
    // log) and no operation pays for an open and a close. Once no hold
    // lives, the next operation lets that connection go, and the next commit
    // copies the log.
    class LogCopyHold {
    public:
        LogCopyHold();
        ~LogCopyHold();
        LogCopyHold(const LogCopyHold&) = delete;
        LogCopyHold& operator=(const LogCopyHold&) = delete;
    };
    static constexpr int kLogPagesHeldMost = 16384;

    // Tries of a busy statement before it fails; 0 (the default) leaves the
    // database layer's own limit. Applied to every connection the store opens.
    int busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int retries) { busyRetryTimeout_ = retries; }
    // Replaces the wait between two tries of a busy statement on every
    // connection the store opens (runs on the connection's thread). Tests use
    // it to count retries and to free a lock without waiting on the clock.
    void setBusyRetryWait(std::function<void()> wait) { busyRetryWait_ = std::move(wait); }

private:
    // Opens a queue on the file, runs `block` with its database, closes the
    // queue. False, without running the block, when the database cannot be
    // opened.
    bool inDatabase(const std::function<void(SQDatabase& db)>& block) const;
    // One run of `block`; answers why the file is unusable ("" when it is
    // fine), and in `ran` whether the block ran.
    std::string runOnce(const std::function<void(SQDatabase& db)>& block, bool& ran) const;
    void setDamagedFileAside(const std::string& why) const;
    // One change in a statement (or two) of its own.
    bool applyOne(const Change& change);
    void createTables() const;

    // Runs `block` on `db` with the store's busy settings; answers why the
    // file is unusable ("" when it is fine), and sets `ran`.
    std::string runBlock(SQDatabase& db, const std::function<void(SQDatabase& db)>& block, bool& ran) const;
    // Opens the connection kept while a hold lives, unless it is open;
    // closeKeptConnection lets it go (when no hold lives, and before the
    // file is moved aside). runOnKeptConnection runs `block` on it when it
    // is open (true).
    void openKeptConnection() const;
    void closeKeptConnection() const;
    bool runOnKeptConnection(const std::function<void(SQDatabase& db)>& block, bool& ran,
                             std::string& damage) const;

    std::string paramsDbPath_;
    // Guards the kept connection and its use: one operation at a time.
    mutable std::mutex keptMutex_;
    mutable std::shared_ptr<SQDatabase> keptConnection_;  // guarded by keptMutex_
    int busyRetryTimeout_ = 0;
    std::function<void()> busyRetryWait_;
};
