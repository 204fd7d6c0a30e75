/*
 * Wraps one SQLite statement as a row cursor. The constructor marks the statement in use and
 * registers the set with its database. next() steps the statement through the database's
 * busy-retrying step and records each row's storage classes. close() rewinds, releases and
 * unregisters, after which every getter answers empty. Every name getter turns its name into an
 * index through a map built on first lookup, then calls its index getter. Each index getter checks
 * readable() or the recorded type first, so a bad index, no current row or a closed set gives 0,
 * false or nothing.
 */
#include "core/storage/SQResultSet.h"

#include <sqlite3.h>

#include "core/storage/SQDatabase.h"
#include "core/storage/SQDateFormatter.h"
#include "core/storage/SQStatement.h"
#include "platform/foundation/Log.h"

namespace {

// Column names compare as SQL compares identifiers: ASCII letters without
// regard to case, every other byte as it is.
std::string asciiLowercase(std::string text) {
    // Only the bytes A to Z change, so multi-byte UTF-8 names pass through untouched: "UserID"
    // becomes "userid".
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// next() ends the rows on either code without logging, unlike the other failures.
bool isBusyCode(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

}  // namespace

std::shared_ptr<SQResultSet> SQResultSet::resultSetWithStatement(std::shared_ptr<SQStatement> statement,
                                                                 SQDatabase& parentDB) {
    // Plain new rather than make_shared, because make_shared cannot reach the private constructor.
    return std::shared_ptr<SQResultSet>(new SQResultSet(std::move(statement), parentDB));
}

SQResultSet::SQResultSet(std::shared_ptr<SQStatement> statement, SQDatabase& parentDB)
    : statement_(std::move(statement)), parentDB_(&parentDB) {
    // A null statement still gives a registered set that answers nothing, with an empty query_.
    if (statement_) {
        query_ = statement_->query();
        statement_->setInUse(true);
    }
    // Pairs with resultSetDidClose in close(), which lets the database close this set when the
    // database closes.
    parentDB.resultSetDidOpen(this);
}

SQResultSet::~SQResultSet() { close(); }

void SQResultSet::close() {
    if (statement_) {
        // The statement is rewound and unmarked before the pointer is dropped: if the statement
        // cache keeps the object, it is ready for its next query.
        statement_->reset();
        statement_->setInUse(false);
        statement_.reset();  // finalizes it unless the statement cache keeps it
    }
    // Clearing parentDB_ makes a second close(), such as the destructor's after an explicit one,
    // unregister nothing.
    if (parentDB_) {
        parentDB_->resultSetDidClose(this);
        parentDB_ = nullptr;
    }
    onRow_ = false;
}

bool SQResultSet::next() {
    // A closed set, or a statement whose handle was already finalized, reads as the end of the
    // rows.
    if (!statement_ || !statement_->statement()) {
        onRow_ = false;
        return false;
    }
    sqlite3_stmt* handle = statement_->statement();
    // An open set has its database: closing either clears both.
    int rc = parentDB_->stepRetryingWhileBusy(handle, "rs", __func__, __LINE__);
    // A 3-column query resizes rowTypes_ to 3 on each row, filled before any getter can convert a
    // value in place.
    if (rc == SQLITE_ROW) {
        onRow_ = true;
        int count = sqlite3_column_count(handle);
        rowTypes_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) rowTypes_[static_cast<std::size_t>(i)] = sqlite3_column_type(handle, i);
        return true;
    }
    onRow_ = false;
    // Busy and locked codes close the set quietly; SQLITE_ERROR and SQLITE_MISUSE log one message,
    // and any other code logs another.
    if (rc != SQLITE_DONE) {
        std::string account = std::to_string(rc) + ": " + sqlite3_errmsg(parentDB_->sqliteHandle());
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
            pf::log(pf::LogLevel::Error, "Error calling sqlite3_step (" + account + ") rs");
        else if (!isBusyCode(rc))
            pf::log(pf::LogLevel::Error, "Unknown error calling sqlite3_step (" + account + ") rs");
    }
    // Done or failed, the set closes, so a later next() returns false at once and the getters
    // answer empty.
    close();
    return false;
}

int SQResultSet::columnCount() const {
    // The count comes from the prepared statement, not from a row, so it is known before the first
    // next().
    return statement_ && statement_->statement() ? sqlite3_column_count(statement_->statement()) : 0;
}

int SQResultSet::columnIndexForName(const std::string& columnName) const {
    // Built once and kept, even when empty; names are known from the prepared statement, so a
    // lookup works before next().
    if (!columnNameToIndexMap_) {
        // A closed set has no statement to ask; it has no columns either.
        if (!statement_ || !statement_->statement()) return -1;
        std::map<std::string, int> map;
        int count = columnCount();
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement_->statement(), i);
            // For "SELECT a, A" both names lower-case to "a"; emplace keeps index 0 and ignores
            // index 1.
            if (name) map.emplace(asciiLowercase(name), i);  // the first of equal names wins
        }
        columnNameToIndexMap_ = std::move(map);
    }
    auto it = columnNameToIndexMap_->find(asciiLowercase(columnName));
    if (it != columnNameToIndexMap_->end()) return it->second;
    // Each miss logs, and the -1 then makes the index getter give its empty value.
    pf::log(pf::LogLevel::Warning, "Warning: I could not find the column named '" + columnName + "'.");
    return -1;
}

std::string SQResultSet::columnNameForIndex(int columnIdx) const {
    // Needs no current row; a closed set has a column count of 0, so every index gives an empty
    // name.
    if (columnIdx < 0 || columnIdx >= columnCount()) return {};
    const char* name = sqlite3_column_name(statement_->statement(), columnIdx);
    return name ? name : "";
}

bool SQResultSet::readable(int columnIdx) const {
    // The single gate for reads: a -1 from a failed name lookup, or any call after the end, fails
    // here.
    return onRow_ && columnIdx >= 0 && columnIdx < columnCount();
}

int SQResultSet::columnType(int columnIdx) const {
    // Reports the recorded class, not the current one, so a blob already read as text still
    // reports SQLITE_BLOB.
    return readable(columnIdx) ? rowTypes_[static_cast<std::size_t>(columnIdx)] : SQLITE_NULL;
}

// --- Numbers --------------------------------------------------------------------

int SQResultSet::intForColumnIndex(int columnIdx) const {
    return readable(columnIdx) ? sqlite3_column_int(statement_->statement(), columnIdx) : 0;
}

long SQResultSet::longForColumnIndex(int columnIdx) const {
    return readable(columnIdx) ? static_cast<long>(sqlite3_column_int64(statement_->statement(), columnIdx)) : 0;
}

long long SQResultSet::longLongIntForColumnIndex(int columnIdx) const {
    return readable(columnIdx) ? sqlite3_column_int64(statement_->statement(), columnIdx) : 0;
}

unsigned long long SQResultSet::unsignedLongLongIntForColumnIndex(int columnIdx) const {
    // The same 64 bits read as unsigned: a stored -1 reads as 18446744073709551615.
    return static_cast<unsigned long long>(longLongIntForColumnIndex(columnIdx));
}

bool SQResultSet::boolForColumnIndex(int columnIdx) const {
    // The whole 64-bit value: 2^32 is true, though its low 32 bits are 0.
    return longLongIntForColumnIndex(columnIdx) != 0;
}

double SQResultSet::doubleForColumnIndex(int columnIdx) const {
    return readable(columnIdx) ? sqlite3_column_double(statement_->statement(), columnIdx) : 0;
}

// Each name getter hands -1 on a miss to its index getter, which readable() turns into 0.
int SQResultSet::intForColumn(const std::string& columnName) const {
    return intForColumnIndex(columnIndexForName(columnName));
}
long SQResultSet::longForColumn(const std::string& columnName) const {
    return longForColumnIndex(columnIndexForName(columnName));
}
long long SQResultSet::longLongIntForColumn(const std::string& columnName) const {
    return longLongIntForColumnIndex(columnIndexForName(columnName));
}
unsigned long long SQResultSet::unsignedLongLongIntForColumn(const std::string& columnName) const {
    return unsignedLongLongIntForColumnIndex(columnIndexForName(columnName));
}
bool SQResultSet::boolForColumn(const std::string& columnName) const {
    return boolForColumnIndex(columnIndexForName(columnName));
}
double SQResultSet::doubleForColumn(const std::string& columnName) const {
    return doubleForColumnIndex(columnIndexForName(columnName));
}

// --- Text, dates and data -------------------------------------------------------

bool SQResultSet::columnIndexIsNull(int columnIdx) const {
    // A missing column or no current row also counts as null, since columnType gives SQLITE_NULL
    // then.
    return columnType(columnIdx) == SQLITE_NULL;
}

bool SQResultSet::columnIsNull(const std::string& columnName) const {
    return columnIndexIsNull(columnIndexForName(columnName));
}

std::optional<std::string> SQResultSet::stringForColumnIndex(int columnIdx) const {
    // Passing this check means the column is readable, so statement_ is non-null below.
    if (columnIndexIsNull(columnIdx)) return std::nullopt;
    sqlite3_stmt* handle = statement_->statement();
    // Text first, then its length: asking for the length first could measure
    // another form of the value.
    const unsigned char* text = sqlite3_column_text(handle, columnIdx);
    int bytes = sqlite3_column_bytes(handle, columnIdx);
    // A null text pointer for a value that is not NULL gives an empty string, so nothing still
    // means SQL NULL.
    if (!text) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}

std::optional<std::string> SQResultSet::stringForColumn(const std::string& columnName) const {
    return stringForColumnIndex(columnIndexForName(columnName));
}

std::optional<pf::Date> SQResultSet::dateForColumnIndex(int columnIdx) const {
    if (columnIndexIsNull(columnIdx)) return std::nullopt;
    // With a formatter, text it cannot parse gives nothing; without one, a stored 60 becomes
    // pf::Date{60.0}.
    if (parentDB_ && parentDB_->dateFormatter()) {
        auto text = stringForColumnIndex(columnIdx);
        return text ? parentDB_->dateFormatter()->dateFromString(*text) : std::nullopt;
    }
    return pf::Date{doubleForColumnIndex(columnIdx)};
}

std::optional<pf::Date> SQResultSet::dateForColumn(const std::string& columnName) const {
    return dateForColumnIndex(columnIndexForName(columnName));
}

std::optional<std::span<const std::uint8_t>> SQResultSet::dataNoCopyForColumnIndex(int columnIdx) const {
    if (columnIndexIsNull(columnIdx)) return std::nullopt;
    sqlite3_stmt* handle = statement_->statement();
    const void* blob = sqlite3_column_blob(handle, columnIdx);
    int bytes = sqlite3_column_bytes(handle, columnIdx);
    // An empty blob gives an empty span rather than nothing, which keeps it apart from NULL.
    if (!blob || bytes <= 0) return std::span<const std::uint8_t>();
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(blob), static_cast<std::size_t>(bytes));
}

std::optional<std::span<const std::uint8_t>> SQResultSet::dataNoCopyForColumn(const std::string& columnName) const {
    return dataNoCopyForColumnIndex(columnIndexForName(columnName));
}

std::optional<pf::Data> SQResultSet::dataForColumnIndex(int columnIdx) const {
    auto bytes = dataNoCopyForColumnIndex(columnIdx);
    if (!bytes) return std::nullopt;
    // Copies out of SQLite's buffer, so the result outlives next() and close().
    return pf::Data{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
}

std::optional<pf::Data> SQResultSet::dataForColumn(const std::string& columnName) const {
    return dataForColumnIndex(columnIndexForName(columnName));
}

const char* SQResultSet::UTF8StringForColumnIndex(int columnIdx) const {
    if (columnIndexIsNull(columnIdx)) return nullptr;
    // For a blob column this asks SQLite for text, which can convert the value in place; that is
    // why types are read from rowTypes_.
    return reinterpret_cast<const char*>(sqlite3_column_text(statement_->statement(), columnIdx));
}

const char* SQResultSet::UTF8StringForColumn(const std::string& columnName) const {
    return UTF8StringForColumnIndex(columnIndexForName(columnName));
}

pf::Value SQResultSet::objectForColumnIndex(int columnIdx) const {
    if (columnIndexIsNull(columnIdx)) return pf::Value();
    // NULL was handled above, so the default branch is text, and the dereferences meet a readable,
    // non-NULL column.
    switch (columnType(columnIdx)) {
        case SQLITE_INTEGER: return pf::Value(longLongIntForColumnIndex(columnIdx));
        case SQLITE_FLOAT: return pf::Value(doubleForColumnIndex(columnIdx));
        case SQLITE_BLOB: return pf::Value(*dataForColumnIndex(columnIdx));
        default: return pf::Value(*stringForColumnIndex(columnIdx));
    }
}

pf::Value SQResultSet::objectForColumn(const std::string& columnName) const {
    return objectForColumnIndex(columnIndexForName(columnName));
}

pf::Dictionary SQResultSet::resultDictionary() const {
    pf::Dictionary row;
    // With a row, each column is keyed by columnNameForIndex, which gives its name as the query
    // spells it.
    if (!onRow_) return row;
    int count = columnCount();
    for (int i = 0; i < count; ++i) row.emplace(columnNameForIndex(i), objectForColumnIndex(i));
    return row;
}
