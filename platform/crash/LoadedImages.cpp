/*
 * Walks the dynamic loader's list of loaded objects with dl_iterate_phdr. One walk reads the add
 * and remove counters from the first entry. Another walk reports each object as a LoadedImage,
 * giving the program's empty loader name its /proc/self/exe path instead. The address of _r_debug
 * is handed out as a plain number, and executablePath doubles its buffer until readlink's result
 * fits.
 */
#include "platform/crash/LoadedImages.h"

#include <limits.h>
#include <stddef.h>
#include <unistd.h>

#include <vector>

namespace pf::crash {

LoaderCounters loaderCounters() {
    LoaderCounters counters;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t size, void* data) -> int {
            auto* out = static_cast<LoaderCounters*>(data);
            // The counters are there in every glibc since 2.4; the size says so.
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
                out->adds = info->dlpi_adds;
                out->subs = info->dlpi_subs;
            }
            return 1;  // the first entry carries them
        },
        &counters);
    return counters;
}

void forEachLoadedImage(const std::function<void(const LoadedImage&)>& visit) {
    // The callback is a captureless lambda that becomes a plain function pointer, so the visitor,
    // the program's path and the first-entry flag travel through the data pointer. The path is
    // read before the walk starts.
    struct Context {
        const std::function<void(const LoadedImage&)>* visit;
        std::string program;
        bool first = true;
    } context{&visit, executablePath()};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* c = static_cast<Context*>(data);
            LoadedImage image;
            image.bias = info->dlpi_addr;
            // The loader names the program "" (it is always first).
            const bool isProgram = c->first && (!info->dlpi_name || info->dlpi_name[0] == '\0');
            image.name = isProgram ? c->program : (info->dlpi_name ? info->dlpi_name : "");
            image.programHeaders = info->dlpi_phdr;
            image.programHeaderCount = info->dlpi_phnum;
            // Cleared after the first entry, so a later object with an empty name is reported as
            // "" instead of taking the program's path.
            c->first = false;
            (*c->visit)(image);
            // Returning 0 keeps the walk going to the last object.
            return 0;
        },
        &context);
}

std::uint64_t loaderDebugRecord() { return reinterpret_cast<std::uint64_t>(&_r_debug); }

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither adds a terminator nor reports truncation, so a result that fills the
        // whole buffer may be cut short. Only n below the buffer size is accepted. For example,
        // with a 4096-byte buffer, n = 4096 makes the buffer 8192 bytes and the call is tried
        // again.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace pf::crash
