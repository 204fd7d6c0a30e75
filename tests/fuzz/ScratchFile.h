#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tabulink::fuzz {

// The folder of this process's own under /tmp that scratch files go into,
// made on first use and removed, with what it holds, when the process
// exits. Aborts when it cannot be made.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        char path[] = "/tmp/fuzz-XXXXXX";
        if (!::mkdtemp(path)) std::abort();
        static std::string made;
        made = path;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made;
    }();
    return folder;
}

// For fuzzers whose reader takes a path: writes the input to `name` in the
// scratch folder, replacing what the last input left there; returns the
// file's path. Aborts when the file cannot be made.
inline std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace tabulink::fuzz
