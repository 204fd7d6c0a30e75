#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTLocalGroup.h"
#include "platform/addressbook/CardChoice.h"
#include "platform/foundation/Error.h"

class VTAllContacts;
class VTGroupContacts;

// The program's own book: in-app groups, and the contacts the user ticked,
// kept across launches in the Library folder:
//
//   LocalAddressBook/ab.plist                the groups (archived VTLocalGroup)
//   LocalAddressBook/selectedcontacts.plist  the ticked contacts
//
// A tick, and a group's member, is kept as a CardChoice: the contact's id,
// with who the contact was when its file gives its id (a card without a
// UID, one of cards that share a UID), so that a reload keeps the choice
// on the person chosen or drops it (Settle), never moving it to the card
// that now has the id. In selectedcontacts.plist each is the id (a string)
// or a dictionary with the person; in ab.plist a group keeps its members'
// ids under "contacts" as before and the people under "people".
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

    using CardChoice = pf::addressbook::CardChoice;
    // What a reload makes of choices kept since `keptAt` (when their file
    // was written): the choices that stay, under the ids their contacts have
    // now; those whose card is now another person are left out and counted
    // in `dropped`.
    using Settle = std::function<std::vector<CardChoice>(const std::vector<CardChoice>& kept, pf::Date keptAt,
                                                         int& dropped)>;

    // Replaces the groups with those of ab.plist when it can be read; then
    // settles each group's members with `settle` (when given), and keeps the
    // groups again at once when that changed any; then files into
    // `groupView` every member of every group that `allContacts` holds, in
    // group and member order. A group none of whose members is there gets
    // no row, but stays in the book. The number of members dropped.
    int readAllGroupContacts(VTGroupContacts& groupView, const VTAllContacts& allContacts,
                             const Settle& settle = {});

    // A new group, numbered one more than the largest number of the groups
    // there are; its id through `groupId`. The result of the save.
    bool addGroupWithGroupName(const std::string& groupName, const std::vector<std::string>& contactIds,
                               std::string& groupId, pf::Error* error = nullptr);
    // The same with the members as kept choices (who each is).
    bool addGroupWithMembers(const std::string& groupName, const std::vector<CardChoice>& members,
                             std::string& groupId, pf::Error* error = nullptr);
    // False (nothing written) when no group has the id; else the save's result.
    bool updateGroupWithGroupId(const std::string& groupId, const std::string& groupName,
                                const std::vector<std::string>& contactIds, pf::Error* error = nullptr);
    bool updateGroupWithMembers(const std::string& groupId, const std::string& groupName,
                                const std::vector<CardChoice>& members, pf::Error* error = nullptr);
    // Every group's member `formerId` is `id` from now on (a save gave its
    // card a UID of its own, which names it by itself). The save's result;
    // true when no group has it.
    bool renameMember(const std::string& formerId, const std::string& id, pf::Error* error = nullptr);
    bool deleteGroupWithGroupId(const std::string& groupId, pf::Error* error = nullptr);
    // Writes the groups when they changed since the last save. A failed save
    // keeps the changes in memory and the book modified.
    bool save(pf::Error* error = nullptr);

    // The saved ticks (their ids), and when they were written; nullopt
    // when there is no such file (or it is unreadable).
    std::optional<std::vector<std::string>> readAllSelectedContactIds();
    std::optional<std::vector<CardChoice>> readAllSelectedContacts(pf::Date* keptAt = nullptr);
    bool saveAllSelectedContactIds(const std::vector<std::string>& contactIds, pf::Error* error = nullptr);
    bool saveAllSelectedContacts(const std::vector<CardChoice>& chosen, pf::Error* error = nullptr);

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
