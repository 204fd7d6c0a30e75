/*
 * Turns Archivable objects into dictionary Values, with each field under its key plus "$class",
 * and back again, using XML property-list bytes as the outer form. Encoding recurses through
 * archivedValue for nested objects. Decoding looks up a factory by the class name in a
 * process-wide registry, builds a fresh object and hands it a KeyedUnarchiver over the dictionary,
 * whose initWithCoder may recurse through objectFromValue. A thread-local counter bounds that
 * recursion. A class must be registered before an archive naming it is decoded, or its objects
 * come back null.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <climits>
#include <mutex>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace pf {
namespace {

constexpr const char* kClassKey = "$class";

// Guards the registry; factories run with it released, so a factory may
// itself decode (and so look up) other classes.
std::mutex gRegistryMutex;
// A function-local static is built on its first call, so registering from another file's static
// initializer works whatever order those initializers run in.
std::map<std::string, ArchivableFactory>& registry() {
    static std::map<std::string, ArchivableFactory> classes;
    return classes;
}

// Returns a copy of the factory so the lock is released before it runs; an unknown name gives an
// empty function.
ArchivableFactory factoryFor(const std::string& className) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = registry().find(className);
    return it == registry().end() ? ArchivableFactory() : it->second;
}

// Archives nest objects inside objects; a crafted archive could nest them
// without end and exhaust the stack while decoding.
constexpr int kMaxObjectDepth = 64;
// Counts per thread, so decodes on different threads do not share a limit.
thread_local int tDecodeDepth = 0;

}  // namespace

void registerArchivableClass(const std::string& className, ArchivableFactory factory) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Registering a name again replaces the earlier factory.
    registry()[className] = std::move(factory);
}

void KeyedArchiver::encodeValue(const std::string& key, const Value& value) {
    // Skipping null keeps containsValue false for this key after decoding.
    if (!value.isNull()) fields_[key] = value;
}

void KeyedArchiver::encodeObject(const std::string& key, const std::shared_ptr<const Archivable>& object) {
    if (object) fields_[key] = archivedValue(*object);
}

Value KeyedArchiver::archivedValue(const Archivable& object) {
    // A fresh coder for each object, so a nested object's fields land in its own dictionary.
    KeyedArchiver coder;
    object.encodeWithCoder(coder);
    // Set last so that no field can overwrite the class name.
    coder.fields_[kClassKey] = object.archiveClassName();
    return Value(std::move(coder.fields_));
}

Data KeyedArchiver::archivedData(const Archivable& object) {
    Error error;
    auto xml = PropertyList::xmlFromValue(archivedValue(object), &error);
    if (!xml) {
        // Only nesting past the property list's depth limit gets here.
        log(LogLevel::Error, "archive of " + object.archiveClassName() + " failed: " + error.localizedDescription);
        return Data{};
    }
    return Data{std::vector<std::uint8_t>(xml->begin(), xml->end())};
}

std::string KeyedUnarchiver::decodeString(const std::string& key) const {
    const Value& v = decodeValue(key);
    return v.isString() ? v.stringValue() : std::string();
}

std::int64_t KeyedUnarchiver::decodeInteger(const std::string& key) const {
    const Value& v = decodeValue(key);
    // A value of another kind, such as the text "5", reads as 0.
    return v.isNumber() ? v.integerValue() : 0;
}

int KeyedUnarchiver::decodeInt(const std::string& key) const {
    const Value& v = decodeValue(key);
    return v.isNumber() ? v.intValue() : 0;
}

bool KeyedUnarchiver::decodeBool(const std::string& key) const {
    const Value& v = decodeValue(key);
    return v.isNumber() ? v.boolValue() : false;
}

double KeyedUnarchiver::decodeDouble(const std::string& key) const {
    const Value& v = decodeValue(key);
    return v.isNumber() ? v.doubleValue() : 0.0;
}

std::optional<pf::Date> KeyedUnarchiver::decodeDate(const std::string& key) const {
    const Value& v = decodeValue(key);
    if (!v.isDate()) return std::nullopt;
    return v.dateValue();
}

const Value& KeyedUnarchiver::decodeValue(const std::string& key) const {
    // A missing key returns this shared null by reference, so nothing is built per lookup.
    static const Value kNull;
    auto it = fields_.find(key);
    return it == fields_.end() ? kNull : it->second;
}

std::vector<std::string> KeyedUnarchiver::decodeStrings(const std::string& key) const {
    std::vector<std::string> out;
    // Items that are not text are dropped, so the result can be shorter than the stored array.
    for (const auto& item : decodeValue(key).arrayValue())
        if (item.isString()) out.push_back(item.stringValue());
    return out;
}

std::shared_ptr<Archivable> KeyedUnarchiver::objectFromValue(const Value& archive) {
    const Value& className = archive[kClassKey];
    if (!className.isString()) return nullptr;
    ArchivableFactory factory = factoryFor(className.stringValue());
    if (!factory) {
        log(LogLevel::Warning, "archive of unknown class " + className.stringValue() + " skipped");
        return nullptr;
    }
    // Checked before the factory runs. The top-level object decodes at count 0 and raises it to 1,
    // so the 65th nested level sees 64 and reads as null while its parent still decodes.
    if (tDecodeDepth >= kMaxObjectDepth) {
        log(LogLevel::Warning, "archive nested too deeply; inner object skipped");
        return nullptr;
    }
    std::shared_ptr<Archivable> object = factory();
    if (!object) return nullptr;
    // The destructor lowers the count even if initWithCoder throws.
    struct DepthGuard {
        DepthGuard() { ++tDecodeDepth; }
        ~DepthGuard() { --tDecodeDepth; }
    } guard;
    object->initWithCoder(KeyedUnarchiver(archive.dictionaryValue()));
    return object;
}

std::shared_ptr<Archivable> KeyedUnarchiver::objectFromData(const Data& data) {
    std::string_view xml(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
    Error error;
    auto value = PropertyList::valueFromXml(xml, &error);
    if (!value) {
        log(LogLevel::Warning, error.localizedDescription);
        return nullptr;
    }
    return objectFromValue(*value);
}

}  // namespace pf
