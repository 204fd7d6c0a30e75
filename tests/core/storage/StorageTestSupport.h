#pragma once

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace storagetest {

// A plain SQLite connection of the test's own, independent of the code under
// test: it builds files the code then reads, and checks what the code wrote.
class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << "opening " << path;
    }
    ~RawDatabase() { sqlite3_close_v2(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    sqlite3* handle() const { return db_; }

    // Runs statements without results; SQLite's code.
    int exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (message ? message : "");
        sqlite3_free(message);
        return rc;
    }

    // Inserts one row of the old template table; a null body is SQL NULL.
    void insertTemplate(const std::string& id, const char* body) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, "insert into smstemplates (templateid, template) values (?, ?)", -1, &s,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (body)
            sqlite3_bind_text(s, 2, body, -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, 2);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }

    // The integer of a one-row, one-column query; -1 without a row.
    long long scalar(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return -1;
        }
        long long value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return value;
    }

    // The texts of the first column of a query, in order.
    std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(s, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "(null)");
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// How many descriptors this process holds open on `path`: shows whether a
// connection was really closed.
inline int openDescriptorsOn(const std::filesystem::path& path) {
    int count = 0;
    std::error_code ec;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink(entry.path().c_str(), buf, sizeof buf - 1);
        if (n <= 0) continue;
        if (std::filesystem::path(std::string(buf, static_cast<std::size_t>(n))) == target) ++count;
    }
    return count;
}

// The names in a folder, sorted; empty when it cannot be listed.
inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace storagetest
