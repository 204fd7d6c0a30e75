#pragma once

#include <sys/types.h>

#include <cstddef>

namespace pf::crash {

// The kernel's id of the calling thread. Async-signal-safe.
pid_t currentThreadId();

// Fills `out` with the ids of the process's threads, in the kernel's order
// (/proc/self/task), at most `capacity` of them; answers how many. 0 when
// the list cannot be read. Async-signal-safe: no allocation, only system
// calls on a buffer of its own.
std::size_t listThreads(pid_t* out, std::size_t capacity);

// Sends `signal` to one thread of this process. Async-signal-safe.
bool signalThread(pid_t tid, int signal);

}  // namespace pf::crash
