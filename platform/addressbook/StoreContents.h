#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/Container.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/foundation/Error.h"

namespace pf::addressbook {

// One file change of a checked save request.
struct CardChange {
    enum class Kind {
        Write,  // create or replace the card file with `bytes`
        Trash,  // move the card file to the store's trash
    };
    Kind kind = Kind::Write;
    std::string containerId;
    std::string fileName;
    std::string bytes;
    bool isNew = false;  // Write: no card file was there
    // Write of a card given a UID of its own (a copy of another card, whose
    // file had another's UID; a card without one that joins a group): the
    // id it was known by, which now names that UID.
    std::string copyIdentifier;
    std::string identifier;  // Write: the card's id
    // Write of a file of several cards whose first card is deleted, or
    // whose later cards an import took in, or whose card an import
    // replaced: the text of those cards, which goes to the trash (the file
    // keeps the others).
    std::string trashCopy;
    // Write of a card an import replaced, whose file holds no other card:
    // the file as it is goes to the trash first (with trashCopy after it).
    bool trashReplaced = false;
};

// What a store holds at one moment: its containers and cards, read whole.
// The stores build one per fetch or save; fetches read it, saves plan their
// file changes on it.
//
// Thread safety: immutable once built; share freely.
struct StoreContents {
    struct Card {
        std::string containerId;
        std::string fileName;  // in the container's folder
        ContactCard card;
        bool readOnly = false;  // its file has no owner-write permission
        // Its file holds the UID of another card's of its account: its id is
        // made up in memory (the file keeps that UID until the card is
        // saved, which gives it one of its own).
        bool copy = false;
        // The text of its file after it (null when there is none but
        // blanks), which a save writes after the card as it was; and, when
        // that text holds more cards, the file's text up to the end of this
        // card, which a deletion moves to the trash, the others staying in
        // the file.
        std::shared_ptr<const std::string> preceding, following;
        // The id its account's groups name it by: its UID (or, without one,
        // its file's name); empty for a copy. Its id is this one but where
        // another account's card keeps the plain id.
        std::string memberId;
        // Another card of the store gives the same id: which card holds it
        // is the store's choice.
        bool shared = false;
        // When its file last changed: the later of its modification and its
        // status change (a rename, a file put in its place), in nanoseconds.
        std::int64_t changed = 0;
    };

    std::vector<Container> containers;  // in the store's order
    std::string defaultContainerId;
    std::vector<Card> cards;  // contacts and groups, in the store's order
    // Ids a card was known by before a save gave it a UID of its own (a
    // copy's made-up id, the file name of a card without one), and that
    // UID: contact() and group() find the card by either.
    std::map<std::string, std::string> formerIds;

    // Fills the id indexes; call once the cards are in.
    void index();
    const Card* contact(const std::string& id) const;
    const Card* group(const std::string& id) const;
    // The contact a group of the container names by `memberId`: the card of
    // that container that holds that id there; null for none.
    const Card* member(const std::string& containerId, const std::string& memberId) const;
    const Container* container(const std::string& id) const;

    // Checks the whole request and gives the file changes that carry it out,
    // in order; nullopt and an error naming the first fault, with nothing
    // planned, when any operation cannot be carried out.
    std::optional<std::vector<CardChange>> planSave(const SaveRequest& request, Error* error) const;

private:
    std::map<std::string, std::size_t> contacts_;
    std::map<std::string, std::size_t> groups_;
    // (container, member id) of the contacts whose member id is not their id.
    std::map<std::pair<std::string, std::string>, std::size_t> members_;
};

// The card file name for a record id: the id with every byte outside
// letters, digits and "-_@+=." (and a leading ".") percent-encoded, plus
// ".vcf". An id holding "/" or ".." can never name a file outside its folder.
std::string cardFileName(const std::string& id);

// True for the name of a card file the store reads: "<name>.vcf" (any
// case), not hidden, no "/".
bool isCardFileName(const std::string& name);

// True for an id the store can keep: 1 to 200 bytes, no control character.
bool isValidRecordIdentifier(const std::string& id);

}  // namespace pf::addressbook
