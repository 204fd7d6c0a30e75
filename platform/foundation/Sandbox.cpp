/*
 * Keeps the application's home folder in a mutex-guarded global and builds every folder path from
 * it. resolveHome picks a home from the command-line argument, then environment variables, then a
 * fallback under $HOME. setHome creates the subfolders, narrows the rights on tmp/, and records
 * the home only once all of that has worked. Until setHome succeeds, home() resolves the home
 * again from the environment on each call, and every folder accessor follows whatever it returns.
 */
#include "platform/foundation/Sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace pf {
namespace {

std::mutex gHomeMutex;
std::optional<std::filesystem::path> gHome;  // guarded by gHomeMutex

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::filesystem::path Sandbox::resolveHome(const std::optional<std::string>& homeArgument) {
    // A given but empty argument falls through to the environment, just like a missing one; a
    // relative argument is made absolute against the current working directory.
    if (homeArgument && !homeArgument->empty()) return std::filesystem::absolute(*homeArgument);
    if (std::string h = environment("TABULINK_HOME"); !h.empty()) return std::filesystem::absolute(h);
    // Unlike the two choices above, this path is returned as the variable spells it, without being
    // made absolute.
    if (std::string x = environment("XDG_DATA_HOME"); !x.empty())
        return std::filesystem::path(x) / "tabulink";
    std::string user = environment("HOME");
    // With no $HOME the home becomes /tmp/.local/share/tabulink.
    if (user.empty()) user = "/tmp";
    return std::filesystem::path(user) / ".local" / "share" / "tabulink";
}

bool Sandbox::setHome(const std::filesystem::path& home, Error* error) {
    std::error_code ec;
    // create_directories also makes missing parents, such as Library before Library/Preferences,
    // and succeeds for folders that already exist; the first failure stops the loop.
    for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches", "tmp"}) {
        std::filesystem::create_directories(home / sub, ec);
        if (ec) {
            if (error) *error = posixError(ec.value(), "create", (home / sub).string());
            return false;
        }
    }
    // tmp/ holds unpacked workbooks and uploads in flight: private. Only
    // ever tightened: group and others lose their rights, the owner's stay
    // as the user set them (a read-only home stays read-only).
    struct stat st;
    const std::filesystem::path tmp = home / "tmp";
    if (::stat(tmp.c_str(), &st) != 0) {
        if (error) *error = posixError(errno, "look at", tmp.string());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = posixError(ENOTDIR, "look at", tmp.string());
        return false;
    }
    // Example: 0755 masked with 0700 gives 0700, which differs, so chmod runs with 0700; 0500
    // stays 0500 and no chmod is made; 01777 loses its sticky bit as well and becomes 0700.
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 0700) != mode && ::chmod(tmp.c_str(), mode & 0700) != 0) {
        if (error) *error = posixError(errno, "make private", tmp.string());
        return false;
    }
    // Reached only after every check above has passed, so a failed call leaves the previous home
    // in place.
    std::lock_guard<std::mutex> lock(gHomeMutex);
    gHome = home;
    return true;
}

std::filesystem::path Sandbox::home() {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    // Not cached: each call reads the environment again until a home is set.
    if (!gHome) return resolveHome(std::nullopt);
    return *gHome;
}

std::filesystem::path Sandbox::documents() { return home() / "Documents"; }
std::filesystem::path Sandbox::library() { return home() / "Library"; }
std::filesystem::path Sandbox::preferences() { return home() / "Library" / "Preferences"; }
std::filesystem::path Sandbox::caches() { return home() / "Library" / "Caches"; }
std::filesystem::path Sandbox::tmp() { return home() / "tmp"; }

}  // namespace pf
