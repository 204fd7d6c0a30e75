#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class SQDatabase;
class SQStatement;

// The rows of one query, read one at a time: next() moves to the next row,
// the getters read its columns by index (0 first) or by name (any case).
//
// A getter asked for a column that does not exist, or asked when there is no
// current row, gives the empty value of its type (0, false, nothing) rather
// than whatever SQLite would make of it.
//
// Thread safety: used on the thread that uses its database. The database
// closes the set when it closes or goes away; the set may outlive it and then
// answers with nothing.
class SQResultSet {
public:
    // Wraps `statement` and registers the set with `parentDB` as open.
    static std::shared_ptr<SQResultSet> resultSetWithStatement(std::shared_ptr<SQStatement> statement,
                                                               SQDatabase& parentDB);
    ~SQResultSet();  // closes
    SQResultSet(const SQResultSet&) = delete;
    SQResultSet& operator=(const SQResultSet&) = delete;

    // True on a new row; false at the end or on an error, which also closes
    // the set.
    bool next();
    // True while the set stands on a row.
    bool hasAnotherRow() const { return onRow_; }
    // Rewinds and releases the statement; the set stops answering.
    void close();

    int columnCount() const;
    // The first column of that name, ignoring ASCII case as SQL does; -1
    // (and a warning) when there is none.
    int columnIndexForName(const std::string& columnName) const;
    std::string columnNameForIndex(int columnIdx) const;

    int intForColumn(const std::string& columnName) const;
    int intForColumnIndex(int columnIdx) const;
    long longForColumn(const std::string& columnName) const;
    long longForColumnIndex(int columnIdx) const;
    long long longLongIntForColumn(const std::string& columnName) const;
    long long longLongIntForColumnIndex(int columnIdx) const;
    // The 64 bits of the integer, read as unsigned: an unsigned argument
    // above the signed range reads back as it was bound.
    unsigned long long unsignedLongLongIntForColumn(const std::string& columnName) const;
    unsigned long long unsignedLongLongIntForColumnIndex(int columnIdx) const;
    bool boolForColumn(const std::string& columnName) const;
    bool boolForColumnIndex(int columnIdx) const;
    double doubleForColumn(const std::string& columnName) const;
    double doubleForColumnIndex(int columnIdx) const;

    // Nothing for SQL NULL or a missing column; other types in SQLite's text
    // form.
    std::optional<std::string> stringForColumn(const std::string& columnName) const;
    std::optional<std::string> stringForColumnIndex(int columnIdx) const;
    // With the database's date formatter, the column's text parsed by it;
    // without one, the column read as seconds since 1970.
    std::optional<pf::Date> dateForColumn(const std::string& columnName) const;
    std::optional<pf::Date> dateForColumnIndex(int columnIdx) const;
    // Nothing for SQL NULL or a missing column; an empty blob is empty data.
    std::optional<pf::Data> dataForColumn(const std::string& columnName) const;
    std::optional<pf::Data> dataForColumnIndex(int columnIdx) const;
    // The bytes in SQLite's own buffer: valid until next(), close() or
    // another getter on the same column.
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumn(const std::string& columnName) const;
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumnIndex(int columnIdx) const;
    // The text in SQLite's own buffer (NUL-terminated, UTF-8), null for SQL
    // NULL; valid as long as dataNoCopy's bytes.
    const char* UTF8StringForColumn(const std::string& columnName) const;
    const char* UTF8StringForColumnIndex(int columnIdx) const;
    // Integer columns as a 64-bit integer, reals as a real, blobs as data,
    // text as text, NULL (and a missing column) as a null Value.
    pf::Value objectForColumn(const std::string& columnName) const;
    pf::Value objectForColumnIndex(int columnIdx) const;

    bool columnIsNull(const std::string& columnName) const;
    bool columnIndexIsNull(int columnIdx) const;

    // Column name (as the query spells it) to objectForColumnIndex; empty
    // when there is no current row.
    pf::Dictionary resultDictionary() const;

    pf::Value operator[](int columnIdx) const { return objectForColumnIndex(columnIdx); }
    pf::Value operator[](const std::string& columnName) const { return objectForColumn(columnName); }

    const std::string& query() const { return query_; }
    // Null once the set is closed.
    SQDatabase* parentDB() const { return parentDB_; }

private:
    SQResultSet(std::shared_ptr<SQStatement> statement, SQDatabase& parentDB);
    // True when `columnIdx` can be read on the current row.
    bool readable(int columnIdx) const;
    // The column's storage class as the row arrived (SQLITE_NULL when not
    // readable).
    int columnType(int columnIdx) const;
    friend class SQDatabase;  // closes its sets when it closes

    std::shared_ptr<SQStatement> statement_;  // null once closed
    SQDatabase* parentDB_;                    // null once closed; the database outlives every open set
    std::string query_;
    bool onRow_ = false;
    // Storage classes of the current row, taken before any getter runs: a
    // getter converts the value in place, after which SQLite no longer tells
    // a blob read as text from text.
    std::vector<int> rowTypes_;
    // Lower-cased column names to index, made on first lookup.
    mutable std::optional<std::map<std::string, int>> columnNameToIndexMap_;
};
