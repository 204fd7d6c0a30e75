#pragma once

#include <link.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pf::crash {

// One object the dynamic loader has mapped: the program, a shared library or
// the kernel's vDSO.
struct LoadedImage {
    std::uint64_t bias = 0;           // what the loader added to the file's addresses
    std::string name;                 // its path; the program's own from /proc/self/exe
    const ElfW(Phdr)* programHeaders = nullptr;  // in memory, as the loader keeps them
    int programHeaderCount = 0;
};

// How many objects the loader has ever added and removed; a change of either
// means the list of loaded images changed.
struct LoaderCounters {
    unsigned long long adds = 0;
    unsigned long long subs = 0;
    friend bool operator==(const LoaderCounters&, const LoaderCounters&) = default;
};

// The loader's counters now. Takes the loader's lock: never from a signal
// handler.
LoaderCounters loaderCounters();

// Calls `visit` for every loaded image, in the loader's order, under the
// loader's lock (so `visit` must not load or unload anything). Never from a
// signal handler.
void forEachLoadedImage(const std::function<void(const LoadedImage&)>& visit);

// Where the loader keeps its own list of loaded objects: the address of its
// r_debug record, whose r_map leads to the first link_map (the program's).
// Read with guarded reads, it tells what is loaded at this moment without the
// loader's lock; objects loaded into other namespaces (dlmopen) are not on
// it. Async-signal-safe.
std::uint64_t loaderDebugRecord();

// The program's own path (/proc/self/exe), or empty when it cannot be read.
std::string executablePath();

}  // namespace pf::crash
