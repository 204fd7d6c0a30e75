#include "core/storage/VTPersistentParameters.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <utility>

#include "core/storage/SQDatabase.h"
#include "core/storage/SQDatabaseQueue.h"
#include "core/storage/SQResultSet.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"

namespace {

constexpr const char* kCreateParams = "CREATE TABLE IF NOT EXISTS params (param_key primary key, param_value);";
constexpr const char* kCreateSubBlobParams =
    "CREATE TABLE IF NOT EXISTS sub_blob_params (param_key, param_subkey, param_value blob, primary key "
    "(param_key,param_subkey));";

constexpr const char* kSelectValue = "SELECT param_value FROM params WHERE param_key = ?";
constexpr const char* kUpdateValue = "UPDATE params set param_value = ? where param_key = ?;";
constexpr const char* kInsertValue = "INSERT INTO params (param_key, param_value) VALUES(?, ?);";
constexpr const char* kDeleteValue = "DELETE from params where param_key = ?;";

constexpr const char* kSelectData = "SELECT param_value FROM sub_blob_params WHERE param_key = ? and param_subkey = ?;";
constexpr const char* kUpdateData =
    "UPDATE sub_blob_params set param_value = ? where param_key = ? and param_subkey = ?;";
constexpr const char* kInsertData =
    "INSERT INTO sub_blob_params (param_key, param_subkey, param_value) VALUES(?, ?, ?);";
constexpr const char* kDeleteData = "DELETE from sub_blob_params where param_key = ?;";

// Logs why a write failed and passes its outcome on.
bool checked(SQDatabase& db, bool ok) {
    if (!ok) pf::log(pf::LogLevel::Error, pf::format("error=%@", db.lastError().localizedDescription));
    return ok;
}

// Whether the query finds a row. The set is read to its end and closed, so
// it holds no read lock when the write that follows needs the file.
template <typename... Args>
bool hasRow(SQDatabase& db, const char* sql, const Args&... args) {
    auto rs = db.executeQuery(sql, args...);
    if (!rs) return false;
    bool found = false;
    while (rs->next()) found = true;
    rs->close();
    return found;
}

void createBothTables(SQDatabase& db) {
    checked(db, db.executeUpdate(kCreateParams));
    checked(db, db.executeUpdate(kCreateSubBlobParams));
}

// Pages the write-ahead log may hold before a commit copies it into the
// database and empties it. Every open reads the log's pages again (no
// connection stays open to keep its index), so it is kept short; at a few
// pages per write that is one copy (three syncs) in some dozens of writes.
constexpr int kLogPagesBeforeCopy = 256;

// The holds alive in the process (VTPersistentParameters::LogCopyHold).
std::atomic<int> gLogCopyHolds{0};

int copyLongLog(void*, sqlite3* db, const char* name, int pages) {
    // Emptied, not only copied: a log copied but kept would be read again
    // whole at every open, and copied again at every commit, since a new
    // connection cannot know what an earlier one copied.
    const bool held = gLogCopyHolds.load(std::memory_order_relaxed) > 0;
    if (pages >= (held ? VTPersistentParameters::kLogPagesHeldMost : kLogPagesBeforeCopy))
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return SQLITE_OK;
}

// What every connection of the store runs first. The journal mode is the
// file's own and stays once set; the rest holds for the connection.
void configureConnection(SQDatabase& db) {
    if (sqlite3* handle = db.sqliteHandle()) {
        // The log stays when the connection closes: copying it at every close
        // would cost two syncs per operation.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_wal_hook(handle, copyLongLog, nullptr);
    }
    db.executeUpdate("PRAGMA synchronous=FULL");
}

// Runs a statement that answers rows, reading them to the end.
void runToEnd(SQDatabase& db, const char* sql) {
    if (auto rs = db.executeQuery(sql)) {
        while (rs->next()) {
        }
        rs->close();
    }
}

// A new file gets the log and both tables.
void prepareFile(SQDatabase& db) {
    runToEnd(db, "PRAGMA journal_mode=WAL");
    createBothTables(db);
}

bool applyChange(SQDatabase& db, const VTPersistentParameters::Change& c) {
    using Kind = VTPersistentParameters::Change::Kind;
    switch (c.kind) {
        case Kind::SetValue:
            if (hasRow(db, kSelectValue, c.key)) return checked(db, db.executeUpdate(kUpdateValue, c.value, c.key));
            return checked(db, db.executeUpdate(kInsertValue, c.key, c.value));
        case Kind::DeleteValue: return checked(db, db.executeUpdate(kDeleteValue, c.key));
        case Kind::SetData:
            if (hasRow(db, kSelectData, c.key, c.subKey))
                return checked(db, db.executeUpdate(kUpdateData, c.data, c.key, c.subKey));
            return checked(db, db.executeUpdate(kInsertData, c.key, c.subKey, c.data));
        case Kind::DeleteData: return checked(db, db.executeUpdate(kDeleteData, c.key));
    }
    return false;
}

}  // namespace

VTPersistentParameters::LogCopyHold::LogCopyHold() { gLogCopyHolds.fetch_add(1, std::memory_order_relaxed); }
VTPersistentParameters::LogCopyHold::~LogCopyHold() { gLogCopyHolds.fetch_sub(1, std::memory_order_relaxed); }

VTPersistentParameters& VTPersistentParameters::shared() {
    static VTPersistentParameters* instance = new VTPersistentParameters();
    return *instance;
}

VTPersistentParameters::VTPersistentParameters()
    : VTPersistentParameters(pf::format("%@vtparams.sqlite", VTContactsUtil::libraryFilePath())) {}

VTPersistentParameters::VTPersistentParameters(std::string paramsDbPath) : paramsDbPath_(std::move(paramsDbPath)) {
    // Once per start, the whole file is looked over: damage that no
    // statement of a short run happens to touch would otherwise stay.
    std::string damage;
    inDatabase([&damage](SQDatabase& db) {
        auto rs = db.executeQuery("PRAGMA quick_check;");
        if (!rs) return;  // a file that is no database: its error code tells
        if (rs->next()) {
            const std::string verdict = rs->stringForColumnIndex(0).value_or("");
            if (verdict != "ok") damage = "the database is damaged: " + verdict;
        }
        rs->close();
    });
    if (!damage.empty()) setDamagedFileAside(damage);
    createTables();
    // Each start begins with the log copied into the database and emptied:
    // the database file then holds every page, so damage done to it is
    // found, not hidden behind the log's copies of its pages.
    inDatabase([](SQDatabase& db) { runToEnd(db, "PRAGMA wal_checkpoint(TRUNCATE)"); });
}

void VTPersistentParameters::openKeptConnection() const {
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        if (keptConnection_) return;
    }
    struct stat st;
    if (::lstat(paramsDbPath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !pf::StoredFile::foldersOnTheWayArePlain(paramsDbPath_))
        return;
    auto connection = SQDatabase::databaseWithPath(paramsDbPath_);
    if (!connection || !connection->openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW)) return;
    configureConnection(*connection);
    // Its few statements run once or twice a message: each is compiled once.
    connection->setShouldCacheStatements(true);
    std::lock_guard<std::mutex> lock(keptMutex_);
    if (!keptConnection_) keptConnection_ = std::move(connection);
}

void VTPersistentParameters::closeKeptConnection() const {
    std::shared_ptr<SQDatabase> connection;
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        connection = std::exchange(keptConnection_, nullptr);
    }
    if (connection) connection->close();
}

std::string VTPersistentParameters::runBlock(SQDatabase& db, const std::function<void(SQDatabase& db)>& block,
                                             bool& ran) const {
    db.setBusyRetryTimeout(busyRetryTimeout_);
    db.setBusyRetryWait(busyRetryWait_);
    block(db);
    ran = true;
    const int code = db.lastErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? db.lastErrorMessage() : std::string();
}

bool VTPersistentParameters::runOnKeptConnection(const std::function<void(SQDatabase& db)>& block, bool& ran,
                                                 std::string& damage) const {
    std::lock_guard<std::mutex> lock(keptMutex_);
    if (!keptConnection_) return false;
    damage = runBlock(*keptConnection_, block, ran);
    return true;
}

void VTPersistentParameters::createTables() const { inDatabase(prepareFile); }

std::string VTPersistentParameters::runOnce(const std::function<void(SQDatabase& db)>& block, bool& ran) const {
    ran = false;
    // A FIFO or a device would block or feed SQLite without end, a link
    // could lead out of the home. A folder is refused but not moved: it may
    // hold anything of the user's.
    struct stat st;
    if (::lstat(paramsDbPath_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISDIR(st.st_mode)) return "not a regular file";
        pf::log(pf::LogLevel::Error, paramsDbPath_ + " not opened: a folder is in the file's place");
        return {};
    }
    if (!pf::StoredFile::foldersOnTheWayArePlain(paramsDbPath_)) {
        pf::log(pf::LogLevel::Error, paramsDbPath_ + " not opened: a folder on the way is a symbolic link");
        return {};
    }
    const bool held = gLogCopyHolds.load(std::memory_order_relaxed) > 0;
    if (!held) {
        closeKeptConnection();
    } else {
        std::string damage;
        if (runOnKeptConnection(block, ran, damage)) return damage;
    }
    auto queue = SQDatabaseQueue::databaseQueueWithPath(paramsDbPath_);
    if (!queue) return {};
    std::string damage;
    queue->inDatabase([&](SQDatabase* db) {
        if (!db) return;
        configureConnection(*db);
        damage = runBlock(*db, block, ran);
    });
    queue->close();
    if (held && ran && damage.empty()) openKeptConnection();
    return damage;
}

bool VTPersistentParameters::inDatabase(const std::function<void(SQDatabase& db)>& block) const {
    bool ran = false;
    const std::string damage = runOnce(block, ran);
    if (damage.empty()) return ran;
    // A damaged file would fail every later call too: it goes aside, and the
    // operation runs once more on a fresh database.
    setDamagedFileAside(damage);
    bool prepared = false;
    runOnce(prepareFile, prepared);
    runOnce(block, ran);
    return ran;
}

void VTPersistentParameters::setDamagedFileAside(const std::string& why) const {
    closeKeptConnection();
    pf::StoredFile::moveAside(paramsDbPath_, "parameters database", why);
    // A journal left beside would be played back into the new database.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string companion = paramsDbPath_ + suffix;
        if (pf::FileManager::fileExists(companion))
            pf::StoredFile::moveAside(companion, "parameters database journal", why);
    }
}

bool VTPersistentParameters::setParamValue(const std::string& value, const std::string& key) {
    return applyOne(Change{Change::Kind::SetValue, key, "", value, {}});
}

bool VTPersistentParameters::applyOne(const Change& change) {
    bool ok = false;
    inDatabase([&](SQDatabase& db) { ok = applyChange(db, change); });
    return ok;
}

std::optional<std::string> VTPersistentParameters::getParamValueForKey(const std::string& key) {
    std::optional<std::string> value;
    inDatabase([&](SQDatabase& db) {
        auto rs = db.executeQuery(kSelectValue, key);
        if (!rs) return;
        while (rs->next()) value = rs->stringForColumn("param_value");
        rs->close();
    });
    return value;
}

bool VTPersistentParameters::deleteParamValueForKey(const std::string& key) {
    return applyOne(Change{Change::Kind::DeleteValue, key, "", "", {}});
}

bool VTPersistentParameters::setParamData(const pf::Data& data, const std::string& key, const std::string& subKey) {
    return applyOne(Change{Change::Kind::SetData, key, subKey, "", data});
}

std::optional<pf::Data> VTPersistentParameters::getParamDataForKey(const std::string& key, const std::string& subKey) {
    std::optional<pf::Data> data;
    inDatabase([&](SQDatabase& db) {
        auto rs = db.executeQuery(kSelectData, key, subKey);
        if (!rs) return;
        while (rs->next()) data = rs->dataForColumn("param_value");
        rs->close();
    });
    return data;
}

std::map<std::string, pf::Data> VTPersistentParameters::getAllParamDataForKey(const std::string& key) {
    std::map<std::string, pf::Data> all;
    inDatabase([&](SQDatabase& db) {
        all.clear();  // a second run, on a fresh file, starts over
        auto rs = db.executeQuery("SELECT param_subkey, param_value FROM sub_blob_params WHERE param_key = ?;", key);
        if (!rs) return;
        while (rs->next())
            all[rs->stringForColumnIndex(0).value_or("")] = rs->dataForColumnIndex(1).value_or(pf::Data{});
        rs->close();
    });
    return all;
}

bool VTPersistentParameters::deleteParamDataForKey(const std::string& key) {
    return applyOne(Change{Change::Kind::DeleteData, key, "", "", {}});
}

bool VTPersistentParameters::applyChanges(const std::vector<Change>& changes) {
    bool ok = false;
    inDatabase([&](SQDatabase& db) {
        ok = false;
        if (!checked(db, db.beginTransaction())) return;
        for (const Change& change : changes) {
            if (!applyChange(db, change)) {
                db.rollback();
                return;
            }
        }
        ok = checked(db, db.commit());
        if (!ok) db.rollback();
    });
    return ok;
}

bool VTPersistentParameters::setParamObject(const pf::Archivable& object, const std::string& key,
                                            const std::string& subKey) {
    return setParamData(pf::KeyedArchiver::archivedData(object), key, subKey);
}

std::shared_ptr<pf::Archivable> VTPersistentParameters::getParamObjectForKey(const std::string& key,
                                                                             const std::string& subKey) {
    auto data = getParamDataForKey(key, subKey);
    if (!data) return nullptr;
    return pf::KeyedUnarchiver::objectFromData(*data);
}
