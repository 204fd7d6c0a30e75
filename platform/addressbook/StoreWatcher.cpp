/*
 * Turns inotify events on a folder and its first-level sub-folders into one callback per burst of
 * changes. start watches the root and each existing visible sub-folder, then hands the
 * non-blocking descriptor to the run loop. readEvents drains that descriptor and watches
 * sub-folders that appear in the root. It then re-arms one timer whose expiry runs burstEnded,
 * which ends the burst and calls onBurst.
 */
#include "platform/addressbook/StoreWatcher.h"

#include <poll.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace pf::addressbook {

namespace {
// IN_ONLYDIR makes a watch on a path that is not a folder fail; the two SELF events report the
// watched folder itself going away or moving.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}  // namespace

std::shared_ptr<StoreWatcher> StoreWatcher::start(const std::string& folder, RunLoop& loop,
                                                  std::function<void()> onBurst) {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) return nullptr;
    auto watcher = std::make_shared<StoreWatcher>(Token{}, folder, std::move(fd), std::move(onBurst));
    watcher->watchFolder(folder, true);
    std::error_code ec;
    // With an error_code, a folder that cannot be listed ends the loop instead of throwing;
    // is_directory follows links, hence the separate symlink test.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".") && entry.is_directory(ec) && !entry.is_symlink(ec))
            watcher->watchFolder(entry.path().string(), false);
    }
    // A weak pointer keeps the loop's callback, held through source_, from keeping the watcher
    // alive.
    std::weak_ptr<StoreWatcher> weak = watcher;
    watcher->source_ = loop.addFdSource(watcher->fd_.get(), POLLIN, [weak](FdSource&, short) {
        if (auto self = weak.lock()) self->readEvents();
    });
    return watcher;
}

StoreWatcher::StoreWatcher(Token, std::string folder, UniqueFd fd, std::function<void()> onBurst)
    : folder_(std::move(folder)), fd_(std::move(fd)), onBurst_(std::move(onBurst)) {}

StoreWatcher::~StoreWatcher() { stop(); }

void StoreWatcher::stop() {
    if (source_) source_->remove();
    source_.reset();
    if (quietTimer_) quietTimer_->invalidate();
    quietTimer_.reset();
}

void StoreWatcher::watchFolder(const std::string& path, bool isRoot) {
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kEvents);
    if (wd < 0) {
        log(LogLevel::Warning, "address book: cannot watch " + path + ": " + std::strerror(errno));
        return;
    }
    if (isRoot) rootWatch_ = wd;
}

void StoreWatcher::readEvents() {
    alignas(inotify_event) char buffer[16384];
    bool relevant = false;
    // The descriptor is non-blocking, so reading until read returns 0 or -1 drains every queued
    // event.
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header followed by len bytes of NUL-padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflowed queue has lost events, so it counts as a change.
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
                continue;
            }
            if (event->mask & IN_IGNORED) continue;
            const std::string name = event->len ? std::string(event->name) : std::string();
            if (name.starts_with(".")) continue;
            relevant = true;
            // A container folder that appears is watched from now on.
            if (event->wd == rootWatch_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                watchFolder(folder_ + "/" + name, false);
        }
    }
    if (!relevant) return;
    const double now = Clock::now();
    if (burstStart_ == 0) burstStart_ = now;
    if (quietTimer_) quietTimer_->invalidate();
    // With events 0.2 s apart from t=0, each one moves the timer 0.3 s ahead, until at t=2.9 due
    // is capped at 3.0.
    const double due = std::min(now + kQuietSeconds, burstStart_ + kLongestBurstSeconds);
    std::weak_ptr<StoreWatcher> weak = weak_from_this();
    quietTimer_ = RunLoop::current().performAfter(std::max(0.0, due - now), [weak] {
        if (auto self = weak.lock()) self->burstEnded();
    });
}

void StoreWatcher::burstEnded() {
    // Cleared before the callback, so any event after it starts a new burst.
    burstStart_ = 0;
    quietTimer_.reset();
    if (onBurst_) onBurst_();
}

}  // namespace pf::addressbook
