#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"

namespace pf::addressbook {

// Watches a folder and its sub-folders (one level; new ones are picked up)
// with inotify on a run loop, and gathers a burst of changes into one call:
// `onBurst` runs once the folder has been quiet for kQuietSeconds, or
// kLongestBurstSeconds after the burst began when it never goes quiet.
// Entries whose names start with "." (temporary files, the lock, the trash)
// are not looked at.
//
// Thread safety: create and stop on the loop's thread; onBurst runs there.
class StoreWatcher : public std::enable_shared_from_this<StoreWatcher> {
public:
    static constexpr double kQuietSeconds = 0.3;
    static constexpr double kLongestBurstSeconds = 3.0;

    // Null (and errno set) when inotify cannot be had.
    static std::shared_ptr<StoreWatcher> start(const std::string& folder, RunLoop& loop, std::function<void()> onBurst);
    ~StoreWatcher();

    void stop();

    struct Token {};
    StoreWatcher(Token, std::string folder, UniqueFd fd, std::function<void()> onBurst);

private:
    void watchFolder(const std::string& path, bool isRoot);
    void readEvents();
    void burstEnded();

    const std::string folder_;
    UniqueFd fd_;
    std::function<void()> onBurst_;
    std::shared_ptr<FdSource> source_;
    std::shared_ptr<Timer> quietTimer_;
    double burstStart_ = 0;  // clock time of the burst's first event; 0 between bursts
    int rootWatch_ = -1;
};

}  // namespace pf::addressbook
