#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

namespace pf {

// Makes a home one program's at a time, for as long as the object lives: the
// home's library folder itself is held with flock(2), and so is the lock file
// "tabulink.lock" in it. A file can be deleted while it is held (a user told
// that the home is in use may take it for a stale one), and a new file at the
// same name is a new lock; the folder cannot go while it holds the program's
// stored state, so deleting the file never lets a second program in. The file
// is held as well where flock of a folder reaches only this machine (a home on
// NFS), and the holder writes its process id into it, so that a second
// program can say which process holds the home. The kernel lets both go when
// the process ends, however it ends, so a holder that was killed never keeps
// a home locked.
//
// Thread safety: any thread; one object per process and home.
class HomeLock {
public:
    static constexpr const char* kFileName = "tabulink.lock";

    // Takes the lock of the home whose library folder is `library`, without
    // waiting. nullopt when it cannot be had: `holder` then gets the holding
    // process's id when another process holds it (0 when it cannot be told,
    // or when the file itself could not be used, which `error` says).
    static std::optional<HomeLock> acquire(const std::filesystem::path& library, pid_t* holder, Error* error);

    HomeLock(HomeLock&&) = default;
    HomeLock& operator=(HomeLock&&) = default;

    // The process id written into the lock file at `library`, or 0.
    static pid_t holderOf(const std::filesystem::path& library);

private:
    HomeLock(UniqueFd folder, UniqueFd file) : folder_(std::move(folder)), file_(std::move(file)) {}
    UniqueFd folder_;  // the library folder, held; closing it lets it go
    UniqueFd file_;    // the open lock file, held likewise
};

}  // namespace pf
