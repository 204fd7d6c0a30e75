#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be stored as a keyed archive: a dictionary that holds the
// class name under "$class" and each field under its property name. Nested
// objects are nested dictionaries, lists of objects are arrays of them.
//
// A class registers a factory under its name (registerArchivableClass) so an
// archive can be read back without knowing its class in advance; decoding
// then calls initWithCoder on a fresh object.
class Archivable {
public:
    virtual ~Archivable() = default;
    virtual std::string archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
    virtual void initWithCoder(const KeyedUnarchiver& coder) = 0;
};

using ArchivableFactory = std::function<std::shared_ptr<Archivable>()>;

// Registers the factory for archives whose "$class" is `className`. Call once
// per class, before the first decode (a static registrar in the class's .cpp
// does it). Thread-safe.
void registerArchivableClass(const std::string& className, ArchivableFactory factory);

// Writes one object into a dictionary Value. Fields that are absent (empty
// optional, null object) are not written, so they decode as absent.
class KeyedArchiver {
public:
    void encodeString(const std::string& key, const std::string& value) { fields_[key] = value; }
    void encodeInteger(const std::string& key, std::int64_t value) { fields_[key] = static_cast<long long>(value); }
    void encodeBool(const std::string& key, bool value) { fields_[key] = value; }
    void encodeDouble(const std::string& key, double value) { fields_[key] = value; }
    void encodeDate(const std::string& key, pf::Date value) { fields_[key] = value; }
    // Any property-list value (lists of text, dictionaries, data). A null
    // value is not written.
    void encodeValue(const std::string& key, const Value& value);
    // A list of text, read back with decodeStrings.
    void encodeStrings(const std::string& key, const std::vector<std::string>& texts) {
        Array items;
        items.reserve(texts.size());
        for (const auto& t : texts) items.emplace_back(t);
        fields_[key] = std::move(items);
    }
    // A nested object; nothing is written for a null pointer.
    void encodeObject(const std::string& key, const std::shared_ptr<const Archivable>& object);
    // A list of nested objects, in order; null entries are skipped.
    template <typename T>
    void encodeObjects(const std::string& key, const std::vector<std::shared_ptr<T>>& objects) {
        Array items;
        for (const auto& o : objects)
            if (o) items.push_back(archivedValue(*o));
        fields_[key] = std::move(items);
    }

    // The object as a dictionary Value with its "$class".
    static Value archivedValue(const Archivable& object);
    // The object as XML property-list bytes.
    static Data archivedData(const Archivable& object);

private:
    Dictionary fields_;
};

// Reads the fields of one archived object. A missing key, or a value of the
// wrong kind, reads as empty, 0, false or null, as the platform's decoder does.
class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(Dictionary fields) : fields_(std::move(fields)) {}

    bool containsValue(const std::string& key) const { return fields_.count(key) > 0; }
    std::string decodeString(const std::string& key) const;
    std::int64_t decodeInteger(const std::string& key) const;
    int decodeInt(const std::string& key) const;  // clamped to the int range
    bool decodeBool(const std::string& key) const;
    double decodeDouble(const std::string& key) const;
    std::optional<pf::Date> decodeDate(const std::string& key) const;
    const Value& decodeValue(const std::string& key) const;
    std::vector<std::string> decodeStrings(const std::string& key) const;  // a list of text

    // A nested object of class T (or a subclass); null when absent or of
    // another class.
    template <typename T>
    std::shared_ptr<T> decodeObject(const std::string& key) const {
        return std::dynamic_pointer_cast<T>(objectFromValue(decodeValue(key)));
    }
    // A list of nested objects of class T; entries of other classes are skipped.
    template <typename T>
    std::vector<std::shared_ptr<T>> decodeObjects(const std::string& key) const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& item : decodeValue(key).arrayValue())
            if (auto o = std::dynamic_pointer_cast<T>(objectFromValue(item))) out.push_back(std::move(o));
        return out;
    }

    // The object archived in `archive` (a dictionary with "$class"); null when
    // its class is not registered or the value is not an archive.
    static std::shared_ptr<Archivable> objectFromValue(const Value& archive);
    // The object archived in XML property-list bytes; null when they are not one.
    static std::shared_ptr<Archivable> objectFromData(const Data& data);
    template <typename T>
    static std::shared_ptr<T> unarchive(const Data& data) {
        return std::dynamic_pointer_cast<T>(objectFromData(data));
    }

private:
    Dictionary fields_;
};

}  // namespace pf
