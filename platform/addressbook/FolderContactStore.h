#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/addressbook/ContactStore.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/addressbook/UidHolders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"

namespace pf::addressbook {

class StoreWatcher;

// The address book as a folder of vCard files (Library/AddressBook/ in the
// home, or $TABULINK_ADDRESSBOOK):
//
//   store.plist               default container, name order, access state
//   .uid-holders              what the last read saw of each card file: its
//                             UID and which card held it (UidHolders)
//   <container id>/           one folder per container; its name is the id
//     container.plist         the container's name and type (optional)
//     <card id>.vcf           one card per contact or group; the UID is the id
//   .trash/<container id>/    cards the program deleted or an import took out
//                             of a file; never removed by it
//   .lock                     flock: saves, imports and a read's record of
//                             .uid-holders take it exclusively, reads shared
//
// Only plain folders and regular files count: a symbolic link, a FIFO or a
// file over 16 MiB in the store is passed over (and logged, and named in
// lastProblems), so the store never reads or writes outside its folder. A
// card that cannot be read is logged with its file and line and passed
// over. The first card of a file is its card; the cards after it are named
// (lastProblems: how many, and that importing the file takes them in) unless
// another file shows them (by UID), and no save of the first removes them:
// its file is written with the text after the first card as it was (a
// deleted first card goes to the trash, the rest stays in the file). A
// UTF-16 file (with its byte-order mark) is read as the text it is, and
// written in UTF-8 when saved; a file in an encoding the store cannot read
// is named with that reason. A card without a UID takes its file's name as
// its id until a save gives it a UID of its own (a new UUID; the old id
// still finds it). Of cards with one id in an account, the one whose file
// is named after the UID keeps it, else the one that held it at the last
// read, however its file was renamed or written anew since (UidHolders
// says how it is followed); the read that decides records what it saw in
// .uid-holders, so no later edit of either file, no copy that appears and
// no restart gives the id to another card. Each other one is read under
// "<uid>~<container>/<file>", an id in memory only: a save of it gives it a
// UID of its own, and the old id still finds it. A card that holds its UID
// in its account, while another account's card keeps the plain id, is read
// under such an id too, but keeps its UID and its account's groups.
//
// A save writes each card under a temporary name, flushes them (one card
// by fsync, several at once by one syncfs) and only then renames them into
// place, under the lock, flushing each folder once; when a later write of
// the same request fails, the files written before it are put back. A save of several cards keeps a
// journal (SaveJournal), so one cut short by a kill is finished or undone as
// a whole when the store is next locked; opening the store also removes
// what such saves left beside the cards. A card whose file has no
// owner-write permission is read-only: the store neither rewrites nor moves
// it, and a request that would is refused at that card and rolled back.
//
// Parsed cards are cached by file identity, size and date, so a fetch reads
// only the files that changed.
//
// Thread safety: every member from any thread; startWatching and
// stopWatching on the loop's thread.
class FolderContactStore : public ContactStore, public std::enable_shared_from_this<FolderContactStore> {
public:
    static constexpr const char* kFolderEnvironment = "TABULINK_ADDRESSBOOK";
    static constexpr const char* kConfigurationFile = "store.plist";
    static constexpr const char* kContainerFile = "container.plist";
    static constexpr const char* kTrashFolder = ".trash";
    static constexpr const char* kLockFile = ".lock";
    static constexpr const char* kHoldersFile = ".uid-holders";

    // $TABULINK_ADDRESSBOOK when set, else Library/AddressBook/ of the home.
    static std::filesystem::path defaultFolder();

    // Opens the store at `folder`, creating the folder, and a local default
    // container when it has none. Null (and the error) when it cannot.
    static std::shared_ptr<FolderContactStore> open(const std::filesystem::path& folder, Error* error = nullptr);

    ~FolderContactStore() override;

    const std::filesystem::path& folder() const { return folder_; }

    // Read from store.plist at every call: Authorized when it says nothing.
    AuthorizationStatus authorizationStatus() override;
    // GivenName unless store.plist says "familyName".
    ContactSortOrder sortOrder() override;
    bool setAuthorizationStatus(AuthorizationStatus status, Error* error = nullptr) override;
    bool setSortOrder(ContactSortOrder order, Error* error = nullptr);

    // A new container folder; its id (a new UUID). Needs no authorisation:
    // the user's own command makes it.
    std::optional<std::string> createContainer(const std::string& name, ContainerType type, Error* error = nullptr);

    // Holds the store's lock across several requests (the import command);
    // saves made meanwhile by this object take it as theirs. Other
    // processes' saves wait.
    bool beginExclusiveUse(Error* error = nullptr);
    void endExclusiveUse();

    // Posts kDidChangeNotification on `loop`'s thread when the folder
    // changes on disk by someone else's hand: a burst of changes gives one
    // notice; the store's own saves give only their own. Looks at no file:
    // the changes are those made after the store's next read, which takes
    // its picture of the folder as it reads (a change before that read is
    // in what it reads).
    bool startWatching(RunLoop& loop, Error* error = nullptr);
    void stopWatching();

    // Cards and folders passed over by the last full read, as
    // "<container>/<file>: line N: why", and the cards after the first of a
    // file, as "<container>/<file>: N more cards after its first are not
    // shown; ...".
    std::vector<std::string> lastProblems();
    // What the last full read did not show, counted apart: files whose
    // (first) card could not be read, cards after the first of a file, and
    // container folders that are links.
    struct CardsNotShown {
        std::size_t unreadable = 0;     // files
        std::size_t later = 0;          // cards
        std::size_t linkedFolders = 0;  // folders
    };
    CardsNotShown lastCardsNotShown();

    // What became of saves cut short that this store found (finished or
    // undone), each said once; empty when there were none.
    std::vector<std::string> takeRecoveries();

    explicit FolderContactStore(std::filesystem::path folder);

protected:
    // The user's own command at work under exclusive use needs no access of
    // the program's.
    bool accessGranted() override;
    std::shared_ptr<const StoreContents> load(bool locked, Error* error) override;
    bool lockForSave(Error* error) override;
    void unlockForSave() override;
    bool commit(const std::vector<CardChange>& changes, Error* error) override;
    void didCommit() override;

private:
    // What identifies a file's present state.
    struct FileStamp {
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool readOnly = false;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    using Fingerprint = std::map<std::string, FileStamp>;  // relative path -> stamp

    struct CachedCard {
        FileStamp stamp;
        std::optional<ContactCard> card;  // nullopt: the file could not be read
        std::string problem;
        // A file of several cards: each card after the first, and the
        // file's text up to the end of its first card; the text after that
        // card, when there is any but blanks.
        struct Later {
            bool readable = false;
            std::string uid;                // empty for one without
            std::vector<std::string> keys;  // personKeys
        };
        std::vector<Later> later;
        std::shared_ptr<const std::string> preceding, following;
        std::string digest;  // of the file's bytes (SaveJournal::contentDigest)
    };

    bool heldByThisThread();
    // With the lock: finishes or undoes a save cut short, if any.
    void finishInterruptedSave();
    bool takeLock(int operation, UniqueFd& fd, Error* error);
    Fingerprint fingerprint();
    void watcherBurst();
    std::optional<Value> readConfiguration();
    bool writeConfiguration(const std::string& key, const Value& value, Error* error);
    // The same with the store's lock held; a null value removes the key.
    bool writeConfigurationLocked(const std::string& key, const Value& value, Error* error);
    // The folder read; a picture of its cards that .uid-holders does not
    // hold yet in `unwrittenPicture`, with the file's stamp it was read at.
    std::shared_ptr<const StoreContents> readFolder(
        bool locked, Error* error,
        std::optional<std::pair<UidHolders::Picture, std::optional<FileStamp>>>& unwrittenPicture);
    // With cacheMutex_: picture_ as .uid-holders holds it, read again when
    // another hand has written it since.
    void readPicture();
    // Writes the picture under the lock (taken unless `locked`), unless
    // another hand wrote .uid-holders since it was read at `base`.
    void writePicture(const UidHolders::Picture& picture, const std::optional<FileStamp>& base, bool locked);

    const std::filesystem::path folder_;

    std::mutex saveMutex_;  // held from lockForSave to unlockForSave, and during exclusive use
    UniqueFd saveLock_;     // the flock of the save in progress

    std::mutex exclusiveMutex_;  // guards the two fields below
    bool exclusive_ = false;
    std::thread::id exclusiveOwner_;

    // What a load found: each card file in order with its stamp, and the
    // containers. Equal signatures give equal contents.
    struct LoadSignature {
        std::vector<std::pair<std::string, FileStamp>> files;
        std::vector<Container> containers;
        std::string defaultContainerId;
        friend bool operator==(const LoadSignature&, const LoadSignature&) = default;
    };

    std::mutex cacheMutex_;  // guards the fields below; held for a whole load
    std::map<std::string, CachedCard> cache_;  // by relative path
    std::vector<std::string> problems_;
    CardsNotShown notShown_;
    std::vector<std::string> recoveries_;
    std::shared_ptr<const StoreContents> lastContents_;  // the last load's, handed out again while unchanged
    // Made-up ids of cards that a save gave a UID of their own (copies, and
    // cards without one that joined a group), and that UID: in memory only,
    // so a caller holding the old id finds the card.
    std::map<std::string, std::string> formerIds_;
    LoadSignature lastSignature_;
    // What the last read saw (nullopt: nothing, or a file that was no
    // picture), and the stamp of .uid-holders when it was last read or
    // written (nullopt: there was none).
    std::optional<UidHolders::Picture> picture_;
    std::optional<FileStamp> pictureStamp_;
    bool pictureRead_ = false;
    std::atomic<bool> pictureUnwritableSaid_{false};

    // Guards the two fields below; held only to read or set them, so the
    // main loop never waits for a load.
    std::mutex watchMutex_;
    Fingerprint known_;  // the folder as this store last saw or made it
    // The watcher has started and known_ waits for the next load (or the
    // watcher's first burst) to be taken.
    bool baselinePending_ = false;
    std::shared_ptr<StoreWatcher> watcher_;
};

}  // namespace pf::addressbook
