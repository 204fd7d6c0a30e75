#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTLocalGroup.h"
#include "platform/foundation/Error.h"

class VTAllContacts;
class VTGroupContacts;

// The program's own book: in-app groups, and the contacts the user ticked,
// kept across launches in the Library folder:
//
//   LocalAddressBook/ab.plist                the groups (archived VTLocalGroup)
//   LocalAddressBook/selectedcontacts.plist  the ticked contact ids
//
// Every change of a group is saved at once. Each file is written whole
// under a temporary name and renamed into place, so a crash mid-write
// leaves the old file. A file that cannot be read is moved aside (logged)
// and the book starts afresh.
//
// Thread safety: every member from any thread (the facade reads the groups
// on its reload thread while the screens edit them on the main thread).
class VTLocalAddressBook {
public:
    static constexpr const char* kGroupIdPrefix = "local_";

    // Makes the folder; reads neither file.
    VTLocalAddressBook();

    // The process's book, made on first use.
    static std::shared_ptr<VTLocalAddressBook> shared();
    // The Library folder with its trailing "/".
    static std::string libraryFilePath();

    // An in-app group's id: it begins with "local_".
    static bool isLocalGroupId(const std::string& groupId);

    // Replaces the groups with those of ab.plist when it can be read; then
    // files into `groupView` every member of every group that `allContacts`
    // holds, in group and member order. A group none of whose members is
    // there gets no row, but stays in the book.
    void readAllGroupContacts(VTGroupContacts& groupView, const VTAllContacts& allContacts);

    // A new group, numbered one more than the largest number of the groups
    // there are; its id through `groupId`. The result of the save.
    bool addGroupWithGroupName(const std::string& groupName, const std::vector<std::string>& contactIds,
                               std::string& groupId, pf::Error* error = nullptr);
    // False (nothing written) when no group has the id; else the save's result.
    bool updateGroupWithGroupId(const std::string& groupId, const std::string& groupName,
                                const std::vector<std::string>& contactIds, pf::Error* error = nullptr);
    bool deleteGroupWithGroupId(const std::string& groupId, pf::Error* error = nullptr);
    // Writes the groups when they changed since the last save. A failed save
    // keeps the changes in memory and the book modified.
    bool save(pf::Error* error = nullptr);

    // The saved ticks; nullopt when there is no such file (or it is unreadable).
    std::optional<std::vector<std::string>> readAllSelectedContactIds();
    bool saveAllSelectedContactIds(const std::vector<std::string>& contactIds, pf::Error* error = nullptr);

    bool isModified() const;
    const std::string& dataFilePath() const { return dataFilePath_; }
    const std::string& selectedContactsDataFilePath() const { return selectedContactsDataFilePath_; }
    // Copies of the groups, in creation order.
    std::vector<std::shared_ptr<VTLocalGroup>> groups() const;

private:
    bool saveLocked(pf::Error* error);
    std::string nextGroupIdLocked() const;

    mutable std::mutex mutex_;  // guards the two fields below and the files
    bool isModified_ = false;
    std::vector<std::shared_ptr<VTLocalGroup>> groups_;
    const std::string dataFilePath_;
    const std::string selectedContactsDataFilePath_;
};
