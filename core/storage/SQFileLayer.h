#pragma once

#include <cstdint>

// The file layer under every database of the process: SQLite's default one,
// which does all the work, with three things of its own.
//  - It counts the syncs (fsync/fdatasync) SQLite asks for: the durable
//    writes a feature costs, as the storage layer sees them.
//  - A write-ahead log that already exists is opened as the file it is, not
//    as a new one: SQLite syncs the folder at the first sync of a log it may
//    have created, and a store that opens its database for every operation
//    would sync the folder every time. The folder is still synced once for
//    each log this process creates, or meets for the first time.
//  - A write-ahead log grows in steps of zeros written ahead of its frames
//    (128 KB): a commit then mostly writes over bytes the file already has,
//    and its sync flushes those alone, not a new size of the file too. A
//    log grows once less than half a step would be left after a write, so
//    that the commit a caller waits on (see OnlyNeededGrowth) finds room.
//
// Thread safety: any thread. install() runs once, before the first database
// opens (SQDatabase calls it); later calls do nothing.
class SQFileLayer {
public:
    SQFileLayer() = delete;

    static void install();
    // Syncs asked for since the process started.
    static std::uint64_t syncCount();

    // While one lives on a thread, a log written on that thread grows only
    // when a write would take it past its end: a commit that something
    // waits on (a message held back until its record is stored) leaves the
    // step of zeros, and the file system's commit of the new size that
    // comes with it, to the commits around it. Scopes nest.
    class OnlyNeededGrowth {
    public:
        OnlyNeededGrowth();
        ~OnlyNeededGrowth();
        OnlyNeededGrowth(const OnlyNeededGrowth&) = delete;
        OnlyNeededGrowth& operator=(const OnlyNeededGrowth&) = delete;
    };
};
