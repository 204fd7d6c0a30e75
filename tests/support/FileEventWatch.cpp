/*
 * Kills a child process at a chosen file event in one watched folder. The constructor opens a
 * non-blocking inotify descriptor and watches the folder. killAt then polls it in short rounds and
 * drains every queued event. It counts the names the matcher accepts and sends SIGKILL at the
 * count-th one. Between rounds it checks whether the child already ended, and it gives up at the
 * deadline.
 */
#include "tests/support/FileEventWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace tabulink::test {

FileEventWatch::FileEventWatch(const std::filesystem::path& folder, std::uint32_t mask,
                               std::function<bool(const std::string& name)> matches)
    : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), matches_(std::move(matches)) {
    EXPECT_GE(fd_.get(), 0) << "inotify";
    if (fd_.get() >= 0) EXPECT_GE(::inotify_add_watch(fd_.get(), folder.c_str(), mask), 0) << folder;
}

bool FileEventWatch::killAt(pid_t pid, int count, double seconds) {
    if (fd_.get() < 0 || pid <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int seen = 0;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd_.get(), POLLIN, 0};
        ::poll(&p, 1, 50);
        alignas(inotify_event) char buffer[16384];
        ssize_t n;
        while ((n = ::read(fd_.get(), buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Events on the folder itself carry no name (len 0) and are skipped; seen only
                // grows for names the matcher takes.
                if (event->len && matches_(event->name) && ++seen == count) {
                    ::kill(pid, SIGKILL);
                    return true;
                }
                // Each record is a header plus len bytes of padded name, so the walk steps over
                // both.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // Ended by itself, it is left for its owner to reap.
        siginfo_t info{};
        // WNOWAIT leaves the child's exit status in place, so its owner can still reap it.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
    }
    return false;
}

}  // namespace tabulink::test
