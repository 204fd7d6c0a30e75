/*
 * Holds one prepared statement handle. close() finalizes it and nulls it; reset() rewinds it. Once
 * the handle is gone, both return SQLITE_OK without calling SQLite, so the destructor's close
 * after an earlier close is harmless.
 */
#include "core/storage/SQStatement.h"

#include <cstdio>

#include <sqlite3.h>

SQStatement::SQStatement(sqlite3_stmt* statement, std::string query)
    : statement_(statement), query_(std::move(query)) {}

SQStatement::~SQStatement() { close(); }

int SQStatement::close() {
    if (!statement_) return SQLITE_OK;
    int rc = sqlite3_finalize(statement_);
    statement_ = nullptr;
    return rc;
}

int SQStatement::reset() {
    if (!statement_) return SQLITE_OK;
    return sqlite3_reset(statement_);
}

std::string SQStatement::description() const {
    char self[64];
    std::snprintf(self, sizeof self, "<SQStatement: %p>", static_cast<const void*>(this));
    return std::string(self) + " " + std::to_string(useCount_) + " hit(s) for query " + query_;
}
