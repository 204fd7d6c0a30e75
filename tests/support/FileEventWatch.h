#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/UniqueFd.h"

namespace tabulink::test {

// Watches one folder for file events (inotify) and kills a program at one
// of them: what a kill at that moment of its file operations leaves. The
// signal lands a moment after the operation, as a real kill's would; where
// exactly varies from run to run, so a test asserts what must hold wherever
// it lands.
class FileEventWatch {
public:
    // Watches `folder` from now on for the events in `mask` (IN_CREATE,
    // IN_MOVED_TO, IN_DELETE, ...) on names `matches` takes.
    FileEventWatch(const std::filesystem::path& folder, std::uint32_t mask,
                   std::function<bool(const std::string& name)> matches);

    // Kills `pid` with SIGKILL at the `count`-th matching event. False when
    // the program ended by itself first, or `seconds` of real time passed
    // without it (then it is left running).
    bool killAt(pid_t pid, int count = 1, double seconds = 120);

private:
    pf::UniqueFd fd_;
    std::function<bool(const std::string&)> matches_;
};

}  // namespace tabulink::test
