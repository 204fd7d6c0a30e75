/*
 * Exercises SQDatabase against real SQLite files in a per-test temporary folder: opening and
 * closing, argument binding, error reporting, user functions, transactions and save points, busy
 * retries, the statement cache, result-set lifetime, dates and tracing. Most tests get a
 * connection from the fixture's openWithTable and check results through the sqtest helpers scalar
 * and liveStatements. liveStatements is used after failures to prove that no prepared statement is
 * left behind. LogCapture records the log so that expected messages can be matched by substring.
 * The busy tests hold an exclusive transaction on one connection and count or time a second
 * connection's retries through CountingWait or a virtual clock.
 */
#include "core/storage/SQDatabase.h"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/storage/SQDateFormatter.h"
#include "core/storage/SQResultSet.h"
#include "core/storage/SQStatement.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "tests/core/storage/SQTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using sqtest::CountingWait;
using sqtest::liveStatements;
using sqtest::LogCapture;
using sqtest::scalar;

// Fixture giving each test its own temporary folder, and a helper that opens a connection with the
// two-column table t.
class SQDatabaseTest : public testing::Test {
protected:
    // Joins name onto this test's temporary folder; gtest builds a fresh fixture, and so a fresh
    // dir_, for every test, so paths never collide between tests.
    std::string file(const std::string& name) const { return (dir_.path() / name).string(); }

    // An open database on "test.sqlite" with the table t(a, b).
    std::unique_ptr<SQDatabase> openWithTable() {
        // Each call opens the same file, so a second call in one test reaches the table the first
        // made; "if not exists" keeps that second create from failing.
        auto db = std::make_unique<SQDatabase>(file("test.sqlite"));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value; a failure is recorded and the caller still gets the object.
        EXPECT_TRUE(db->open());
        // Tests need no protection against power loss; skipping the syncs
        // keeps them quick.
        EXPECT_TRUE(db->executeUpdate("pragma synchronous = off"));
        EXPECT_TRUE(db->executeUpdate("create table if not exists t (a, b)"));
        return db;
    }

    // Folder that every path from file() lives in.
    tabulink::test::TempDir dir_;
};

// --- Opening and closing ---------------------------------------------------------

TEST_F(SQDatabaseTest, OpensFilesTemporaryAndInMemoryDatabases) {
    // nullopt asks for an in-memory database, an empty string for a temporary one and a path for a
    // file; only the file case should leave made.sqlite on disk.
    const struct {
        const char* name;
        std::optional<std::string> path;
        bool makesFile;
    } cases[] = {
        {"in memory", std::nullopt, false},
        {"temporary", std::string(), false},
        {"file", file("made.sqlite"), true},
    };
    // The file case runs last, so the exists check in the two earlier cases cannot see a file left
    // by it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SQDatabase db(c.path);
        // databasePath hands back exactly what the constructor got, nullopt and empty string
        // included.
        EXPECT_EQ(db.databasePath(), c.path);
        ASSERT_TRUE(db.open());
        EXPECT_TRUE(db.goodConnection());
        EXPECT_TRUE(db.executeUpdate("create table t (a)"));
        // The trailing 7 is bound to the ? marker, so the row holds the integer 7 that scalar
        // reads back.
        EXPECT_TRUE(db.executeUpdate("insert into t values (?)", 7));
        EXPECT_EQ(scalar(db, "select a from t"), 7);
        EXPECT_TRUE(db.close());
        EXPECT_EQ(std::filesystem::exists(dir_.path() / "made.sqlite"), c.makesFile);
    }
}

TEST_F(SQDatabaseTest, OpenTwiceKeepsTheConnectionAndCloseForgetsIt) {
    auto db = openWithTable();
    // Kept so the second open can be shown to reuse this connection rather than replace it.
    sqlite3* handle = db->sqliteHandle();
    EXPECT_TRUE(db->open());
    EXPECT_EQ(db->sqliteHandle(), handle);
    EXPECT_TRUE(db->executeUpdate("insert into t values (1, 2)"));

    EXPECT_TRUE(db->close());
    EXPECT_EQ(db->sqliteHandle(), nullptr);
    EXPECT_FALSE(db->goodConnection());
    EXPECT_TRUE(db->close());  // closing a closed database is harmless

    // Reopening after close shows that the row inserted before close reached the file.
    ASSERT_TRUE(db->open());
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 1);
}

TEST_F(SQDatabaseTest, AFailedOpenIsReportedAndCanBeRetried) {
    // The folder does not exist yet, so SQLite cannot create the file and the open fails with
    // SQLITE_CANTOPEN.
    std::filesystem::path folder = dir_.path() / "later";
    SQDatabase db((folder / "db.sqlite").string());
    {
        LogCapture log;
        EXPECT_FALSE(db.open());
        // The logged number is the raw SQLite result code, the same one lastErrorCode reports
        // below.
        EXPECT_NE(log.text().find("error opening!: 14"), std::string::npos) << log.text();
    }
    EXPECT_EQ(db.sqliteHandle(), nullptr);
    EXPECT_EQ(db.lastErrorCode(), SQLITE_CANTOPEN);
    EXPECT_TRUE(db.hadError());
    // lastError packs the SQLite code and message into a pf::Error in the SQDatabase domain.
    EXPECT_EQ(db.lastError().domain, kSQDatabaseErrorDomain);
    EXPECT_EQ(db.lastError().code, SQLITE_CANTOPEN);
    EXPECT_FALSE(db.lastErrorMessage().empty());

    // The failed attempt must not leave a handle that makes open() claim
    // success without trying.
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.goodConnection());
    // A successful open clears the error state the failed attempt left.
    EXPECT_FALSE(db.hadError());
}

TEST_F(SQDatabaseTest, OpenWithFlagsHonoursReadOnly) {
    SQDatabase missing(file("missing.sqlite"));
    {
        LogCapture log;
        // Only SQLITE_OPEN_READONLY is passed, so the missing file must not be created, as the
        // next check confirms.
        EXPECT_FALSE(missing.openWithFlags(SQLITE_OPEN_READONLY));
    }
    EXPECT_FALSE(std::filesystem::exists(file("missing.sqlite")));

    // Makes test.sqlite with table t and closes it at once, so the reader opens a file that
    // exists.
    openWithTable()->close();
    SQDatabase reader(file("test.sqlite"));
    ASSERT_TRUE(reader.openWithFlags(SQLITE_OPEN_READONLY));
    LogCapture log;
    EXPECT_FALSE(reader.executeUpdate("insert into t values (1, 2)"));
    // A write through the read-only connection surfaces SQLite's SQLITE_READONLY code.
    EXPECT_EQ(reader.lastErrorCode(), SQLITE_READONLY);
}

TEST_F(SQDatabaseTest, StatementsOnAClosedDatabaseFail) {
    // Built but never opened; every call below meets a closed database.
    SQDatabase db(file("closed.sqlite"));
    LogCapture log;
    EXPECT_FALSE(db.databaseExists());
    EXPECT_FALSE(db.executeUpdate("create table t (a)"));
    EXPECT_EQ(db.executeQuery("select 1"), nullptr);
    EXPECT_FALSE(db.makeFunctionNamed("f", 0, [](sqlite3_context*, int, sqlite3_value**) {}));
    // Row id and change count fall back to 0 without a connection.
    EXPECT_EQ(db.lastInsertRowId(), 0);
    EXPECT_EQ(db.changes(), 0);
    // The not-open warning names the database by its description, which starts with the class name
    // and a pointer.
    EXPECT_NE(log.text().find("The SQDatabase <SQDatabase: 0x"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("is not open."), std::string::npos);
}

TEST_F(SQDatabaseTest, LibraryFacts) {
    // Compared with the linked library's own version string.
    EXPECT_EQ(SQDatabase::sqliteLibVersion(), sqlite3_libversion());
    // Expects the linked SQLite to have been built thread-safe.
    EXPECT_TRUE(SQDatabase::isSQLiteThreadSafe());
}

// --- Binding ---------------------------------------------------------------------

TEST_F(SQDatabaseTest, EveryKindOfArgumentIsStoredAsItsType) {
    // Quotes, a closing parenthesis and a comment marker would break the statement if pasted into
    // the SQL text; bound as a parameter the string must come back unchanged.
    const std::string kInjection = "O'Brien \"x\"); drop table t; --";
    // Each case binds one SQArgument and gives the storage class typeof should report and the
    // value objectForColumnIndex should return. Empty text and empty data stay non-NULL, bools
    // become 0 or 1, and a date with no formatter is stored as its seconds as a real.
    const struct {
        const char* name;
        SQArgument argument;
        const char* sqlType;
        pf::Value stored;
    } cases[] = {
        {"null", nullptr, "null", pf::Value()},
        {"nullopt", std::nullopt, "null", pf::Value()},
        {"null C string", static_cast<const char*>(nullptr), "null", pf::Value()},
        {"text stays text, quotes and all", kInjection, "text", pf::Value(kInjection)},
        {"empty text is not NULL", "", "text", pf::Value("")},
        {"text with a NUL byte", std::string("a\0b", 3), "text", pf::Value(std::string("a\0b", 3))},
        {"UTF-8 text", "Grüße, 東京", "text", pf::Value("Grüße, 東京")},
        {"int", 42, "integer", pf::Value(42)},
        {"smallest 64-bit", std::numeric_limits<std::int64_t>::min(), "integer",
         pf::Value(static_cast<long long>(std::numeric_limits<std::int64_t>::min()))},
        {"largest 64-bit", std::numeric_limits<std::int64_t>::max(), "integer",
         pf::Value(static_cast<long long>(std::numeric_limits<std::int64_t>::max()))},
        {"unsigned int", 7u, "integer", pf::Value(7)},
        {"double", 2.5, "real", pf::Value(2.5)},
        {"float", 1.5f, "real", pf::Value(1.5)},
        {"true", true, "integer", pf::Value(1)},
        {"false", false, "integer", pf::Value(0)},
        {"empty data is an empty blob, not NULL", pf::Data{}, "blob", pf::Value(pf::Data{})},
        {"data", pf::Data{{0, 1, 255}}, "blob", pf::Value(pf::Data{{0, 1, 255}})},
        {"date without a formatter", pf::Date{1.5}, "real", pf::Value(1.5)},
        {"Value integer", pf::Value(9), "integer", pf::Value(9)},
        {"Value text", pf::Value("v"), "text", pf::Value("v")},
        {"Value null", pf::Value(), "null", pf::Value()},
        {"optional with a value", std::optional<std::string>("y"), "text", pf::Value("y")},
    };
    auto db = openWithTable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the table first leaves exactly one row per case, which the final next() checks.
        ASSERT_TRUE(db->executeUpdate("delete from t"));
        ASSERT_TRUE(db->executeUpdate("insert into t (a) values (?)", c.argument));
        auto rs = db->executeQuery("select typeof(a), a from t");
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->stringForColumnIndex(0), c.sqlType);
        EXPECT_EQ(rs->objectForColumnIndex(1), c.stored);
        EXPECT_FALSE(rs->next());
    }
    // The injection text never ran as SQL: table t is still there.
    EXPECT_EQ(scalar(*db, "select count(*) from sqlite_master where name = 't'"), 1);
}

TEST_F(SQDatabaseTest, UnsignedAboveTheSignedRangeReadsBackUnchanged) {
    auto db = openWithTable();
    // max - 1 has the bit pattern 0xFFFFFFFFFFFFFFFE, which fits SQLite's signed 64-bit integer
    // only as -2.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_TRUE(db->executeUpdate("insert into t (a) values (?)", big));
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs && rs->next());
    // Reading as unsigned turns those bits back into the value that was bound.
    EXPECT_EQ(rs->unsignedLongLongIntForColumnIndex(0), big);
    EXPECT_EQ(rs->longLongIntForColumnIndex(0), -2);  // the same 64 bits
}

TEST_F(SQDatabaseTest, AListOrDictionaryValueIsRefused) {
    auto db = openWithTable();
    LogCapture log;
    // Arrays and dictionaries have no SQL form, so the bind fails before any row is written.
    EXPECT_FALSE(db->executeUpdate("insert into t (a) values (?)", pf::Value(pf::Array{1, 2})));
    EXPECT_FALSE(db->executeUpdate("insert into t (a) values (?)", pf::Value(pf::Dictionary{{"k", 1}})));
    EXPECT_NE(log.text().find("no SQL form"), std::string::npos) << log.text();
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 0);
    // The refused bind leaves no prepared statement behind.
    EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
}

TEST_F(SQDatabaseTest, AWrongArgumentCountFailsAndLeavesNoStatement) {
    auto db = openWithTable();
    // The executeUpdate message gives the bound count and the query's parameter count; the first
    // case also checks the trailing query text and caller name.
    const struct {
        const char* name;
        SQArguments arguments;
        const char* message;
    } cases[] = {
        {"none", {}, "Error: the bind count (0) is not correct for the # of variables in the query (2) "
                     "(insert into t values (?, ?)) (executeUpdate)"},
        {"one short", {1}, "Error: the bind count (1) is not correct for the # of variables in the query (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(db->executeUpdate_withArgumentsInArray("insert into t values (?, ?)", c.arguments));
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
    }
    {
        LogCapture log;
        // One argument for two markers; executeQuery logs a shorter message with no counts.
        EXPECT_EQ(db->executeQuery("select * from t where a = ? and b = ?", 1), nullptr);
        EXPECT_NE(log.text().find("Error: the bind count is not correct for the # of variables (executeQuery)"),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
    }
    // None of the attempted inserts wrote a row.
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 0);
}

TEST_F(SQDatabaseTest, ArgumentsPastTheLastParameterAreNotUsed) {
    auto db = openWithTable();
    // The third argument has no marker to go to and is dropped; a = 1 and b = 2, so a + b is 3.
    EXPECT_TRUE(db->executeUpdate("insert into t values (?, ?)", 1, 2, 3));
    EXPECT_EQ(scalar(*db, "select a + b from t"), 3);
}

TEST_F(SQDatabaseTest, NamedParametersBindByKey) {
    auto db = openWithTable();
    // Dictionary order does not matter: each key is matched to the marker of the same name.
    EXPECT_TRUE(db->executeUpdate_withParameterDictionary("insert into t values (:a, :b)",
                                                          {{"b", "bee"}, {"a", 1}}));
    {
        // An unused key is reported but does no harm.
        LogCapture log;
        // :a written twice is one parameter, so binding it once fills both places.
        EXPECT_TRUE(db->executeUpdate_withParameterDictionary("insert into t values (:a, :a)",
                                                              {{"a", 2}, {"extra", 0}}));
        EXPECT_NE(log.text().find("Could not find index for extra"), std::string::npos) << log.text();
    }
    {
        // A missing key leaves a parameter unbound: the count check fails.
        LogCapture log;
        // Only :a finds its marker, so 1 of the 2 parameters is bound and the statement is
        // refused.
        EXPECT_FALSE(db->executeUpdate_withParameterDictionary("insert into t values (:a, :b)",
                                                               {{"a", 3}, {"c", 4}}));
        EXPECT_NE(log.text().find("Could not find index for c"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("the bind count (1) is not correct"), std::string::npos);
        EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
    }
    {
        // Positional markers cannot be reached by name.
        LogCapture log;
        // A key of "1" does not reach a positional ? marker, so nothing is bound.
        EXPECT_FALSE(db->executeUpdate_withParameterDictionary("insert into t values (?, ?)", {{"1", 5}}));
    }
    // Named parameters work the same way for queries.
    auto rs = db->executeQuery_withParameterDictionary("select b from t where a = :a", {{"a", 1}});
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), "bee");
    // Two rows, from the first two inserts; the failed calls added none.
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 2);
}

TEST_F(SQDatabaseTest, FormatConversionsBecomeBoundParameters) {
    auto db = openWithTable();
    const std::string kHostile = "x'); drop table t; --";
    // Each case runs one format call; its conversions become ? markers with the following
    // arguments bound to them, so the hostile text is stored as it is, never run. %% gives a
    // literal percent sign, and a % followed by a space is left in the SQL text.
    const struct {
        const char* name;
        // The whole call is held in a function because each case passes a different argument list.
        std::function<bool()> run;
        pf::Value a, b;
    } cases[] = {
        {"%@ and %d", [&] { return db->executeUpdateWithFormat("insert into t values (%@, %d)", kHostile, 5); },
         pf::Value(kHostile), pf::Value(5)},
        {"%ld and %s", [&] { return db->executeUpdateWithFormat("insert into t values (%ld,%s)", 7L, "s"); },
         pf::Value(7), pf::Value("s")},
        {"%.2lf and %lld",
         [&] { return db->executeUpdateWithFormat("insert into t values (%.2lf, %lld)", 1.25, 8LL); },
         pf::Value(1.25), pf::Value(8)},
        {"%% stays a percent sign",
         [&] { return db->executeUpdateWithFormat("insert into t values ('100%%', %@)", "p"); },
         pf::Value("100%"), pf::Value("p")},
        {"a lone % is kept", [&] { return db->executeUpdateWithFormat("insert into t values ('5 %', %u)", 9u); },
         pf::Value("5 %"), pf::Value(9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db->executeUpdate("delete from t"));
        ASSERT_TRUE(c.run());
        auto rs = db->executeQuery("select a, b from t");
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->objectForColumnIndex(0), c.a);
        EXPECT_EQ(rs->objectForColumnIndex(1), c.b);
    }
    LogCapture log;
    // Two conversions and one argument leave a parameter unbound, so the count check fails.
    EXPECT_FALSE(db->executeUpdateWithFormat("insert into t values (%@, %@)", "only one"));
    // Finds the last case's row, where a is the literal '5 %' and b was bound from %u as 9.
    auto rs = db->executeQueryWithFormat("select b from t where a = %@", "5 %");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 9);
}

// --- Errors ----------------------------------------------------------------------

TEST_F(SQDatabaseTest, ErrorsCarrySQLitesCodeAndMessage) {
    auto db = openWithTable();
    // The unique index makes a second row with a = 1 a constraint failure.
    ASSERT_TRUE(db->executeUpdate("create unique index ta on t (a)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    // Successful statements leave no error set.
    EXPECT_FALSE(db->hadError());

    // The syntax and missing-table cases fail while preparing, the constraint case while stepping;
    // all three must set the same error fields.
    const struct {
        const char* name;
        const char* sql;
        int code;
        const char* message;
    } cases[] = {
        {"syntax", "inser into t values (1, 1)", SQLITE_ERROR, "syntax error"},
        {"missing table", "insert into nowhere values (1)", SQLITE_ERROR, "no such table: nowhere"},
        {"constraint", "insert into t values (1, 2)", SQLITE_CONSTRAINT, "UNIQUE constraint failed: t.a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(db->executeUpdate(c.sql));
        EXPECT_TRUE(db->hadError());
        EXPECT_EQ(db->lastErrorCode(), c.code);
        EXPECT_NE(db->lastErrorMessage().find(c.message), std::string::npos) << db->lastErrorMessage();
        pf::Error error = db->lastError();
        EXPECT_EQ(error.domain, "SQDatabase");
        EXPECT_EQ(error.code, c.code);
        // The error's description is the same text lastErrorMessage returns.
        EXPECT_EQ(error.localizedDescription, db->lastErrorMessage());
        EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
    }
}

TEST_F(SQDatabaseTest, StepFailuresAreLoggedPrepareFailuresOnlyWhenAsked) {
    auto db = openWithTable();
    ASSERT_TRUE(db->executeUpdate("create unique index ta on t (a)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    {
        LogCapture log;
        EXPECT_FALSE(db->executeUpdate("insert into t values (1, 2)"));
        // A step failure is logged without setLogsErrors, with SQLite's code, its message and a
        // short tag for the calling method.
        EXPECT_NE(log.text().find("Unknown error calling sqlite3_step (19: UNIQUE constraint failed: t.a) eu"),
                  std::string::npos)
            << log.text();
    }
    {
        LogCapture log;
        EXPECT_FALSE(db->executeUpdate("selec 1"));
        // A prepare failure stays out of the log while logging errors is off.
        EXPECT_EQ(log.text().find("DB Error"), std::string::npos) << log.text();
    }
    // With error logging on, a prepare failure logs the SQLite error, the query and the database
    // path.
    db->setLogsErrors(true);
    LogCapture log;
    EXPECT_FALSE(db->executeUpdate("selec 1"));
    EXPECT_EQ(db->executeQuery("selec 2"), nullptr);
    EXPECT_NE(log.text().find("DB Error: 1 \"near \"selec\": syntax error\""), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("DB Query: selec 1"), std::string::npos);
    EXPECT_NE(log.text().find("DB Query: selec 2"), std::string::npos);
    EXPECT_NE(log.text().find("DB Path: " + file("test.sqlite")), std::string::npos);
}

TEST_F(SQDatabaseTest, UpdateHandsBackThePrepareError) {
    auto db = openWithTable();
    // update hands back the prepare error through this out-parameter.
    pf::Error error;
    EXPECT_FALSE(db->update("insert into nowhere values (?)", &error, 1));
    EXPECT_EQ(error.domain, kSQDatabaseErrorDomain);
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_NE(error.localizedDescription.find("no such table"), std::string::npos);

    pf::Error none;
    EXPECT_TRUE(db->update("insert into t values (?, ?)", &none, 1, 2));
    // A successful update leaves the passed error empty.
    EXPECT_FALSE(none);
    // A null error pointer is accepted.
    EXPECT_TRUE(db->update("insert into t values (?, ?)", nullptr, 3, 4));
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 2);
}

TEST_F(SQDatabaseTest, AQueryWithoutAStatementFails) {
    auto db = openWithTable();
    // Text that is only whitespace and a comment prepares to no statement, which counts as a
    // failure.
    EXPECT_FALSE(db->executeUpdate("  -- nothing here"));
    EXPECT_EQ(db->executeQuery(""), nullptr);
}

TEST_F(SQDatabaseTest, RowIdAndChanges) {
    auto db = openWithTable();
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    ASSERT_TRUE(db->executeUpdate("insert into t values (2, 2)"));
    // Row ids start at 1 in a new table, so the second insert gets 2.
    EXPECT_EQ(db->lastInsertRowId(), 2);
    ASSERT_TRUE(db->executeUpdate("update t set b = 0"));
    // changes counts the rows the last statement touched, here both.
    EXPECT_EQ(db->changes(), 2);
}

TEST_F(SQDatabaseTest, AStatementStartedInsideAnotherIsRefused) {
    auto db = openWithTable();
    bool innerQueryFailed = false;
    bool innerUpdateFailed = false;
    // The function calls back into db while the outer insert is running; the database is marked in
    // use for the length of a statement, so both inner calls are refused.
    ASSERT_TRUE(db->makeFunctionNamed("reenter", 0, [&](sqlite3_context* context, int, sqlite3_value**) {
        innerQueryFailed = db->executeQuery("select 1") == nullptr;
        innerUpdateFailed = !db->executeUpdate("delete from t");
        sqlite3_result_int(context, 5);
    }));
    LogCapture log;
    EXPECT_TRUE(db->executeUpdate("insert into t (a) values (reenter())"));
    EXPECT_TRUE(innerQueryFailed);
    EXPECT_TRUE(innerUpdateFailed);
    EXPECT_NE(log.text().find("is currently in use."), std::string::npos) << log.text();
    // The in-use mark is cleared once the outer statement ends.
    EXPECT_FALSE(db->inUse());
    // The outer insert still stored the 5 the function returned, and the refused delete removed
    // nothing.
    EXPECT_EQ(scalar(*db, "select a from t"), 5);
}

TEST_F(SQDatabaseTest, CrashOnErrorsStopsAtAStatementThatCannotBePrepared) {
    // The threadsafe style re-runs the test binary for the death test instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto db = openWithTable();
    db->setCrashOnErrors(true);
    // An empty pattern accepts any output; only the process dying is checked.
    EXPECT_DEATH(db->executeUpdate("selec 1"), "");
}

// --- User functions ----------------------------------------------------------------

TEST_F(SQDatabaseTest, UserFunctionsRunInsideStatements) {
    auto db = openWithTable();
    ASSERT_TRUE(db->makeFunctionNamed("joined", 2, [](sqlite3_context* context, int argc, sqlite3_value** argv) {
        std::string out;
        // sqlite3_value_text gives the bound integer 12 as the text "12", so the result is "ab12".
        for (int i = 0; i < argc; ++i) out += reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        // SQLITE_TRANSIENT makes SQLite copy the text before the local string is destroyed.
        sqlite3_result_text(context, out.c_str(), -1, SQLITE_TRANSIENT);
    }));
    // An argument count of -1 lets the function take any number of arguments, so arity() and
    // arity(1, 2, 3) give 0 and 3.
    ASSERT_TRUE(db->makeFunctionNamed("arity", -1, [](sqlite3_context* context, int argc, sqlite3_value**) {
        sqlite3_result_int(context, argc);
    }));
    // The exception's text becomes the statement's error message, as checked below.
    ASSERT_TRUE(db->makeFunctionNamed("fails", 0, [](sqlite3_context*, int, sqlite3_value**) {
        throw std::runtime_error("the function gave up");
    }));

    auto rs = db->executeQuery("select joined(?, ?), arity(), arity(1, 2, 3)", "ab", 12);
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), "ab12");
    EXPECT_EQ(rs->intForColumnIndex(1), 0);
    EXPECT_EQ(rs->intForColumnIndex(2), 3);
    rs->close();

    LogCapture log;
    EXPECT_FALSE(db->executeUpdate("insert into t values (fails(), 1)"));
    EXPECT_EQ(db->lastErrorMessage(), "the function gave up");
    // Wrong argument count: SQLite refuses to prepare it.
    EXPECT_EQ(db->executeQuery("select joined('a')"), nullptr);
}

// --- Transactions and save points --------------------------------------------------

TEST_F(SQDatabaseTest, TransactionsCommitOrRollBack) {
    // beginTransaction is the exclusive kind and beginDeferredTransaction the deferred one; a
    // second connection then checks what reached the file.
    const struct {
        const char* name;
        bool deferred;
        bool commit;
        long long rowsSeenAfterwards;
    } cases[] = {
        {"exclusive, committed", false, true, 1},
        {"exclusive, rolled back", false, false, 0},
        {"deferred, committed", true, true, 1},
        {"deferred, rolled back", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection each case, but the file is shared, so the delete clears rows left by an
        // earlier case.
        auto db = openWithTable();
        ASSERT_TRUE(db->executeUpdate("delete from t"));
        EXPECT_FALSE(db->inTransaction());
        ASSERT_TRUE(c.deferred ? db->beginDeferredTransaction() : db->beginTransaction());
        EXPECT_TRUE(db->inTransaction());
        ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
        EXPECT_TRUE(c.commit ? db->commit() : db->rollback());
        EXPECT_FALSE(db->inTransaction());

        // A separate connection sees only committed rows.
        SQDatabase other(file("test.sqlite"));
        ASSERT_TRUE(other.open());
        EXPECT_EQ(scalar(other, "select count(*) from t"), c.rowsSeenAfterwards);
    }
}

TEST_F(SQDatabaseTest, AnExclusiveTransactionShutsOutReadersADeferredOneDoesNot) {
    const struct {
        const char* name;
        bool exclusive;
        bool readerGetsIn;
    } cases[] = {
        {"exclusive", true, false},
        {"deferred", false, true},
    };
    // Makes the file and table, then closes that connection so only writer and reader remain.
    openWithTable()->close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SQDatabase writer(file("test.sqlite"));
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(c.exclusive ? writer.beginTransaction() : writer.beginDeferredTransaction());
        ASSERT_TRUE(writer.executeUpdate("insert into t values (1, 1)"));

        SQDatabase reader(file("test.sqlite"));
        ASSERT_TRUE(reader.open());
        CountingWait wait;
        // A limit of 2 keeps the blocked case short, and the hook stands in for the wait between
        // retries.
        reader.setBusyRetryTimeout(2);
        reader.setBusyRetryWait(wait.hook());
        LogCapture log;
        auto rs = reader.executeQuery("select count(*) from t");
        bool read = rs && rs->next();
        // After its insert, a deferred writer does not keep readers out, while the exclusive one
        // does.
        EXPECT_EQ(read, c.readerGetsIn);
        if (read) {
            EXPECT_EQ(rs->intForColumnIndex(0), 0);  // the uncommitted row is not seen
            rs->close();
        }
        // Ending the writer's transaction frees the file for the next case.
        EXPECT_TRUE(writer.rollback());
    }
}

TEST_F(SQDatabaseTest, SavePointsRollBackPartOfTheWork) {
    auto db = openWithTable();
    // Quotes and a semicolon in the name must not break the save point statements built from it.
    const std::string awkward = "it's a \"save\"; point";
    pf::Error error;
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    ASSERT_TRUE(db->startSavePointWithName(awkward, &error));
    ASSERT_TRUE(db->executeUpdate("insert into t values (2, 2)"));
    // Rolling back to a save point undoes the work after it but keeps it open, so the release that
    // follows still succeeds.
    ASSERT_TRUE(db->rollbackToSavePointWithName(awkward, &error));
    ASSERT_TRUE(db->releaseSavePointWithName(awkward, &error));
    EXPECT_FALSE(error);
    // Only the row inserted before the save point remains.
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 1);

    LogCapture log;
    // Releasing a save point that was never started fails with SQLite's own message.
    EXPECT_FALSE(db->releaseSavePointWithName("never started", &error));
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_NE(error.localizedDescription.find("no such savepoint"), std::string::npos);
}

TEST_F(SQDatabaseTest, InSavePointRollsBackWhenAsked) {
    const struct {
        const char* name;
        bool rollback;
        long long rows;
    } cases[] = {{"kept", false, 1}, {"rolled back", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = openWithTable();
        ASSERT_TRUE(db->executeUpdate("delete from t"));
        // The block sets its bool to ask for a rollback; inSavePoint returns an empty error when
        // all goes well.
        pf::Error error = db->inSavePoint([&](bool& rollback) {
            EXPECT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
            rollback = c.rollback;
        });
        EXPECT_FALSE(error) << error.localizedDescription;
        EXPECT_EQ(scalar(*db, "select count(*) from t"), c.rows);
    }
}

TEST_F(SQDatabaseTest, InSavePointOnAClosedDatabaseDoesNotRunTheBlock) {
    SQDatabase db(file("closed.sqlite"));
    bool ran = false;
    LogCapture log;
    // The save point cannot start on a closed database, so the error comes back and the block is
    // never called.
    pf::Error error = db.inSavePoint([&](bool&) { ran = true; });
    EXPECT_TRUE(error);
    EXPECT_EQ(error.domain, kSQDatabaseErrorDomain);
    EXPECT_FALSE(ran);
}

TEST_F(SQDatabaseTest, AnExceptionInASavePointUndoesItsWorkAndGoesOn) {
    auto db = openWithTable();
    // The exception passes out of inSavePoint after the insert is undone.
    EXPECT_THROW(db->inSavePoint([&](bool&) {
        ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(scalar(*db, "select count(*) from t"), 0);
    // The save point is gone: a new transaction can begin.
    EXPECT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->commit());
}

// --- Busy databases ----------------------------------------------------------------

class SQBusyTest : public SQDatabaseTest {
protected:
    // Every busy test starts with holder_ in an exclusive transaction on test.sqlite.
    void SetUp() override {
        holder_ = openWithTable();
        ASSERT_TRUE(holder_->beginTransaction());  // exclusive: nobody else reads or writes
    }

    // A second connection, opened while the lock is let go. With
    // `readSchema` it has read the schema then, so later only its step is
    // busy, else already its prepare. The lock is held again on return.
    std::unique_ptr<SQDatabase> otherConnection(bool readSchema) {
        EXPECT_TRUE(holder_->rollback());
        auto other = std::make_unique<SQDatabase>(file("test.sqlite"));
        EXPECT_TRUE(other->open());
        if (readSchema) {
            // 0 because holder_'s transaction was rolled back before this read.
            EXPECT_EQ(scalar(*other, "select count(*) from t"), 0);
        }
        EXPECT_TRUE(holder_->beginTransaction());
        return other;
    }

    std::unique_ptr<SQDatabase> holder_;
};

TEST_F(SQBusyTest, AStatementGivesUpAfterTheRetryLimit) {
    // The hook runs limit + 1 times whether the busy error comes from the prepare or from the
    // step: limit 1 gives 2 waits, limit 5 gives 6.
    const struct {
        const char* name;
        int limit;
        bool schemaAlreadyRead;  // then the step is busy, else already the prepare
        int waits;
    } cases[] = {
        {"prepare, limit 1", 1, false, 2},
        {"prepare, limit 5", 5, false, 6},
        {"step, limit 1", 1, true, 2},
        {"step, limit 5", 5, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = otherConnection(c.schemaAlreadyRead);

        CountingWait wait;
        other->setBusyRetryTimeout(c.limit);
        other->setBusyRetryWait(wait.hook());
        LogCapture log;
        EXPECT_FALSE(other->executeUpdate("insert into t values (?, ?)", 1, 2));
        EXPECT_EQ(wait.waits, c.waits);
        // After the last retry the error code is still SQLITE_BUSY.
        EXPECT_EQ(other->lastErrorCode(), SQLITE_BUSY);
        EXPECT_NE(log.text().find("Database busy (" + file("test.sqlite") + ")"), std::string::npos) << log.text();
        // Giving up leaves no prepared statement and clears the in-use mark.
        EXPECT_EQ(liveStatements(other->sqliteHandle()), 0);
        EXPECT_FALSE(other->inUse());
    }
}

TEST_F(SQBusyTest, AStatementGoesThroughOnceTheLockIsFreed) {
    SQDatabase other(file("test.sqlite"));
    ASSERT_TRUE(other.open());
    CountingWait wait;
    // The third wait commits holder_'s transaction and frees the lock, so the next retry succeeds
    // and no fourth wait is counted.
    wait.onWait = [&](int n) {
        if (n == 3) {
            ASSERT_TRUE(holder_->commit());
        }
    };
    other.setBusyRetryTimeout(10);
    other.setBusyRetryWait(wait.hook());
    EXPECT_TRUE(other.executeUpdate("insert into t values (?, ?)", 1, 2));
    EXPECT_EQ(wait.waits, 3);
    // holder_ sees the row now that its own transaction is over.
    EXPECT_EQ(scalar(*holder_, "select count(*) from t"), 1);
}

TEST_F(SQBusyTest, ARowThatStaysBusyEndsTheResultSet) {
    auto other = otherConnection(/*readSchema=*/true);

    CountingWait wait;
    other->setBusyRetryTimeout(3);
    other->setBusyRetryWait(wait.hook());
    // The schema was read earlier, so the prepare succeeds and the busy error only comes at the
    // first step inside next().
    auto rs = other->executeQuery("select a from t");
    ASSERT_NE(rs, nullptr);
    LogCapture log;
    EXPECT_FALSE(rs->next());
    // A limit of 3 gives 3 + 1 = 4 waits before the set gives up.
    EXPECT_EQ(wait.waits, 4);
    EXPECT_EQ(rs->parentDB(), nullptr);  // closed
    EXPECT_FALSE(other->hasOpenResultSets());
    EXPECT_NE(log.text().find("Database busy"), std::string::npos);
}

TEST_F(SQBusyTest, ZeroMeansTheDefaultLimitNotForever) {
    SQDatabase other(file("test.sqlite"));
    ASSERT_TRUE(other.open());
    // A new connection starts with a limit of 0.
    EXPECT_EQ(other.busyRetryTimeout(), 0);
    CountingWait wait;
    other.setBusyRetryWait(wait.hook());
    LogCapture log;
    EXPECT_FALSE(other.executeUpdate("insert into t values (1, 2)"));
    // 0 is treated as kDefaultBusyRetryLimit, so the waits number that limit plus one, as in the
    // cases above.
    EXPECT_EQ(wait.waits, SQDatabase::kDefaultBusyRetryLimit + 1);
}

TEST_F(SQBusyTest, BusyRetriesWaitOnTheClock) {
    const struct {
        const char* name;
        int limit;
        bool schemaAlreadyRead;  // then the step is busy, else already the prepare
    } cases[] = {
        {"prepare, limit 1", 1, false},
        {"prepare, limit 20", 20, false},
        {"step, limit 1", 1, true},
        {"step, limit 20", 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = otherConnection(c.schemaAlreadyRead);

        // A wait on the real clock would leave virtual time where it was.
        constexpr double kStart = 1000;
        // pf::Clock reads this virtual clock, starting at 1000, until the end of the scope.
        pf::ScopedVirtualClock clock(kStart);
        // No wait hook is set, so the database's own wait runs on the clock.
        other->setBusyRetryTimeout(c.limit);
        LogCapture log;
        EXPECT_FALSE(other->executeUpdate("insert into t values (?, ?)", 1, 2));
        // Each wait moves the clock by 20 microseconds, and there are limit + 1 waits: limit 20
        // gives 21 × 20e-6 = 420 microseconds.
        EXPECT_NEAR(pf::Clock::now() - kStart, (c.limit + 1) * 20e-6, 1e-9);
    }
}

// --- Statement cache -----------------------------------------------------------------

TEST_F(SQDatabaseTest, TheCacheKeepsOneStatementPerQuery) {
    auto db = openWithTable();
    // Caching is off by default.
    EXPECT_FALSE(db->shouldCacheStatements());
    db->setShouldCacheStatements(true);
    const std::string insert = "insert into t values (?, ?)";
    // The same insert text runs three times through one cached statement.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->executeUpdate(insert, i, i));
    auto rs = db->executeQuery("select count(*) from t");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 3);
    rs->close();

    // One entry for the insert and one for the count query, keyed by SQL text.
    ASSERT_EQ(db->cachedStatements().size(), 2u);
    const auto& statement = db->cachedStatements().at(insert);
    EXPECT_EQ(statement->useCount(), 3);
    EXPECT_EQ(statement->query(), insert);
    EXPECT_NE(statement->description().find("> 3 hit(s) for query " + insert), std::string::npos)
        << statement->description();
    // Cached statements stay prepared, so two are live though no set is open.
    EXPECT_EQ(liveStatements(db->sqliteHandle()), 2);

    // Turning caching off empties the cache and finalizes its statements.
    db->setShouldCacheStatements(false);
    EXPECT_TRUE(db->cachedStatements().empty());
    EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
}

TEST_F(SQDatabaseTest, TwoOpenResultSetsOfOneCachedQueryKeepTheirOwnPlace) {
    auto db = openWithTable();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(db->executeUpdate("insert into t values (?, 0)", i));
    db->setShouldCacheStatements(true);
    const std::string query = "select a from t order by a";

    // first is left on row 1 while a second set of the same query runs.
    auto first = db->executeQuery(query);
    ASSERT_TRUE(first && first->next());
    EXPECT_EQ(first->intForColumnIndex(0), 1);

    // The second set reads all three rows from the start, and first then goes on at row 2, so
    // neither moves the other.
    auto second = db->executeQuery(query);
    std::vector<int> seen;
    while (second && second->next()) seen.push_back(second->intForColumnIndex(0));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    ASSERT_TRUE(first->next());
    EXPECT_EQ(first->intForColumnIndex(0), 2);
    ASSERT_TRUE(first->next());
    EXPECT_EQ(first->intForColumnIndex(0), 3);
    EXPECT_FALSE(first->next());

    // Turning the cache off while a set runs leaves that set whole.
    auto third = db->executeQuery(query);
    ASSERT_TRUE(third && third->next());
    // third is still on row 1 when the cache is cleared.
    db->setShouldCacheStatements(false);
    ASSERT_TRUE(third->next());
    EXPECT_EQ(third->intForColumnIndex(0), 2);
    third->close();
    // Once third is closed nothing is left prepared.
    EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
}

// A select through executeUpdate returns a row, and with caching on the statement is kept
// afterwards.
TEST_F(SQDatabaseTest, ACachedUpdateThatReturnedARowHoldsNoLock) {
    auto db = openWithTable();
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    db->setShouldCacheStatements(true);
    // A row counts as success; the statement must not stay on it.
    EXPECT_TRUE(db->executeUpdate("select * from t"));

    SQDatabase other(file("test.sqlite"));
    ASSERT_TRUE(other.open());
    CountingWait wait;
    other.setBusyRetryTimeout(1);
    other.setBusyRetryWait(wait.hook());
    // Another connection's write transaction gets through without a single retry, so the first
    // connection holds no lock.
    EXPECT_TRUE(other.beginTransaction());
    EXPECT_TRUE(other.commit());
    EXPECT_EQ(wait.waits, 0);
}

// --- Result sets and the database's life ------------------------------------------------

TEST_F(SQDatabaseTest, ClosingTheDatabaseClosesItsResultSets) {
    auto db = openWithTable();
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    db->setShouldCacheStatements(true);
    // One set on a cached statement, the other on a plain one, so closing is checked for both
    // kinds.
    auto cached = db->executeQuery("select a from t");
    db->setShouldCacheStatements(false);
    auto plain = db->executeQuery("select b from t");
    ASSERT_TRUE(cached && plain);
    EXPECT_TRUE(db->hasOpenResultSets());

    EXPECT_TRUE(db->close());
    EXPECT_FALSE(db->hasOpenResultSets());
    // A closed set is detached from its database and gives no rows, no columns and no values.
    for (auto* rs : {cached.get(), plain.get()}) {
        EXPECT_EQ(rs->parentDB(), nullptr);
        EXPECT_FALSE(rs->next());
        EXPECT_EQ(rs->columnCount(), 0);
        EXPECT_EQ(rs->stringForColumnIndex(0), std::nullopt);
    }
}

TEST_F(SQDatabaseTest, AResultSetMayOutliveItsDatabase) {
    auto db = openWithTable();
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, 1)"));
    auto rs = db->executeQuery("select a from t");
    ASSERT_TRUE(rs && rs->next());
    // Destroying the database closes the set it left open.
    db.reset();
    EXPECT_EQ(rs->parentDB(), nullptr);
    EXPECT_FALSE(rs->next());
    // Reads on a detached set give 0.
    EXPECT_EQ(rs->intForColumnIndex(0), 0);
}

TEST_F(SQDatabaseTest, AResultSetLetGoOfIsNoLongerOpen) {
    auto db = openWithTable();
    auto rs = db->executeQuery("select a from t");
    EXPECT_TRUE(db->hasOpenResultSets());
    // Dropping the set takes it off the database's open list and leaves no prepared statement.
    rs.reset();
    EXPECT_FALSE(db->hasOpenResultSets());
    EXPECT_EQ(liveStatements(db->sqliteHandle()), 0);
}

// --- Dates and tracing -------------------------------------------------------------------

TEST_F(SQDatabaseTest, DatesUseTheFormatterWhenThereIsOne) {
    auto db = openWithTable();
    const pf::Date date{951782400.0};  // 2000-02-29 00:00:00 UTC

    // Stored before any formatter is set, so the date goes in as a real.
    ASSERT_TRUE(db->executeUpdate("insert into t values (1, ?)", date));
    // storeableDateFormat turns the pattern into a formatter, and later dates are stored as text
    // in that form.
    db->setDateFormat(SQDatabase::storeableDateFormat("yyyy-MM-dd HH:mm:ss"));
    ASSERT_NE(db->dateFormatter(), nullptr);
    ASSERT_TRUE(db->executeUpdate("insert into t values (2, ?)", date));
    ASSERT_TRUE(db->executeUpdate("insert into t values (3, 'not a date')"));

    auto rs = db->executeQuery("select a, typeof(b), b from t order by a");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(1), "real");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(2), "2000-02-29 00:00:00");
    EXPECT_EQ(rs->dateForColumnIndex(2), date);
    // The column name is matched without regard to case: "B" finds b.
    EXPECT_EQ(rs->dateForColumn("B"), date);
    ASSERT_TRUE(rs->next());
    // Text the formatter cannot parse gives no date.
    EXPECT_EQ(rs->dateForColumnIndex(2), std::nullopt);
    rs->close();

    // With the formatter removed, the real stored in row 1 still reads back as the same date.
    db->setDateFormat(nullptr);
    rs = db->executeQuery("select b from t where a = 1");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->dateForColumnIndex(0), date);

    // This pattern is refused, so no formatter is made.
    EXPECT_EQ(SQDatabase::storeableDateFormat("EEE, d MMM yyyy"), nullptr);
}

TEST_F(SQDatabaseTest, TheTraceShowsStatementsAndArguments) {
    auto db = openWithTable();
    db->setTraceExecution(true);
    // Trace lines are logged at Info, so the threshold is lowered for these calls and set back to
    // Warning afterwards.
    pf::setLogThreshold(pf::LogLevel::Info);
    LogCapture log;
    EXPECT_TRUE(db->executeUpdate("insert into t values (?, ?)", "word", pf::Data{{1, 2, 3}}));
    EXPECT_TRUE(db->executeQuery("select a from t") != nullptr);
    pf::setLogThreshold(pf::LogLevel::Warning);
    // Each trace line starts with the database's description and the calling method's name.
    EXPECT_NE(log.text().find(db->description() + " executeUpdate: insert into t values (?, ?)"), std::string::npos)
        << log.text();
    // Text arguments are traced as "obj:" with their value, data as its byte count.
    EXPECT_NE(log.text().find("obj: word"), std::string::npos);
    EXPECT_NE(log.text().find("data: 3 bytes"), std::string::npos);
    EXPECT_NE(log.text().find(" executeQuery: select a from t"), std::string::npos);
}

}  // namespace
