#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tabulink::fuzz {

// For fuzzers whose reader takes a path: writes the input to `name` in a
// folder of this process's own under /tmp, made on first use, replacing
// what the last input left there; returns the file's path. Aborts when the
// folder or the file cannot be made.
inline std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        char path[] = "/tmp/fuzz-XXXXXX";
        if (!::mkdtemp(path)) std::abort();
        return std::string(path);
    }();
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace tabulink::fuzz
