#include "core/storage/MyDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "core/storage/SQDatabase.h"
#include "core/storage/SQResultSet.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"

MyDatabase& MyDatabase::shared() {
    static MyDatabase instance;
    return instance;
}

std::string MyDatabase::dataFilePath() {
    return pf::format("%@.database/", VTContactsUtil::documentFilePath()) + "tabulink.db";
}

std::vector<std::string> MyDatabase::getAllTemplates() const {
    std::vector<std::string> bodies;
    const std::string path = dataFilePath();
    // Most users never had the old database: no file is no templates, and
    // nothing is created in their documents folder.
    if (!pf::FileManager::fileExists(path)) return bodies;
    // Opening a FIFO would wait for ever, a link could lead out of the home:
    // only a regular file is read.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !pf::StoredFile::foldersOnTheWayArePlain(path)) {
        pf::log(pf::LogLevel::Error, "the old template database " + path + " is not a regular file; not read");
        return bodies;
    }

    SQDatabase db(path);
    if (!db.openWithFlags(SQLITE_OPEN_READONLY)) return bodies;
    if (auto rs = db.executeQuery("Select templateid,template from smstemplates;")) {
        while (rs->next()) {
            if (auto body = rs->stringForColumnIndex(1)) bodies.push_back(pf::replaceAll(*body, "&@''", "\""));
        }
        rs->close();
    }
    db.close();
    return bodies;
}
