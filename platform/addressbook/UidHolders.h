#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pf::addressbook {

// Which card keeps an id that several card files give (two files with one
// UID: a copy, a backup, a sync's conflict copy), decided from what the
// store saw at its last read, so that the card the user knew under the id
// stays the one under it, whatever its file's name or age:
//
//   - owners are decided within one account (container): each account's
//     groups name the card of that account that holds the id there;
//   - of cards with one id in an account, the one whose file is named after
//     the UID keeps it; else the one that held it at the last read (whether
//     alone or shared: a copy that appears, of any age, is the copy), the
//     file followed through a rename of it or of its account's folder (same
//     inode and time) and through a tool that writes it anew elsewhere and
//     removes the old (same bytes); else, when that card is gone unseen and
//     exactly one card of the id is new, that one (the holder, edited and
//     renamed while nobody read); else the older file;
//   - a holder that goes while two or more cards still share its id is
//     remembered: when it comes back it holds the id again;
//   - when several accounts each hold the id, the one that had the plain id
//     at the last read keeps it store-wide; the others are known by an id
//     made up in memory, but keep their UID and their groups.
//
// The picture a read leaves (Picture) is what the next read starts from;
// the store keeps it in a file of its own (text(), parse()).
//
// Stateless.
class UidHolders {
public:
    // One card file as a read finds it; its texts are views of the
    // caller's, which outlive the decision.
    struct Listed {
        std::string_view container;  // the account's folder
        std::string_view fileName;
        std::string_view id;         // its UID, else its file's name without ".vcf"
        bool hasUid = false;         // the id is a UID the file holds
        ino_t inode = 0;
        std::int64_t modified = 0;   // nanoseconds
        std::string_view digest;     // of the file's bytes
    };

    // A card as a read left it.
    struct Seen {
        enum class Role : char {
            Holder = 'H',  // held its id in its account (alone or not)
            Copy = 'C',    // another card of its account held the id
            Gone = 'G',    // a holder no longer read (gone, or unreadable) that may come back
        };
        Role role = Role::Holder;
        bool derived = false;  // known by a made-up id (a copy; a holder in an account other than the id's)
        ino_t inode = 0;
        std::int64_t modified = 0;
        std::string digest;
        std::string id;
        std::string path;  // "<container>/<file>"
    };
    using Picture = std::vector<Seen>;

    struct Decision {
        struct Card {
            bool copy = false;     // another card of its account holds its id
            bool derived = false;  // known by a made-up id in memory
            bool shared = false;   // another card of the store gives the same id
        };
        std::vector<Card> cards;  // one per listed card, in order
        Picture picture;          // what the next read starts from
    };

    // Decides for `listed` (the readable cards, in the store's order).
    // `last`: the picture of the last read, nullopt when there is none (a
    // store no read of this program has left one for); `unreadable`: the
    // card files ("<container>/<file>") there but not read now, whose place
    // is kept; `recorded`: owners an earlier program recorded (UID ->
    // "<container>/<file>"), asked only without a picture.
    static Decision decide(const std::vector<Listed>& listed, const std::optional<Picture>& last,
                           const std::set<std::string>& unreadable, const std::map<std::string, std::string>& recorded);

    // Whether two pictures differ in what a later decision uses: each
    // card's path, id and role, and the file of each card whose id several
    // cards give. (A lone holder's file, once rewritten, is found again by
    // its path.)
    static bool sameForDecisions(const Picture& a, const Picture& b);

    // The picture as text, one card a line, and back; nullopt for text that
    // is no picture.
    static std::string text(const Picture& picture);
    static std::optional<Picture> parse(std::string_view text);
};

}  // namespace pf::addressbook
