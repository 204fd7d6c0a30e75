#pragma once

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/KeyedArchiver.h"

namespace tabulink::test {

// Writes `object` as property-list bytes and reads it back, as the screens do
// through the user defaults.
template <typename T>
std::shared_ptr<T> roundTrip(const T& object) {
    pf::Data data = pf::KeyedArchiver::archivedData(object);
    EXPECT_FALSE(data.bytes.empty());
    auto restored = pf::KeyedUnarchiver::unarchive<T>(data);
    EXPECT_NE(restored, nullptr);
    return restored;
}

// The keys of an object's archive, "$class" included.
inline std::set<std::string> archiveKeys(const pf::Archivable& object) {
    const pf::Value archive = pf::KeyedArchiver::archivedValue(object);  // kept alive for the loop
    std::set<std::string> keys;
    for (const auto& [key, value] : archive.dictionaryValue()) keys.insert(key);
    return keys;
}

// An archive of class `className` that holds no fields at all.
template <typename T>
std::shared_ptr<T> decodeEmptyArchive(const std::string& className) {
    auto restored = std::dynamic_pointer_cast<T>(
        pf::KeyedUnarchiver::objectFromValue(pf::Value(pf::Dictionary{{"$class", className}})));
    EXPECT_NE(restored, nullptr);
    return restored;
}

}  // namespace tabulink::test
