#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace tabulink::test {

// Pins the device's time zone (the ICU default the date code uses, and TZ
// for the C library) for the life of the object, then puts the old one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::u16string savedIcuZone_;
    std::string savedTz_;
    bool hadTz_ = false;
};

// Local midnight of a day in the pinned zone, plus `hours`.
pf::Date localDate(int year, int month, int day, double hours = 0);

// An address book as a folder of vCard files, written by hand: containers
// with their description and cards, before or while a store reads them.
class CardFolder {
public:
    explicit CardFolder(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    // A container folder named `id`, with its name and kind ("local",
    // "exchange", "carddav").
    void addContainer(const std::string& id, const std::string& name, const std::string& type = "local");
    // Makes `id` the default container.
    void setDefaultContainer(const std::string& id);
    // A contact card "<uid>.vcf" in the container, with the given lines
    // between the UID line and END:VCARD.
    void writeContact(const std::string& container, const std::string& uid, const std::vector<std::string>& lines);
    // A group card with its name and members.
    void writeGroup(const std::string& container, const std::string& uid, const std::string& name,
                    const std::vector<std::string>& members);
    std::filesystem::path cardPath(const std::string& container, const std::string& uid) const;

private:
    std::filesystem::path root_;
};

// The in-app book's files as the program wrote them.
pf::Value readPropertyListFile(const std::filesystem::path& path);

}  // namespace tabulink::test
