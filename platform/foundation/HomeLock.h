#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

namespace pf {

// Makes a home one program's at a time: the lock file "tabulink.lock" in the
// home's library folder, held with flock(2) for as long as the object lives.
// The kernel lets it go when the process ends, however it ends, so a holder
// that was killed never keeps a home locked. The holder writes its process id
// into the file, so that a second program can say which process holds it.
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
    explicit HomeLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // the open lock file; closing it lets the lock go
};

}  // namespace pf
