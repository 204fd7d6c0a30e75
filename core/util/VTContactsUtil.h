#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/VTFileObject.h"
#include "platform/foundation/Error.h"

// Utilities of the model, import, send and contacts code: folder paths and
// files of the shared documents folder, spreadsheet cell names, texts, MIME
// types, device facts and errors. Class operations only; no state, so every
// one may be called from any thread.
class VTContactsUtil {
public:
    VTContactsUtil() = delete;

    // The shared documents folder and the library folder, each ending in "/";
    // the private temporary folder, also ending in "/".
    static std::string documentFilePath();
    static std::string libraryFilePath();
    static std::string temporaryFilePath();
    // The first `pattern` ("%@name_%d.jpg") filled with the library folder
    // and n = 1, 2, ... that names nothing there (a dangling link counts as
    // taken) and is none of `reserved`: where a new attachment's picture goes.
    static std::string unusedLibraryFilePath(const std::string& pattern,
                                             const std::vector<std::string>& reserved = {});

    // The files of the documents folder (no folders, no names beginning with
    // ".") whose names end in "." plus one of `extensions` (case-sensitive;
    // an extension "*" admits every file), sorted newest first when
    // `sortType` is non-zero, else by name. Empty when the folder cannot be
    // listed.
    static std::vector<std::shared_ptr<VTFileObject>> getFilesInFileSharingWithExtensions(
        const std::vector<std::string>& extensions, int sortType);
    // The same with the extensions in one text separated by ",".
    static std::vector<std::shared_ptr<VTFileObject>> getFilesInFileSharing(const std::string& extensions,
                                                                          int sortType);
    // Name, modification date and size of the file at `path`; null for a
    // missing path, a folder or attributes that cannot be read.
    static std::shared_ptr<VTFileObject> getFileAttr(const std::string& path);
    // Whether the documents folder holds an entry of that exact name.
    static bool fileExistInFileSharing(const std::string& name);
    // Whether any entry of the documents folder ends in "." plus `extension`.
    static bool fileExtensionExistInFileSharing(const std::string& extension);

    // Searches `rootPath` (ending in "/") for an entry named `name` without
    // regard to case, then each subfolder in turn the same way; the first
    // hit's path, or nullopt. Folders reached through a symbolic link are
    // not entered, so a link back up the tree cannot loop.
    static std::optional<std::string> findFileWithName(const std::string& name, const std::string& rootPath);
    // The same for the first file ending in "." plus one of `extensions`
    // ("*" admits every file).
    static std::optional<std::string> findFileWithExtensions(const std::vector<std::string>& extensions,
                                                             const std::string& rootPath);

    // Why `name` cannot name a file of the user's directly in the documents
    // folder, in the user's language: empty, "." or "..", holding "/" or a
    // NUL byte, or a name the program keeps for its own folders there
    // (".param", ".database"). nullopt when it can.
    static std::optional<std::string> documentFileNameProblem(const std::string& name);

    // A name that no entry of the documents folder has, compared without
    // regard to case: `name` itself, else "base (2).ext", "base (3).ext", ...
    // A name is kept within 255 bytes by shortening its base (or, when the
    // extension leaves no room, the whole name) at a character's start; the
    // last `keptBytes` bytes of the base (a suffix such as "_result") stay
    // whole while the rest of the base leaves room for them.
    static std::string unusedFileNameInSharingFolder(const std::string& name, std::size_t keptBytes = 0);

    // Spreadsheet column letters of a zero-based column: "A" for 0, "Z" for
    // 25, "AA" for 26, "ZZ" for 701, "AAA" for 702; "" for a negative column.
    static std::string colNameInExcel(int column);
    // A1-style name of a zero-based cell: "B3" for row 2, column 1.
    static std::string cellNameInExcel(int row, int column);

    // The tag names between "{" and "}" in order: a "{" (re)starts a tag, a
    // "}" after an open tag ends it; unmatched braces add nothing.
    static std::vector<std::string> getAllTagsFrom(const std::string& body);
    // <0, 0 or >0, ignoring case, surrounding whitespace and every blank.
    static int spaceInsensitiveCompare(const std::string& string1, const std::string& string2);
    // Trimmed of whitespace and line ends, without "-", "(", ")" and " ".
    static std::string trimPhonenumber(const std::string& number);
    // Whether the text holds, ignoring case, one of "</", "/>", "<br>", "<p>",
    // "<h", "<b>", "<i>", "<u>".
    static bool isHTMLText(const std::string& text);
    // A size in kilobytes as "%ld KB", "%.2lf MB" or "%.2lf GB".
    static std::string storage2String(long long kilobytes);
    // The upper-cased first letter of a one-byte first character; in
    // simplified Chinese the pinyin initial of a Chinese first character;
    // "#" for an empty name and anything else.
    static std::string initialLetter(const std::string& name);

    // MIME type by file ending (case-sensitive); "application/octet-stream"
    // for anything unknown.
    static std::string mimeTypeOfFile(const std::string& fileName);
    // The bundle image's resource name for the file's ending
    // ("vt_xlsIcon.png", ..., "vt_fileDefaultIcon.png").
    static std::string getFileTypeIcon(const std::string& fileName);

    // The system version read as a number is below 6 or 7.
    static bool belowOS6();
    static bool belowOS7();
    // The device model as the platform reports it ("iPhone").
    static std::string deviceName();
    // The bundle's name.
    static std::string appName();
    // The IPv4 address of the local interface (see pf::sysconfig); nullopt
    // when there is none.
    static std::optional<std::string> localIPAddress();

    // An error in the application's domain (its bundle name) with `code` and
    // `message` as the text shown to the user.
    static pf::Error errorWithLocalizedMessage(const std::string& message, long code);
};
