#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

// Small settings under keys, kept as an XML property list at
// Library/Preferences/Tabulink.plist in the sandbox home.
//
// Changes are held in memory and written, all at once and atomically, by
// synchronize(); pending changes are also written when the sandbox home
// changes and when the process ends normally. The file is a stored file
// (StoredFile): one that cannot be read is moved aside to
// "Tabulink.plist.unreadable" (and logged) rather than overwritten, and
// anything but a regular file in its place is refused. Safe from any thread.
class UserDefaults {
public:
    // The defaults of the current sandbox home. When the home has changed
    // since the last call (a test gave itself a new one), pending changes go
    // to the old home and the new home's file is read.
    static UserDefaults& standard();

    // The file the defaults live in.
    std::filesystem::path path() const;

    // Null when there is no value.
    Value objectForKey(const std::string& key) const;
    // Setting null removes the key.
    void setObject(const Value& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Lenient readers, as the platform's: text for text and numbers (else
    // ""); integers, reals and booleans from numbers and from text read by
    // the string rules ("3abc" is 3, "YES" is true); empty for other kinds.
    std::string stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<Date> dateForKey(const std::string& key) const;
    Data dataForKey(const std::string& key) const;
    Array arrayForKey(const std::string& key) const;
    Dictionary dictionaryForKey(const std::string& key) const;
    // nullopt unless the value is an array holding only text.
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;

    void setString(const std::string& value, const std::string& key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, const std::string& key) { setObject(Value(static_cast<long long>(value)), key); }
    void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }

    // Every key and value.
    Dictionary dictionaryRepresentation() const;

    // Writes pending changes; true when there were none or the write worked.
    bool synchronize();

    ~UserDefaults();

private:
    UserDefaults() = default;
    void load(const std::filesystem::path& path);  // mutex_ held
    bool writeLocked();                            // mutex_ held

    mutable std::mutex mutex_;  // guards every field
    std::filesystem::path path_;
    Dictionary values_;
    bool dirty_ = false;
};

}  // namespace pf
