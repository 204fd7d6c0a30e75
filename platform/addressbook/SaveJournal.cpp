/*
 * Writes, reads and acts on the folder store's save journal, a property list with a format number
 * and an ordered array of card changes. recover() checks every entry before it touches anything,
 * decides from the cards on disk whether the save finished, and otherwise undoes it in reverse
 * order. It then flushes the folders it changed and removes the journal. removeLeftovers() then
 * scans the top folder and each container folder for names of the store's temporary and companion
 * patterns and unlinks those that are not directories. The checks use lstat, so a symbolic link
 * never counts as a regular file or folder.
 */
#include "platform/addressbook/SaveJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UniqueFd.h"

namespace fs = std::filesystem;

namespace pf::addressbook {

namespace {

constexpr const char* kTrashFolder = FolderContactStore::kTrashFolder;
// A journal whose "format" differs from this number is rejected by parse() and removed as
// unreadable.
constexpr int kFormat = 1;

// A container folder the store reads: one plain name, not hidden.
bool isContainerName(const std::string& name) {
    // Keeps journal values one level deep inside the store: "local" passes, while "../x" (leading
    // dot) and "a/b" (slash) fail.
    return !name.empty() && !name.starts_with(".") && name.find('/') == std::string::npos;
}

// The optional stat lets holdsNewBytes() reuse the size from the same lstat call.
bool isRegularFile(const fs::path& path, struct stat* st = nullptr) {
    struct stat local;
    struct stat& s = st ? *st : local;
    return ::lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// Counts anything at the path, including a dangling symbolic link, so the code never renames over
// it.
bool present(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Flushing the directory makes the renames and unlinks already done in it durable. A folder that
// fails to open is skipped without an error.
void syncJournalFolder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// True when the card at `path` holds exactly the bytes the entry recorded.
bool holdsNewBytes(const fs::path& path, const SaveJournal::Entry& e) {
    struct stat st;
    // Comparing the size first avoids reading a file of the wrong length. The card must match both
    // the length and the digest.
    if (!isRegularFile(path, &st) || static_cast<std::uint64_t>(st.st_size) != e.length) return false;
    auto bytes = FileManager::readFile(path, nullptr, FileManager::Links::Refuse);
    return bytes && bytes->size() == e.length && SaveJournal::contentDigest(*bytes) == e.digest;
}

// ".<name>.XXXXXX": the temporary file of an atomic write of `name`, as
// FileManager::writeAtomically names it.
bool isWriteTemporaryOf(const std::string& entry, bool (*namesFile)(const std::string&)) {
    // Example ".a.vcf.Ab12Z9": its size is 13, index 6 is '.', and the last six characters are
    // alphanumeric, so "a.vcf" is checked. Nine characters is the shortest such name: a dot, one
    // character, a dot and six characters.
    if (entry.size() < 9 || entry[0] != '.' || entry[entry.size() - 7] != '.') return false;
    for (std::size_t i = entry.size() - 6; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return namesFile(entry.substr(1, entry.size() - 8));
}

// Store files whose atomic-write temporaries also count as leftovers.
bool isStoreFile(const std::string& name) {
    return name == FolderContactStore::kConfigurationFile || name == FolderContactStore::kContainerFile ||
           name == FolderContactStore::kHoldersFile || name == SaveJournal::kFileName;
}

// ".<card>.undo" or ".<card>.new".
bool isSaveCompanion(const std::string& entry) {
    for (const char* suffix : {".undo", ".new"}) {
        const std::string s(suffix);
        // Example ".a.vcf.undo": its size 11 is more than 6, and substr(1, 5) gives "a.vcf", which
        // must be a card file name.
        if (entry.size() > s.size() + 1 && entry[0] == '.' && entry.ends_with(s) &&
            isCardFileName(entry.substr(1, entry.size() - 1 - s.size())))
            return true;
    }
    return false;
}

// Whether `trashName` is a name the store gives a card's text in the trash:
// the card's own name, else "<stem>-<n>.vcf".
bool isTrashNameOf(const std::string& trashName, const std::string& fileName) {
    // Example with fileName "x.vcf": "x-2.vcf" is accepted, while "x-02.vcf" (leading zero) and
    // "x-.vcf" (no number) are refused.
    if (trashName == fileName) return true;
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    if (!isCardFileName(trashName) || !trashName.starts_with(stem + "-")) return false;
    const std::string_view n = std::string_view(trashName).substr(stem.size() + 1, trashName.size() - stem.size() - 5);
    return !n.empty() && n.front() != '0' && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One bad entry rejects the whole journal, so recovery never acts on only part of it.
std::optional<std::vector<SaveJournal::Entry>> parse(const Value& root) {
    if (!root.isDictionary() || root["format"].integerValue() != kFormat) return std::nullopt;
    std::vector<SaveJournal::Entry> entries;
    for (const Value& item : root["changes"].arrayValue()) {
        SaveJournal::Entry e;
        const std::string kind = item["kind"].stringValue();
        e.containerId = item["container"].stringValue();
        e.fileName = item["file"].stringValue();
        // The journal names files only inside the store's own folders.
        if (!isContainerName(e.containerId) || !isCardFileName(e.fileName)) return std::nullopt;
        if (kind == "write") {
            e.kind = SaveJournal::Entry::Kind::Write;
            e.created = item["created"].boolValue();
            e.length = static_cast<std::uint64_t>(item["length"].integerValue());
            e.digest = item["digest"].stringValue();
            // Sixteen characters is the length contentDigest() writes.
            if (e.digest.size() != 16) return std::nullopt;
            e.keptName = item["keptFile"].stringValue();
            // A kept name must be a trash name of the same card, so dropKept() can only remove
            // that card's copies.
            if (!e.keptName.empty() && !isTrashNameOf(e.keptName, e.fileName)) return std::nullopt;
        } else if (kind == "trash") {
            e.kind = SaveJournal::Entry::Kind::Trash;
            // Only the card's own text comes back under its name.
            e.trashName = item["trashFile"].stringValue();
            if (!isTrashNameOf(e.trashName, e.fileName)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        entries.push_back(std::move(e));
    }
    // A journal with no changes counts as unreadable.
    if (entries.empty()) return std::nullopt;
    return entries;
}

}  // namespace

std::string SaveJournal::undoName(const std::string& cardFile) { return "." + cardFile + ".undo"; }

std::string SaveJournal::temporaryName(const std::string& cardFile) { return "." + cardFile + ".new"; }

// FNV-1a XORs each byte in and then multiplies. The cast to unsigned char makes bytes above 127
// hash the same whatever the signedness of char.
std::string SaveJournal::contentDigest(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    // The output is zero-padded to 16 lower-case hex digits; the 17th char holds the terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Writes the same keys parse() reads. "keptFile" is left out when no copy is kept.
bool SaveJournal::write(const fs::path& store, const std::vector<Entry>& entries, Error* error) {
    Array changes;
    for (const Entry& e : entries) {
        Dictionary item{{"container", e.containerId}, {"file", e.fileName}};
        if (e.kind == Entry::Kind::Write) {
            item["kind"] = "write";
            item["created"] = e.created;
            // The property list integer is signed, hence the cast.
            item["length"] = static_cast<long long>(e.length);
            item["digest"] = e.digest;
            if (!e.keptName.empty()) item["keptFile"] = e.keptName;
        } else {
            item["kind"] = "trash";
            item["trashFile"] = e.trashName;
        }
        changes.emplace_back(std::move(item));
    }
    return PropertyList::writeFile(store / kFileName, Dictionary{{"format", kFormat}, {"changes", std::move(changes)}},
                                   error);
}

void SaveJournal::remove(const fs::path& store) {
    ::unlink((store / kFileName).c_str());
    syncJournalFolder(store);
}

bool SaveJournal::exists(const fs::path& store) { return present(store / kFileName); }

// Example: Undone with cards 3 and keptOutsideChanges 1 adds the sentence "1 of them had been
// changed since by another program".
std::string SaveJournal::Outcome::description() const {
    switch (kind) {
        case Kind::Nothing: return {};
        case Kind::Finished:
            return "A save of " + std::to_string(cards) + " cards that was cut short had written them all; it was finished.";
        case Kind::Undone: {
            std::string text = "A save of " + std::to_string(cards) +
                               " cards that was cut short was undone: those cards are as they were before it.";
            if (keptOutsideChanges > 0)
                text += " " + std::to_string(keptOutsideChanges) +
                        " of them had been changed since by another program; those changes stay.";
            return text;
        }
        case Kind::Unreadable: return "The record of a save that was cut short could not be read; it was removed.";
    }
    return {};
}

SaveJournal::Outcome SaveJournal::recover(const fs::path& store) {
    Outcome outcome;
    const fs::path journalPath = store / kFileName;
    // With no journal, the outcome is Nothing with zero cards.
    if (!present(journalPath)) return outcome;
    std::optional<std::vector<Entry>> entries;
    // The journal must be a regular file. A failed read is parsed as empty text.
    if (isRegularFile(journalPath))
        if (auto value = PropertyList::valueFromXml(
                FileManager::readFile(journalPath, nullptr, FileManager::Links::Refuse).value_or(std::string())))
            entries = parse(*value);
    // No card has been touched yet, because a bad journal is rejected before any step.
    if (!entries) {
        log(LogLevel::Warning, "address book: " + journalPath.string() + " could not be read; removed");
        ::unlink(journalPath.c_str());
        outcome.kind = Outcome::Kind::Unreadable;
        return outcome;
    }
    // The count includes trash entries as well as written cards.
    outcome.cards = static_cast<int>(entries->size());

    auto cardPath = [&](const Entry& e) { return store / e.containerId / e.fileName; };
    auto trashPath = [&](const Entry& e) { return store / kTrashFolder / e.containerId / e.trashName; };
    // Every entry is checked before anything changes. A trash entry is in its new state when its
    // card name is free and the trash file is regular. One card out of place undoes the whole
    // save.
    bool allNew = true;
    for (const Entry& e : *entries) {
        if (e.kind == Entry::Kind::Write)
            allNew = allNew && holdsNewBytes(cardPath(e), e);
        else
            allNew = allNew && !present(cardPath(e)) && isRegularFile(trashPath(e));
    }

    // A set, so each changed folder is flushed once.
    std::set<fs::path> touched;
    if (allNew) {
        outcome.kind = Outcome::Kind::Finished;
    } else {
        outcome.kind = Outcome::Kind::Undone;
        // Steps are undone in the reverse of the journal's order.
        for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
            const Entry& e = *it;
            const fs::path card = cardPath(e);
            const fs::path folder = store / e.containerId;
            if (e.kind == Entry::Kind::Trash) {
                // A trashed card comes back only while its name is free, so the rename never
                // replaces a card that has appeared since.
                if (!present(card) && isRegularFile(trashPath(e)) && ::rename(trashPath(e).c_str(), card.c_str()) == 0)
                    touched.insert(folder);
                continue;
            }
            const fs::path undo = folder / undoName(e.fileName);
            // The copy of the old text the save kept in the trash goes with
            // the save, but only while the card holds that text again:
            // nothing the trash holds is ever lost, whatever a damaged
            // journal names.
            const fs::path kept = store / kTrashFolder / e.containerId / e.keptName;
            // The kept copy is unlinked only when it is non-empty and the card's current text
            // contains it, so nothing leaves the trash unless the card holds that text again.
            auto dropKept = [&] {
                if (e.keptName.empty() || !isRegularFile(kept)) return;
                const auto copy = FileManager::readFile(kept, nullptr, FileManager::Links::Refuse);
                const auto now = FileManager::readFile(card, nullptr, FileManager::Links::Refuse);
                if (copy && now && !copy->empty() && now->find(*copy) != std::string::npos &&
                    ::unlink(kept.c_str()) == 0)
                    touched.insert(kept.parent_path());
            };
            if (!holdsNewBytes(card, e)) {
                // Never reached, or rewritten since by someone else: what is
                // there stays.
                if (present(card) && isRegularFile(undo)) {
                    // A card that is still the undo link's file (same inode) was never replaced. A
                    // different inode means someone else rewrote it, and that change is counted.
                    struct stat a, b;
                    if (::lstat(card.c_str(), &a) == 0 && ::lstat(undo.c_str(), &b) == 0 && a.st_ino != b.st_ino)
                        ++outcome.keptOutsideChanges;
                }
                dropKept();
                continue;
            }
            // The undo link is renamed back over the card. Failing that, a card the save created
            // is unlinked, and with neither, the new text stays.
            if (isRegularFile(undo)) {
                if (::rename(undo.c_str(), card.c_str()) == 0) {
                    touched.insert(folder);
                    dropKept();
                }
            } else if (e.created) {
                if (::unlink(card.c_str()) == 0) touched.insert(folder);
            } else {
                log(LogLevel::Error, "address book: the old copy of " + card.string() + " is gone; it keeps the new one");
            }
        }
    }
    // The folders are flushed before remove(), so the restored state is durable before the journal
    // goes.
    for (const fs::path& folder : touched) syncJournalFolder(folder);
    remove(store);
    log(LogLevel::Warning, "address book: " + outcome.description());
    return outcome;
}

int SaveJournal::removeLeftovers(const fs::path& store) {
    int removed = 0;
    // Counts only successful unlinks of things that are not directories.
    auto take = [&](const fs::path& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    };
    const auto top = FileManager::contentsOfDirectory(store).value_or(std::vector<std::string>());
    for (const std::string& name : top) {
        // Top-level temporaries of store files, such as the journal's own, are removed.
        if (isWriteTemporaryOf(name, isStoreFile)) take(store / name);
        if (!isContainerName(name)) continue;
        const fs::path folder = store / name;
        struct stat st;
        // Only real directories are scanned; a symbolic link with a container name is skipped.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Undo links, ".new" files and the atomic-write temporaries of cards and store files are
        // removed.
        for (const std::string& entry : FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>()))
            if (isSaveCompanion(entry) || isWriteTemporaryOf(entry, isCardFileName) ||
                isWriteTemporaryOf(entry, isStoreFile))
                take(folder / entry);
    }
    // Logs only when at least one file was removed.
    if (removed > 0)
        log(LogLevel::Info, "address book: removed " + std::to_string(removed) + " files left by interrupted saves");
    return removed;
}

}  // namespace pf::addressbook
