#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/storage/SQArgument.h"
#include "platform/foundation/Error.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

class SQDateFormatter;
class SQResultSet;
class SQStatement;

// The domain of the errors a database reports; the code is SQLite's.
inline constexpr const char* kSQDatabaseErrorDomain = "SQDatabase";

// One connection to an SQLite database file.
//
// Failures are return values (false, null) plus a line in the system log;
// lastErrorCode() and lastErrorMessage() then give SQLite's account. Values
// always reach SQL through parameter binding: the query text holds "?" or
// ":name" markers and the arguments are bound to them, never pasted in.
//
// A database the file lock of another connection keeps busy is retried every
// 20 microseconds of pf::Clock time, at most busyRetryTimeout() times
// (kDefaultBusyRetryLimit when that is 0), and the statement then fails: no
// call waits forever.
//
// Thread safety: one thread at a time. The "in use" flag only catches a
// statement started from inside another on the same connection (a user
// function that runs SQL, say); SQDatabaseQueue and SQDatabasePool share a
// database between threads safely.
//
// Result sets from executeQuery belong to the caller but are closed by the
// database when it closes or goes away; a result set closed that way answers
// every later call with nothing.
class SQDatabase {
public:
    // The retry limit that stands in for "no limit" (busyRetryTimeout 0).
    // Linux stretches each 20-microsecond wait to about 100, so this gives up
    // after two or three seconds: long enough for another connection's write
    // to finish, short enough not to freeze the caller.
    static constexpr int kDefaultBusyRetryLimit = 25000;

    // `path`: a database file, created when absent; nullopt for a private
    // in-memory database, "" for a private temporary file. Not opened yet.
    static std::shared_ptr<SQDatabase> databaseWithPath(std::optional<std::string> path);
    explicit SQDatabase(std::optional<std::string> path);
    ~SQDatabase();  // closes
    SQDatabase(const SQDatabase&) = delete;
    SQDatabase& operator=(const SQDatabase&) = delete;

    // Opens read-write, creating the file when absent. True at once when open.
    bool open();
    // Opens with SQLite's SQLITE_OPEN_* flags. True at once when open.
    bool openWithFlags(int flags);
    // Finalizes cached statements, closes open result sets, then the
    // connection. False when a busy connection would not close in time.
    bool close();

    // True when the connection can read the schema.
    bool goodConnection();
    // True when open; logs when not.
    bool databaseExists();
    void warnInUse();

    // --- Updates: true when the statement ran to completion. ---------------
    template <typename... Args>
    bool executeUpdate(const std::string& sql, Args&&... args) {
        return executeUpdate_withArgumentsInArray(sql, SQArguments{SQArgument(std::forward<Args>(args))...});
    }
    // Parameter n takes arguments[n-1]; arguments past the last parameter are
    // not used.
    bool executeUpdate_withArgumentsInArray(const std::string& sql, const SQArguments& arguments);
    // Each key "k" binds the parameter ":k".
    bool executeUpdate_withParameterDictionary(const std::string& sql, const SQParameterDictionary& arguments);
    // Every conversion in `format` ("%@", "%d", "%ld", "%s", "%f", ...)
    // becomes a "?" bound to the next argument, in order; "%%" is a "%".
    // executeUpdateWithFormat("insert into t values (%@, %d)", name, n) runs
    // "insert into t values (?, ?)" with name and n bound.
    template <typename... Args>
    bool executeUpdateWithFormat(const std::string& format, Args&&... args) {
        return executeUpdate_withArgumentsInArray(sqlFromFormat(format),
                                                  SQArguments{SQArgument(std::forward<Args>(args))...});
    }
    // As executeUpdate; when the statement cannot be prepared, `error` (when
    // not null) receives lastError().
    template <typename... Args>
    bool update(const std::string& sql, pf::Error* error, Args&&... args) {
        return runUpdate(sql, SQArguments{SQArgument(std::forward<Args>(args))...}, nullptr, error);
    }

    // --- Queries: a result set before its first row, or null. -------------
    template <typename... Args>
    std::shared_ptr<SQResultSet> executeQuery(const std::string& sql, Args&&... args) {
        return executeQuery_withArgumentsInArray(sql, SQArguments{SQArgument(std::forward<Args>(args))...});
    }
    std::shared_ptr<SQResultSet> executeQuery_withArgumentsInArray(const std::string& sql,
                                                                   const SQArguments& arguments);
    std::shared_ptr<SQResultSet> executeQuery_withParameterDictionary(const std::string& sql,
                                                                      const SQParameterDictionary& arguments);
    template <typename... Args>
    std::shared_ptr<SQResultSet> executeQueryWithFormat(const std::string& format, Args&&... args) {
        return executeQuery_withArgumentsInArray(sqlFromFormat(format),
                                                 SQArguments{SQArgument(std::forward<Args>(args))...});
    }

    // --- Errors and outcomes. ---------------------------------------------
    std::string lastErrorMessage() const;
    int lastErrorCode() const;
    bool hadError() const;  // lastErrorCode() is an error (1-99)
    // Domain "SQDatabase", SQLite's code and message.
    pf::Error lastError() const;
    std::int64_t lastInsertRowId() const;
    int changes() const;

    // --- Transactions. ----------------------------------------------------
    bool beginTransaction();  // exclusive
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return inTransaction_; }

    // Save points. `name` is quoted as an SQL identifier.
    bool startSavePointWithName(const std::string& name, pf::Error* error);
    bool releaseSavePointWithName(const std::string& name, pf::Error* error);
    bool rollbackToSavePointWithName(const std::string& name, pf::Error* error);
    // Runs `block` inside a fresh save point ("dbSavePoint<n>"), rolled back
    // to when the block sets its flag, then released. The error of the first
    // save-point step that failed; the block does not run when the save point
    // could not start.
    pf::Error inSavePoint(const std::function<void(bool& rollback)>& block);

    // --- Statement cache. -------------------------------------------------
    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    // Turning it off finalizes every cached statement.
    void setShouldCacheStatements(bool value);
    void clearCachedStatements();
    // Query text to statement.
    const std::map<std::string, std::shared_ptr<SQStatement>>& cachedStatements() const { return cachedStatements_; }

    // --- User functions. --------------------------------------------------
    // Called with SQLite's own context and argument values; reports its
    // result through sqlite3_result_*. An exception leaving it becomes an
    // SQL error of the statement.
    using SQFunctionBlock = std::function<void(sqlite3_context* context, int argc, sqlite3_value** argv)>;
    // Registers `block` as the UTF-8 SQL function `name` taking up to
    // `maximumArguments` arguments (-1: any number). True when registered.
    bool makeFunctionNamed(const std::string& name, int maximumArguments, SQFunctionBlock block);

    // --- Dates. -----------------------------------------------------------
    // With a formatter, dates are bound and read as its text; without one, as
    // seconds since 1970.
    void setDateFormat(std::shared_ptr<const SQDateFormatter> formatter) { dateFormatter_ = std::move(formatter); }
    const std::shared_ptr<const SQDateFormatter>& dateFormatter() const { return dateFormatter_; }
    // A formatter for `format` in the POSIX (en_US) locale and UTC; null for
    // a pattern it cannot keep (see SQDateFormatter).
    static std::shared_ptr<SQDateFormatter> storeableDateFormat(const std::string& format);

    // --- The library. -----------------------------------------------------
    static std::string sqliteLibVersion();
    static bool isSQLiteThreadSafe();

    // --- Properties. ------------------------------------------------------
    const std::optional<std::string>& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool value) { logsErrors_ = value; }
    // Aborts the process on a statement that cannot be prepared and on
    // re-entry; for finding faults during development.
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool value) { crashOnErrors_ = value; }
    // Logs every statement and its arguments. Arguments can hold personal
    // data: leave it off outside development.
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool value) { traceExecution_ = value; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool value) { checkedOut_ = value; }
    // Retries of a busy statement before it fails; 0 means
    // kDefaultBusyRetryLimit.
    int busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int retries) { busyRetryTimeout_ = retries; }
    bool hasOpenResultSets() const { return !openResultSets_.empty(); }
    bool inUse() const { return inUse_; }

    // The wait between two tries of a busy statement: 20 microseconds of
    // pf::Clock time unless replaced. The seam through which tests count
    // retries (or free the lock during one) without waiting on the clock.
    void setBusyRetryWait(std::function<void()> wait) { busyRetryWait_ = std::move(wait); }

    // "<SQDatabase: 0x...>", for log lines.
    std::string description() const;

private:
    friend class SQResultSet;

    bool openHandle(int flags, bool withFlags);
    bool runUpdate(const std::string& sql, const SQArguments& arguments, const SQParameterDictionary* named,
                   pf::Error* error);
    std::shared_ptr<SQResultSet> runQuery(const std::string& sql, const SQArguments& arguments,
                                          const SQParameterDictionary* named);
    std::shared_ptr<SQStatement> statementForQuery(const std::string& sql, pf::Error* error);
    // statementForQuery, then the arguments bound; null (the statement let
    // go) when either fails.
    std::shared_ptr<SQStatement> boundStatement(const std::string& sql, const SQArguments& arguments,
                                                const SQParameterDictionary* named, bool forUpdate,
                                                pf::Error* error);
    bool bindArguments(SQStatement& statement, const SQArguments& arguments, const SQParameterDictionary* named,
                       bool forUpdate);
    bool bindArgument(const SQArgument& argument, int index, SQStatement& statement);
    void finishStatement(const std::shared_ptr<SQStatement>& statement, bool cache);
    bool isCached(const std::shared_ptr<SQStatement>& statement) const;
    void closeOpenResultSets();
    void resultSetDidClose(SQResultSet* resultSet) { openResultSets_.erase(resultSet); }
    void resultSetDidOpen(SQResultSet* resultSet) { openResultSets_.insert(resultSet); }
    // Waits before one more try of a busy statement; false when the retry
    // limit is spent. `retries` counts the tries made so far.
    bool waitBeforeBusyRetry(int& retries) const;
    // Steps `handle`, again while another connection keeps the database busy,
    // until the retry limit; SQLite's code of the last step. `origin` ends
    // the line logged for an unexpected reset; `function` and `line` name the
    // caller in the busy line.
    int stepRetryingWhileBusy(sqlite3_stmt* handle, const char* origin, const char* function, int line) const;
    void logBusy(const char* function, int line) const;
    std::string pathDescription() const;
    static std::string sqlFromFormat(const std::string& format);

    std::optional<std::string> databasePath_;
    sqlite3* db_ = nullptr;  // owned; null while closed
    // The outcome of a failed open, reported while there is no handle.
    int openErrorCode_ = 0;
    std::string openErrorMessage_;
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    bool traceExecution_ = false;
    bool checkedOut_ = false;
    int busyRetryTimeout_ = 0;
    bool shouldCacheStatements_ = false;
    bool inTransaction_ = false;
    bool inUse_ = false;
    std::map<std::string, std::shared_ptr<SQStatement>> cachedStatements_;
    std::set<SQResultSet*> openResultSets_;  // not owned; each removes itself when it closes
    std::shared_ptr<const SQDateFormatter> dateFormatter_;
    // SQLite keeps a pointer to each block until the connection closes, so
    // they live in nodes that never move.
    std::list<SQFunctionBlock> functionBlocks_;
    std::function<void()> busyRetryWait_;
};
