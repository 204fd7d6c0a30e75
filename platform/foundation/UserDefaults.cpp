/*
 * Keeps one process-wide dictionary of settings in memory and ties it to a property-list file in
 * the sandbox's preferences folder. standard() recomputes the file's path on every call: when the
 * path has changed, it writes any pending changes to the old file and then loads the new one.
 * setObject only marks the defaults dirty, and writeLocked writes them, either from synchronize()
 * or from the destructor at exit. The typed readers all go through objectForKey, which holds
 * mutex_ only for the lookup; each reader then converts its own copy without the lock.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/StoredFile.h"

namespace pf {
namespace {

// Derived afresh on each call from the current sandbox and bundle, so it follows a home that has
// been changed since the last call.
std::filesystem::path currentPath() { return Sandbox::preferences() / (Bundle::name() + ".plist"); }

}  // namespace

UserDefaults& UserDefaults::standard() {
    // A function-local static is constructed once, even with threads racing, and is destroyed at
    // normal exit, which runs the flush in the destructor.
    static UserDefaults defaults;
    // Computed before the lock is taken, so the Sandbox and Bundle calls run without mutex_ held.
    const std::filesystem::path path = currentPath();
    std::lock_guard<std::mutex> lock(defaults.mutex_);
    // On the first call path_ is empty, so the file is always loaded. Example: a test moves the
    // home from A to B, so the unsaved changes are written to A's file, and then load reads B's
    // file and clears dirty_.
    if (defaults.path_ != path) {
        // A home that tests already removed is not made again.
        if (defaults.dirty_ && FileManager::isDirectory(defaults.path_.parent_path())) defaults.writeLocked();
        defaults.load(path);
    }
    return defaults;
}

UserDefaults::~UserDefaults() {
    // The process is ending: keep what was set but not yet written.
    std::lock_guard<std::mutex> lock(mutex_);
    if (dirty_ && FileManager::isDirectory(path_.parent_path())) writeLocked();
}

// All three fields are reset before the read, so a missing or unreadable file leaves empty
// defaults that are not dirty. Callers hold mutex_.
void UserDefaults::load(const std::filesystem::path& path) {
    path_ = path;
    values_.clear();
    dirty_ = false;
    // An unreadable file is moved aside for the user rather than overwritten
    // later; the defaults then start empty.
    if (auto v = StoredFile::loadPropertyList(path, Value::Kind::Dictionary, "user defaults"))
        values_ = v->dictionaryValue();
}

// dirty_ is cleared only on success, so a failed write keeps the changes pending for the next
// synchronize or for the flush at exit.
bool UserDefaults::writeLocked() {
    Error error;
    if (!StoredFile::writePropertyList(path_, Value(values_), &error)) {
        log(LogLevel::Error, "user defaults not saved: " + error.localizedDescription);
        return false;
    }
    dirty_ = false;
    return true;
}

std::filesystem::path UserDefaults::path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

// Returns a deep copy, so nothing the caller holds refers into values_ once the lock is released.
Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void UserDefaults::setObject(const Value& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing a key marks the defaults dirty only when the key existed, so removing an absent key
    // causes no write.
    if (value.isNull()) {
        if (values_.erase(key)) dirty_ = true;
        return;
    }
    // Any set marks the defaults dirty, even one that stores a value equal to the current one.
    values_[key] = value;
    dirty_ = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) { setObject(Value(), key); }

// Booleans pass isNumber, so a stored true reads as "1" here and as 1 from integerForKey.
std::string UserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.stringValue() : std::string();
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.integerValue() : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.doubleValue() : 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.boolValue() : false;
}

// Only a stored Date counts as a date; a number of seconds gives nullopt.
std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (!v.isDate()) return std::nullopt;
    return v.dateValue();
}

// objectForKey returns a temporary, and dataValue refers into it; returning by value copies the
// bytes out before that temporary is destroyed.
Data UserDefaults::dataForKey(const std::string& key) const { return objectForKey(key).dataValue(); }
Array UserDefaults::arrayForKey(const std::string& key) const { return objectForKey(key).arrayValue(); }
Dictionary UserDefaults::dictionaryForKey(const std::string& key) const {
    return objectForKey(key).dictionaryValue();
}

// A single non-text element makes the whole result nullopt, while an empty array gives an empty
// vector.
std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : v.arrayValue()) {
        if (!item.isString()) return std::nullopt;
        out.push_back(item.stringValue());
    }
    return out;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

// When nothing has changed since the last load or write, the file is not touched.
bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_) return true;
    return writeLocked();
}

}  // namespace pf
