#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace pf::addressbook {

// The import command: brings the cards of a vCard file (a user's exported
// contacts) into the folder store, one card file per contact, in the
// default container or the one named (made when there is none of that
// name).
//
// A card that matches a stored contact updates it instead of adding a
// second: matched by UID, else by full name plus the first phone number (or
// the first e-mail address); the summary names the fields it replaces and
// each value it takes away, and the card it replaced is kept in the store's
// trash, as a deleted one is. A card equal to its stored contact is left
// alone; one older than it (both with a REV) is skipped and named: it never
// undoes what was changed since. A group card (vCard 4
// KIND:group, or the vCard 3 form) becomes a group of the import's
// container, or updates the group of its UID (else of its name): its
// members are the cards of the file and the contacts of the store it names
// that are in the group's container; each other member is named. With
// groupsFromCategories each CATEGORIES entry becomes a group of the
// contact's container (found by name, else made), with the contact as a
// member.
//
// A file of the address book itself (one of its card files: the Contacts
// menu names those whose later cards it does not show): its first card is
// the contact the file shows, and stays so; each card after it that goes in
// (added, or matching a stored contact or group) is taken out of the file,
// its text kept in the store's trash, so nobody is listed twice once the
// first card goes. The cards skipped stay in the file; a later card with
// the UID of the first is that card again (of its owner, when the first is
// a copy), and skipped. A person the import brings in whose card also
// stands after the first of another file of the address book, in the same
// account, takes that card out of it the same way.
//
// All changes are one save request under the store's lock: every card goes
// in (and out of its file), or none does. Cards that cannot be read are skipped and named with
// their line; so is a second card for the same person or group, and a line
// that is no property and is left out of its card. A file in UTF-16 (with
// its byte-order mark) is read as the text it is; one in an encoding the
// reader cannot read is refused with that reason.
class ContactImport {
public:
    struct Options {
        std::filesystem::path file;
        std::string containerName;  // empty: the default container
        bool groupsFromCategories = false;
        std::filesystem::path storeFolder;  // empty: FolderContactStore::defaultFolder()
    };

    // Exit statuses.
    static constexpr int kAllImported = 0;
    static constexpr int kFailed = 1;        // the file or the store could not be used; nothing changed
    static constexpr int kSomeSkipped = 3;   // the rest went in

    // Files larger than this are refused whole.
    static constexpr std::uintmax_t kMaxFileBytes = 512u << 20;

    // Runs the import; what it added, updated and skipped goes to `out`,
    // each skipped card and any failure to `err`.
    static int run(const Options& options, std::ostream& out, std::ostream& err);
};

}  // namespace pf::addressbook
