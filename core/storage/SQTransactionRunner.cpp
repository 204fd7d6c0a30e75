/*
 * Runs a caller's block inside a transaction or a numbered save point, undoing its work when the
 * block sets rollback or throws.
 */
#include "core/storage/SQTransactionRunner.h"

#include <atomic>
#include <string>

#include "core/storage/SQDatabase.h"
#include "platform/foundation/Log.h"

bool sqRunInTransaction(SQDatabase& db, bool deferred, const SQTransactionBlock& block) {
    bool began = deferred ? db.beginDeferredTransaction() : db.beginTransaction();
    if (!began) {
        pf::log(pf::LogLevel::Error, "Could not begin a transaction on " + db.description() + " (" +
                                         db.lastErrorMessage() + "); the block was not run");
        return false;
    }
    bool rollback = false;
    // On an exception the transaction is rolled back before the rethrow, so the database is not
    // left inside an open transaction.
    try {
        block(&db, rollback);
    } catch (...) {
        db.rollback();
        throw;
    }
    if (rollback) {
        db.rollback();
        return false;
    }
    // Reached only when the block did not ask to roll back; a failed commit gives false.
    return db.commit();
}

pf::Error sqRunInSavePoint(SQDatabase& db, const char* prefix, const SQTransactionBlock& block) {
    // Numbered process-wide, so save points of nested calls never share a name.
    static std::atomic<long> counter{0};
    // With the prefix "sp", the first call uses "sp0" and the next "sp1".
    std::string name = prefix + std::to_string(counter.fetch_add(1));

    pf::Error error;
    if (!db.startSavePointWithName(name, &error)) return error;
    bool rollback = false;
    try {
        block(&db, rollback);
    } catch (...) {
        // Cleanup errors are dropped so that the block's own exception propagates; the release
        // after the rollback ends the save point.
        pf::Error ignored;
        db.rollbackToSavePointWithName(name, &ignored);
        db.releaseSavePointWithName(name, &ignored);
        throw;
    }
    if (rollback) db.rollbackToSavePointWithName(name, &error);
    pf::Error releaseError;
    // The release runs even after a failed rollback, and the rollback's error is kept ahead of the
    // release's.
    if (!db.releaseSavePointWithName(name, &releaseError) && !error) error = releaseError;
    return error;
}
