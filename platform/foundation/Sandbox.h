#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {

// The application's home folder and the folders inside it:
//   Documents/            the shared documents folder the user puts files into
//   Library/Preferences/  user defaults
//   Library/Caches/
//   tmp/                  private to the application (group and others
//                         have no rights; the owner's are never widened)
//
// The home is chosen once at start (setHome) and may be changed by tests,
// each of which gives every case its own temporary home. Reading the folders
// is safe from any thread; setHome is called from the main thread before other
// threads use the sandbox.
class Sandbox {
public:
    // The home the program uses: `homeArgument` (from --home) when given,
    // else $TABULINK_HOME, else $XDG_DATA_HOME/tabulink, else
    // ~/.local/share/tabulink.
    static std::filesystem::path resolveHome(const std::optional<std::string>& homeArgument);

    // Makes `home` the home and creates its folders when they are missing.
    // Returns false (and leaves the previous home) when they cannot be made,
    // with the system's reason in `error`.
    static bool setHome(const std::filesystem::path& home, Error* error = nullptr);

    // The current home; resolveHome(nullopt) until setHome is called.
    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path preferences();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
};

}  // namespace pf
