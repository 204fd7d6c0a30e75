/*
 * Finds the application's resource folder and answers questions about it: files by name with
 * language fallback, the languages present, and localized text from per-language strings tables.
 * The folder path is read under the mutex. loadedTable() parses each strings table on first
 * request and caches it per table and language, failures included. Later lookups and
 * localizedString() then only search a shared in-memory map.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringsFile.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// The first candidate that is an existing folder. When none is, the first candidate is used
// anyway, so the bundle always has a path.
fs::path findResources() {
    const auto places = Bundle::resourcePlaces();
    for (const fs::path& p : places)
        if (FileManager::isDirectory(p)) return p;
    return places.front();
}

// A single path component that stays inside its folder.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A relative folder path made of plain names only.
bool isPlainSubfolder(std::string_view sub) {
    if (sub.empty()) return true;
    if (sub.front() == '/') return false;
    std::size_t start = 0;
    // Runs up to and including the end, so the last part is seen. Empty parts from "a//b" or a
    // trailing '/' are skipped, while "img/../x" fails on "..".
    while (start <= sub.size()) {
        std::size_t end = sub.find('/', start);
        if (end == std::string_view::npos) end = sub.size();
        std::string_view part = sub.substr(start, end - start);
        if (!part.empty() && !isPlainName(part)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle() : path_(findResources()) {}

void Bundle::setResourcesPath(fs::path path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = std::move(path);
    // Cached tables are keyed only by table and language, so they must go when the folder changes.
    tables_.clear();
}

std::vector<fs::path> Bundle::resourcePlaces() {
    // A non-empty environment setting is the only place offered. When /proc/self/exe cannot be
    // read, a relative "resources" folder is.
    if (const char* env = std::getenv("TABULINK_RESOURCES"); env && *env) return {fs::path(env)};
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {fs::path("resources")};
    // Beside the program in the build folder; under share/ once installed
    // (bin/tabulink, share/tabulink/).
    const fs::path folder = exe.parent_path();
    // For a program at /opt/app/bin/prog this gives /opt/app/bin/resources, then the fixed folder
    // name under /opt/app/share.
    return {folder / "resources", (folder.parent_path() / "share" / "tabulink").lexically_normal()};
}

fs::path Bundle::resourcesPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

const Value& Bundle::infoDictionary() {
    static const Value info(Dictionary{
        {"CFBundleName", "Tabulink"},
        {"CFBundleDisplayName", "Tabulink"},
        {"CFBundleIdentifier", "Tabulink"},
        {"CFBundleShortVersionString", "3.3.10"},
        {"CFBundleVersion", "3.3.10"},
    });
    return info;
}

std::string Bundle::name() { return infoDictionary()["CFBundleName"].stringValue(); }
std::string Bundle::version() { return infoDictionary()["CFBundleShortVersionString"].stringValue(); }
std::string Bundle::identifier() { return infoDictionary()["CFBundleIdentifier"].stringValue(); }

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                                std::string_view subfolder, std::string_view language) const {
    std::string file(name);
    // "xlsx" and ".xlsx" both give "sample.xlsx"; the whole file name must then be one plain
    // component.
    if (!extension.empty()) file += (extension.front() == '.' ? "" : ".") + std::string(extension);
    if (!isPlainName(file) || !isPlainSubfolder(subfolder)) return std::nullopt;
    const fs::path root = resourcesPath();
    std::vector<fs::path> candidates = {root / subfolder / file};
    const std::string lang = language.empty() ? Device::shared().language() : std::string(language);
    // A language that would not form a plain folder name gets no candidate of its own; only the
    // bundle root and English are tried.
    if (isPlainName(lang + ".lproj")) candidates.push_back(root / (lang + ".lproj") / subfolder / file);
    candidates.push_back(root / "en.lproj" / subfolder / file);
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return std::nullopt;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    auto names = FileManager::contentsOfDirectory(resourcesPath());
    if (!names) return out;
    const std::string suffix = ".lproj";
    // Only names longer than the suffix count, so a bare ".lproj" entry is not a language.
    for (const auto& n : *names)
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(n.substr(0, n.size() - suffix.size()));
    return out;
}

std::shared_ptr<const Bundle::StringsTable> Bundle::loadedTable(std::string_view table,
                                                                std::string_view language) const {
    const std::string file = std::string(table) + ".strings";
    const std::string folder = std::string(language) + ".lproj";
    // Table and language must each form a plain name, which keeps the lookup inside the bundle.
    if (!isPlainName(file) || !isPlainName(folder)) return nullptr;
    const auto key = std::make_pair(std::string(table), std::string(language));
    fs::path path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = tables_.find(key);
        if (it != tables_.end()) return it->second;
        // The path is taken under the lock, but the file is read and parsed after the lock is
        // released, so other lookups do not wait on disk access.
        path = path_ / folder / file;
    }
    std::shared_ptr<const StringsTable> parsed;
    if (FileManager::fileExists(path)) {
        Error error;
        auto bytes = FileManager::readFile(path, &error);
        std::optional<StringsTable> read;
        if (bytes) read = StringsFile::parse(*bytes, &error);
        if (read)
            parsed = std::make_shared<const StringsTable>(std::move(*read));
        else
            log(LogLevel::Warning, path.string() + ": " + error.localizedDescription);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing or unreadable table is cached as null too, so it is not read again. When two
    // threads load the same table at once, the later store replaces the earlier.
    tables_[key] = parsed;
    return parsed;
}

std::optional<std::map<std::string, std::string>> Bundle::stringsTable(std::string_view table,
                                                                       std::string_view language) const {
    auto loaded = loadedTable(table, language);
    if (!loaded) return std::nullopt;
    return *loaded;
}

bool Bundle::hasStringsTable(std::string_view table, std::string_view language) const {
    return loadedTable(table, language) != nullptr;
}

std::optional<std::string> Bundle::stringsTableEntry(std::string_view table, std::string_view language,
                                                     const std::string& key) const {
    auto loaded = loadedTable(table, language);
    if (!loaded) return std::nullopt;
    auto it = loaded->find(key);
    if (it == loaded->end()) return std::nullopt;
    return it->second;
}

std::string Bundle::localizedString(std::string_view key, std::string_view defaultValue, std::string_view table,
                                    std::string_view language) const {
    const std::string lang = language.empty() ? Device::shared().language() : std::string(language);
    // For key "Open" with device language "fr", this tries the fr table, then en, then the
    // default, then "Open" itself.
    for (const std::string& l : {lang, std::string("en")}) {
        if (auto text = stringsTableEntry(table, l, std::string(key))) return *text;
    }
    return defaultValue.empty() ? std::string(key) : std::string(defaultValue);
}

}  // namespace pf
