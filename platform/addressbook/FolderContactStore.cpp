#include "platform/addressbook/FolderContactStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/SaveJournal.h"
#include "platform/addressbook/StoreWatcher.h"
#include "platform/addressbook/VCardReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace fs = std::filesystem;

namespace pf::addressbook {

namespace {

bool failErrno(Error* error, int err, const std::string& doing, const fs::path& path) {
    return fail(error, kContactsErrorDataAccess, doing + " " + path.string() + ": " + std::strerror(err));
}

std::vector<std::string> listFolder(const fs::path& folder) {
    auto names = FileManager::contentsOfDirectory(folder);
    return names ? *names : std::vector<std::string>();
}

// What identifies a file's state, from its lstat.
template <typename Stamp>
Stamp stampOf(const struct stat& st) {
    return Stamp{st.st_ino, st.st_size,
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 (st.st_mode & S_IWUSR) == 0};
}

// A plist of the store's own, never through a link.
std::optional<Value> readPlist(const fs::path& path) {
    auto bytes = FileManager::readFile(path, nullptr, FileManager::Links::Refuse);
    if (!bytes) return std::nullopt;
    return PropertyList::valueFromXml(*bytes);
}

}  // namespace

fs::path FolderContactStore::defaultFolder() {
    const char* env = std::getenv(kFolderEnvironment);
    if (env && *env) return fs::path(env);
    return Sandbox::library() / "AddressBook";
}

FolderContactStore::FolderContactStore(fs::path folder) : folder_(std::move(folder)) {}

FolderContactStore::~FolderContactStore() { stopWatching(); }

std::shared_ptr<FolderContactStore> FolderContactStore::open(const fs::path& folder, Error* error) {
    Error fsError;
    if (!FileManager::createDirectory(folder, true, &fsError)) {
        fail(error, kContactsErrorDataAccess, fsError.localizedDescription);
        return nullptr;
    }
    auto store = std::make_shared<FolderContactStore>(folder);
    if (!store->lockForSave(error)) return nullptr;
    // Under the lock no save of ours is under way: whatever an earlier one
    // left beside the cards is a leftover.
    SaveJournal::removeLeftovers(folder);
    bool hasContainer = false;
    for (const std::string& name : listFolder(folder)) {
        struct stat st;
        if (!name.starts_with(".") && ::lstat((folder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            hasContainer = true;
    }
    bool ok = true;
    if (!hasContainer) {
        // A new address book has one local account, the default one.
        const std::string id = SaveRequest::makeIdentifier();
        ok = FileManager::createDirectory(folder / id, false, &fsError) &&
             PropertyList::writeFile(folder / id / kContainerFile,
                                     Dictionary{{"name", ""}, {"type", nameOfContainerType(ContainerType::Local)}},
                                     &fsError);
        if (ok) {
            Dictionary config = store->readConfiguration().value_or(Value()).dictionaryValue();
            config["defaultContainer"] = id;
            ok = PropertyList::writeFile(folder / kConfigurationFile, config, &fsError);
        }
        if (!ok) fail(error, kContactsErrorDataAccess, fsError.localizedDescription);
    }
    store->unlockForSave();
    return ok ? store : nullptr;
}

std::optional<Value> FolderContactStore::readConfiguration() {
    auto value = readPlist(folder_ / kConfigurationFile);
    if (value && !value->isDictionary()) return std::nullopt;
    return value;
}

bool FolderContactStore::writeConfiguration(const std::string& key, const Value& value, Error* error) {
    if (!lockForSave(error)) return false;
    const bool ok = writeConfigurationLocked(key, value, error);
    unlockForSave();
    return ok;
}

bool FolderContactStore::writeConfigurationLocked(const std::string& key, const Value& value, Error* error) {
    Dictionary config = readConfiguration().value_or(Value()).dictionaryValue();
    if (value.isNull()) config.erase(key);
    else config[key] = value;
    Error fsError;
    struct stat st;
    const fs::path path = folder_ / kConfigurationFile;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(error, kContactsErrorDataAccess, path.string() + " is not a regular file");
    if (!PropertyList::writeFile(path, config, &fsError))
        return fail(error, kContactsErrorDataAccess, fsError.localizedDescription);
    return true;
}

AuthorizationStatus FolderContactStore::authorizationStatus() {
    auto config = readConfiguration();
    if (!config || !config->has("access")) return AuthorizationStatus::Authorized;
    return authorizationStatusNamed((*config)["access"].stringValue()).value_or(AuthorizationStatus::Denied);
}

ContactSortOrder FolderContactStore::sortOrder() {
    auto config = readConfiguration();
    if (config && (*config)["nameOrder"].stringValue() == "familyName") return ContactSortOrder::FamilyName;
    return ContactSortOrder::GivenName;
}

bool FolderContactStore::setAuthorizationStatus(AuthorizationStatus status, Error* error) {
    return writeConfiguration("access", nameOfAuthorizationStatus(status), error);
}

bool FolderContactStore::setSortOrder(ContactSortOrder order, Error* error) {
    return writeConfiguration("nameOrder", order == ContactSortOrder::FamilyName ? "familyName" : "givenName", error);
}

std::optional<std::string> FolderContactStore::createContainer(const std::string& name, ContainerType type,
                                                               Error* error) {
    if (!lockForSave(error)) return std::nullopt;
    const std::string id = SaveRequest::makeIdentifier();
    Error fsError;
    const bool ok = FileManager::createDirectory(folder_ / id, false, &fsError) &&
                    PropertyList::writeFile(folder_ / id / kContainerFile,
                                            Dictionary{{"name", name}, {"type", nameOfContainerType(type)}}, &fsError);
    if (!ok) fail(error, kContactsErrorDataAccess, fsError.localizedDescription);
    if (ok) didCommit();
    unlockForSave();
    if (!ok) return std::nullopt;
    NotificationCenter::defaultCenter().post(kDidChangeNotification);
    return id;
}

bool FolderContactStore::takeLock(int operation, UniqueFd& fd, Error* error) {
    const fs::path path = folder_ / kLockFile;
    fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd && operation == LOCK_SH) {
        // A store the user may only read: reading needs no lock file of ours.
        if (errno == EACCES || errno == EROFS) return true;
    }
    if (!fd) return failErrno(error, errno, "cannot open the lock", path);
    while (::flock(fd.get(), operation) != 0) {
        if (errno == EINTR) continue;
        return failErrno(error, errno, "cannot lock", path);
    }
    return true;
}

bool FolderContactStore::heldByThisThread() {
    std::lock_guard<std::mutex> lock(exclusiveMutex_);
    return exclusive_ && exclusiveOwner_ == std::this_thread::get_id();
}

bool FolderContactStore::accessGranted() { return heldByThisThread() || ContactStore::accessGranted(); }

void FolderContactStore::finishInterruptedSave() {
    const SaveJournal::Outcome outcome = SaveJournal::recover(folder_);
    if (outcome.kind == SaveJournal::Outcome::Kind::Nothing) return;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    recoveries_.push_back(outcome.description());
}

std::vector<std::string> FolderContactStore::takeRecoveries() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return std::exchange(recoveries_, {});
}

bool FolderContactStore::beginExclusiveUse(Error* error) {
    saveMutex_.lock();
    if (!takeLock(LOCK_EX, saveLock_, error)) {
        saveMutex_.unlock();
        return false;
    }
    finishInterruptedSave();
    std::lock_guard<std::mutex> lock(exclusiveMutex_);
    exclusive_ = true;
    exclusiveOwner_ = std::this_thread::get_id();
    return true;
}

void FolderContactStore::endExclusiveUse() {
    {
        std::lock_guard<std::mutex> lock(exclusiveMutex_);
        if (!exclusive_ || exclusiveOwner_ != std::this_thread::get_id()) return;
        exclusive_ = false;
    }
    saveLock_.reset();
    saveMutex_.unlock();
}

bool FolderContactStore::lockForSave(Error* error) {
    if (heldByThisThread()) return true;
    saveMutex_.lock();
    if (!takeLock(LOCK_EX, saveLock_, error)) {
        saveMutex_.unlock();
        return false;
    }
    finishInterruptedSave();
    return true;
}

void FolderContactStore::unlockForSave() {
    if (heldByThisThread()) return;
    saveLock_.reset();
    saveMutex_.unlock();
}

std::shared_ptr<const StoreContents> FolderContactStore::load(bool locked, Error* error) {
    std::optional<std::pair<UidHolders::Picture, std::optional<FileStamp>>> unwritten;
    auto contents = readFolder(locked, error, unwritten);
    // Kept once the read has let its lock go: a shared lock is never turned
    // into the one a write needs.
    if (contents && unwritten) writePicture(unwritten->first, unwritten->second, locked);
    return contents;
}

std::shared_ptr<const StoreContents> FolderContactStore::readFolder(
    bool locked, Error* error, std::optional<std::pair<UidHolders::Picture, std::optional<FileStamp>>>& unwrittenPicture) {
    UniqueFd sharedLock;
    if (!locked && !heldByThisThread() && !takeLock(LOCK_SH, sharedLock, error)) return nullptr;
    struct stat rootStat;
    if (::stat(folder_.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
        failErrno(error, errno ? errno : ENOTDIR, "cannot read the address book", folder_);
        return nullptr;
    }

    auto contents = std::make_shared<StoreContents>();
    const Value config = readConfiguration().value_or(Value());
    std::lock_guard<std::mutex> cacheLock(cacheMutex_);
    // A watcher waiting for its first picture of the folder takes this
    // read's: the files are looked at once, not once more for it.
    std::optional<Fingerprint> baseline;
    {
        std::lock_guard<std::mutex> watchLock(watchMutex_);
        if (baselinePending_) baseline.emplace();
    }
    auto note = [&](const std::string& relative, const FileStamp& stamp) {
        if (baseline) (*baseline)[relative] = stamp;
    };
    if (baseline) {
        struct stat st;
        if (::lstat((folder_ / kConfigurationFile).c_str(), &st) == 0) note(kConfigurationFile, stampOf<FileStamp>(st));
    }
    std::set<std::string> seen;
    std::set<std::string> unreadable;  // of those, the files without a card
    std::set<std::string> ids;
    problems_.clear();
    notShown_ = {};
    // The files as they are now, in the store's order; the cards are copied
    // out only when they differ from the last load's.
    struct ListedCard {
        std::size_t container;  // in contents->containers
        std::string fileName;
        const ContactCard* card;
        bool readOnly;
        ino_t inode;
        std::int64_t modified;  // nanoseconds
        std::int64_t changed;   // the later of its modification and its status change (a rename, a copy into place)
        const CachedCard* cached;
    };
    std::vector<ListedCard> listed;
    std::vector<std::pair<std::string, const CachedCard*>> several;  // files of several cards
    LoadSignature signature;
    for (const std::string& containerName : listFolder(folder_)) {
        if (containerName.starts_with(".")) continue;
        const fs::path dir = folder_ / containerName;
        struct stat st;
        if (::lstat(dir.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A container must be a folder of the store's own: a link could
            // lead saves anywhere. Said, not followed.
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                problems_.push_back(containerName + "/: a symbolic link to a folder; its cards were passed over");
                ++notShown_.linkedFolders;
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        note(containerName + "/", FileStamp{st.st_ino, 0, 0, false});
        if (baseline) {
            struct stat described;
            if (::lstat((dir / kContainerFile).c_str(), &described) == 0)
                note(containerName + "/" + kContainerFile, stampOf<FileStamp>(described));
        }
        Container container{containerName, containerName, ContainerType::Local};
        if (auto description = readPlist(dir / kContainerFile)) {
            container.name = (*description)["name"].stringValue();
            container.type =
                containerTypeNamed((*description)["type"].stringValue()).value_or(ContainerType::Local);
        }
        contents->containers.push_back(container);

        for (const std::string& fileName : listFolder(dir)) {
            if (!isCardFileName(fileName)) continue;
            const fs::path path = dir / fileName;
            const std::string relative = containerName + "/" + fileName;
            struct stat fst;
            if (::lstat(path.c_str(), &fst) != 0) continue;
            seen.insert(relative);
            const FileStamp stamp = stampOf<FileStamp>(fst);
            note(relative, stamp);
            signature.files.emplace_back(relative, stamp);
            CachedCard& cached = cache_[relative];
            if (!(cached.stamp == stamp) || (!cached.card && cached.problem.empty())) {
                cached = CachedCard{stamp, std::nullopt, {}, {}, nullptr, nullptr, {}};
                if (!S_ISREG(fst.st_mode)) {
                    cached.problem = "not a regular file";
                } else if (static_cast<std::size_t>(fst.st_size) > VCardReader::kMaxCardBytes) {
                    cached.problem = "larger than 16 MiB";
                } else {
                    Error readError;
                    auto bytes = FileManager::readFile(path, &readError, FileManager::Links::Refuse);
                    std::string undecoded;
                    if (!bytes) {
                        cached.problem = readError.localizedDescription;
                    } else if (!decodeCardFile(*bytes, &undecoded)) {
                        cached.problem = undecoded;
                    } else {
                        cached.digest = SaveJournal::contentDigest(*bytes);
                        VCardReader reader(*bytes);
                        auto item = reader.next();
                        const std::size_t firstEnd = reader.position();
                        if (!item)
                            cached.problem = "holds no card";
                        else if (!item->ok)
                            cached.problem = "line " + std::to_string(item->line) + ": " + item->problem;
                        else
                            cached.card = ContactCard::fromVCard(std::move(item->card));
                        // A line that is no property is no part of the card,
                        // and no save writes it: said as the file is read.
                        if (cached.card)
                            for (const int line : cached.card->asRead->linesLeftOut)
                                log(LogLevel::Warning, "address book: " + path.string() + " line " +
                                                           std::to_string(line) +
                                                           ": a line that is no property (no colon, or a name "
                                                           "outside the grammar) is left out of its card; a save "
                                                           "of the card does not keep it");
                        // The cards after the first: named, and kept at a save.
                        while (auto later = item ? reader.next() : std::nullopt) {
                            CachedCard::Later& one = cached.later.emplace_back();
                            if (!later->ok) continue;
                            const ContactCard card = ContactCard::fromVCard(std::move(later->card));
                            one.readable = true;
                            one.uid = card.identifier();
                            if (!card.isGroup) one.keys = personKeys(card.contact);
                        }
                        // What follows the first card stays after it at a
                        // save; with other cards, a deletion keeps them.
                        const std::string_view rest = std::string_view(*bytes).substr(firstEnd);
                        if (!trim(rest).empty())
                            cached.following = std::make_shared<const std::string>(rest);
                        if (!cached.later.empty())
                            cached.preceding = std::make_shared<const std::string>(bytes->substr(0, firstEnd));
                    }
                }
                if (!cached.problem.empty())
                    log(LogLevel::Warning, "address book: skipped " + path.string() + ": " + cached.problem);
            }
            if (!cached.later.empty()) several.push_back({relative, &cached});
            if (!cached.card) {
                problems_.push_back(relative + ": " + cached.problem);
                ++notShown_.unreadable;
                unreadable.insert(relative);
                continue;
            }
            const std::int64_t statusChanged =
                static_cast<std::int64_t>(fst.st_ctim.tv_sec) * 1'000'000'000 + fst.st_ctim.tv_nsec;
            listed.push_back({contents->containers.size() - 1, fileName, &*cached.card, stamp.readOnly, stamp.inode,
                              stamp.modifiedNanoseconds, std::max(stamp.modifiedNanoseconds, statusChanged), &cached});
        }
    }
    // The cards after the first of a file are named, but those another
    // file shows (an import of that file took them in).
    if (!several.empty()) {
        std::map<std::string, std::set<std::string>> filesOfId;
        for (const ListedCard& entry : listed) {
            const std::string& id = entry.card->identifier();
            filesOfId[id.empty() ? entry.fileName.substr(0, entry.fileName.size() - 4) : id].insert(
                contents->containers[entry.container].identifier + "/" + entry.fileName);
        }
        for (const auto& [file, cached] : several) {
            const std::string& relative = file;
            // What the import of the file would do with each: take it in,
            // or skip it as the card before it in the file again (its UID,
            // or its name and first number or address) or as unreadable.
            std::size_t hidden = 0, repeated = 0, broken = 0;
            std::set<std::string> uids, keys;
            auto remember = [&](const std::string& uid, const std::vector<std::string>& of) {
                if (!uid.empty()) uids.insert(uid);
                keys.insert(of.begin(), of.end());
            };
            if (cached->card)
                remember(cached->card->identifier(), cached->card->isGroup ? std::vector<std::string>()
                                                                           : personKeys(cached->card->contact));
            for (const CachedCard::Later& later : cached->later) {
                const bool again = later.readable && ((!later.uid.empty() && uids.count(later.uid)) ||
                                                      std::any_of(later.keys.begin(), later.keys.end(),
                                                                  [&](const std::string& k) { return keys.count(k); }));
                remember(later.uid, later.keys);
                auto shown = later.uid.empty() ? filesOfId.end() : filesOfId.find(later.uid);
                if (shown != filesOfId.end() && !(shown->second.size() == 1 && shown->second.count(relative))) continue;
                ++(!later.readable ? broken : again ? repeated : hidden);
            }
            notShown_.later += hidden + repeated + broken;
            auto name = [&](std::size_t n, const std::string& what) {
                if (n > 0)
                    problems_.push_back(relative + ": " + std::to_string(n) +
                                        (n == 1 ? " more card after its first " : " more cards after its first ") + what);
            };
            name(hidden, std::string(hidden == 1 ? "is" : "are") + " not shown; importing the file (tabulink " +
                             "--import-contacts " + (folder_ / relative).string() + ") takes " +
                             (hidden == 1 ? "it" : "them") + " in");
            name(repeated, std::string(repeated == 1 ? "repeats a card" : "repeat cards") +
                               " before it in the file (the same UID, or the same name and number): not shown, and "
                               "importing the file skips " + (repeated == 1 ? "it" : "them"));
            name(broken, std::string("cannot be read: not shown, and importing the file skips ") +
                             (broken == 1 ? "it" : "them") + ", saying why");
        }
    }

    const std::string wanted = config["defaultContainer"].stringValue();
    contents->defaultContainerId = contents->containers.empty() ? std::string() : contents->containers.front().identifier;
    for (const Container& c : contents->containers)
        if (c.identifier == wanted) contents->defaultContainerId = wanted;
    signature.containers = contents->containers;
    signature.defaultContainerId = contents->defaultContainerId;
    if (baseline) {
        // Unless a save or the watcher has taken a newer picture meanwhile.
        std::lock_guard<std::mutex> watchLock(watchMutex_);
        if (baselinePending_) known_ = std::move(*baseline);
        baselinePending_ = false;
    }
    // Nothing changed since the last load: its contents stand (they are
    // immutable), so a read costs the folder's listing, not a copy of
    // every card.
    if (lastContents_ && signature == lastSignature_) return lastContents_;

    // Two cards with one id (a copy, a backup, another program's doing):
    // both people stay. Which card keeps the id in its account is decided
    // from the picture the last read left (UidHolders); each other one is
    // known by an id made up in memory, its file untouched until it is
    // saved.
    std::vector<UidHolders::Listed> holders;
    holders.reserve(listed.size());
    for (const ListedCard& entry : listed) {
        const std::string& uid = entry.card->identifier();
        const std::string& container = contents->containers[entry.container].identifier;
        const std::string_view file = entry.fileName;
        holders.push_back({container, file, uid.empty() ? file.substr(0, file.size() - 4) : std::string_view(uid),
                           !uid.empty(), entry.inode, entry.modified, entry.cached->digest});
    }
    readPicture();
    std::map<std::string, std::string> recorded;  // an earlier program's owners: UID -> path
    for (const auto& [uid, path] : config["owners"].dictionaryValue()) recorded.emplace(uid, path.stringValue());
    UidHolders::Decision decided = UidHolders::decide(holders, picture_, unreadable, recorded);
    if (!picture_ || !UidHolders::sameForDecisions(*picture_, decided.picture))
        unwrittenPicture.emplace(decided.picture, pictureStamp_);
    picture_ = std::move(decided.picture);

    // Cached cards stay put while they are copied: the map's nodes do not
    // move, and the unseen ones go only afterwards.
    contents->cards.reserve(listed.size());
    for (const UidHolders::Listed& h : holders) ids.emplace(h.id);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ListedCard& entry = listed[i];
        const UidHolders::Decision::Card& role = decided.cards[i];
        const std::string& containerId = contents->containers[entry.container].identifier;
        const std::string id(holders[i].id);
        ContactCard card = *entry.card;
        card.setIdentifier(id);
        if (role.derived) {
            const std::string relative = containerId + "/" + entry.fileName;
            std::string derived = id + "~" + relative;
            for (int n = 2; ids.count(derived); ++n) derived = id + "~" + relative + "~" + std::to_string(n);
            card.setIdentifier(derived);
            ids.insert(derived);
        }
        contents->cards.push_back({containerId, entry.fileName, std::move(card), entry.readOnly, role.copy,
                                   entry.cached->preceding, entry.cached->following, role.copy ? std::string() : id,
                                   role.shared, entry.changed});
    }
    // Cards a save of this store gave a UID of their own are still found by
    // the id they had.
    for (const auto& [former, id] : formerIds_)
        if (ids.count(id) && !ids.count(former)) contents->formerIds.emplace(former, id);
    for (auto it = cache_.begin(); it != cache_.end();)
        it = seen.count(it->first) ? std::next(it) : cache_.erase(it);
    contents->index();
    lastContents_ = contents;
    lastSignature_ = std::move(signature);
    return contents;
}

void FolderContactStore::readPicture() {
    const fs::path path = folder_ / kHoldersFile;
    struct stat st;
    std::optional<FileStamp> now;
    if (::lstat(path.c_str(), &st) == 0) now = stampOf<FileStamp>(st);
    if (pictureRead_ && now == pictureStamp_) return;
    pictureRead_ = true;
    pictureStamp_ = now;
    picture_.reset();
    if (!now) return;
    // A record of hundreds of thousands of cards is a few tens of MiB; a
    // larger file is no record of the store's.
    constexpr off_t kLargestPicture = 64 << 20;
    auto bytes = now->size <= kLargestPicture ? FileManager::readFile(path, nullptr, FileManager::Links::Refuse)
                                              : std::nullopt;
    if (bytes) picture_ = UidHolders::parse(*bytes);
    if (!picture_)
        log(LogLevel::Warning, "address book: " + path.string() +
                                   " could not be read; the holders of shared UIDs are decided afresh");
}

void FolderContactStore::writePicture(const UidHolders::Picture& picture, const std::optional<FileStamp>& base,
                                      bool locked) {
    const bool held = locked || heldByThisThread();
    Error error;
    bool ok = held || lockForSave(&error);
    if (ok) {
        const fs::path path = folder_ / kHoldersFile;
        struct stat st;
        std::optional<FileStamp> now;
        if (::lstat(path.c_str(), &st) == 0) now = stampOf<FileStamp>(st);
        // Another process's read wrote one meanwhile: its picture stands,
        // and the next read starts from it.
        if (now == base) {
            ok = (!now || S_ISREG(st.st_mode)) && FileManager::writeAtomically(path, UidHolders::text(picture), &error);
            if (ok && ::lstat(path.c_str(), &st) == 0) {
                std::lock_guard<std::mutex> lock(cacheMutex_);
                if (pictureStamp_ == base) pictureStamp_ = stampOf<FileStamp>(st);
            }
        }
        if (!held) unlockForSave();
    }
    if (!ok && !pictureUnwritableSaid_.exchange(true))
        log(LogLevel::Warning, "address book: which card holds each UID could not be kept in " +
                                   (folder_ / kHoldersFile).string() +
                                   "; this run remembers it, the next start decides afresh: " +
                                   error.localizedDescription);
}

std::vector<std::string> FolderContactStore::lastProblems() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return problems_;
}

FolderContactStore::CardsNotShown FolderContactStore::lastCardsNotShown() {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return notShown_;
}

namespace {

bool writeAllBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncStoreFolder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes `bytes` to `temp` (made anew, never through a link), with the mode
// of the card it will replace, else 0644; flushed to the disk when `flush`
// (else the caller flushes them, with the other cards of its save).
bool writeTemporary(const fs::path& temp, std::string_view bytes, mode_t mode, bool flush, std::string& failure) {
    ::unlink(temp.c_str());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd.get() >= 0 && ::fchmod(fd.get(), mode) == 0 && writeAllBytes(fd.get(), bytes) &&
              (!flush || ::fsync(fd.get()) == 0);
    const int err = errno;
    if (fd.get() >= 0 && ::close(fd.release()) != 0 && ok) ok = false;
    if (!ok) {
        failure = "cannot write " + temp.string() + ": " + std::strerror(err);
        ::unlink(temp.c_str());
    }
    return ok;
}

// Flushes every file written on the store's file system, all at once: the
// many cards of one save need no flush each, one waiting for the next.
bool flushFileSystemOf(const fs::path& folder, std::string& failure) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0 && ::syncfs(fd.get()) == 0) return true;
    failure = "cannot flush the cards written to " + folder.string() + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool FolderContactStore::commit(const std::vector<CardChange>& changes, Error* error) {
    struct Step {
        const CardChange* change = nullptr;
        fs::path folder;
        fs::path target;
        fs::path undo;       // Write of an existing card in a journaled save: the old card's link
        fs::path temporary;  // Write: the new bytes before their rename
        fs::path trash;      // Trash: where the card goes
        fs::path keptCopy;   // Write: where the text it replaces is kept in the trash, if any
        std::string kept;    // that text
        bool existed = false;
        mode_t mode = 0644;
        bool done = false;
    };
    auto failWith = [&](const std::string& message) {
        return fail(error, kContactsErrorDataAccess, message);
    };

    // Everything that can be checked is checked before any file changes.
    std::vector<Step> steps;
    // A name in the trash of the card's container that nothing has and no
    // other step of this save takes: the card's own, else "<stem>-<n>.vcf".
    std::set<fs::path> trashTaken;
    auto trashPlace = [&](const CardChange& change) {
        const fs::path trash = folder_ / kTrashFolder / change.containerId;
        const std::string stem = change.fileName.substr(0, change.fileName.size() - 4);
        fs::path place = trash / change.fileName;
        struct stat dst;
        for (int n = 2; ::lstat(place.c_str(), &dst) == 0 || trashTaken.count(place); ++n)
            place = trash / (stem + "-" + std::to_string(n) + ".vcf");
        trashTaken.insert(place);
        return place;
    };
    for (const CardChange& change : changes) {
        Step step;
        step.change = &change;
        step.folder = folder_ / change.containerId;
        step.target = step.folder / change.fileName;
        struct stat st;
        step.existed = ::lstat(step.target.c_str(), &st) == 0;
        if (step.existed && !S_ISREG(st.st_mode))
            return failWith(step.target.string() + " is not a regular file; it was left alone");
        if (step.existed && (st.st_mode & S_IWUSR) == 0)
            return failWith("The card " + step.target.string() + " is read-only");
        if (step.existed) step.mode = st.st_mode & 07777;
        if (change.kind == CardChange::Kind::Trash) {
            if (!step.existed) continue;  // gone already: nothing to keep
            step.trash = trashPlace(change);
        } else {
            step.temporary = step.folder / SaveJournal::temporaryName(change.fileName);
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty()) return true;

    // A file of several cards whose first card goes, and a card an import
    // replaces: the text that goes to the trash, kept there before the file
    // is written. Its name is chosen now, so the journal names it.
    for (Step& step : steps) {
        if (step.change->kind != CardChange::Kind::Write) continue;
        step.kept = step.change->trashCopy;
        if (step.change->trashReplaced && step.existed) {
            Error readError;
            auto replaced = FileManager::readFile(step.target, &readError, FileManager::Links::Refuse);
            if (!replaced) return failWith("cannot keep the replaced card in the trash: " + readError.localizedDescription);
            step.kept = *replaced + step.kept;
        }
        if (!step.kept.empty()) step.keptCopy = trashPlace(*step.change);
    }

    // One card is all or nothing by its rename; more need the journal.
    const bool journaled = steps.size() > 1;
    if (journaled) {
        std::vector<SaveJournal::Entry> entries;
        for (Step& step : steps) {
            SaveJournal::Entry e;
            e.containerId = step.change->containerId;
            e.fileName = step.change->fileName;
            if (step.change->kind == CardChange::Kind::Write) {
                e.kind = SaveJournal::Entry::Kind::Write;
                e.created = !step.existed;
                e.length = step.change->bytes.size();
                e.digest = SaveJournal::contentDigest(step.change->bytes);
                e.keptName = step.keptCopy.empty() ? std::string() : step.keptCopy.filename().string();
                if (step.existed) step.undo = step.folder / SaveJournal::undoName(step.change->fileName);
            } else {
                e.kind = SaveJournal::Entry::Kind::Trash;
                e.trashName = step.trash.filename().string();
            }
            entries.push_back(std::move(e));
        }
        Error journalError;
        if (!SaveJournal::write(folder_, entries, &journalError))
            return failWith("cannot record the save: " + journalError.localizedDescription);
    }
    // The old text kept: taken back (with the journal) if the save fails.
    std::vector<fs::path> keptCopies;
    auto dropKeptCopies = [&] {
        for (const fs::path& copy : keptCopies) ::unlink(copy.c_str());
        if (journaled) SaveJournal::remove(folder_);
    };
    for (const Step& step : steps) {
        if (step.keptCopy.empty()) continue;
        Error dirError;
        std::string failure;
        if (!FileManager::createDirectory(step.keptCopy.parent_path(), true, &dirError)) failure = dirError.localizedDescription;
        else if (writeTemporary(step.keptCopy, step.kept, step.mode, true, failure)) keptCopies.push_back(step.keptCopy);
        if (!failure.empty()) {
            dropKeptCopies();
            return failWith("cannot keep the card's old text in the trash: " + failure);
        }
        syncStoreFolder(step.keptCopy.parent_path());
    }

    // The new bytes of every card go beside it and reach the disk before any
    // card is replaced: a save of many cards flushes them all at once.
    std::string failure;
    bool anyWrite = false;
    for (Step& step : steps) {
        if (step.change->kind != CardChange::Kind::Write) continue;
        anyWrite = true;
        if (!writeTemporary(step.temporary, step.change->bytes, step.mode, !journaled, failure)) break;
    }
    if (failure.empty() && journaled && anyWrite) flushFileSystemOf(folder_, failure);

    // Then the renames, all under the lock; the folders are flushed once.
    std::set<fs::path> folders;
    for (Step& step : steps) {
        if (!failure.empty()) break;
        if (step.change->kind == CardChange::Kind::Write) {
            if (!step.undo.empty()) {
                ::unlink(step.undo.c_str());
                if (::link(step.target.c_str(), step.undo.c_str()) != 0) {
                    failure = "cannot keep the old card " + step.target.string() + ": " + std::strerror(errno);
                    break;
                }
            }
            if (::rename(step.temporary.c_str(), step.target.c_str()) != 0) {
                failure = "cannot write " + step.target.string() + ": " + std::strerror(errno);
                break;
            }
        } else {
            Error dirError;
            if (!FileManager::createDirectory(step.trash.parent_path(), true, &dirError)) {
                failure = dirError.localizedDescription;
                break;
            }
            if (::rename(step.target.c_str(), step.trash.c_str()) != 0) {
                failure = "cannot move " + step.target.string() + " to the trash: " + std::strerror(errno);
                break;
            }
            folders.insert(step.trash.parent_path());
        }
        step.done = true;
        folders.insert(step.folder);
    }

    if (failure.empty()) {
        for (const fs::path& folder : folders) syncStoreFolder(folder);
        if (journaled) SaveJournal::remove(folder_);
        for (const Step& step : steps)
            if (!step.undo.empty()) ::unlink(step.undo.c_str());
        std::lock_guard<std::mutex> lock(cacheMutex_);
        for (const CardChange& change : changes)
            if (!change.copyIdentifier.empty()) formerIds_[change.copyIdentifier] = change.identifier;
        return true;
    }

    // Put back what this request changed, last change first.
    bool restored = true;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (!it->done) {
            if (!it->undo.empty()) ::unlink(it->undo.c_str());
            if (!it->temporary.empty()) ::unlink(it->temporary.c_str());
            continue;
        }
        if (it->change->kind == CardChange::Kind::Trash)
            restored = ::rename(it->trash.c_str(), it->target.c_str()) == 0 && restored;
        else if (!it->existed)
            restored = ::unlink(it->target.c_str()) == 0 && restored;
        else
            restored = ::rename(it->undo.c_str(), it->target.c_str()) == 0 && restored;
    }
    for (const fs::path& folder : folders) syncStoreFolder(folder);
    if (restored) {
        dropKeptCopies();
    } else {
        // The journal stays: the next save or start finishes the undo.
        failure += "; the cards written before could not all be put back";
        log(LogLevel::Error, "address book: " + failure);
    }
    return failWith(failure);
}

FolderContactStore::Fingerprint FolderContactStore::fingerprint() {
    Fingerprint out;
    auto note = [&](const std::string& relative) {
        struct stat st;
        if (::lstat((folder_ / relative).c_str(), &st) != 0) return;
        out[relative] = stampOf<FileStamp>(st);
    };
    note(kConfigurationFile);
    for (const std::string& containerName : listFolder(folder_)) {
        if (containerName.starts_with(".")) continue;
        struct stat st;
        if (::lstat((folder_ / containerName).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        out[containerName + "/"] = FileStamp{st.st_ino, 0, 0, false};
        for (const std::string& fileName : listFolder(folder_ / containerName))
            if (isCardFileName(fileName) || fileName == kContainerFile) note(containerName + "/" + fileName);
    }
    return out;
}

void FolderContactStore::didCommit() {
    Fingerprint now = fingerprint();
    std::lock_guard<std::mutex> lock(watchMutex_);
    known_ = std::move(now);
    baselinePending_ = false;
}

void FolderContactStore::watcherBurst() {
    Fingerprint now = fingerprint();
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        // Without a picture of the folder yet nothing says the change is
        // the store's own: it is announced.
        if (!baselinePending_ && now == known_) return;  // only the store's own saves, already announced
        known_ = std::move(now);
        baselinePending_ = false;
    }
    NotificationCenter::defaultCenter().post(kDidChangeNotification);
}

bool FolderContactStore::startWatching(RunLoop& loop, Error* error) {
    if (watcher_) return true;
    {
        // The next read of the store gives the picture that later changes
        // are compared with; no file is looked at here, and no read under
        // way is waited for (this runs on the main loop).
        std::lock_guard<std::mutex> lock(watchMutex_);
        baselinePending_ = true;
    }
    std::weak_ptr<FolderContactStore> weak = weak_from_this();
    watcher_ = StoreWatcher::start(folder_.string(), loop, [weak] {
        if (auto self = weak.lock()) self->watcherBurst();
    });
    if (!watcher_) return failErrno(error, errno, "cannot watch", folder_);
    return true;
}

void FolderContactStore::stopWatching() {
    if (watcher_) watcher_->stop();
    watcher_.reset();
}

}  // namespace pf::addressbook
