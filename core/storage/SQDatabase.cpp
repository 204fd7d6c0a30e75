/*
 * Wraps one SQLite connection: opening and closing, preparing, caching and binding statements,
 * stepping them with retries while the database is busy, transactions, save points and user
 * functions. Updates and queries follow one path: databaseExists and the inUse_ flag guard entry,
 * boundStatement takes a statement from the cache or prepares one and binds positional or named
 * arguments, and then an update is stepped once and finished, while a query is handed to an
 * SQResultSet that steps it later. Cached statements are keyed by their SQL text and rewound, not
 * finalized, after use. Open result sets are closed when the connection closes.
 */
#include "core/storage/SQDatabase.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <sqlite3.h>

#include "core/storage/SQDateFormatter.h"
#include "core/storage/SQResultSet.h"
#include "core/storage/SQStatement.h"
#include "core/storage/SQFileLayer.h"
#include "core/storage/SQTransactionRunner.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace {

// The one place that waits between two tries of a busy statement. Through the
// clock: under the virtual clock the wait is idle time that the clock leaps
// over, not a real pause.
constexpr double kBusyRetryWaitSeconds = 20e-6;
void sleepBeforeBusyRetry() { pf::Clock::sleepFor(kBusyRetryWaitSeconds); }

// Both codes are handled alike everywhere: wait, then try again.
bool isBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

void logError(const std::string& message) { pf::log(pf::LogLevel::Error, message); }
void logWarning(const std::string& message) { pf::log(pf::LogLevel::Warning, message); }

// "(5: database is locked)", SQLite's code and its message for it.
std::string codeAndMessage(int rc, sqlite3* db) {
    // bindArgument passes no connection, so only the code's generic text is available there.
    return std::to_string(rc) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// Save-point names cannot be bound; quoting them as identifiers keeps any
// text a name, never SQL.
std::string quotedIdentifier(const std::string& name) {
    // Each double quote is doubled inside the quotes, so the name a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Marks the connection busy with one statement for the length of a scope.
class InUseScope {
public:
    // The flag is set on construction and cleared on destruction, so every early return from
    // runUpdate or runQuery also clears it. Callers check the flag first, so scopes never nest.
    explicit InUseScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~InUseScope() { flag_ = false; }
    InUseScope(const InUseScope&) = delete;
    InUseScope& operator=(const InUseScope&) = delete;

private:
    bool& flag_;
};

// SQLite calls this for every registered user function; the block rides in
// the function's user data.
void callFunctionBlock(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The user data is the block's address that makeFunctionNamed gave at registration.
    auto* block = static_cast<SQDatabase::SQFunctionBlock*>(sqlite3_user_data(context));
    // An exception must not unwind through SQLite's C frames.
    try {
        (*block)(context, argc, argv);
    } catch (const std::exception& e) {
        // -1 tells SQLite to read the message up to its terminating zero.
        sqlite3_result_error(context, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "user function failed", -1);
    }
}

// This and the next two predicates let sqlFromFormat step over one printf-style specifier: flags
// and width, then length modifiers, then the conversion letter.
bool isFormatFlagOrWidth(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == ' ' || c == '#';
}
bool isLengthModifier(char c) { return c == 'h' || c == 'l' || c == 'q' || c == 'L' || c == 'z' || c == 'j' || c == 't'; }
bool isConversion(char c) {
    static const std::string kConversions = "@dDiuUxXoOfFeEgGaAcCsSp";
    return kConversions.find(c) != std::string::npos;
}

}  // namespace

std::shared_ptr<SQDatabase> SQDatabase::databaseWithPath(std::optional<std::string> path) {
    return std::make_shared<SQDatabase>(std::move(path));
}

// The assert checks only in builds without NDEBUG.
SQDatabase::SQDatabase(std::optional<std::string> path) : databasePath_(std::move(path)) {
    // Queues and pools hand connections from thread to thread.
    assert(sqlite3_threadsafe() != 0 && "SQLite must be built thread-safe");
}

SQDatabase::~SQDatabase() {
    // close() has already dropped the cache and the result sets; only a connection it could not
    // close gets here.
    if (!close() && db_) {
        // Something outside this object still holds a statement: let SQLite
        // free the connection when that goes.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

std::string SQDatabase::description() const {
    char text[64];
    // Only the object's address, which tells two connections apart in logs.
    std::snprintf(text, sizeof text, "<SQDatabase: %p>", static_cast<const void*>(this));
    return text;
}

// No path means an in-memory database (see openHandle).
std::string SQDatabase::pathDescription() const { return databasePath_ ? *databasePath_ : "(null)"; }

// --- Opening and closing ------------------------------------------------------

bool SQDatabase::open() { return openHandle(0, false); }

// The flags go to sqlite3_open_v2 unchanged; open() uses sqlite3_open with its default
// read-write-create mode.
bool SQDatabase::openWithFlags(int flags) { return openHandle(flags, true); }

bool SQDatabase::openHandle(int flags, bool withFlags) {
    // Opening an open object returns true and does nothing, even when other flags are passed.
    if (db_) return true;
    SQFileLayer::install();
    // Without a path, each connection gets its own in-memory database.
    const char* path = databasePath_ ? databasePath_->c_str() : ":memory:";
    sqlite3* handle = nullptr;
    int rc = withFlags ? sqlite3_open_v2(path, &handle, flags, nullptr) : sqlite3_open(path, &handle);
    if (rc != SQLITE_OK) {
        // A failed open still allocates a handle; keep its account, then
        // free it, so a later open() really tries again.
        openErrorCode_ = rc;
        openErrorMessage_ = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        logError("error opening!: " + std::to_string(rc));
        return false;
    }
    db_ = handle;
    // A successful open clears the stored open error, so lastError reports the connection's own
    // errors.
    openErrorCode_ = 0;
    openErrorMessage_.clear();
    return true;
}

bool SQDatabase::close() {
    // Statements are finalized before sqlite3_close, because a connection with unfinalized
    // statements answers busy. This also runs on a closed object, which empties the cache and the
    // set.
    clearCachedStatements();
    closeOpenResultSets();
    if (!db_) return true;
    int retries = 0;
    for (;;) {
        int rc = sqlite3_close(db_);
        if (rc == SQLITE_OK) break;
        if (isBusy(rc)) {
            // Once the limit is passed the connection stays open and db_ is kept, so the
            // destructor can still hand it to sqlite3_close_v2.
            if (waitBeforeBusyRetry(retries)) continue;
            logError("Database busy, unable to close");
            return false;
        }
        logError("error closing!: " + std::to_string(rc));
        return false;
    }
    db_ = nullptr;
    inTransaction_ = false;
    return true;
}

void SQDatabase::closeOpenResultSets() {
    // Each close removes the set from openResultSets_.
    std::set<SQResultSet*> sets;
    // The loop walks a swapped-out copy, so closing a set never erases from the set being walked.
    sets.swap(openResultSets_);
    for (SQResultSet* rs : sets) rs->close();
}

bool SQDatabase::goodConnection() {
    if (!db_) return false;
    // Reading sqlite_master shows that the connection answers. The set is closed at once to let go
    // of its statement.
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs) return false;
    rs->close();
    return true;
}

bool SQDatabase::databaseExists() {
    if (db_) return true;
    logWarning("The SQDatabase " + description() + " is not open.");
    return false;
}

void SQDatabase::warnInUse() {
    logWarning("The SQDatabase " + description() + " is currently in use.");
    // When crashOnErrors_ is set, the process aborts here.
    if (crashOnErrors_) std::abort();
}

// --- Busy handling ------------------------------------------------------------

bool SQDatabase::waitBeforeBusyRetry(int& retries) const {
    // busyRetryTimeout_ counts tries, not time; 0 or less uses kDefaultBusyRetryLimit. For
    // example, a limit of 3 allows four waits (retries 0 to 3), and the fifth call, with retries
    // at 4, gives up.
    int limit = busyRetryTimeout_ > 0 ? busyRetryTimeout_ : kDefaultBusyRetryLimit;
    if (retries > limit) return false;
    // When set, busyRetryWait_ replaces the clock's sleep.
    if (busyRetryWait_)
        busyRetryWait_();
    else
        sleepBeforeBusyRetry();
    ++retries;
    return true;
}

int SQDatabase::stepRetryingWhileBusy(sqlite3_stmt* handle, const char* origin, const char* function,
                                      int line) const {
    // Each call counts its retries from 0, so the limit applies per step, not per statement.
    int retries = 0;
    for (;;) {
        int rc = sqlite3_step(handle);
        if (!isBusy(rc)) return rc;
        // After SQLITE_LOCKED the statement is reset before the next try. The reset is expected to
        // repeat SQLITE_LOCKED, so any other code is logged.
        if (rc == SQLITE_LOCKED) {
            int resetRc = sqlite3_reset(handle);
            if (resetRc != SQLITE_LOCKED)
                logError("Unexpected result from sqlite3_reset (" + std::to_string(resetRc) + ") " + origin);
        }
        if (!waitBeforeBusyRetry(retries)) {
            logBusy(function, line);
            // The last busy code is returned, so the caller sees the step failed.
            return rc;
        }
    }
}

void SQDatabase::logBusy(const char* function, int line) const {
    logError(std::string(function) + ":" + std::to_string(line) + " Database busy (" + pathDescription() + ")");
    logError("Database busy");
}

// --- Running statements -------------------------------------------------------

bool SQDatabase::executeUpdate_withArgumentsInArray(const std::string& sql, const SQArguments& arguments) {
    // Update calls made through here pass no error object, so they report failure only by the
    // result and the log.
    return runUpdate(sql, arguments, nullptr, nullptr);
}

bool SQDatabase::executeUpdate_withParameterDictionary(const std::string& sql,
                                                       const SQParameterDictionary& arguments) {
    return runUpdate(sql, {}, &arguments, nullptr);
}

std::shared_ptr<SQResultSet> SQDatabase::executeQuery_withArgumentsInArray(const std::string& sql,
                                                                           const SQArguments& arguments) {
    return runQuery(sql, arguments, nullptr);
}

std::shared_ptr<SQResultSet> SQDatabase::executeQuery_withParameterDictionary(
    const std::string& sql, const SQParameterDictionary& arguments) {
    return runQuery(sql, {}, &arguments);
}

std::shared_ptr<SQStatement> SQDatabase::statementForQuery(const std::string& sql, pf::Error* error) {
    // The lookup is by exact SQL text. A miss, a statement in use, or a closed one falls through
    // to a fresh prepare; finishStatement or runQuery then decide whether the new one is cached.
    if (shouldCacheStatements_) {
        auto it = cachedStatements_.find(sql);
        // A statement an open result set is stepping through stays with it.
        if (it != cachedStatements_.end() && !it->second->inUse() && it->second->statement()) {
            // Rewound before reuse, so stepping starts again from the first row.
            it->second->reset();
            return it->second;
        }
    }

    sqlite3_stmt* handle = nullptr;
    int rc = SQLITE_OK;
    int retries = 0;
    for (;;) {
        // Length -1 reads the SQL up to its terminating zero. Only the first statement in the text
        // is compiled, and any text after it is ignored.
        rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &handle, nullptr);
        if (!isBusy(rc)) break;
        // A busy prepare may still leave a handle; it is finalized before the next try.
        sqlite3_finalize(handle);
        handle = nullptr;
        if (!waitBeforeBusyRetry(retries)) {
            logBusy(__func__, __LINE__);
            if (error) *error = lastError();
            return nullptr;
        }
    }
    if (rc != SQLITE_OK) {
        if (logsErrors_) {
            // The code and message are read while the connection still holds the prepare error.
            logError("DB Error: " + std::to_string(lastErrorCode()) + " \"" + lastErrorMessage() + "\"");
            logError("DB Query: " + sql);
            logError("DB Path: " + pathDescription());
        }
        sqlite3_finalize(handle);
        if (crashOnErrors_) std::abort();
        if (error) *error = lastError();
        return nullptr;
    }
    // SQLite answers OK with a null handle when the text holds no statement.
    if (!handle) {
        // Only blanks or comments: there is nothing to run.
        if (logsErrors_) logError("DB Query holds no statement: " + sql);
        if (error) *error = pf::Error{kSQDatabaseErrorDomain, SQLITE_MISUSE, "the query holds no statement", {}};
        return nullptr;
    }
    return std::make_shared<SQStatement>(handle, sql);
}

std::shared_ptr<SQStatement> SQDatabase::boundStatement(const std::string& sql, const SQArguments& arguments,
                                                        const SQParameterDictionary* named, bool forUpdate,
                                                        pf::Error* error) {
    auto statement = statementForQuery(sql, error);
    if (!statement) return nullptr;
    // After a failed bind the statement is finalized, or only rewound if it is the cached one, and
    // is never added to the cache.
    if (!bindArguments(*statement, arguments, named, forUpdate)) {
        finishStatement(statement, false);
        return nullptr;
    }
    return statement;
}

bool SQDatabase::bindArgument(const SQArgument& argument, int index, SQStatement& statement) {
    sqlite3_stmt* handle = statement.statement();
    if (traceExecution_) {
        if (argument.kind() == SQArgument::Kind::Data)
            pf::log("data: " + std::to_string(argument.data().bytes.size()) + " bytes");
        else
            pf::log("obj: " + argument.description());
    }
    // SQLITE_TRANSIENT everywhere: SQLite copies, so no argument has to
    // outlive the call.
    int rc = SQLITE_OK;
    switch (argument.kind()) {
        case SQArgument::Kind::Null: rc = sqlite3_bind_null(handle, index); break;
        case SQArgument::Kind::Text: {
            const std::string& text = argument.text();
            // SQLite takes lengths as int, so text longer than INT32_MAX is refused with
            // SQLITE_TOOBIG instead of wrapping.
            rc = text.size() > INT32_MAX
                     ? SQLITE_TOOBIG
                     : sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case SQArgument::Kind::Integer: rc = sqlite3_bind_int64(handle, index, argument.integer()); break;
        case SQArgument::Kind::UnsignedInteger:
            // Values above INT64_MAX come back negative; for example 2^64-1 is stored as -1.
            rc = sqlite3_bind_int64(handle, index, static_cast<sqlite3_int64>(argument.unsignedInteger()));
            break;
        case SQArgument::Kind::Real: rc = sqlite3_bind_double(handle, index, argument.real()); break;
        case SQArgument::Kind::Boolean: rc = sqlite3_bind_int(handle, index, argument.boolean() ? 1 : 0); break;
        case SQArgument::Kind::Date:
            // With a date formatter set, dates bind as its text; without one, as real seconds
            // since 1970.
            if (dateFormatter_) {
                std::string text = dateFormatter_->stringFromDate(argument.date());
                rc = sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_double(handle, index, argument.date().secondsSince1970);
            }
            break;
        case SQArgument::Kind::Data: {
            const auto& bytes = argument.data().bytes;
            // A null pointer would bind NULL; empty data is an empty blob.
            static const std::uint8_t kEmptyBlob = 0;
            rc = bytes.size() > INT32_MAX
                     ? SQLITE_TOOBIG
                     : sqlite3_bind_blob(handle, index, bytes.empty() ? &kEmptyBlob : bytes.data(),
                                         static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case SQArgument::Kind::Unbindable:
            logError("Could not bind argument " + std::to_string(index) + ": a list or dictionary has no SQL form");
            return false;
    }
    if (rc != SQLITE_OK) {
        logError("Could not bind argument " + std::to_string(index) + " (" + codeAndMessage(rc, nullptr) + ")");
        return false;
    }
    return true;
}

bool SQDatabase::bindArguments(SQStatement& statement, const SQArguments& arguments,
                               const SQParameterDictionary* named, bool forUpdate) {
    sqlite3_stmt* handle = statement.statement();
    // SQLite gives the largest parameter index here, so a query using only "?3" counts 3.
    int queryCount = sqlite3_bind_parameter_count(handle);
    int bound = 0;
    if (named) {
        // Each key is looked up with ":" in front, so ":name" parameters are found and "@" or "$"
        // ones are not. A key the query lacks is only a warning; the count check below decides.
        for (const auto& [key, value] : *named) {
            int index = sqlite3_bind_parameter_index(handle, (":" + key).c_str());
            if (index > 0) {
                if (!bindArgument(value, index, statement)) return false;
                ++bound;
            } else {
                logWarning("Could not find index for " + key);
            }
        }
    } else {
        // Surplus arguments are ignored and too few fail below. For example, 3 arguments for 2
        // placeholders bind the first 2 and succeed.
        while (bound < queryCount && static_cast<std::size_t>(bound) < arguments.size()) {
            if (!bindArgument(arguments[bound], bound + 1, statement)) return false;
            ++bound;
        }
    }
    // For example, a query with :a and :b given only {a} binds 1 of 2 and fails.
    if (bound != queryCount) {
        if (forUpdate)
            logError("Error: the bind count (" + std::to_string(bound) +
                     ") is not correct for the # of variables in the query (" + std::to_string(queryCount) + ") (" +
                     statement.query() + ") (executeUpdate)");
        else
            logError("Error: the bind count is not correct for the # of variables (executeQuery)");
        return false;
    }
    return true;
}

bool SQDatabase::isCached(const std::shared_ptr<SQStatement>& statement) const {
    // Cached means the map entry for its SQL is this very object, not just a statement with the
    // same text.
    auto it = cachedStatements_.find(statement->query());
    return it != cachedStatements_.end() && it->second == statement;
}

void SQDatabase::finishStatement(const std::shared_ptr<SQStatement>& statement, bool cache) {
    // A fresh statement takes the slot only if no statement holds this SQL yet; otherwise it stays
    // uncached and is closed below.
    if (cache && !cachedStatements_.count(statement->query())) cachedStatements_[statement->query()] = statement;
    int rc = SQLITE_OK;
    if (isCached(statement)) {
        // useCount grows only for uses with caching asked for.
        if (cache) statement->setUseCount(statement->useCount() + 1);
        // Rewound at once: a statement left on a row would hold its read
        // lock until the next use.
        rc = statement->reset();
    } else {
        rc = statement->close();
    }
    if (rc != SQLITE_OK) logError("Unknown error finalizing or resetting statement (" + codeAndMessage(rc, db_) + ")");
}

bool SQDatabase::runUpdate(const std::string& sql, const SQArguments& arguments, const SQParameterDictionary* named,
                           pf::Error* error) {
    if (!databaseExists()) return false;
    // The flag is set while a statement is prepared, bound and stepped here. A call made during
    // that time, for example from a user function, is refused.
    if (inUse_) {
        warnInUse();
        return false;
    }
    InUseScope inUse(inUse_);
    if (traceExecution_) pf::log(description() + " executeUpdate: " + sql);

    auto statement = boundStatement(sql, arguments, named, true, error);
    if (!statement) return false;

    int rc = stepRetryingWhileBusy(statement->statement(), "eu", __func__, __LINE__);
    // SQLITE_ROW also counts as success: an update that returns rows is stepped only to its first
    // row before being rewound or closed.
    bool done = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // A busy result after the last retry was already logged by stepRetryingWhileBusy, so it is not
    // logged again here.
    if (rc == SQLITE_ERROR)
        logError("Error calling sqlite3_step (" + codeAndMessage(rc, db_) + ") SQLITE_ERROR");
    else if (rc == SQLITE_MISUSE)
        logError("Error calling sqlite3_step (" + codeAndMessage(rc, db_) + ") SQLITE_MISUSE");
    else if (!done && !isBusy(rc))
        logError("Unknown error calling sqlite3_step (" + codeAndMessage(rc, db_) + ") eu");

    finishStatement(statement, shouldCacheStatements_);
    return done;
}

std::shared_ptr<SQResultSet> SQDatabase::runQuery(const std::string& sql, const SQArguments& arguments,
                                                  const SQParameterDictionary* named) {
    if (!databaseExists()) return nullptr;
    if (inUse_) {
        warnInUse();
        return nullptr;
    }
    InUseScope inUse(inUse_);
    if (traceExecution_) pf::log(description() + " executeQuery: " + sql);

    auto statement = boundStatement(sql, arguments, named, false, nullptr);
    if (!statement) return nullptr;

    // The result set keeps the statement and steps it later.
    auto rs = SQResultSet::resultSetWithStatement(statement, *this);
    if (shouldCacheStatements_) {
        // Unlike finishStatement, the slot is filled right away and the statement is neither reset
        // nor closed. statementForQuery passes it over while inUse() holds.
        auto& slot = cachedStatements_[sql];
        if (!slot) slot = statement;
        if (slot == statement) statement->setUseCount(statement->useCount() + 1);
    }
    return rs;
}

// For example, "insert into t values (%lld, %@, 10%%)" becomes "insert into t values (?, ?, 10%)".
std::string SQDatabase::sqlFromFormat(const std::string& format) {
    std::string sql;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            sql += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            sql += '%';
            i += 2;
            continue;
        }
        // For example, in "%-08.2f" the scan steps over "-08.2" and stops at "f"; in "%lld" it
        // steps over "ll" and stops at "d".
        std::size_t j = i + 1;
        while (j < format.size() && isFormatFlagOrWidth(format[j])) ++j;
        while (j < format.size() && isLengthModifier(format[j])) ++j;
        if (j < format.size() && isConversion(format[j])) {
            sql += '?';
            i = j + 1;
        } else {
            // Not a conversion: the "%" stays as written.
            sql += '%';
            ++i;
        }
    }
    return sql;
}

// --- Errors -------------------------------------------------------------------

std::string SQDatabase::lastErrorMessage() const {
    if (db_) return sqlite3_errmsg(db_);
    // With no connection, the message saved from the last failed open, or SQLite's generic text
    // for the stored code.
    return openErrorMessage_.empty() ? sqlite3_errstr(openErrorCode_) : openErrorMessage_;
}

int SQDatabase::lastErrorCode() const { return db_ ? sqlite3_errcode(db_) : openErrorCode_; }

bool SQDatabase::hadError() const {
    int code = lastErrorCode();
    // True for codes 1 to 99, the error range; SQLITE_ROW (100) and SQLITE_DONE (101) are not
    // errors.
    return code > SQLITE_OK && code < SQLITE_ROW;
}

pf::Error SQDatabase::lastError() const {
    return pf::Error{kSQDatabaseErrorDomain, lastErrorCode(), lastErrorMessage(), {}};
}

// 0 when closed, the same as an open connection that has inserted nothing.
std::int64_t SQDatabase::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int SQDatabase::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

// --- Transactions -------------------------------------------------------------

bool SQDatabase::beginTransaction() {
    // inTransaction_ changes only when the statement succeeds; exclusive takes the write lock at
    // once, while the deferred form below waits for the first read or write.
    bool ok = executeUpdate("begin exclusive transaction");
    if (ok) inTransaction_ = true;
    return ok;
}

bool SQDatabase::beginDeferredTransaction() {
    bool ok = executeUpdate("begin deferred transaction");
    if (ok) inTransaction_ = true;
    return ok;
}

bool SQDatabase::commit() {
    bool ok = executeUpdate("commit transaction");
    if (ok) inTransaction_ = false;
    return ok;
}

bool SQDatabase::rollback() {
    bool ok = executeUpdate("rollback transaction");
    if (ok) inTransaction_ = false;
    return ok;
}

bool SQDatabase::startSavePointWithName(const std::string& name, pf::Error* error) {
    // The name is quoted as an identifier, so a name with spaces or quotes stays a single name.
    bool ok = executeUpdate("savepoint " + quotedIdentifier(name) + ";");
    if (!ok && error) *error = lastError();
    return ok;
}

bool SQDatabase::releaseSavePointWithName(const std::string& name, pf::Error* error) {
    bool ok = executeUpdate("release savepoint " + quotedIdentifier(name) + ";");
    if (!ok && error) *error = lastError();
    return ok;
}

bool SQDatabase::rollbackToSavePointWithName(const std::string& name, pf::Error* error) {
    bool ok = executeUpdate("rollback transaction to savepoint " + quotedIdentifier(name) + ";");
    if (!ok && error) *error = lastError();
    return ok;
}

pf::Error SQDatabase::inSavePoint(const std::function<void(bool& rollback)>& block) {
    return sqRunInSavePoint(*this, "dbSavePoint", [&](SQDatabase*, bool& rollback) { block(rollback); });
}

// --- Statement cache ----------------------------------------------------------

void SQDatabase::setShouldCacheStatements(bool value) {
    shouldCacheStatements_ = value;
    // Turning caching off closes at once the cached statements that are not in use.
    if (!value) clearCachedStatements();
}

void SQDatabase::clearCachedStatements() {
    // A statement an open result set still steps through is finalized when
    // that set lets go of it.
    for (auto& [query, statement] : cachedStatements_)
        if (!statement->inUse()) statement->close();
    cachedStatements_.clear();
}

// --- User functions -----------------------------------------------------------

bool SQDatabase::makeFunctionNamed(const std::string& name, int maximumArguments, SQFunctionBlock block) {
    if (!databaseExists()) return false;
    // The block is stored first because its address is the function's user data; it is removed
    // again if registration fails.
    functionBlocks_.push_back(std::move(block));
    // maximumArguments goes to SQLite as the argument count, where -1 accepts any number of
    // arguments.
    int rc = sqlite3_create_function(db_, name.c_str(), maximumArguments, SQLITE_UTF8, &functionBlocks_.back(),
                                     &callFunctionBlock, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        functionBlocks_.pop_back();
        logError("Could not make the function " + name + " (" + codeAndMessage(rc, db_) + ")");
        return false;
    }
    return true;
}

// --- Dates and the library ----------------------------------------------------

std::shared_ptr<SQDateFormatter> SQDatabase::storeableDateFormat(const std::string& format) {
    return SQDateFormatter::formatterWithPattern(format);
}

std::string SQDatabase::sqliteLibVersion() { return sqlite3_libversion(); }

bool SQDatabase::isSQLiteThreadSafe() { return sqlite3_threadsafe() != 0; }
