/*
 * Records a contact a user chose and later settles which card that choice names. of() and
 * peopleOf() attach a Person (folded name, phone digits, folded e-mail addresses) only to cards
 * whose id idFromFile says a file gives, since only those ids may come to name another card.
 * toValue() and fromValue() carry a choice across launches as a bare string or a dictionary.
 * resolve() tries the card under the id, then a file-time test for a choice without a person, then
 * a search of the person's account, using Person::is to decide sameness.
 */
#include "platform/addressbook/CardChoice.h"

#include <algorithm>

#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

// Folded, its blanks single: "  Anna   BERG " and "anna berg" are one name.
std::string comparable(std::string_view text) {
    // Splitting on each blank leaves empty words between runs of blanks; dropping them makes join
    // give single spaces.
    std::vector<std::string> words = splitBySet(text, CharacterSet::WhitespaceAndNewline);
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    return foldedKey(join(words, " "));
}

std::string nameOf(const ContactFields& c) {
    // Missing name parts leave extra blanks that comparable() collapses, so "Anna", "", "Berg"
    // gives "anna berg"; an all-blank name falls back to the organisation, then the nickname.
    std::string name = comparable(c.givenName + " " + c.middleName + " " + c.familyName);
    if (name.empty()) name = comparable(c.organizationName);
    if (name.empty()) name = comparable(c.nickname);
    return name;
}

// The digits of a number, without the zeros a national form starts with.
std::string digitsOf(std::string_view number) {
    const std::string key = phoneKey(number);
    // Strips every leading '+' and '0', so the international and national forms of one number can
    // end alike; a key of only those characters gives an empty string, which callers skip.
    const std::size_t first = key.find_first_not_of("+0");
    return first == std::string::npos ? std::string() : key.substr(first);
}

// One number in two forms: "+49 30 1234567" and "030 1234567"; a short
// number only as itself.
bool sameNumber(const std::string& a, const std::string& b) {
    constexpr std::size_t kShortest = 7;
    // Equal lengths make `a` the longer, which is harmless since equal strings return true first.
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    if (shorter == longer) return true;
    // A suffix match needs at least seven digits: "49301234567" and "301234567" match, but "1234"
    // matches only "1234".
    return shorter.size() >= kShortest && longer.ends_with(shorter);
}

// Whether a file gives the card's id rather than a UID it holds alone: a
// card without a UID, a copy, one of cards that share a UID, a holder known
// by a made-up id.
bool idFromFile(const StoreContents::Card& card) {
    // A holder that its file identifies by no UID of its own also counts.
    return card.copy || card.shared || card.memberId != card.card.identifier() ||
           (card.card.asRead && card.card.asRead->identifier.empty());
}

Array strings(const std::vector<std::string>& values) { return Array(values.begin(), values.end()); }

std::vector<std::string> stringsOf(const Value& value) {
    std::vector<std::string> out;
    for (const Value& v : value.arrayValue())
        if (v.isString() && !v.stringValue().empty()) out.push_back(v.stringValue());
    return out;
}

}  // namespace

bool CardChoice::Person::is(const ContactFields& contact) const {
    if (nameOf(contact) != name) return false;
    // A person recorded with no numbers or addresses is matched by name alone, and a person with
    // no name by none.
    if (phones.empty() && emails.empty()) return !name.empty();
    for (const auto& p : contact.phoneNumbers) {
        const std::string digits = digitsOf(p.value);
        // Each of the contact's numbers is tested against every recorded one; one match is enough.
        if (!digits.empty() && std::any_of(phones.begin(), phones.end(),
                                           [&](const std::string& mine) { return sameNumber(mine, digits); }))
            return true;
    }
    for (const auto& e : contact.emailAddresses)
        if (std::find(emails.begin(), emails.end(), comparable(e.value)) != emails.end()) return true;
    return false;
}

// Numbers and addresses are kept once each, in card order, with empty ones skipped.
CardChoice::Person CardChoice::personOf(const std::string& container, const ContactFields& contact) {
    Person p;
    p.container = container;
    p.name = nameOf(contact);
    for (const auto& phone : contact.phoneNumbers) {
        std::string digits = digitsOf(phone.value);
        if (!digits.empty() && std::find(p.phones.begin(), p.phones.end(), digits) == p.phones.end())
            p.phones.push_back(std::move(digits));
    }
    for (const auto& email : contact.emailAddresses) {
        std::string address = comparable(email.value);
        if (!address.empty() && std::find(p.emails.begin(), p.emails.end(), address) == p.emails.end())
            p.emails.push_back(std::move(address));
    }
    return p;
}

CardChoice CardChoice::of(const StoreContents& contents, const std::string& id) {
    const StoreContents::Card* card = contents.contact(id);
    if (!card) return CardChoice(id);
    const std::string& now = card->card.identifier();
    // A UID the card holds alone names it by itself, so no person is recorded.
    if (!idFromFile(*card)) return CardChoice(now);
    return CardChoice(now, personOf(card->containerId, card->card.contact));
}

CardChoice::People CardChoice::peopleOf(const StoreContents& contents) {
    People people;
    for (const StoreContents::Card& card : contents.cards)
        if (!card.card.isGroup && idFromFile(card))
            people.emplace(card.card.identifier(), personOf(card.containerId, card.card.contact));
    return people;
}

CardChoice CardChoice::of(const People& people, const std::string& id) {
    auto it = people.find(id);
    return it == people.end() ? CardChoice(id) : CardChoice(id, it->second);
}

Value CardChoice::toValue() const {
    // Without a person the choice is the bare id string, which fromValue reads back as the same
    // choice.
    if (!person_) return Value(id_);
    return Value(Dictionary{{"id", id_},
                            {"account", person_->container},
                            {"name", person_->name},
                            {"phones", strings(person_->phones)},
                            {"emails", strings(person_->emails)}});
}

std::optional<CardChoice> CardChoice::fromValue(const Value& value) {
    if (value.isString()) {
        if (value.stringValue().empty()) return std::nullopt;
        return CardChoice(value.stringValue());
    }
    // An empty or non-string id is no choice; a dictionary without a string name keeps the id
    // alone.
    if (!value.isDictionary() || !value["id"].isString() || value["id"].stringValue().empty()) return std::nullopt;
    if (!value["name"].isString()) return CardChoice(value["id"].stringValue());
    Person p;
    p.container = value["account"].stringValue();
    p.name = value["name"].stringValue();
    p.phones = stringsOf(value["phones"]);
    p.emails = stringsOf(value["emails"]);
    return CardChoice(value["id"].stringValue(), std::move(p));
}

CardChoice::Resolved CardChoice::resolve(const StoreContents& contents, Date keptAt) const {
    using Kind = Resolved::Kind;
    const StoreContents::Card* card = contents.contact(id_);
    // An id that no file gives keeps naming its card, with no sameness check.
    if (card && !idFromFile(*card)) return {Kind::Kept, card->card.identifier()};
    if (card && person_ && person_->is(card->card.contact)) return {Kind::Kept, card->card.identifier()};
    if (!person_) {
        if (!card) return {Kind::Missing, {}};
        // Kept by an earlier program: the card is the one chosen only if
        // nothing has changed its file since (in the same clock tick is
        // since: file times are coarse).
        const double changed = static_cast<double>(card->changed) / 1e9;
        // The test is strict, so a file changed in the same second the choice was kept counts as
        // changed: with keptAt 100.0 and changed 100.0 the choice is dropped.
        if (changed < keptAt.secondsSince1970) return {Kind::Kept, card->card.identifier()};
        return {Kind::Dropped, {}};
    }
    // The person elsewhere in its account, when exactly one card is.
    const StoreContents::Card* found = nullptr;
    int matches = 0;
    for (const StoreContents::Card& c : contents.cards)
        if (!c.card.isGroup && c.containerId == person_->container && person_->is(c.card.contact)) {
            found = &c;
            ++matches;
        }
    // Zero or several matching cards follow nowhere: Dropped when a card still holds the id,
    // otherwise Missing.
    if (matches == 1) return {Kind::Followed, found->card.identifier()};
    return {card ? Kind::Dropped : Kind::Missing, {}};
}

}  // namespace pf::addressbook
