/*
 * Checks how SQResultSet reads a query's columns from SQDatabase. It covers the typed getters and
 * their conversions, lookup by name or index, the state before and after the rows, access to
 * buffers without copies, and closing. Each test opens db_ in SetUp and runs executeQuery, and it
 * must call next() before any column gives a value. Without a current row, with an unknown name or
 * with an index out of range, a getter yields zero, false, an empty optional or a null pointer.
 * LogCapture collects the warnings and errors the set writes to standard error.
 */
#include "core/storage/SQResultSet.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/SQDatabase.h"
#include "tests/core/storage/SQTestSupport.h"

namespace {

using sqtest::LogCapture;

class SQResultSetTest : public testing::Test {
protected:
    // ASSERT in SetUp stops the test when the database cannot open, so no test body runs against a
    // closed connection.
    void SetUp() override { ASSERT_TRUE(db_.open()); }
    SQDatabase db_{std::nullopt};
};

// Expected values follow SQLite's documented conversions between storage
// classes, written out by hand.
TEST_F(SQResultSetTest, GettersConvertAsSQLiteDoes) {
    // Every field has a default, so a case lists only what differs. Leaving out asBool means
    // false, which is what text with no leading number, blobs, empty values and NULL give.
    const struct {
        const char* literal = {};
        int asInt = {};
        long long asLongLong = {};
        double asDouble = {};
        bool asBool = {};
        std::optional<std::string> asString = {};
        std::optional<std::vector<std::uint8_t>> asData = {};
        pf::Value asObject = {};
    } cases[] = {
        {.literal = "42", .asInt = 42, .asLongLong = 42, .asDouble = 42.0, .asBool = true, .asString = "42",
         .asData = std::vector<std::uint8_t>{'4', '2'}, .asObject = pf::Value(42)},
        {.literal = "-7", .asInt = -7, .asLongLong = -7, .asDouble = -7.0, .asBool = true, .asString = "-7",
         .asData = std::vector<std::uint8_t>{'-', '7'}, .asObject = pf::Value(-7)},
        {.literal = "4.75", .asInt = 4, .asLongLong = 4, .asDouble = 4.75, .asBool = true, .asString = "4.75",
         .asData = std::vector<std::uint8_t>{'4', '.', '7', '5'}, .asObject = pf::Value(4.75)},
        {.literal = "'12abc'", .asInt = 12, .asLongLong = 12, .asDouble = 12.0, .asBool = true, .asString = "12abc",
         .asData = std::vector<std::uint8_t>{'1', '2', 'a', 'b', 'c'}, .asObject = pf::Value("12abc")},
        {.literal = "'abc'", .asInt = 0, .asLongLong = 0, .asDouble = 0.0, .asString = "abc",
         .asData = std::vector<std::uint8_t>{'a', 'b', 'c'}, .asObject = pf::Value("abc")},
        {.literal = "''", .asInt = 0, .asLongLong = 0, .asDouble = 0.0, .asString = "",
         .asData = std::vector<std::uint8_t>{}, .asObject = pf::Value("")},
        {.literal = "x'6869'", .asInt = 0, .asLongLong = 0, .asDouble = 0.0, .asString = "hi",
         .asData = std::vector<std::uint8_t>{'h', 'i'}, .asObject = pf::Value(pf::Data{{'h', 'i'}})},
        {.literal = "x''", .asInt = 0, .asLongLong = 0, .asDouble = 0.0, .asString = "",
         .asData = std::vector<std::uint8_t>{}, .asObject = pf::Value(pf::Data{})},
        {.literal = "NULL", .asInt = 0, .asLongLong = 0, .asDouble = 0.0, .asString = std::nullopt,
         .asData = std::nullopt, .asObject = pf::Value()},
        // Only the whole 64-bit value tells that 2^32 is not zero.
        {.literal = "4294967296", .asInt = 0, .asLongLong = 4294967296LL, .asDouble = 4294967296.0, .asBool = true,
         .asString = "4294967296",
         .asData = std::vector<std::uint8_t>{'4', '2', '9', '4', '9', '6', '7', '2', '9', '6'},
         .asObject = pf::Value(4294967296LL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        // Each literal becomes "select <literal> as v", one row with one column named v.
        auto rs = db_.executeQuery(std::string("select ") + c.literal + " as v");
        ASSERT_TRUE(rs && rs->next());
        // The text '12abc' reads as 12 from its leading digits, while 'abc' and the blob x'6869'
        // read as 0.
        EXPECT_EQ(rs->intForColumnIndex(0), c.asInt);
        EXPECT_EQ(rs->longForColumnIndex(0), c.asLongLong);
        EXPECT_EQ(rs->longLongIntForColumnIndex(0), c.asLongLong);
        EXPECT_EQ(rs->doubleForColumnIndex(0), c.asDouble);
        EXPECT_EQ(rs->boolForColumnIndex(0), c.asBool);
        EXPECT_EQ(rs->stringForColumnIndex(0), c.asString);
        auto data = rs->dataForColumnIndex(0);
        ASSERT_EQ(data.has_value(), c.asData.has_value());
        if (data) {
            EXPECT_EQ(data->bytes, *c.asData);
        }
        // The object keeps the storage class: an integer, a real, a text, a Data for a blob, or an
        // empty Value for NULL.
        EXPECT_EQ(rs->objectForColumnIndex(0), c.asObject);
        // NULL is the only case without a string, so !asString stands in for the expected null
        // flag.
        EXPECT_EQ(rs->columnIndexIsNull(0), !c.asString.has_value());

        // By name gives the same as by index.
        EXPECT_EQ(rs->intForColumn("v"), c.asInt);
        EXPECT_EQ(rs->longForColumn("v"), c.asLongLong);
        EXPECT_EQ(rs->longLongIntForColumn("v"), c.asLongLong);
        // The unsigned getter is compared with the signed value cast, so -7 must read as 2^64 - 7.
        EXPECT_EQ(rs->unsignedLongLongIntForColumn("v"), static_cast<unsigned long long>(c.asLongLong));
        EXPECT_EQ(rs->doubleForColumn("v"), c.asDouble);
        EXPECT_EQ(rs->boolForColumn("v"), c.asBool);
        EXPECT_EQ(rs->stringForColumn("v"), c.asString);
        EXPECT_EQ(rs->dataForColumn("v").has_value(), c.asData.has_value());
        EXPECT_EQ(rs->objectForColumn("v"), c.asObject);
        EXPECT_EQ(rs->columnIsNull("v"), !c.asString.has_value());
        // "V" in upper case must still find the column v, because names match without regard to
        // case.
        EXPECT_EQ((*rs)["V"], c.asObject);
        EXPECT_EQ((*rs)[0], c.asObject);
        // The single row is used up, so a second next() reports the end.
        EXPECT_FALSE(rs->next());
    }
}

TEST_F(SQResultSetTest, ColumnNamesAreFoundWithoutRegardToCase) {
    // "Straße" checks that matching without case reaches beyond ASCII, so "STRAßE" must still find
    // index 2.
    auto rs = db_.executeQuery("select 1 as Foo, 2 as foo, 3 as \"Straße\", 4 as BAR");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->columnCount(), 4);
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"Foo", 0}, {"FOO", 0}, {"foo", 0},  // the first of two equal names
        {"bar", 3}, {"Straße", 2}, {"STRAßE", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rs->columnIndexForName(c.name), c.index);
    }
    // columnNameForIndex gives the name as the query wrote it, so BAR keeps its upper case.
    EXPECT_EQ(rs->columnNameForIndex(3), "BAR");
    // Index 4 is one past the last of four columns and -1 is before the first. Both give an empty
    // name.
    EXPECT_EQ(rs->columnNameForIndex(4), "");
    EXPECT_EQ(rs->columnNameForIndex(-1), "");
}

TEST_F(SQResultSetTest, AnUnknownColumnReadsAsNothing) {
    auto rs = db_.executeQuery("select 5 as five");
    ASSERT_TRUE(rs && rs->next());
    // Capturing starts before the lookups, so the warning about the missing name is caught.
    LogCapture log;
    EXPECT_EQ(rs->columnIndexForName("six"), -1);
    EXPECT_EQ(rs->intForColumn("six"), 0);
    EXPECT_EQ(rs->longLongIntForColumn("six"), 0);
    EXPECT_EQ(rs->doubleForColumn("six"), 0);
    EXPECT_FALSE(rs->boolForColumn("six"));
    EXPECT_EQ(rs->stringForColumn("six"), std::nullopt);
    EXPECT_EQ(rs->dataForColumn("six"), std::nullopt);
    EXPECT_EQ(rs->dateForColumn("six"), std::nullopt);
    EXPECT_EQ(rs->UTF8StringForColumn("six"), nullptr);
    EXPECT_TRUE(rs->objectForColumn("six").isNull());
    EXPECT_TRUE(rs->columnIsNull("six"));
    // Index 1 is past the only column and -1 is before it. These too read as empty values.
    EXPECT_EQ(rs->intForColumnIndex(1), 0);
    EXPECT_EQ(rs->stringForColumnIndex(-1), std::nullopt);
    EXPECT_NE(log.text().find("Warning: I could not find the column named 'six'."), std::string::npos)
        << log.text();
}

TEST_F(SQResultSetTest, WithoutACurrentRowEveryColumnIsEmpty) {
    ASSERT_TRUE(db_.executeUpdate("create table t (a)"));
    ASSERT_TRUE(db_.executeUpdate("insert into t values (1)"));
    auto rs = db_.executeQuery("select a from t");
    ASSERT_TRUE(rs);
    // hasAnotherRow stays false until next() has brought in a row, and it is true while a row is
    // current.
    EXPECT_FALSE(rs->hasAnotherRow());
    EXPECT_EQ(rs->intForColumnIndex(0), 0);  // before the first row
    EXPECT_TRUE(rs->columnIndexIsNull(0));

    ASSERT_TRUE(rs->next());
    EXPECT_TRUE(rs->hasAnotherRow());
    EXPECT_EQ(rs->intForColumnIndex(0), 1);

    // After the last row the set has ended on its own. The database reports no open result sets
    // although close() was never called.
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->hasAnotherRow());
    EXPECT_EQ(rs->intForColumnIndex(0), 0);  // past the last row
    EXPECT_TRUE(rs->resultDictionary().empty());
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db_.hasOpenResultSets());
}

TEST_F(SQResultSetTest, TheRowAsADictionary) {
    auto rs = db_.executeQuery("select 1 as One, 'two' as two, null as Three, x'00' as four");
    ASSERT_TRUE(rs && rs->next());
    // The keys keep the case of the names written in the query. null maps to an empty Value and
    // x'00' maps to Data holding one zero byte.
    pf::Dictionary expected{
        {"One", 1}, {"two", "two"}, {"Three", pf::Value()}, {"four", pf::Data{{0}}}};
    EXPECT_EQ(rs->resultDictionary(), expected);
}

TEST_F(SQResultSetTest, BuffersWithoutCopies) {
    ASSERT_TRUE(db_.executeUpdate("create table t (text, blob)"));
    ASSERT_TRUE(db_.executeUpdate("insert into t values (?, ?)", "héllo", pf::Data{{9, 8, 7}}));
    ASSERT_TRUE(db_.executeUpdate("insert into t values (null, null)"));
    auto rs = db_.executeQuery("select text, blob from t order by rowid");
    ASSERT_TRUE(rs && rs->next());
    // The pointer and the span from the no-copy getters are read before the second next() moves to
    // a new row.
    ASSERT_NE(rs->UTF8StringForColumnIndex(0), nullptr);
    // The upper-case name TEXT still finds the column named text.
    EXPECT_STREQ(rs->UTF8StringForColumn("TEXT"), "héllo");
    auto bytes = rs->dataNoCopyForColumn("blob");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), (std::vector<std::uint8_t>{9, 8, 7}));
    ASSERT_TRUE(rs->next());
    // Both columns of the second row are NULL, which gives a null pointer and an empty optional.
    EXPECT_EQ(rs->UTF8StringForColumnIndex(0), nullptr);
    EXPECT_EQ(rs->dataNoCopyForColumnIndex(1), std::nullopt);
}

TEST_F(SQResultSetTest, AFailingRowEndsAndClosesTheSet) {
    // abs() of the smallest 64-bit integer has no positive value to return, so SQLite fails the
    // step with an integer overflow error.
    auto rs = db_.executeQuery("select abs(?)", static_cast<long long>(INT64_MIN));
    ASSERT_NE(rs, nullptr);
    LogCapture log;
    EXPECT_FALSE(rs->next());
    EXPECT_NE(log.text().find("Error calling sqlite3_step (1: integer overflow) rs"), std::string::npos)
        << log.text();
    // After the failed step the set has let go of its database, and the database keeps
    // SQLITE_ERROR as its last error code.
    EXPECT_EQ(rs->parentDB(), nullptr);
    EXPECT_FALSE(db_.hasOpenResultSets());
    EXPECT_EQ(db_.lastErrorCode(), SQLITE_ERROR);
}

TEST_F(SQResultSetTest, KnowsItsQueryAndDatabase) {
    auto rs = db_.executeQuery("select ?", 1);
    ASSERT_TRUE(rs);
    // query() returns the SQL as given, with the placeholder and not the bound value.
    EXPECT_EQ(rs->query(), "select ?");
    EXPECT_EQ(rs->parentDB(), &db_);
    rs->close();
    // Closing drops the link to the database. A second close then finds nothing left to release.
    EXPECT_EQ(rs->parentDB(), nullptr);
    rs->close();  // twice is harmless
}

}  // namespace
