#pragma once

#include <cstdint>
#include <string>

// One source of contacts: a container (account) of the address book, or the
// program's own in-app book. Shown as a row of the account list, its
// contacts kept in a search index of their own.
//
// Thread safety: made and named by the reader and the facade during a
// reload; read on the main thread once the facade has handed it out.
class VTSource {
public:
    VTSource() = default;
    VTSource(std::string sourceId, std::string name, std::int64_t sourceType)
        : sourceId(std::move(sourceId)), name(std::move(name)), sourceType(sourceType) {}

    std::string sourceId;  // the container's id
    std::string name;      // may be ""
    // The container's kind: 1 device, 2 Exchange, 3 iCloud/CardDAV; other
    // values are possible.
    std::int64_t sourceType = 0;
    // The NAME of the search index that holds this source's contacts
    // ("SourceContactsIndex1", ...), for VTSearchIndex::createWithExistName.
    std::string indexFilePath;

    // The name when there is one; else "Address Book" for a device source;
    // else "". Translated.
    std::string getLocalizedName() const;
    // "Device", "Exchange", "iCloud/CardDAV" by type, "" for any other;
    // translated.
    std::string getLocalizedType() const;

    // The in-app book's name ("In-App") and type ("No account"), translated.
    static std::string getInAppSourceLocalizedName();
    static std::string getInAppSourceLocalizedType();
};
