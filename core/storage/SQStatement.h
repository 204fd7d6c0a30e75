#pragma once

#include <string>

struct sqlite3_stmt;

// Owns one prepared statement and remembers the query it was made from and
// how often the statement cache has handed it out.
//
// Used on the thread that uses its database. close() may run while a result
// set still holds the object (when the database closes or drops its cache);
// the handle is then gone and every later call is a harmless no-op.
class SQStatement {
public:
    // Takes ownership of `statement`.
    SQStatement(sqlite3_stmt* statement, std::string query);
    ~SQStatement();
    SQStatement(const SQStatement&) = delete;
    SQStatement& operator=(const SQStatement&) = delete;

    // Finalizes the statement; SQLite's result code (0 when there was none).
    int close();
    // Rewinds the statement for another run; SQLite's result code.
    int reset();

    // "<SQStatement: 0x...> 3 hit(s) for query select ..."
    std::string description() const;

    sqlite3_stmt* statement() const { return statement_; }
    const std::string& query() const { return query_; }
    long useCount() const { return useCount_; }
    void setUseCount(long count) { useCount_ = count; }

    // True while an open result set steps through this statement; the
    // statement cache then prepares a fresh one for the same query instead
    // of rewinding the rows under that result set.
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

private:
    sqlite3_stmt* statement_;  // null once closed
    std::string query_;
    long useCount_ = 0;
    bool inUse_ = false;
};
