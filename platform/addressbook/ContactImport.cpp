#include "platform/addressbook/ContactImport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <ostream>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/addressbook/VCardReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

// Only the digits (and a leading "+") of a phone number are compared.
std::string phoneKey(const std::string& number) {
    std::string out;
    for (char c : number)
        if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out += c;
    return out;
}

// The keys by which a card without a matching UID finds its person: the
// full name with the first phone number, and with the first e-mail address.
std::vector<std::string> personKeys(const ContactFields& c) {
    const std::string name = lowercase(formattedContactName(c));
    std::vector<std::string> keys;
    if (name.empty()) return keys;
    if (!c.phoneNumbers.empty() && !phoneKey(c.phoneNumbers.front().value).empty())
        keys.push_back(name + "\ntel:" + phoneKey(c.phoneNumbers.front().value));
    if (!c.emailAddresses.empty() && !trim(c.emailAddresses.front().value).empty())
        keys.push_back(name + "\nmail:" + lowercase(trim(c.emailAddresses.front().value)));
    return keys;
}

// Whether a card of the file would write what its stored card holds: the
// same text but for when it was last changed.
bool sameCard(const ContactCard& stored, const ContactCard& incoming) {
    auto withoutRevision = [](const ContactCard& card) {
        std::string out;
        for (const std::string& line : split(card.toVCardText(Date{}), "\r\n"))
            if (!hasPrefixIgnoringCase(line, "REV:") && !hasPrefixIgnoringCase(line, "REV;")) out += line + "\n";
        return out;
    };
    return withoutRevision(stored) == withoutRevision(incoming);
}

std::string displayName(const ContactFields& c, ContactSortOrder nameOrder) {
    std::string name = formattedContactName(c, nameOrder);
    if (name.empty()) name = c.organizationName;
    if (name.empty() && !c.emailAddresses.empty()) name = c.emailAddresses.front().value;
    if (name.empty() && !c.phoneNumbers.empty()) name = c.phoneNumbers.front().value;
    return name.empty() ? "(no name)" : name;
}

// What a replacing card changes of the stored one, in words: "nickname,
// phones".
std::string changedFields(const ContactCard& stored, const ContactCard& incoming) {
    static const std::vector<std::pair<std::vector<const char*>, const char*>> fields = {
        {{kContactNamePrefixKey, kContactGivenNameKey, kContactMiddleNameKey, kContactFamilyNameKey,
          kContactNameSuffixKey},
         "name"},
        {{kContactPreviousFamilyNameKey}, "maiden name"},
        {{kContactNicknameKey}, "nickname"},
        {{kContactOrganizationNameKey, kContactDepartmentNameKey}, "company"},
        {{kContactJobTitleKey}, "job title"},
        {{kContactPhoneticGivenNameKey, kContactPhoneticMiddleNameKey, kContactPhoneticFamilyNameKey,
          kContactPhoneticOrganizationNameKey},
         "phonetic names"},
        {{kContactBirthdayKey, kContactNonGregorianBirthdayKey}, "birthday"},
        {{kContactImageDataKey}, "photo"},
        {{kContactPhoneNumbersKey}, "phones"},
        {{kContactEmailAddressesKey}, "e-mail addresses"},
        {{kContactPostalAddressesKey}, "addresses"},
        {{kContactDatesKey}, "dates"},
        {{kContactUrlAddressesKey}, "links"},
        {{kContactRelationsKey}, "related names"},
        {{kContactSocialProfilesKey}, "social profiles"},
        {{kContactInstantMessageAddressesKey}, "instant messaging"},
    };
    std::vector<std::string> words;
    for (const auto& [keys, word] : fields)
        for (const char* key : keys)
            if (!Contact::sameField(key, stored.contact, incoming.contact)) {
                words.push_back(word);
                break;
            }
    if (stored.categories != incoming.categories) words.push_back("categories");
    if (words.empty()) words.push_back("other lines");
    return join(words, ", ");
}

// The card the address book shows from `file` when the file is one of its
// own (a card file of one of its containers); null otherwise.
const StoreContents::Card* storeCardOfFile(const StoreContents& contents, const std::filesystem::path& store,
                                           const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path where = std::filesystem::canonical(file, error);
    if (error) return nullptr;
    const std::filesystem::path root = std::filesystem::canonical(store, error);
    if (error || where.parent_path().parent_path() != root) return nullptr;
    const std::string containerId = where.parent_path().filename().string();
    const std::string fileName = where.filename().string();
    for (const StoreContents::Card& card : contents.cards)
        if (card.containerId == containerId && card.fileName == fileName) return &card;
    return nullptr;
}

// A container as the Contacts screens name it: its own name, else "Address
// Book" for the device's local one; an unnamed account of another kind,
// which the screens leave without a name, by its folder.
std::string shownName(const Container& c) {
    if (!c.name.empty()) return c.name;
    return c.type == ContainerType::Local ? "Address Book" : c.identifier;
}

}  // namespace

int ContactImport::run(const Options& options, std::ostream& out, std::ostream& err) {
    const std::string file = options.file.string();
    struct stat st;
    if (::stat(options.file.c_str(), &st) != 0) {
        err << "tabulink: cannot read " << file << ": " << std::strerror(errno) << "\n";
        return kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        err << "tabulink: " << file << " is not a plain file\n";
        return kFailed;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) {
        err << "tabulink: " << file << " is larger than 512 MiB; split it and import the parts\n";
        return kFailed;
    }
    Error error;
    auto bytes = FileManager::readFile(options.file, &error);
    if (!bytes) {
        err << "tabulink: " << error.localizedDescription << "\n";
        return kFailed;
    }
    // UTF-16 (with its byte-order mark) is read as the text it is.
    std::string undecoded;
    if (!decodeCardFile(*bytes, &undecoded)) {
        err << "tabulink: " << file << " cannot be read: " << undecoded << "\n";
        return kFailed;
    }

    const std::filesystem::path folder =
        options.storeFolder.empty() ? FolderContactStore::defaultFolder() : options.storeFolder;
    auto store = FolderContactStore::open(folder, &error);
    if (!store) {
        err << "tabulink: cannot open the address book " << folder.string() << ": " << error.localizedDescription
            << "\n";
        return kFailed;
    }
    // Another import, or the program's own save, waits until this one ends.
    if (!store->beginExclusiveUse(&error)) {
        err << "tabulink: cannot lock the address book: " << error.localizedDescription << "\n";
        return kFailed;
    }
    struct Release {
        FolderContactStore& store;
        ~Release() { store.endExclusiveUse(); }
    } release{*store};
    // An earlier import (or save) cut short was set right as the store
    // opened: the user hears what became of it.
    for (const std::string& note : store->takeRecoveries()) out << note << "\n";

    auto contents = store->contents(&error);
    if (!contents) {
        err << "tabulink: cannot read the address book: " << error.localizedDescription << "\n";
        return kFailed;
    }

    std::string containerId = contents->defaultContainerId;
    std::string containerName;
    if (!options.containerName.empty()) {
        containerId.clear();
        for (const Container& c : contents->containers)
            if (containerId.empty() && (c.name == options.containerName || c.identifier == options.containerName))
                containerId = c.identifier;
        for (const Container& c : contents->containers)
            if (containerId.empty() && equalsIgnoringCase(shownName(c), options.containerName))
                containerId = c.identifier;
        if (containerId.empty()) {
            auto made = store->createContainer(options.containerName, ContainerType::Local, &error);
            if (!made) {
                err << "tabulink: cannot make the container \"" << options.containerName
                    << "\": " << error.localizedDescription << "\n";
                return kFailed;
            }
            containerId = *made;
            out << "Made the container \"" << options.containerName << "\".\n";
            contents = store->contents(&error);
            if (!contents) {
                err << "tabulink: cannot read the address book: " << error.localizedDescription << "\n";
                return kFailed;
            }
        }
    }
    if (const Container* c = contents->container(containerId)) containerName = shownName(*c);

    // A file of the address book itself (the Contacts menu names those whose
    // later cards it does not show): its first card is the contact it shows
    // already, and the cards after it that come in leave it.
    const StoreContents::Card* fileCard = storeCardOfFile(*contents, folder, options.file);

    // Who is in the store already, by UID and by person.
    std::map<std::string, const StoreContents::Card*> byPerson;
    for (const StoreContents::Card& card : contents->cards)
        if (!card.card.isGroup)
            for (const std::string& key : personKeys(card.card.contact)) byPerson.emplace(key, &card);
    // Groups by (container, lower-case name), those of the store and those
    // this import makes.
    std::map<std::pair<std::string, std::string>, std::string> groupIds;
    for (const StoreContents::Card& card : contents->cards)
        if (card.card.isGroup) groupIds.emplace(std::make_pair(card.containerId, lowercase(card.card.group.name)), card.card.group.identifier);

    const ContactSortOrder nameOrder = store->sortOrder();
    SaveRequest request;
    std::map<std::string, int> takenIds;      // id -> line of the card that took it in this import
    std::map<std::string, int> takenPersons;  // person key -> line
    std::map<std::string, std::string> idOfFileUid;  // a card's UID in the file -> its contact's id
    std::map<std::string, std::string> containerOfId;  // the contacts this import writes -> their container
    struct Membership {
        std::string contactId, container, category;
    };
    std::vector<Membership> memberships;  // from CATEGORIES, added once the file's groups are in
    // Of a file of the address book: the text of each card after the first,
    // and whether this import takes it in (a deque: the cards keep their
    // place as more come).
    struct LaterCard {
        std::string_view text;
        bool taken = false;
    };
    std::deque<LaterCard> laterCards;
    struct GroupCard {
        ContactCard card;
        int line = 0;
        LaterCard* later = nullptr;  // a later card of a file of the address book
    };
    std::vector<GroupCard> groupCards;
    int added = 0, updated = 0, unchanged = 0, skipped = 0;
    std::vector<std::string> report;
    auto skip = [&](int line, const std::string& why) {
        err << "skipped: " << file << " line " << line << ": " << why << "\n";
        ++skipped;
    };
    auto note = [&](int line, const std::string& what) {
        err << "note: " << file << " line " << line << ": " << what << "\n";
    };

    const std::string_view decoded = *bytes;
    std::size_t lastEnd = 0;  // where the last card ends in it

    VCardReader reader(*bytes);
    bool anyCard = false;
    for (std::size_t start = 0;; start = reader.position()) {
        auto item = reader.next();
        if (!item) break;
        const bool first = !anyCard;
        anyCard = true;
        lastEnd = reader.position();
        // The card being read, when it is a later one.
        LaterCard* const thisLater =
            first ? nullptr : &laterCards.emplace_back(LaterCard{decoded.substr(start, lastEnd - start)});
        if (!item->ok) {
            skip(item->line, item->problem);
            continue;
        }
        ContactCard card = ContactCard::fromVCard(std::move(item->card));
        // A line that is no property (a fold that lost its blank before
        // anything it could go on) is not written: said, with its line.
        for (const int line : card.asRead->linesLeftOut)
            note(line, "a line that is no property (no colon, or a name outside the grammar) was left out of the card "
                       "at line " + std::to_string(item->line));
        if (card.isGroup) {
            // Its members may come later in the file: groups go in after.
            groupCards.push_back({std::move(card), item->line, thisLater});
            continue;
        }
        const std::string fileUid = card.identifier();
        if (!card.identifier().empty() && !isValidRecordIdentifier(card.identifier())) {
            note(item->line, "its UID cannot be kept; the card gets a new one");
            card.setIdentifier("");
        }
        if (contents->group(card.identifier())) card.setIdentifier("");  // a group has that id already
        const StoreContents::Card* existing = nullptr;
        if (first && fileCard && !fileCard->card.isGroup) existing = fileCard;
        if (!existing && !card.identifier().empty()) existing = contents->contact(card.identifier());
        const std::vector<std::string> keys = personKeys(card.contact);
        if (!existing)
            for (const std::string& key : keys)
                if (auto it = byPerson.find(key); it != byPerson.end() && !existing) existing = it->second;
        if (existing) card.setIdentifier(existing->card.identifier());

        int earlier = 0;
        if (!card.identifier().empty() && takenIds.count(card.identifier())) earlier = takenIds[card.identifier()];
        for (const std::string& key : keys)
            if (!earlier && takenPersons.count(key)) earlier = takenPersons[key];
        if (earlier) {
            skip(item->line, "the same person as the card at line " + std::to_string(earlier));
            continue;
        }

        std::string cardContainer = containerId;
        const std::string name = displayName(card.contact, nameOrder);
        if (existing) {
            cardContainer = existing->containerId;
            if (sameCard(existing->card, card)) {
                ++unchanged;
            } else {
                request.replaceCard(card);
                ++updated;
                report.push_back("updated: " + name + " (" + changedFields(existing->card, card) + "; line " +
                                 std::to_string(item->line) + ")");
            }
        } else {
            card.setIdentifier(request.addCard(card, containerId));
            ++added;
            report.push_back("added: " + name + " (line " + std::to_string(item->line) + ")");
        }
        if (thisLater) thisLater->taken = true;
        takenIds[card.identifier()] = item->line;
        for (const std::string& key : keys) takenPersons.emplace(key, item->line);
        if (!fileUid.empty()) idOfFileUid.emplace(fileUid, card.identifier());
        containerOfId[card.identifier()] = cardContainer;

        if (options.groupsFromCategories)
            for (const std::string& category : card.categories)
                memberships.push_back({card.identifier(), cardContainer, category});
    }

    // The file's group cards, with the members the file or the store holds
    // in the group's container.
    for (GroupCard& g : groupCards) {
        ContactCard& card = g.card;
        const std::string name = card.group.name.empty() ? std::string("(no name)") : card.group.name;
        std::string id = card.identifier();
        if (!id.empty() && (!isValidRecordIdentifier(id) || contents->contact(id) || takenIds.count(id))) id.clear();
        const StoreContents::Card* existing = id.empty() ? nullptr : contents->group(id);
        if (!g.later && fileCard && fileCard->card.isGroup) existing = fileCard;
        std::string groupContainer = existing ? existing->containerId : containerId;
        if (!existing) {
            auto it = groupIds.find({groupContainer, lowercase(card.group.name)});
            if (it != groupIds.end()) {
                id = it->second;
                existing = contents->group(id);
            }
        }
        if (!id.empty() && takenIds.count(id)) {
            skip(g.line, "the same group as the card at line " + std::to_string(takenIds[id]));
            continue;
        }
        std::vector<std::string> members;
        for (const std::string& member : card.members) {
            std::string target;
            std::string where;
            if (auto it = idOfFileUid.find(member); it != idOfFileUid.end()) {
                target = it->second;
                where = containerOfId[target];
            } else if (const StoreContents::Card* stored = contents->contact(member)) {
                target = member;
                where = stored->containerId;
            }
            if (target.empty()) {
                note(g.line, "the group " + name + ": its member " + member +
                                 " is neither in the file nor in the address book; left out");
            } else if (where != groupContainer) {
                note(g.line, "the group " + name + ": its member " + member +
                                 " is in another account than the group; left out");
            } else if (std::find(members.begin(), members.end(), target) == members.end()) {
                members.push_back(target);
            }
        }
        card.members = std::move(members);
        if (existing) {
            card.setIdentifier(existing->card.identifier());
            if (sameCard(existing->card, card)) {
                ++unchanged;
            } else {
                request.replaceCard(card);
                ++updated;
                report.push_back("updated: the group " + name + " (line " + std::to_string(g.line) + ")");
            }
        } else {
            card.setIdentifier(id);
            id = request.addCard(card, groupContainer);
            ++added;
            report.push_back("added: the group " + name + " (line " + std::to_string(g.line) + ")");
        }
        if (g.later) g.later->taken = true;
        takenIds[id] = g.line;
        groupIds[{groupContainer, lowercase(card.group.name)}] = id;
    }

    for (const Membership& m : memberships) {
        const auto groupKey = std::make_pair(m.container, lowercase(m.category));
        auto it = groupIds.find(groupKey);
        if (it == groupIds.end()) {
            it = groupIds.emplace(groupKey, request.addGroup(Group{"", m.category}, m.container)).first;
            report.push_back("added the group: " + m.category);
        }
        request.addMember(m.contactId, it->second);
    }
    if (!anyCard) {
        err << "tabulink: " << file << " holds no vCard (no BEGIN:VCARD line)\n";
        return kFailed;
    }
    // The cards this import took in leave the file of the address book they
    // came from, in the same request, so nobody is listed twice once its
    // first card goes; those skipped stay in it, and so does what stands
    // after its last card.
    std::size_t takenOut = 0;
    if (fileCard) {
        SaveRequest::LaterCards later{fileCard->fileName, std::string(decoded), {}, {}};
        for (const LaterCard& c : laterCards) {
            (c.taken ? later.taken : later.kept) += c.text;
            if (c.taken) ++takenOut;
        }
        later.kept += decoded.substr(lastEnd);
        if (takenOut > 0) request.takeLaterCards(fileCard->containerId, std::move(later));
    }
    if (!request.empty() && !store->execute(request, &error)) {
        err << "tabulink: nothing was imported: " << error.localizedDescription << "\n";
        return kFailed;
    }
    for (const std::string& line : report) out << line << "\n";
    if (takenOut > 0)
        out << "Took " << takenOut << (takenOut == 1 ? " card" : " cards") << " out of " << file
            << ", now in the address book on " << (takenOut == 1 ? "its" : "their") << " own; the file keeps its "
            << "first card, and the text taken is kept in "
            << (folder / FolderContactStore::kTrashFolder / fileCard->containerId).string() << ".\n";
    out << "Imported " << file << " into \"" << containerName << "\": " << added << " added, " << updated
        << " updated, " << unchanged << " unchanged, " << skipped << " skipped.\n";
    return skipped > 0 ? kSomeSkipped : kAllImported;
}

}  // namespace pf::addressbook
