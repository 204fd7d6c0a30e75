#include "platform/addressbook/StoreContents.h"

#include <algorithm>
#include <set>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/ValueAlignment.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

// A card as a save request leaves it.
struct Working {
    std::string containerId;
    std::string fileName;
    ContactCard card;
    bool isNew = false;
    bool dirty = false;
    bool deleted = false;
    int order = 0;  // first change, so files are written in request order
    bool copy = false;  // another card of its account has its UID: a save gives it one of its own
    // Its file holds no UID: its id is the file's name, until a save gives
    // it a UID of its own.
    bool unnamed = false;
    std::string memberId;        // what its account's groups name it by (StoreContents::Card)
    std::string copyIdentifier;  // the id it was known by, once it has a UID of its own
    std::shared_ptr<const std::string> preceding, following;  // the file's other cards (StoreContents::Card)
    // Cards after it that an import took out of its file: their text, for
    // the trash. The card itself is written as it was unless dirty.
    bool laterTaken = false;
    std::string takenText;
    bool replaced = false;  // an import's card took its place: the card as it was goes to the trash
};

// The user's change of a multi-valued field (`was` as the change was made
// on, `mine` after it) carried into the field as stored now (`theirs`),
// value by value: a value the change left alone stays as stored, whatever
// another program made of it. False when a value the change replaces or
// removes is no longer stored as it was.
template <typename T>
bool mergeValues(const std::vector<LabeledValue<T>>& was, const std::vector<LabeledValue<T>>& mine,
                 std::vector<LabeledValue<T>>& theirs) {
    const ValueAlignment a = alignValues(was, mine);
    std::vector<bool> claimed(theirs.size()), gone(theirs.size());
    for (std::size_t o = 0; o < was.size(); ++o) {
        const long n = a.newOfOld[o];
        if (n >= 0 && was[o] == mine[static_cast<std::size_t>(n)]) continue;
        // The value as the change found it, where it was if it still is.
        long at = o < theirs.size() && !claimed[o] && theirs[o] == was[o] ? static_cast<long>(o) : -1;
        for (std::size_t t = 0; at < 0 && t < theirs.size(); ++t)
            if (!claimed[t] && theirs[t] == was[o]) at = static_cast<long>(t);
        if (at < 0) return false;
        claimed[static_cast<std::size_t>(at)] = true;
        if (n >= 0) theirs[static_cast<std::size_t>(at)] = mine[static_cast<std::size_t>(n)];
        else gone[static_cast<std::size_t>(at)] = true;
    }
    std::vector<LabeledValue<T>> merged;
    for (std::size_t t = 0; t < theirs.size(); ++t)
        if (!gone[t]) merged.push_back(std::move(theirs[t]));
    for (std::size_t n = 0; n < mine.size(); ++n)
        if (a.oldOfNew[n] < 0) merged.push_back(mine[n]);
    theirs = std::move(merged);
    return true;
}

// mergeValues for the field of `key`; nullopt when that is no list.
std::optional<bool> mergeList(std::string_view key, const ContactFields& was, const ContactFields& mine,
                              ContactFields& theirs) {
    if (key == kContactPhoneNumbersKey) return mergeValues(was.phoneNumbers, mine.phoneNumbers, theirs.phoneNumbers);
    if (key == kContactEmailAddressesKey)
        return mergeValues(was.emailAddresses, mine.emailAddresses, theirs.emailAddresses);
    if (key == kContactPostalAddressesKey)
        return mergeValues(was.postalAddresses, mine.postalAddresses, theirs.postalAddresses);
    if (key == kContactDatesKey) return mergeValues(was.dates, mine.dates, theirs.dates);
    if (key == kContactUrlAddressesKey) return mergeValues(was.urlAddresses, mine.urlAddresses, theirs.urlAddresses);
    if (key == kContactRelationsKey)
        return mergeValues(was.contactRelations, mine.contactRelations, theirs.contactRelations);
    if (key == kContactSocialProfilesKey)
        return mergeValues(was.socialProfiles, mine.socialProfiles, theirs.socialProfiles);
    if (key == kContactInstantMessageAddressesKey)
        return mergeValues(was.instantMessageAddresses, mine.instantMessageAddresses, theirs.instantMessageAddresses);
    return std::nullopt;
}

}  // namespace

std::string cardFileName(const std::string& id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '@' || c == '+' || c == '=' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + ".vcf";
}

bool isCardFileName(const std::string& name) {
    return !name.starts_with(".") && name.size() > 4 && name.find('/') == std::string::npos &&
           equalsIgnoringCase(name.substr(name.size() - 4), ".vcf");
}

bool isValidRecordIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 200) return false;
    return std::none_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void StoreContents::index() {
    contacts_.clear();
    groups_.clear();
    members_.clear();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Card& c = cards[i];
        (c.card.isGroup ? groups_ : contacts_).emplace(c.card.identifier(), i);
        // Most cards are named by their account as by the store: only the
        // others need an entry of their own.
        if (!c.card.isGroup && !c.memberId.empty() && c.memberId != c.card.identifier())
            members_.emplace(std::make_pair(c.containerId, c.memberId), i);
    }
}

const StoreContents::Card* StoreContents::member(const std::string& containerId, const std::string& memberId) const {
    if (auto it = members_.find({containerId, memberId}); it != members_.end()) return &cards[it->second];
    auto it = contacts_.find(memberId);
    if (it == contacts_.end()) return nullptr;
    const Card& c = cards[it->second];
    return c.containerId == containerId && c.memberId == memberId ? &c : nullptr;
}

const StoreContents::Card* StoreContents::contact(const std::string& id) const {
    auto it = contacts_.find(id);
    if (it == contacts_.end()) {
        auto former = formerIds.find(id);
        if (former != formerIds.end()) it = contacts_.find(former->second);
    }
    return it == contacts_.end() ? nullptr : &cards[it->second];
}

const StoreContents::Card* StoreContents::group(const std::string& id) const {
    auto it = groups_.find(id);
    if (it == groups_.end()) {
        auto former = formerIds.find(id);
        if (former != formerIds.end()) it = groups_.find(former->second);
    }
    return it == groups_.end() ? nullptr : &cards[it->second];
}

const Container* StoreContents::container(const std::string& id) const {
    for (const Container& c : containers)
        if (c.identifier == id) return &c;
    return nullptr;
}

std::optional<std::vector<CardChange>> StoreContents::planSave(const SaveRequest& request, Error* error) const {
    const Date now = Clock::date();  // what REV says of every card this save changes
    std::vector<Working> work;
    std::map<std::string, std::size_t> byId;
    std::set<std::pair<std::string, std::string>> fileNames;  // (container, file) taken
    work.reserve(cards.size());
    for (const Card& c : cards) {
        byId.emplace(c.card.identifier(), work.size());
        fileNames.emplace(c.containerId, c.fileName);
        Working w;
        w.containerId = c.containerId;
        w.fileName = c.fileName;
        w.card = c.card;
        w.copy = c.copy;
        w.unnamed = !c.copy && c.card.asRead && c.card.asRead->identifier.empty();
        w.memberId = c.memberId;
        w.preceding = c.preceding;
        w.following = c.following;
        work.push_back(std::move(w));
    }
    for (const auto& [former, id] : formerIds)
        if (auto it = byId.find(id); it != byId.end()) byId.emplace(former, it->second);
    int nextOrder = 1;
    auto touch = [&](Working& w) {
        w.dirty = true;
        if (w.order == 0) w.order = nextOrder++;
    };
    // A copy of another card, and a card without a UID, take a UID of their
    // own (a new UUID) when they are saved or join a group: neither a made-up
    // id nor a file's name ever reaches a file, and a group names the card,
    // never a file (a name its file gives would be another person's once the
    // file is written again in another order, and nobody's once it is
    // renamed). The groups of its account that named a card without a UID
    // by its file name it by that UID.
    auto giveUid = [&](Working& w) {
        if (!w.copy && !w.unnamed) return;
        const std::string former = w.memberId;  // empty for a copy: no group names it
        w.copy = w.unnamed = false;
        w.copyIdentifier = w.card.identifier();
        w.card.setIdentifier(SaveRequest::makeIdentifier());
        w.memberId = w.card.identifier();
        byId[w.card.identifier()] = static_cast<std::size_t>(&w - work.data());
        touch(w);
        if (former.empty()) return;
        for (Working& g : work) {
            if (!g.card.isGroup || g.deleted || g.containerId != w.containerId) continue;
            auto& m = g.card.members;
            if (std::find(m.begin(), m.end(), former) == m.end()) continue;
            std::replace(m.begin(), m.end(), former, w.memberId);
            touch(g);
        }
    };
    // Takes the contact's lines out of the groups of its account: those
    // naming it as its account's groups do, or by the id asked for or the
    // one it has now (a copy has no lines: the holder's stay).
    auto leaveGroups = [&](const Working& c, const std::string& asked, Working* only) {
        for (Working& g : work) {
            if (!g.card.isGroup || g.deleted || (only && &g != only) || g.containerId != c.containerId) continue;
            auto& m = g.card.members;
            const auto gone = std::remove_if(m.begin(), m.end(), [&](const std::string& member) {
                return (!c.memberId.empty() && member == c.memberId) ||
                       (!c.copy && (member == asked || member == c.card.identifier()));
            });
            if (gone == m.end()) continue;
            m.erase(gone, m.end());
            touch(g);
        }
    };
    auto find = [&](const std::string& id, bool group) -> Working* {
        auto it = byId.find(id);
        if (it == byId.end()) return nullptr;
        Working& w = work[it->second];
        if (w.deleted || w.card.isGroup != group) return nullptr;
        return &w;
    };
    auto containerFor = [&](const std::string& given, std::string& out) {
        out = given.empty() ? defaultContainerId : given;
        if (container(out)) return true;
        return fail(error, kContactsErrorRecordDoesNotExist,
                    given.empty() ? "The address book has no default container"
                                  : "There is no container \"" + given + "\"");
    };
    auto addNew = [&](ContactCard card, const std::string& containerId) {
        const std::string id = card.identifier();
        std::string name = cardFileName(id);
        for (int n = 2; fileNames.count({containerId, name}); ++n)
            name = cardFileName(id).insert(cardFileName(id).size() - 4, "-" + std::to_string(n));
        fileNames.emplace(containerId, name);
        byId[id] = work.size();
        Working w;
        w.containerId = containerId;
        w.fileName = name;
        w.card = std::move(card);
        w.isNew = true;
        w.memberId = id;
        work.push_back(std::move(w));
        touch(work.back());
    };
    auto checkNewId = [&](const std::string& id) {
        if (!isValidRecordIdentifier(id))
            return fail(error, kContactsErrorRecordIdentifierInvalid, "The identifier \"" + id + "\" cannot be used");
        auto it = byId.find(id);
        if (it != byId.end() && !work[it->second].deleted)
            return fail(error, kContactsErrorInsertedRecordAlreadyExists,
                        "A contact or group with the identifier " + id + " exists already");
        return true;
    };
    auto missing = [&](const char* what, const std::string& id) {
        return fail(error, kContactsErrorRecordDoesNotExist, std::string("There is no ") + what + " " + id);
    };

    for (const SaveRequest::Operation& op : request.operations()) {
        using Kind = SaveRequest::Kind;
        switch (op.kind) {
            case Kind::AddContact: {
                std::string containerId;
                if (!checkNewId(op.identifier) || !containerFor(op.containerId, containerId)) return std::nullopt;
                addNew(ContactCard::forContact(op.contact.mutableCopy()), containerId);
                break;
            }
            case Kind::AddCard: {
                std::string containerId;
                if (!checkNewId(op.identifier) || !containerFor(op.containerId, containerId)) return std::nullopt;
                addNew(*op.card, containerId);
                break;
            }
            case Kind::ReplaceCard: {
                Working* w = find(op.identifier, op.card->isGroup);
                if (!w) return missing(op.card->isGroup ? "group" : "contact", op.identifier), std::nullopt;
                const std::string id = w->card.identifier();
                w->card = *op.card;
                w->card.setIdentifier(id);
                w->replaced = !w->isNew;
                giveUid(*w);
                touch(*w);
                break;
            }
            case Kind::UpdateContact: {
                Working* w = find(op.identifier, false);
                if (!w) return missing("contact", op.identifier), std::nullopt;
                const ContactFields stored = w->card.contact;
                ContactFields result = stored;
                if (!op.asRead) {
                    op.contact.copyAvailableFields(result);
                } else {
                    // A field the change is about that someone else changed
                    // since it was read (of a list: a value the change
                    // replaces or removes): theirs stays, this request
                    // stops. What the change left alone stays as stored.
                    ContactFields mine;
                    op.contact.copyAvailableFields(mine);
                    const ContactFields was = op.asRead->mutableCopy();
                    for (const std::string& key : op.contact.availableKeys()) {
                        if (key == kContactIdentifierKey || key == kContactTypeKey) continue;
                        const bool compared = op.asRead->isKeyAvailable(key);
                        const std::optional<bool> merged =
                            compared ? mergeList(key, was, mine, result) : std::optional<bool>();
                        if (compared && !(merged ? *merged : Contact::sameField(key, stored, was))) {
                            fail(error, kContactsErrorRecordChangedSince,
                                 "The contact " + op.identifier + " was changed by another program meanwhile (" + key +
                                     ")");
                            return std::nullopt;
                        }
                        if (!merged) Contact(mine, KeyList{key}).copyAvailableFields(result);
                    }
                }
                w->card.contact = std::move(result);
                giveUid(*w);
                touch(*w);
                break;
            }
            case Kind::DeleteContact: {
                Working* w = find(op.identifier, false);
                if (!w) return missing("contact", op.identifier), std::nullopt;
                w->deleted = true;
                if (w->order == 0) w->order = nextOrder++;
                // No group keeps a line for a contact that is gone.
                leaveGroups(*w, op.identifier, nullptr);
                break;
            }
            case Kind::AddGroup: {
                std::string containerId;
                if (!checkNewId(op.identifier) || !containerFor(op.containerId, containerId)) return std::nullopt;
                addNew(ContactCard::forGroup(op.group, {}), containerId);
                break;
            }
            case Kind::UpdateGroup: {
                Working* w = find(op.identifier, true);
                if (!w) return missing("group", op.identifier), std::nullopt;
                w->card.group.name = op.group.name;
                touch(*w);
                break;
            }
            case Kind::DeleteGroup: {
                Working* w = find(op.identifier, true);
                if (!w) return missing("group", op.identifier), std::nullopt;
                w->deleted = true;
                if (w->order == 0) w->order = nextOrder++;
                break;
            }
            case Kind::TakeLaterCards: {
                const SaveRequest::LaterCards& later = *op.laterCards;
                Working* w = nullptr;
                for (Working& c : work)
                    if (!c.isNew && !c.deleted && c.containerId == op.containerId && c.fileName == later.fileName)
                        w = &c;
                if (!w) return missing("card file", op.containerId + "/" + later.fileName), std::nullopt;
                if (!w->preceding || !w->following || *w->preceding + *w->following != later.asRead) {
                    fail(error, kContactsErrorRecordChangedSince,
                         "The file " + op.containerId + "/" + later.fileName + " was changed by another program meanwhile");
                    return std::nullopt;
                }
                w->following = trim(later.kept).empty() ? nullptr : std::make_shared<const std::string>(later.kept);
                w->takenText += later.taken;
                w->laterTaken = true;
                if (w->order == 0) w->order = nextOrder++;
                break;
            }
            case Kind::AddMember:
            case Kind::RemoveMember: {
                Working* c = find(op.identifier, false);
                if (!c) return missing("contact", op.identifier), std::nullopt;
                Working* g = find(op.groupId, true);
                if (!g) return missing("group", op.groupId), std::nullopt;
                if (op.kind == Kind::RemoveMember) {
                    leaveGroups(*c, op.identifier, g);
                    break;
                }
                auto& m = g->card.members;
                if (c->containerId != g->containerId) {
                    fail(error, kContactsErrorContainmentScope,
                         "The contact " + op.identifier + " is in the container \"" + c->containerId +
                             "\", not in the container \"" + g->containerId + "\" of the group " + op.groupId);
                    return std::nullopt;
                }
                giveUid(*c);
                if (std::find(m.begin(), m.end(), c->memberId) != m.end()) break;
                m.push_back(c->memberId);
                touch(*g);
                break;
            }
        }
    }

    // Every card written has a UID of its own, and the groups it switches
    // are written with it.
    for (Working& w : work)
        if (w.order > 0 && !w.deleted && w.dirty) giveUid(w);
    // A group written names each member of its account as that account
    // knows it (its UID), never by an id made up in memory or a file's name
    // it no longer has.
    for (Working& g : work) {
        if (!g.card.isGroup || g.deleted || !g.dirty) continue;
        for (std::string& member : g.card.members) {
            auto it = byId.find(member);
            if (it == byId.end()) continue;
            const Working& c = work[it->second];
            if (!c.card.isGroup && !c.deleted && c.containerId == g.containerId && !c.memberId.empty()) member = c.memberId;
        }
    }
    std::vector<const Working*> changed;
    for (Working& w : work)
        if (w.order > 0 && !(w.isNew && w.deleted) && (w.dirty || w.deleted || w.laterTaken)) changed.push_back(&w);
    std::sort(changed.begin(), changed.end(), [](const Working* a, const Working* b) { return a->order < b->order; });
    std::vector<CardChange> changes;
    for (const Working* w : changed) {
        CardChange change;
        change.containerId = w->containerId;
        change.fileName = w->fileName;
        if (w->deleted && w->preceding && w->following) {
            // The other cards of its file stay there; it goes to the trash.
            change.kind = CardChange::Kind::Write;
            change.bytes = *w->following;
            change.trashCopy = *w->preceding + w->takenText;
        } else if (w->deleted) {
            change.kind = CardChange::Kind::Trash;  // the whole file, with any cards taken from it
        } else {
            change.kind = CardChange::Kind::Write;
            if (w->dirty) {
                // Its UID as its account knows it: a holder read under a
                // made-up id (another account keeps the plain one) keeps
                // the UID its file has.
                ContactCard written = w->card;
                if (!w->memberId.empty()) written.setIdentifier(w->memberId);
                change.bytes = written.toVCardText(now);
            } else {
                change.bytes = *w->preceding;
            }
            // The cards after it in its file, as they were.
            if (w->following) change.bytes += *w->following;
            change.trashCopy = w->takenText;
            // The card an import replaced is kept, as a deleted one is.
            if (w->replaced && w->preceding) change.trashCopy = *w->preceding + w->takenText;
            else if (w->replaced) change.trashReplaced = true;
            change.isNew = w->isNew;
            change.identifier = w->card.identifier();
            change.copyIdentifier = w->copyIdentifier;
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace pf::addressbook
