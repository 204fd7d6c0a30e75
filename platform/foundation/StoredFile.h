#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

// The program's own stored files (settings, parameters, templates, accounts,
// batches): regular files inside the home.
//
// Whatever stands in a stored file's place is not trusted. Anything but a
// regular file there (a symbolic link, a FIFO, a device, a folder) is
// refused: never opened in a way that could block, never followed, never
// read without end. So is a path one of whose folders inside the home is a
// symbolic link, which could lead the file out of the home.
//
// Loading at start: a file that cannot be read, or holds no property list of
// the expected kind, is moved aside under a telling name ("<name>.unreadable",
// else the first free "<name>.unreadable-N", never replacing an earlier
// copy) and logged, and its owner starts afresh; the user's data stays there
// to be looked at. A folder in the file's place is left where it is (it may
// hold anything): it is refused, and so are saves, which say so. Every file
// set aside is also kept in a list for the program to tell the user
// (takeSetAside), and announced with kSetAsideNotification.
//
// The home's Documents folder may be a symbolic link to a folder the user
// keeps elsewhere: it is the documents folder wherever it leads, for the
// stored files inside it as for every other documents operation.
//
// Saves replace the file all at once (FileManager::writeAtomically). The
// temporary file of a save that was cut short (the process was killed
// mid-write) is removed when the file is next loaded.
//
// Stateless; safe from any thread, but an owner must not load its file while
// another thread saves it.
class StoredFile {
public:
    // A stored file set aside, for the notice that tells the user.
    struct SetAside {
        std::string what;             // the file's contents ("message templates")
        std::filesystem::path path;   // the stored file
        std::filesystem::path aside;  // where the unreadable file (or its copy) is now
        // False: the file was moved and its owner started afresh. True: the
        // file stays, its owner holds what it could read, and `aside` is a
        // copy of the whole (copyAside).
        bool copied = false;
    };
    // The most names tried for copies set aside ("-2" up to this).
    static constexpr int kMaxAsideNames = 1000;
    // The largest property list loaded. A file past it is set aside unread:
    // it holds no settings the program writes (an older version kept whole
    // batches in its settings, 70 MB for the largest sheet that can be sent),
    // and parsing gigabytes would stall the start or exhaust memory.
    static constexpr std::uintmax_t kMaxPropertyListBytes = 128u << 20;
    // Posted on the thread that set a file aside, without user info.
    static constexpr const char* kSetAsideNotification = "StoredFileSetAsideNotification";
    // The files set aside since the last call, oldest first; the list is then
    // empty. Any thread.
    static std::vector<SetAside> takeSetAside();

    // The whole file. nullopt with a POSIX-domain error when it is missing
    // (ENOENT), not a regular file, behind a link, or cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& path, Error* error = nullptr);

    // Replaces the file's contents all at once. Refused (false and the
    // error) when something other than a regular file is in its place or a
    // folder on the way inside the home is a link; nothing is written then.
    [[nodiscard]] static bool write(const std::filesystem::path& path, std::string_view bytes, Error* error = nullptr);
    [[nodiscard]] static bool writePropertyList(const std::filesystem::path& path, const Value& value,
                                                Error* error = nullptr);

    // Loads a property list as an owner does at start: first removes what
    // interrupted saves left; then nullopt, quietly, when there is no file
    // (a first start); nullopt after moving the file aside (logged) when it
    // cannot be read, is no property list, or its root is not of `rootKind`;
    // nullopt (logged) when a folder stands in its place. A file larger than
    // kMaxPropertyListBytes is moved aside unread.
    // `what` names the file's contents in the log ("message templates").
    static std::optional<Value> loadPropertyList(const std::filesystem::path& path, Value::Kind rootKind,
                                                 std::string_view what);

    // Renames what is at `path` (never following it) to "<name>.unreadable"
    // or the first free "<name>.unreadable-N", and logs that and `why`. The
    // new path; nullopt (logged) when it could not be moved. Listed for the
    // start-up notice (takeSetAside) unless AlreadyTold: its owner has already
    // told the user in its own words.
    enum class Notice { List, AlreadyTold };
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view what,
                                                          std::string_view why, Notice notice = Notice::List);
    // For a file that reads but holds entries its owner cannot read (which
    // its next save would drop): copies the whole file, as it is, to the
    // first free "<name>.unreadable[-N]", and logs that and `why`; the file
    // itself stays. When an earlier copy there holds the very same bytes, it
    // is the answer and nothing new is made or told. nullopt (logged) when
    // no copy could be made.
    static std::optional<std::filesystem::path> copyAside(const std::filesystem::path& path, std::string_view what,
                                                          std::string_view why);

    // Removes the temporary files that interrupted saves of `path` left
    // beside it ("." + name + "." + six letters or digits, as
    // writeAtomically names them). Answers how many went.
    static int removeInterruptedSaves(const std::filesystem::path& path);

    // False when a folder on the way from the home to `path` is a symbolic
    // link, the Documents folder leading to a folder aside; true otherwise
    // (a missing folder leads nowhere, and the folders of a path outside the
    // home are not looked at).
    static bool foldersOnTheWayArePlain(const std::filesystem::path& path);
};

}  // namespace pf
