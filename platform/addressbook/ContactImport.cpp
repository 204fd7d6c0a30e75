#include "platform/addressbook/ContactImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <ostream>
#include <set>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/addressbook/VCardReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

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

// When the card was last changed, by its REV (seconds since 1970), and the
// REV as written; nullopt without one that reads as a date and time
// ("20240102T030405Z", "2024-01-02T03:04:05+01:00", "2024-01-02").
std::optional<std::pair<std::int64_t, std::string>> revisionOf(const ContactCard& card) {
    if (!card.asRead) return std::nullopt;
    std::string value;
    for (std::size_t i = 0; i < card.asRead->lines.size() && value.empty(); ++i)
        if (card.asRead->roles[i].field == ContactCard::LineRole::Field::Revision)
            value = trim(card.asRead->lines[i].text());
    std::size_t at = 0;
    auto number = [&](std::size_t digits) -> std::optional<int> {
        if (at + digits > value.size()) return std::nullopt;
        int n = 0;
        for (std::size_t i = 0; i < digits; ++i, ++at) {
            if (value[at] < '0' || value[at] > '9') return std::nullopt;
            n = n * 10 + (value[at] - '0');
        }
        return n;
    };
    auto skip = [&](char c) {
        if (at < value.size() && value[at] == c) ++at;
    };
    std::tm tm{};
    const auto year = number(4);
    skip('-');
    const auto month = number(2);
    skip('-');
    const auto day = number(2);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    std::optional<int> hour = 0, minute = 0, second = 0;
    if (at < value.size() && (value[at] == 'T' || value[at] == 't')) {
        ++at;
        hour = number(2);
        skip(':');
        minute = number(2);
        skip(':');
        second = number(2);
        if (at < value.size() && (value[at] == '.' || value[at] == ','))
            for (++at; at < value.size() && value[at] >= '0' && value[at] <= '9';) ++at;
    }
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    long offset = 0;
    if (at < value.size() && (value[at] == 'Z' || value[at] == 'z')) {
        ++at;
    } else if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        const int sign = value[at++] == '-' ? -1 : 1;
        const auto hours = number(2);
        skip(':');
        const auto minutes = at < value.size() ? number(2) : std::optional<int>(0);
        if (!hours || !minutes) return std::nullopt;
        offset = sign * (*hours * 3600L + *minutes * 60L);
    }
    if (at != value.size()) return std::nullopt;
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    return std::make_pair(static_cast<std::int64_t>(::timegm(&tm)) - offset, value);
}

// What a replacing card takes away from the stored one, each value in
// words: nickname "Suni", phone "+1 555 0100", NOTE "met at the club".
std::vector<std::string> removedValues(const ContactCard& stored, const ContactCard& incoming) {
    std::vector<std::string> out;
    auto quoted = [](const std::string& word, const std::string& value) { return word + " \"" + value + "\""; };
    auto single = [&](const char* word, const std::string& was, const std::string& now) {
        if (!trim(was).empty() && was != now) out.push_back(quoted(word, was));
    };
    const ContactFields& a = stored.contact;
    const ContactFields& b = incoming.contact;
    single("name", formattedContactName(a), formattedContactName(b));
    single("maiden name", a.previousFamilyName, b.previousFamilyName);
    single("nickname", a.nickname, b.nickname);
    single("company", a.organizationName, b.organizationName);
    single("department", a.departmentName, b.departmentName);
    single("job title", a.jobTitle, b.jobTitle);
    auto dateText = [](const std::optional<ContactDate>& d) {
        if (!d) return std::string();
        char text[16];
        if (d->year) std::snprintf(text, sizeof text, "%04d-%02d-%02d", *d->year, d->month, d->day);
        else std::snprintf(text, sizeof text, "--%02d-%02d", d->month, d->day);
        return std::string(text);
    };
    single("birthday", dateText(a.birthday), dateText(b.birthday));
    if (!a.image.empty() && !(a.image == b.image)) out.push_back("photo");
    // A list's values the new card does not hold.
    auto values = [&](const char* word, const auto& was, const auto& now, auto text) {
        std::set<std::string> kept;
        for (const auto& v : now) kept.insert(text(v.value));
        for (const auto& v : was)
            if (const std::string t = text(v.value); !trim(t).empty() && !kept.count(t)) out.push_back(quoted(word, t));
    };
    auto plain = [](const std::string& v) { return v; };
    values("phone", a.phoneNumbers, b.phoneNumbers, plain);
    values("e-mail address", a.emailAddresses, b.emailAddresses, plain);
    values("address", a.postalAddresses, b.postalAddresses, [](const PostalAddress& p) {
        std::vector<std::string> parts;
        for (const std::string* part : {&p.street, &p.city, &p.state, &p.postalCode, &p.country})
            if (!trim(*part).empty()) parts.push_back(trim(*part));
        return join(parts, ", ");
    });
    values("date", a.dates, b.dates, [&](const ContactDate& d) { return dateText(d); });
    values("link", a.urlAddresses, b.urlAddresses, plain);
    values("related name", a.contactRelations, b.contactRelations, [](const ContactRelation& r) { return r.name; });
    values("social profile", a.socialProfiles, b.socialProfiles,
           [](const SocialProfile& p) { return p.username.empty() ? p.urlString : p.username; });
    values("instant messaging", a.instantMessageAddresses, b.instantMessageAddresses,
           [](const InstantMessageAddress& m) { return m.username; });
    for (const std::string& category : stored.categories)
        if (std::find(incoming.categories.begin(), incoming.categories.end(), category) == incoming.categories.end())
            out.push_back(quoted("category", category));
    // The lines no field stands for (a note, lines of other programs).
    std::multiset<std::pair<std::string, std::string>> theirs;
    for (const VCardProperty* line : incoming.keptLines()) theirs.emplace(line->name, line->text());
    for (const VCardProperty* line : stored.keptLines()) {
        if (line->name.empty() || line->name == "CATEGORIES") continue;
        auto it = theirs.find({line->name, line->text()});
        if (it != theirs.end()) theirs.erase(it);
        else out.push_back(line->text().empty() ? line->name : quoted(line->name, line->text()));
    }
    return out;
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
    // The people this import brings in (added, updated or stored already),
    // when the address book has files of several cards they may stand in.
    struct Accepted {
        std::string container, fileUid, id;
        std::vector<std::string> keys;
    };
    std::vector<Accepted> accepted;
    const bool severalInFiles = std::any_of(contents->cards.begin(), contents->cards.end(), [&](const auto& c) {
        return c.preceding && c.following && &c != fileCard;
    });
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

        // A card of a person an earlier card of the file brought in: by the
        // id it takes, by the UID it has in the file (a file of the address
        // book whose first card is a copy of another's: a later card with
        // that UID is the owner's card again), or by the person.
        int earlier = 0;
        for (const std::string& id : {card.identifier(), fileUid})
            if (!earlier && !id.empty() && takenIds.count(id)) earlier = takenIds[id];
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
            const auto theirs = revisionOf(card), ours = revisionOf(existing->card);
            if (sameCard(existing->card, card)) {
                ++unchanged;
            } else if (theirs && ours && theirs->first < ours->first) {
                // An older card never undoes what was changed since.
                skip(item->line, "older than the card of " + name + " in the address book (REV " + theirs->second +
                                     "; the address book's is " + ours->second + "), which stays as it is");
                continue;
            } else {
                request.replaceCard(card);
                ++updated;
                const std::vector<std::string> removed = removedValues(existing->card, card);
                report.push_back("updated: " + name + " (" + changedFields(existing->card, card) + "; line " +
                                 std::to_string(item->line) + ")" +
                                 (removed.empty() ? std::string() : "; removed: " + join(removed, ", ")));
            }
        } else {
            card.setIdentifier(request.addCard(card, containerId));
            ++added;
            report.push_back("added: " + name + " (line " + std::to_string(item->line) + ")");
        }
        if (thisLater) thisLater->taken = true;
        takenIds[card.identifier()] = item->line;
        if (!fileUid.empty()) takenIds.emplace(fileUid, item->line);
        for (const std::string& key : keys) takenPersons.emplace(key, item->line);
        if (severalInFiles) accepted.push_back({cardContainer, fileUid, card.identifier(), keys});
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
            } else if (const StoreContents::Card* held = contents->member(groupContainer, member)) {
                target = held->memberId;  // the card of the group's account that holds the UID
                where = groupContainer;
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
    struct TakenOut {
        std::filesystem::path file;
        std::string containerId;
        std::size_t cards = 0;
    };
    std::vector<TakenOut> takenOut;
    if (fileCard) {
        SaveRequest::LaterCards later{fileCard->fileName, std::string(decoded), {}, {}};
        std::size_t count = 0;
        for (const LaterCard& c : laterCards) {
            (c.taken ? later.taken : later.kept) += c.text;
            if (c.taken) ++count;
        }
        later.kept += decoded.substr(lastEnd);
        if (count > 0) {
            request.takeLaterCards(fileCard->containerId, std::move(later));
            takenOut.push_back({options.file, fileCard->containerId, count});
        }
    }
    // A person this import brings in whose card is also a later card of
    // another file of the address book, in the same account (an older card
    // of theirs, behind someone else's): that card leaves its file too, as it
    // would by the import of that file, so the person is not listed twice
    // once that file's first card goes.
    for (const StoreContents::Card& stored : contents->cards) {
        if (!stored.preceding || !stored.following || &stored == fileCard) continue;
        const std::string& rest = *stored.following;
        SaveRequest::LaterCards later{stored.fileName, *stored.preceding + rest, {}, {}};
        std::size_t count = 0, from = 0;
        VCardReader laterReader(rest);
        while (auto item = laterReader.next()) {
            const std::string_view text = std::string_view(rest).substr(from, laterReader.position() - from);
            from = laterReader.position();
            bool take = false;
            if (item->ok) {
                const ContactCard card = ContactCard::fromVCard(std::move(item->card));
                const std::vector<std::string> keys = card.isGroup ? std::vector<std::string>() : personKeys(card.contact);
                const std::string& uid = card.identifier();
                take = !card.isGroup && std::any_of(accepted.begin(), accepted.end(), [&](const Accepted& a) {
                    return a.container == stored.containerId &&
                           ((!uid.empty() && (uid == a.fileUid || uid == a.id)) ||
                            std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
                                return std::find(a.keys.begin(), a.keys.end(), k) != a.keys.end();
                            }));
                });
            }
            (take ? later.taken : later.kept) += text;
            if (take) ++count;
        }
        later.kept += rest.substr(from);
        if (count == 0) continue;
        request.takeLaterCards(stored.containerId, std::move(later));
        takenOut.push_back({folder / stored.containerId / stored.fileName, stored.containerId, count});
    }
    if (!request.empty() && !store->execute(request, &error)) {
        err << "tabulink: nothing was imported: " << error.localizedDescription << "\n";
        return kFailed;
    }
    for (const std::string& line : report) out << line << "\n";
    for (const TakenOut& t : takenOut)
        out << "Took " << t.cards << (t.cards == 1 ? " card" : " cards") << " out of " << t.file.string()
            << ", now in the address book on " << (t.cards == 1 ? "its" : "their") << " own; the file keeps its "
            << "first card, and the text taken is kept in "
            << (folder / FolderContactStore::kTrashFolder / t.containerId).string() << ".\n";
    if (updated > 0)
        out << "The " << (updated == 1 ? "card the update replaced is" : "cards the updates replaced are")
            << " kept in " << (folder / FolderContactStore::kTrashFolder).string() << ".\n";
    out << "Imported " << file << " into \"" << containerName << "\": " << added << " added, " << updated
        << " updated, " << unchanged << " unchanged, " << skipped << " skipped.\n";
    return skipped > 0 ? kSomeSkipped : kAllImported;
}

}  // namespace pf::addressbook
