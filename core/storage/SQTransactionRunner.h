#pragma once

#include <functional>

#include "platform/foundation/Error.h"

class SQDatabase;

// A caller's block run inside a transaction or save point: it gets the
// database and sets `rollback` to undo its work.
using SQTransactionBlock = std::function<void(SQDatabase* db, bool& rollback)>;

// Begins a transaction (exclusive, or deferred), runs `block`, then rolls
// back when the block asked to (or threw, and the exception goes on) and
// commits otherwise. When the transaction cannot begin the block does not
// run: its changes would land one by one, out of reach of its roll-back.
// True when the block's work was committed.
bool sqRunInTransaction(SQDatabase& db, bool deferred, const SQTransactionBlock& block);

// Runs `block` inside a save point named `prefix` and a process-wide number,
// rolled back to when the block asks (or throws), then released. The error of
// the first save-point step that failed; the block does not run when the save
// point could not start.
pf::Error sqRunInSavePoint(SQDatabase& db, const char* prefix, const SQTransactionBlock& block);
