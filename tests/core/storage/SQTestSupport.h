#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/storage/SQDatabase.h"
#include "core/storage/SQResultSet.h"

namespace sqtest {

// Collects what the code under test writes to the system log (standard
// error) while it lives.
class LogCapture {
public:
    LogCapture() { testing::internal::CaptureStderr(); }
    ~LogCapture() {
        if (!taken_) testing::internal::GetCapturedStderr();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Stops capturing; the text written since the start.
    const std::string& text() {
        if (!taken_) {
            text_ = testing::internal::GetCapturedStderr();
            taken_ = true;
        }
        return text_;
    }

private:
    bool taken_ = false;
    std::string text_;
};

// Prepared statements SQLite still holds on the connection.
inline int liveStatements(sqlite3* db) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++n;
    return n;
}

// The single integer of a one-row, one-column query; -1 when it has no row.
inline long long scalar(SQDatabase& db, const std::string& sql) {
    auto rs = db.executeQuery(sql);
    if (!rs || !rs->next()) return -1;
    long long value = rs->longLongIntForColumnIndex(0);
    rs->close();
    return value;
}

// Replaces the 20-microsecond busy wait: counts the waits and may act on one.
struct CountingWait {
    int waits = 0;
    std::function<void(int)> onWait;  // told the number of the wait
    std::function<void()> hook() {
        return [this] {
            ++waits;
            if (onWait) onWait(waits);
        };
    }
};

}  // namespace sqtest
