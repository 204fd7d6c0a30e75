#pragma once

#include <cstdint>

// Counts the syncs (fsync/fdatasync) SQLite asks for on every database of
// the process: the durable writes a feature costs, as the storage layer sees
// them. It stands between SQLite and its default file layer, which still
// does all the work; nothing is changed but the count.
//
// Thread safety: any thread. install() runs once, before the first database
// opens (SQDatabase calls it); later calls do nothing.
class SQSyncCounter {
public:
    SQSyncCounter() = delete;

    static void install();
    // Syncs asked for since the process started.
    static std::uint64_t count();
};
