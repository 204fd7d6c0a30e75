#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace pf::addressbook {

// The folder store's record of a save that changes more than one card, so a
// save cut short (the process killed, the machine off) is finished or undone
// as a whole the next time the store is opened.
//
// A save of several cards goes in this order, under the store's lock:
//   1. the journal, <store>/.save-journal.plist, is written (and flushed):
//      every card the save writes, with the length and digest of its new
//      bytes (and the name of the copy of its old text the save keeps in
//      the trash, written next), and every card it moves to the trash, with
//      its name there;
//   2. the new bytes of each card go to ".<card>.new" beside it, and are
//      flushed all at once;
//   3. for each card written over: ".<card>.undo" beside it, a hard link to
//      the old card; then ".<card>.new" is renamed over the card; cards to
//      trash are renamed into the trash;
//   4. the folders are flushed and the journal removed: the save is done;
//   5. the undo links are removed.
// A save of one card needs no journal: its rename is all or nothing.
//
// recover() reads a journal that is still there. When every card it names
// is in its new state (written with exactly the recorded bytes, moved to the
// trash), the save is finished: only the leftovers go. Otherwise it is
// undone: each card that holds the save's bytes gets its undo copy back (a
// card the save made is removed), each card moved to the trash comes back,
// a copy of a card's old text it kept in the trash goes once the card holds
// that text again, and a card someone rewrote since keeps what they wrote.
// Then
// removeLeftovers() takes every undo link and temporary file of the store's
// naming out of the container folders, so no older copy of a card stays
// hidden beside it.
//
// Stateless; the caller holds the store's lock.
class SaveJournal {
public:
    static constexpr const char* kFileName = ".save-journal.plist";

    struct Entry {
        enum class Kind {
            Write,  // the card file was created or replaced
            Trash,  // the card file was moved to the trash
        };
        Kind kind = Kind::Write;
        std::string containerId;  // the container's folder name
        std::string fileName;     // the card's file in it
        bool created = false;     // Write: no card was there before
        std::uint64_t length = 0;  // Write: the new bytes' length
        std::string digest;        // Write: contentDigest() of them
        std::string trashName;     // Trash: its file name in .trash/<container>/
        // Write: the name in .trash/<container>/ of the text it replaces,
        // kept there (a card an import replaced, a first card deleted from
        // a file of several); empty when none is kept.
        std::string keptName;
    };

    // ".<card>.undo" and ".<card>.new": the names a save uses beside a card.
    static std::string undoName(const std::string& cardFile);
    static std::string temporaryName(const std::string& cardFile);

    // A digest of a card's bytes (64-bit FNV-1a, 16 hex digits): tells the
    // save's own bytes from an older card or one written since.
    static std::string contentDigest(std::string_view bytes);

    // Writes the journal whole (a temporary file, flushed and renamed).
    static bool write(const std::filesystem::path& store, const std::vector<Entry>& entries, Error* error);
    static void remove(const std::filesystem::path& store);
    static bool exists(const std::filesystem::path& store);

    // What recover() did, for the log and the user.
    struct Outcome {
        enum class Kind { Nothing, Finished, Undone, Unreadable };
        Kind kind = Kind::Nothing;
        int cards = 0;  // cards the journal named
        int keptOutsideChanges = 0;  // Undone: cards rewritten since, left as they are
        std::string description() const;
    };

    // Finishes or undoes the save a journal records, then removes the
    // journal. An unreadable journal is removed with nothing undone.
    static Outcome recover(const std::filesystem::path& store);

    // Removes the undo links and temporary files of interrupted saves from
    // every container folder, and the journal's own temporary files; call
    // with no journal left. The number of files removed.
    static int removeLeftovers(const std::filesystem::path& store);
};

}  // namespace pf::addressbook
