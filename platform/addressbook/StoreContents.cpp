#include "platform/addressbook/StoreContents.h"

#include <algorithm>
#include <set>

#include "platform/addressbook/AddressBookErrors.h"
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
};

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
    for (std::size_t i = 0; i < cards.size(); ++i)
        (cards[i].card.isGroup ? groups_ : contacts_).emplace(cards[i].card.identifier(), i);
}

const StoreContents::Card* StoreContents::contact(const std::string& id) const {
    auto it = contacts_.find(id);
    return it == contacts_.end() ? nullptr : &cards[it->second];
}

const StoreContents::Card* StoreContents::group(const std::string& id) const {
    auto it = groups_.find(id);
    return it == groups_.end() ? nullptr : &cards[it->second];
}

const Container* StoreContents::container(const std::string& id) const {
    for (const Container& c : containers)
        if (c.identifier == id) return &c;
    return nullptr;
}

std::optional<std::vector<CardChange>> StoreContents::planSave(const SaveRequest& request, Error* error,
                                                               ContactSortOrder nameOrder) const {
    std::vector<Working> work;
    std::map<std::string, std::size_t> byId;
    std::set<std::pair<std::string, std::string>> fileNames;  // (container, file) taken
    work.reserve(cards.size());
    for (const Card& c : cards) {
        byId.emplace(c.card.identifier(), work.size());
        fileNames.emplace(c.containerId, c.fileName);
        work.push_back({c.containerId, c.fileName, c.card, false, false, false, 0});
    }
    int nextOrder = 1;
    auto touch = [&](Working& w) {
        w.dirty = true;
        if (w.order == 0) w.order = nextOrder++;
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
        work.push_back({containerId, name, std::move(card), true, false, false, 0});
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
                w->card = *op.card;
                touch(*w);
                break;
            }
            case Kind::UpdateContact: {
                Working* w = find(op.identifier, false);
                if (!w) return missing("contact", op.identifier), std::nullopt;
                if (op.asRead) {
                    // A field the change is about that someone else changed
                    // since it was read: theirs stays, this request stops.
                    const ContactFields was = op.asRead->mutableCopy();
                    for (const std::string& key : op.contact.availableKeys()) {
                        if (key == kContactIdentifierKey || key == kContactTypeKey || !op.asRead->isKeyAvailable(key))
                            continue;
                        if (!Contact::sameField(key, w->card.contact, was)) {
                            fail(error, kContactsErrorRecordChangedSince,
                                 "The contact " + op.identifier + " was changed by another program meanwhile (" + key +
                                     ")");
                            return std::nullopt;
                        }
                    }
                }
                op.contact.copyAvailableFields(w->card.contact);
                touch(*w);
                break;
            }
            case Kind::DeleteContact: {
                Working* w = find(op.identifier, false);
                if (!w) return missing("contact", op.identifier), std::nullopt;
                w->deleted = true;
                if (w->order == 0) w->order = nextOrder++;
                // No group keeps a line for a contact that is gone.
                for (Working& g : work) {
                    if (!g.card.isGroup || g.deleted) continue;
                    auto& m = g.card.members;
                    if (std::find(m.begin(), m.end(), op.identifier) == m.end()) continue;
                    m.erase(std::remove(m.begin(), m.end(), op.identifier), m.end());
                    touch(g);
                }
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
            case Kind::AddMember:
            case Kind::RemoveMember: {
                Working* c = find(op.identifier, false);
                if (!c) return missing("contact", op.identifier), std::nullopt;
                Working* g = find(op.groupId, true);
                if (!g) return missing("group", op.groupId), std::nullopt;
                auto& m = g->card.members;
                const bool member = std::find(m.begin(), m.end(), op.identifier) != m.end();
                if (op.kind == Kind::RemoveMember) {
                    if (!member) break;
                    m.erase(std::remove(m.begin(), m.end(), op.identifier), m.end());
                    touch(*g);
                    break;
                }
                if (c->containerId != g->containerId) {
                    fail(error, kContactsErrorContainmentScope,
                         "The contact " + op.identifier + " is in the container \"" + c->containerId +
                             "\", not in the container \"" + g->containerId + "\" of the group " + op.groupId);
                    return std::nullopt;
                }
                if (member) break;
                m.push_back(op.identifier);
                touch(*g);
                break;
            }
        }
    }

    std::vector<const Working*> changed;
    for (const Working& w : work)
        if (w.order > 0 && !(w.isNew && w.deleted) && (w.dirty || w.deleted)) changed.push_back(&w);
    std::sort(changed.begin(), changed.end(), [](const Working* a, const Working* b) { return a->order < b->order; });
    std::vector<CardChange> changes;
    for (const Working* w : changed) {
        CardChange change;
        change.containerId = w->containerId;
        change.fileName = w->fileName;
        if (w->deleted) {
            change.kind = CardChange::Kind::Trash;
        } else {
            change.kind = CardChange::Kind::Write;
            change.bytes = w->card.toVCardText(nameOrder);
            change.isNew = w->isNew;
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace pf::addressbook
