#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf::addressbook {

struct ContactFields;
struct StoreContents;

// A contact a user chose (a tick, a member of a group a program keeps of its
// own), as the program keeps it across launches, so that the choice stays
// with the person chosen: the contact's id and, when that id is one the
// store may come to give another card (a card without a UID is named by its
// file; of cards that share a UID, which one holds it is the store's
// choice), who the card was. A UID a card holds alone names it by itself.
//
// A later read settles it (resolve()): the card under the id when that card
// is the person chosen; else the one card of the chosen card's account that
// is (a phone's export run again puts a person in another file); else none:
// the choice is dropped, and never moves to someone else.
//
// The same person: the same name (given, middle and family names; without
// them the organisation, else the nickname; letter case and blanks aside)
// and, when the card chosen had phone numbers or e-mail addresses, one of
// them still (a number by its digits, its national form matching its
// international one). Another program's ordinary edit (an address added, a
// note or job title changed, one number of several changed) keeps the
// choice; a card of another name, or of the same name without any of the
// numbers and addresses, is another person.
class CardChoice {
public:
    // Who the card chosen was.
    struct Person {
        std::string container;            // its account
        std::string name;                 // as compared: folded, single blanks
        std::vector<std::string> phones;  // digits, without leading zeros
        std::vector<std::string> emails;  // folded
        friend bool operator==(const Person&, const Person&) = default;

        // Whether `contact` is this person.
        bool is(const ContactFields& contact) const;
    };

    CardChoice() = default;
    explicit CardChoice(std::string id, std::optional<Person> person = std::nullopt)
        : id_(std::move(id)), person_(std::move(person)) {}

    // The choice of the contact `id` as `contents` holds it: with who it is
    // when a file gives its id; the id alone otherwise (or when `contents`
    // has no such contact).
    static CardChoice of(const StoreContents& contents, const std::string& id);
    static Person personOf(const std::string& container, const ContactFields& contact);

    // Who each contact of `contents` is whose id a file gives, by id: what
    // of() keeps, for a caller that keeps this rather than the whole read.
    using People = std::unordered_map<std::string, Person>;
    static People peopleOf(const StoreContents& contents);
    // The choice of `id` by such a table (the id alone when it has none).
    static CardChoice of(const People& people, const std::string& id);

    const std::string& id() const { return id_; }
    const std::optional<Person>& person() const { return person_; }

    // The id alone as a string; with a person a dictionary ("id", "account",
    // "name", "phones", "emails"). fromValue reads both; nullopt for any
    // other value.
    Value toValue() const;
    static std::optional<CardChoice> fromValue(const Value& value);

    struct Resolved {
        enum class Kind {
            Kept,      // the card under its id (or the UID a save gave that card) is the person chosen
            Followed,  // under another id: the one card of the account that is the person chosen
            Dropped,   // the card under its id is someone else now, and no other card is the person
            Missing,   // no card has its id (deleted, or unreadable now), and none is the person
        };
        Kind kind = Kind::Missing;
        std::string id;  // Kept, Followed: the contact's id in `contents`
    };
    // What the choice names in `contents`. A choice that holds no person
    // (kept by an earlier program) of an id a file gives is kept while its
    // card's file has not changed since `keptAt` (when the choice was
    // written: the card is the one chosen), and dropped otherwise.
    Resolved resolve(const StoreContents& contents, Date keptAt) const;

    friend bool operator==(const CardChoice&, const CardChoice&) = default;

private:
    std::string id_;
    std::optional<Person> person_;
};

}  // namespace pf::addressbook
