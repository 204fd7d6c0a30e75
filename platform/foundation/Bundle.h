#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

// The application bundle: the `resources/` folder with the sample files,
// images, texts and the strings tables, one folder per language:
//
//   resources/sample.xlsx
//   resources/en.lproj/Localizable.strings
//   resources/fr.lproj/Localizable.strings
//
// Found at $TABULINK_RESOURCES when that is set, else as the `resources`
// entry beside the program (the build links it there), else in
// `../share/tabulink` from the program's folder (where it is installed).
// Strings tables are read once and kept. Safe from any thread.
class Bundle {
public:
    static Bundle& main();

    // Points the bundle at another folder and forgets the tables read so far
    // (tests).
    void setResourcesPath(std::filesystem::path path);
    std::filesystem::path resourcesPath() const;
    // Where the resources are looked for, in order (the first that is a
    // folder is taken; the first when none is).
    static std::vector<std::filesystem::path> resourcePlaces();

    // "Tabulink", "3.3.10" and the rest of the info dictionary, under the
    // platform's keys: CFBundleName, CFBundleDisplayName, CFBundleIdentifier,
    // CFBundleShortVersionString, CFBundleVersion.
    static const Value& infoDictionary();
    static std::string name();
    static std::string version();
    static std::string identifier();

    // The file `name` + "." + `extension` (no dot when the extension is
    // empty, so "sample.xlsx" with "" finds the file of that exact name).
    // Looked for in `subfolder` of the bundle, then in the language folders
    // of `language` and of "en". Names that leave the bundle ("..", "/") find
    // nothing. nullopt when there is no such file.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension,
                                                         std::string_view subfolder = {},
                                                         std::string_view language = {}) const;

    // Languages that have a `<lang>.lproj` folder, sorted.
    std::vector<std::string> localizations() const;

    // The strings table `table` (file `<table>.strings`) of `language`;
    // nullopt when the bundle has none or it cannot be read (logged).
    std::optional<std::map<std::string, std::string>> stringsTable(std::string_view table,
                                                                   std::string_view language) const;
    // Whether that table is there and readable; and the text of one of its
    // keys (nullopt: no table, or no such key), without copying the table.
    bool hasStringsTable(std::string_view table, std::string_view language) const;
    std::optional<std::string> stringsTableEntry(std::string_view table, std::string_view language,
                                                 const std::string& key) const;

    // The text for `key` in `table` in `language` (empty: the device's), then
    // in English; else `defaultValue` when it is not empty; else the key.
    std::string localizedString(std::string_view key, std::string_view defaultValue = {},
                                std::string_view table = "Localizable", std::string_view language = {}) const;

private:
    using StringsTable = std::map<std::string, std::string>;

    Bundle();
    // The table read once and kept; null when it is missing or unreadable.
    std::shared_ptr<const StringsTable> loadedTable(std::string_view table, std::string_view language) const;

    mutable std::mutex mutex_;  // guards both fields
    std::filesystem::path path_;
    // (table, language) -> table, or nullopt for one that is missing.
    mutable std::map<std::pair<std::string, std::string>, std::shared_ptr<const StringsTable>> tables_;
};

}  // namespace pf
