#include "core/storage/SQFileLayer.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

std::atomic<std::uint64_t> gSyncs{0};
sqlite3_vfs* gReal = nullptr;  // the default file layer; set once, before use
sqlite3_vfs gCounting;
sqlite3_io_methods gMethods;

// Logs whose folder has been synced since this process first met them.
std::mutex gLogsMutex;
std::set<std::string>& syncedLogs() {
    static auto* logs = new std::set<std::string>;  // never destroyed: databases may close at exit
    return *logs;
}

// Our file object, with the real layer's right behind it.
struct CountingFile {
    sqlite3_file base;
    // A log opened as possibly new: its name (valid until close) until its
    // first sync has synced the folder too.
    const char* newLog;
    // A journal or log opened as possibly new: the default layer syncs its
    // folder too at its first sync, and that sync counts as well.
    bool folderSyncPending;
    // A write-ahead log, which grows in steps written ahead (writeAhead).
    bool writesAhead;
    // How far the log is known to hold written bytes, frames or zeros; 0
    // when not known.
    sqlite3_int64 writtenTo;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real(); }

int fileClose(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int fileRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xRead(r, buf, n, off);
}
// What a log grows by.
constexpr sqlite3_int64 kLogStep = 128 * 1024;
// Room a log keeps ahead of its last write, but in an OnlyNeededGrowth
// scope: more than the record of a message takes.
constexpr sqlite3_int64 kLogRoomKept = kLogStep / 2;
// The header at the start of a log, written again whenever it starts over.
constexpr sqlite3_int64 kLogHeaderBytes = 32;

// OnlyNeededGrowth scopes alive on this thread.
thread_local int tOnlyNeededGrowth = 0;

// Before a write that would leave a log less than kLogRoomKept ahead of it
// (or, in an OnlyNeededGrowth scope, take it past its end), the log grows
// by a step of zeros: the commits that follow write over bytes the file
// already has, and their syncs flush those bytes alone, not a new size of
// the file as well (which costs a journal commit of the file system each
// time). The zeros are no frames to SQLite: a frame of page number 0, and
// one whose salt is not the log's, ends the log when it is read. Only a
// saving: when the zeros cannot be written (a full disk), the write goes on
// without them.
void writeAhead(CountingFile* file, sqlite3_int64 end) {
    sqlite3_file* r = file->real();
    const sqlite3_int64 wanted = tOnlyNeededGrowth > 0 ? end : end + kLogRoomKept;
    // Written at the start, the log starts over: what was known of its end
    // may be out of date (another connection may have emptied it).
    if (wanted > file->writtenTo || end <= kLogHeaderBytes) {
        sqlite3_int64 size = 0;
        file->writtenTo = r->pMethods->xFileSize(r, &size) == SQLITE_OK ? size : 0;
    }
    if (wanted <= file->writtenTo) return;
    static const char zeros[16384] = {};
    const sqlite3_int64 stepEnd = (wanted + kLogStep - 1) / kLogStep * kLogStep;
    for (sqlite3_int64 at = std::max(file->writtenTo, end); at < stepEnd;) {
        const int n = static_cast<int>(std::min<sqlite3_int64>(sizeof zeros, stepEnd - at));
        if (r->pMethods->xWrite(r, zeros, n, at) != SQLITE_OK) {
            file->writtenTo = 0;  // not known: asked again at the next write
            return;
        }
        at += n;
    }
    file->writtenTo = stepEnd;
}

int fileWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    if (file->writesAhead) writeAhead(file, off + n);
    sqlite3_file* r = file->real();
    return r->pMethods->xWrite(r, buf, n, off);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    file->writtenTo = std::min(file->writtenTo, size);
    sqlite3_file* r = file->real();
    return r->pMethods->xTruncate(r, size);
}
int fileSync(sqlite3_file* f, int flags) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    gSyncs.fetch_add(file->folderSyncPending ? 2 : 1, std::memory_order_relaxed);
    file->folderSyncPending = false;
    sqlite3_file* r = file->real();
    const int rc = r->pMethods->xSync(r, flags);
    if (rc == SQLITE_OK && file->newLog) {
        std::lock_guard<std::mutex> lock(gLogsMutex);
        syncedLogs().insert(file->newLog);
        file->newLog = nullptr;
    }
    return rc;
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xFileSize(r, size);
}
int fileLock(sqlite3_file* f, int level) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xLock(r, level);
}
int fileUnlock(sqlite3_file* f, int level) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xUnlock(r, level);
}
int fileCheckReservedLock(sqlite3_file* f, int* out) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xCheckReservedLock(r, out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xFileControl(r, op, arg);
}
int fileSectorSize(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xSectorSize(r);
}
int fileDeviceCharacteristics(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xDeviceCharacteristics(r);
}
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xShmMap(r, region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xShmLock(r, offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    r->pMethods->xShmBarrier(r);
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xShmUnmap(r, deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xFetch(r, off, n, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    sqlite3_file* r = realOf(f);
    return r->pMethods->xUnfetch(r, off, p);
}

bool folderSynced(const char* log) {
    std::lock_guard<std::mutex> lock(gLogsMutex);
    return syncedLogs().count(log) > 0;
}

void forgetLog(const char* log) {
    std::lock_guard<std::mutex> lock(gLogsMutex);
    syncedLogs().erase(log);
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    file->base.pMethods = nullptr;  // until the real file is open: a failed open is not closed
    file->newLog = nullptr;
    file->folderSyncPending = false;
    file->writesAhead = (flags & SQLITE_OPEN_WAL) != 0;
    file->writtenTo = 0;
    const bool log = name && (flags & SQLITE_OPEN_WAL) && (flags & SQLITE_OPEN_CREATE);
    int rc = SQLITE_CANTOPEN;
    if (log && folderSynced(name)) {
        // The log this process synced the folder of: it is opened as the
        // file it is. Gone meanwhile (moved aside): it is new again.
        std::memset(file->real(), 0, static_cast<std::size_t>(gReal->szOsFile));
        rc = gReal->xOpen(gReal, name, file->real(), flags & ~SQLITE_OPEN_CREATE, outFlags);
        if (rc != SQLITE_OK) forgetLog(name);
    }
    if (rc != SQLITE_OK) {
        std::memset(file->real(), 0, static_cast<std::size_t>(gReal->szOsFile));
        rc = gReal->xOpen(gReal, name, file->real(), flags, outFlags);
        if (rc == SQLITE_OK && log) file->newLog = name;
        const int type = flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
        file->folderSyncPending = rc == SQLITE_OK && type && (flags & SQLITE_OPEN_CREATE);
    }
    if (rc == SQLITE_OK && file->real()->pMethods) file->base.pMethods = &gMethods;
    return rc;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    if (syncDir) gSyncs.fetch_add(1, std::memory_order_relaxed);
    forgetLog(name);
    return gReal->xDelete(gReal, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return gReal->xAccess(gReal, name, flags, out); }
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return gReal->xFullPathname(gReal, name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return gReal->xDlOpen(gReal, name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { gReal->xDlError(gReal, n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return gReal->xDlSym(gReal, h, sym); }
void vfsDlClose(sqlite3_vfs*, void* h) { gReal->xDlClose(gReal, h); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return gReal->xRandomness(gReal, n, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return gReal->xSleep(gReal, micros); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return gReal->xCurrentTime(gReal, out); }
int vfsGetLastError(sqlite3_vfs*, int n, char* out) { return gReal->xGetLastError(gReal, n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return gReal->xCurrentTimeInt64(gReal, out); }
int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
    return gReal->xSetSystemCall(gReal, name, p);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name) { return gReal->xGetSystemCall(gReal, name); }
const char* vfsNextSystemCall(sqlite3_vfs*, const char* name) { return gReal->xNextSystemCall(gReal, name); }

}  // namespace

void SQFileLayer::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        gReal = sqlite3_vfs_find(nullptr);
        // The unix layer offers every method of version 3; one that does not
        // is left alone rather than half wrapped.
        if (!gReal || gReal->iVersion < 3) return;
        gMethods = sqlite3_io_methods{3,
                                      fileClose,
                                      fileRead,
                                      fileWrite,
                                      fileTruncate,
                                      fileSync,
                                      fileSize,
                                      fileLock,
                                      fileUnlock,
                                      fileCheckReservedLock,
                                      fileControl,
                                      fileSectorSize,
                                      fileDeviceCharacteristics,
                                      fileShmMap,
                                      fileShmLock,
                                      fileShmBarrier,
                                      fileShmUnmap,
                                      fileFetch,
                                      fileUnfetch};
        gCounting = *gReal;
        gCounting.szOsFile = static_cast<int>(sizeof(CountingFile)) + gReal->szOsFile;
        gCounting.zName = "tabulink";
        gCounting.pNext = nullptr;
        gCounting.pAppData = nullptr;
        gCounting.xOpen = vfsOpen;
        gCounting.xDelete = vfsDelete;
        gCounting.xAccess = vfsAccess;
        gCounting.xFullPathname = vfsFullPathname;
        gCounting.xDlOpen = vfsDlOpen;
        gCounting.xDlError = vfsDlError;
        gCounting.xDlSym = vfsDlSym;
        gCounting.xDlClose = vfsDlClose;
        gCounting.xRandomness = vfsRandomness;
        gCounting.xSleep = vfsSleep;
        gCounting.xCurrentTime = vfsCurrentTime;
        gCounting.xGetLastError = vfsGetLastError;
        gCounting.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        gCounting.xSetSystemCall = vfsSetSystemCall;
        gCounting.xGetSystemCall = vfsGetSystemCall;
        gCounting.xNextSystemCall = vfsNextSystemCall;
        sqlite3_vfs_register(&gCounting, /*makeDflt=*/1);
    });
}

SQFileLayer::OnlyNeededGrowth::OnlyNeededGrowth() { ++tOnlyNeededGrowth; }
SQFileLayer::OnlyNeededGrowth::~OnlyNeededGrowth() { --tOnlyNeededGrowth; }

std::uint64_t SQFileLayer::syncCount() { return gSyncs.load(std::memory_order_relaxed); }
