#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

// The interface-text lookup: every text the user sees is asked for by its
// English wording, and comes back in the user's language.
//
// The answer is, in order: the user's revised translation, when revised
// translations are switched on and one is held for the key (not empty and
// not the key itself); the string table shipped in the bundle for the
// interface language ("<lang>.lproj/Localizable.strings", with English as
// the full key set); the key itself.
//
// Revised translations are held in memory only. The workbook that imports
// and exports them fills them in through setTransalitonDictionary.
//
// Thread safety: every member may be called from any thread (an import runs
// on a worker and looks up its error messages).
class MyTranslationHelper {
public:
    using Dictionary = std::map<std::string, std::string>;

    static MyTranslationHelper& shared();

    // The text to show for `key`, as described above.
    std::string localizedStringForKey(const std::string& key) const;
    // The non-empty entry of the table shipped for `language`; otherwise as
    // localizedStringForKey.
    std::string localizedStringForKey(const std::string& key, const std::string& language) const;
    // The text shipped for `key` in the interface language, or the key.
    std::string shippedStringForKey(const std::string& key) const;

    // The user's language code ("en", "fr", "zh-Hans").
    std::string currentLanguage() const;
    // The shipped table the interface uses: the current language's when the
    // bundle has one, else English.
    std::string interfaceLanguage() const;

    // Use the revised translations; off at start.
    bool enable() const;
    void setEnable(bool enable);
    // A revision was made since the last full export or import.
    bool isModified() const;
    void setModified(bool modified);
    // The revised translations; nullopt until the first import or export.
    std::optional<Dictionary> transalitonDictionary() const;
    void setTransalitonDictionary(std::optional<Dictionary> dictionary);

private:
    MyTranslationHelper() = default;

    mutable std::mutex mutex_;  // guards the three fields below
    bool enable_ = false;
    bool modified_ = false;
    std::optional<Dictionary> transalitonDictionary_;
};
