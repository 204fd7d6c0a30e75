#include "core/storage/VTPersistentParameters.h"

#include "core/storage/SQDatabase.h"
#include "core/storage/SQDatabaseQueue.h"
#include "core/storage/SQResultSet.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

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

}  // namespace

VTPersistentParameters& VTPersistentParameters::shared() {
    static VTPersistentParameters* instance = new VTPersistentParameters();
    return *instance;
}

VTPersistentParameters::VTPersistentParameters()
    : VTPersistentParameters(pf::format("%@vtparams.sqlite", VTContactsUtil::libraryFilePath())) {}

VTPersistentParameters::VTPersistentParameters(std::string paramsDbPath) : paramsDbPath_(std::move(paramsDbPath)) {
    createTables();
}

void VTPersistentParameters::createTables() {
    inDatabase([](SQDatabase& db) {
        checked(db, db.executeUpdate(kCreateParams));
        checked(db, db.executeUpdate(kCreateSubBlobParams));
    });
}

bool VTPersistentParameters::inDatabase(const std::function<void(SQDatabase& db)>& block) const {
    auto queue = SQDatabaseQueue::databaseQueueWithPath(paramsDbPath_);
    if (!queue) return false;
    bool ran = false;
    queue->inDatabase([&](SQDatabase* db) {
        if (!db) return;
        db->setBusyRetryTimeout(busyRetryTimeout_);
        if (busyRetryWait_) db->setBusyRetryWait(busyRetryWait_);
        block(*db);
        ran = true;
    });
    queue->close();
    return ran;
}

bool VTPersistentParameters::setParamValue(const std::string& value, const std::string& key) {
    bool ok = false;
    inDatabase([&](SQDatabase& db) {
        if (hasRow(db, kSelectValue, key))
            ok = checked(db, db.executeUpdate(kUpdateValue, value, key));
        else
            ok = checked(db, db.executeUpdate(kInsertValue, key, value));
    });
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
    bool ok = false;
    inDatabase([&](SQDatabase& db) { ok = checked(db, db.executeUpdate(kDeleteValue, key)); });
    return ok;
}

bool VTPersistentParameters::setParamData(const pf::Data& data, const std::string& key, const std::string& subKey) {
    bool ok = false;
    inDatabase([&](SQDatabase& db) {
        if (hasRow(db, kSelectData, key, subKey))
            ok = checked(db, db.executeUpdate(kUpdateData, data, key, subKey));
        else
            ok = checked(db, db.executeUpdate(kInsertData, key, subKey, data));
    });
    return ok;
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

bool VTPersistentParameters::deleteParamDataForKey(const std::string& key) {
    bool ok = false;
    inDatabase([&](SQDatabase& db) { ok = checked(db, db.executeUpdate(kDeleteData, key)); });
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
