#include "platform/addressbook/ContactImport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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

std::string displayName(const ContactFields& c) {
    std::string name = formattedContactName(c);
    if (name.empty()) name = c.organizationName;
    if (name.empty() && !c.emailAddresses.empty()) name = c.emailAddresses.front().value;
    if (name.empty() && !c.phoneNumbers.empty()) name = c.phoneNumbers.front().value;
    return name.empty() ? "(no name)" : name;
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

    SaveRequest request;
    std::map<std::string, int> takenIds;      // id -> line of the card that took it in this import
    std::map<std::string, int> takenPersons;  // person key -> line
    int added = 0, updated = 0, unchanged = 0, skipped = 0;
    std::vector<std::string> report;
    auto skip = [&](int line, const std::string& why) {
        err << "skipped: " << file << " line " << line << ": " << why << "\n";
        ++skipped;
    };

    VCardReader reader(*bytes);
    bool anyCard = false;
    while (auto item = reader.next()) {
        anyCard = true;
        if (!item->ok) {
            skip(item->line, item->problem);
            continue;
        }
        ContactCard card = ContactCard::fromVCard(item->card);
        if (card.isGroup) {
            skip(item->line, "a group card; groups come in from CATEGORIES with --groups-from-categories");
            continue;
        }
        if (!card.identifier().empty() && !isValidRecordIdentifier(card.identifier())) {
            err << "note: " << file << " line " << item->line << ": its UID cannot be kept; the card gets a new one\n";
            card.setIdentifier("");
        }
        if (contents->group(card.identifier())) card.setIdentifier("");  // a group has that id already
        const StoreContents::Card* existing = nullptr;
        if (!card.identifier().empty()) existing = contents->contact(card.identifier());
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
        const std::string name = displayName(card.contact);
        if (existing) {
            cardContainer = existing->containerId;
            if (existing->card.toVCardText() == card.toVCardText()) {
                ++unchanged;
            } else {
                request.replaceCard(card);
                ++updated;
                report.push_back("updated: " + name + " (line " + std::to_string(item->line) + ")");
            }
        } else {
            card.setIdentifier(request.addCard(card, containerId));
            ++added;
            report.push_back("added: " + name + " (line " + std::to_string(item->line) + ")");
        }
        takenIds[card.identifier()] = item->line;
        for (const std::string& key : keys) takenPersons.emplace(key, item->line);

        if (options.groupsFromCategories) {
            for (const std::string& category : card.categories) {
                const auto groupKey = std::make_pair(cardContainer, lowercase(category));
                auto it = groupIds.find(groupKey);
                if (it == groupIds.end()) {
                    it = groupIds.emplace(groupKey, request.addGroup(Group{"", category}, cardContainer)).first;
                    report.push_back("added the group: " + category);
                }
                request.addMember(card.identifier(), it->second);
            }
        }
    }
    if (!anyCard) {
        err << "tabulink: " << file << " holds no vCard (no BEGIN:VCARD line)\n";
        return kFailed;
    }
    if (!request.empty() && !store->execute(request, &error)) {
        err << "tabulink: nothing was imported: " << error.localizedDescription << "\n";
        return kFailed;
    }
    for (const std::string& line : report) out << line << "\n";
    out << "Imported " << file << " into \"" << containerName << "\": " << added << " added, " << updated
        << " updated, " << unchanged << " unchanged, " << skipped << " skipped.\n";
    return skipped > 0 ? kSomeSkipped : kAllImported;
}

}  // namespace pf::addressbook
