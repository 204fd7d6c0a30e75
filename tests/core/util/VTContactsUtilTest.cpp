/*
 * Checks VTContactsUtil's helpers against a throwaway home folder and a stubbed platform: folder
 * paths, picking a free file name in Documents, listing and finding files by extension, file
 * attributes, refused document names, spreadsheet column letters, tag extraction, text helpers,
 * initial letters by language, MIME types and icons, device facts and the local address. The
 * DocumentsFolder fixture makes files with a chosen size and modification time under
 * home()/Documents, so listing order and attributes can be asserted exactly. Tests that change the
 * shared Device or the network interface source set it back at their end, so later tests see the
 * defaults.
 */
#include "core/util/VTContactsUtil.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each test gets TempHomeTest's home(). The first test asserts that the documents, library and
// temporary paths VTContactsUtil reports lie directly under it, so everything these tests create
// and list stays inside that home.
class DocumentsFolder : public tabulink::test::TempHomeTest {
protected:
    // The sharing-folder functions list and search this folder. Names given to makeFile are
    // relative to it and may hold subfolders.
    fs::path docs() const { return home() / "Documents"; }

    // A file of `size` bytes modified at `seconds` since 1970.
    void makeFile(const std::string& name, std::size_t size = 1, double seconds = 1e9) {
        fs::path path = docs() / name;
        // Names such as "sub/deep.xls" or "b/c/Target.csv" need their folders made first. For a
        // plain name this just makes Documents.
        fs::create_directories(path.parent_path());
        tabulink::test::writeFileBytes(path, std::string(size, 'x'));
        // utimes takes the access time, then the modification time. Both get the whole seconds of
        // `seconds` and zero microseconds, so a file made with 3000 reports secondsSince1970 of
        // exactly 3000 in the listing tests.
        timeval times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_usec = times[1].tv_usec = 0;
        // A failed ASSERT here only leaves this helper. The calling test goes on with a file whose
        // date may not be set.
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }

    // Turns a listing into its names, so a whole order is compared in one EXPECT_EQ and a mismatch
    // prints every name.
    static std::vector<std::string> namesOf(const std::vector<std::shared_ptr<VTFileObject>>& files) {
        std::vector<std::string> names;
        for (const auto& f : files) names.push_back(f->fileName);
        return names;
    }
};

TEST_F(DocumentsFolder, FolderPathsEndInASlash) {
    // The trailing slash lets callers append a file name with plain string concatenation.
    EXPECT_EQ(VTContactsUtil::documentFilePath(), docs().string() + "/");
    EXPECT_EQ(VTContactsUtil::libraryFilePath(), (home() / "Library").string() + "/");
    EXPECT_EQ(VTContactsUtil::temporaryFilePath(), (home() / "tmp").string() + "/");
}

// The taken names are made first. Each case then asks for a name and expects either that name,
// when it is free, or the name with " (n)" put before the last dot, where n counts from 2 to the
// first free number. Taken names are matched without regard to case: "list.xls" finds "list.xls"
// and "List (2).XLS" taken and gets "list (3).xls", while the result keeps the case that was asked
// for.
TEST_F(DocumentsFolder, FreeFileNames) {
    makeFile("list.xls");
    makeFile("List (2).XLS");
    makeFile("notes");
    makeFile("a.b.csv");
    makeFile("a.b (2).csv");
    // Leaving "(3)" free between "(2)" and "(4)" shows that the first gap is taken, not the
    // highest number plus one.
    makeFile("a.b (4).csv");
    // Names of the most bytes a file name may have (255), taken.
    const std::string longest = std::string(246, 'x') + "éyyy.csv";  // "é" is two bytes
    const std::string longExtension = "a." + std::string(253, 'e');
    // 246 "x" plus 2 bytes for "é" plus "yyy" plus ".csv" makes 255. "a." plus 253 "e" also makes
    // 255.
    ASSERT_EQ(longest.size(), 255u);
    ASSERT_EQ(longExtension.size(), 255u);
    makeFile(longest);
    makeFile(longExtension);
    // A name whose bytes are no UTF-8 (continuation bytes only): cut at the
    // limit, not emptied.
    const std::string notUtf8(251, '\x80');
    // With ".csv" added, this name is 255 bytes as well.
    makeFile(notUtf8 + ".csv");
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"list.xls", "list (3).xls"},   // other case still taken; no number 1
        {"LIST.XLS", "LIST (3).XLS"},
        {"fresh.xls", "fresh.xls"},
        {"notes", "notes (2)"},          // no dot, no extension
        {"a.b.csv", "a.b (3).csv"},      // split at the last dot
        {"list.xlsx", "list.xlsx"},
        // The number's room is cut from the base, never inside a character.
        {longest, std::string(246, 'x') + " (2).csv"},
        // No room beside the extension: the whole name is cut.
        {longExtension, (std::string("a.") + std::string(249, 'e')) + " (2)"},
        {notUtf8 + ".csv", std::string(247, '\x80') + " (2).csv"},
    };
    // Worked example for `longest`: its base is 251 bytes (246 "x", the two-byte "é", "yyy"). With
    // " (2)" and ".csv" taking 4 bytes each, the base may keep 247 bytes, which would split "é",
    // so only the 246 "x" stay. The non-UTF-8 base has no characters to keep whole, so it is cut
    // to exactly 247 bytes. For `longExtension`, the base "a" cannot shrink enough, so the whole
    // name is cut to 251 bytes and " (2)" is added at its end.
    for (const auto& c : cases) {
        // Several cases share one EXPECT line, so the case's name is put into any failure message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTContactsUtil::unusedFileNameInSharingFolder(c.name), c.expected);
    }

    // A free name past the limit is shortened as a numbered one is; the kept
    // end of its base ("_result") stays whole while the rest leaves room.
    const std::string over = std::string(250, 'y') + "_result.xls";
    // `over` is 261 bytes. Its base "yyy…_result" (257 bytes) must fall to 251 to leave room for
    // ".xls", so the end of the base is cut down to a lone "_".
    EXPECT_EQ(VTContactsUtil::unusedFileNameInSharingFolder(over), std::string(250, 'y') + "_.xls");
    // Asking to keep the last 7 bytes of the base ("_result") moves the cut in front of them: 244
    // "y" plus "_result" plus ".xls" makes 255.
    EXPECT_EQ(VTContactsUtil::unusedFileNameInSharingFolder(over, 7), std::string(244, 'y') + "_result.xls");
    makeFile(std::string(244, 'y') + "_result.xls");
    // Once that shortened name is taken, the numbered name gives up 4 more "y" for " (2)": 240 + 7
    // + 4 + 4 makes 255.
    EXPECT_EQ(VTContactsUtil::unusedFileNameInSharingFolder(over, 7), std::string(240, 'y') + "_result (2).xls");
    // A name that fits is never cut, whatever is kept.
    EXPECT_EQ(VTContactsUtil::unusedFileNameInSharingFolder("fresh_result.xls", 7), "fresh_result.xls");
}

// Listing takes only regular, non-hidden files directly in Documents whose extension equals one
// that was asked for, with case counted. So "d.XLS" is left out of {"xls","csv"}, and the folder
// "folder.xls", the dot file and "sub/deep.xls" do not appear. The second argument picks the
// order: 0 sorts by name without regard to case (A, b, c), and 1 sorts by date, newest first (c at
// 4000, A at 3000, b at 2000).
TEST_F(DocumentsFolder, ListingRules) {
    makeFile("b.xls", 10, 2000);
    makeFile("A.xls", 20, 3000);
    makeFile("c.csv", 30, 4000);
    makeFile("d.XLS");
    makeFile(".hidden.xls");
    makeFile("notes.txt");
    fs::create_directories(docs() / "folder.xls");
    fs::create_directories(docs() / "sub");
    makeFile("sub/deep.xls");

    EXPECT_EQ(namesOf(VTContactsUtil::getFilesInFileSharingWithExtensions({"xls", "csv"}, 0)),
              (std::vector<std::string>{"A.xls", "b.xls", "c.csv"}));
    EXPECT_EQ(namesOf(VTContactsUtil::getFilesInFileSharingWithExtensions({"xls", "csv"}, 1)),
              (std::vector<std::string>{"c.csv", "A.xls", "b.xls"}));
    // The comma-separated form is expected to list the same files, in the same order, as the
    // vector form.
    EXPECT_EQ(namesOf(VTContactsUtil::getFilesInFileSharing("csv,xls", 0)),
              (std::vector<std::string>{"A.xls", "b.xls", "c.csv"}));
    // "*" admits any extension, including "txt" and the upper-case "XLS". It still leaves out the
    // hidden file, folders and files in subfolders.
    EXPECT_EQ(namesOf(VTContactsUtil::getFilesInFileSharingWithExtensions({"*"}, 0)),
              (std::vector<std::string>{"A.xls", "b.xls", "c.csv", "d.XLS", "notes.txt"}));
    EXPECT_TRUE(VTContactsUtil::getFilesInFileSharingWithExtensions({"pdf"}, 0).empty());

    auto files = VTContactsUtil::getFilesInFileSharingWithExtensions({"xls"}, 1);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->fileName, "A.xls");  // newest first
    // Each entry carries the size and the date read from disk, as makeFile set them.
    EXPECT_EQ(files[0]->fileSize, 20u);
    ASSERT_TRUE(files[0]->modified);
    EXPECT_DOUBLE_EQ(files[0]->modified->secondsSince1970, 3000);

    // With Documents removed entirely, the listing is empty rather than an error.
    fs::remove_all(docs());
    EXPECT_TRUE(VTContactsUtil::getFilesInFileSharingWithExtensions({"*"}, 0).empty());
}

// Neither the name order (mid, new, old) nor the order of creation gives new, mid, old, so only a
// sort by date passes.
TEST_F(DocumentsFolder, NewestFirstOrdersByDate) {
    makeFile("old.xls", 1, 1000);
    makeFile("new.xls", 1, 5000);
    makeFile("mid.xls", 1, 3000);
    EXPECT_EQ(namesOf(VTContactsUtil::getFilesInFileSharingWithExtensions({"xls"}, 1)),
              (std::vector<std::string>{"new.xls", "mid.xls", "old.xls"}));
}

// getFileAttr takes a full path and reports only the last path component as fileName; a folder or
// a missing path gives an empty result. The existence checks take a bare name in Documents and
// compare names and extensions with case counted. An empty name is not found.
TEST_F(DocumentsFolder, FileAttributesAndExistence) {
    makeFile("data.csv", 1234, 4000);
    fs::create_directories(docs() / "folder");
    auto file = VTContactsUtil::getFileAttr((docs() / "data.csv").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "data.csv");
    EXPECT_EQ(file->fileSize, 1234u);
    EXPECT_DOUBLE_EQ(file->modified->secondsSince1970, 4000);
    EXPECT_FALSE(VTContactsUtil::getFileAttr((docs() / "folder").string()));
    EXPECT_FALSE(VTContactsUtil::getFileAttr((docs() / "none.csv").string()));

    EXPECT_TRUE(VTContactsUtil::fileExistInFileSharing("data.csv"));
    EXPECT_FALSE(VTContactsUtil::fileExistInFileSharing("DATA.csv"));
    EXPECT_FALSE(VTContactsUtil::fileExistInFileSharing(""));
    EXPECT_TRUE(VTContactsUtil::fileExtensionExistInFileSharing("csv"));
    EXPECT_FALSE(VTContactsUtil::fileExtensionExistInFileSharing("CSV"));
    EXPECT_FALSE(VTContactsUtil::fileExtensionExistInFileSharing("xls"));
}

// findFileWithName searches the whole tree under root and matches the name without regard to case.
// It returns the path with the case found on disk, and "target.csv.bak" does not match
// "target.csv". findFileWithExtensions also searches subfolders; "csv" finds "Target.csv" and
// skips the ".bak" file. For "*", where several files qualify, the expected result is the file at
// the top of root.
TEST_F(DocumentsFolder, FindingFilesInAFolderTree) {
    makeFile("top.txt");
    makeFile("a/inner.XLS");
    makeFile("b/c/Target.csv");
    makeFile("b/target.csv.bak");
    // Results are expected to be this root followed by the path relative to it.
    const std::string root = docs().string() + "/";
    // A link back up the tree must not send the search round in circles.
    fs::create_directory_symlink(docs(), docs() / "a" / "loop");

    EXPECT_EQ(VTContactsUtil::findFileWithName("TOP.TXT", root), root + "top.txt");
    EXPECT_EQ(VTContactsUtil::findFileWithName("target.csv", root), root + "b/c/Target.csv");
    EXPECT_EQ(VTContactsUtil::findFileWithName("nothing", root), std::nullopt);
    EXPECT_EQ(VTContactsUtil::findFileWithExtensions({"XLS"}, root), root + "a/inner.XLS");
    EXPECT_EQ(VTContactsUtil::findFileWithExtensions({"csv"}, root), root + "b/c/Target.csv");
    EXPECT_EQ(VTContactsUtil::findFileWithExtensions({"pdf"}, root), std::nullopt);
    EXPECT_EQ(VTContactsUtil::findFileWithExtensions({"*"}, root), root + "top.txt");
}

// A name given to a file in the documents folder names a file right there,
// never one of the program's own folders.
TEST(VTContactsUtil, DocumentFileNamesThatAreRefused) {
    // Only ".param" and ".database" are reserved. A longer name that starts with them, the same
    // word without the dot, and other dot files are allowed. Names that are empty or only dots ask
    // for a name, and any "/" is refused, which also covers "../".
    const struct {
        const char* name;
        std::optional<std::string> problem;
    } cases[] = {
        {"list.xls", std::nullopt},
        {"my list (2).csv", std::nullopt},
        {".hidden.csv", std::nullopt},
        {".paramx", std::nullopt},
        {"param", std::nullopt},
        {".param", "The name .param is kept for the app's own files."},
        {".database", "The name .database is kept for the app's own files."},
        {"", "Please give the file a name."},
        {".", "Please give the file a name."},
        {"..", "Please give the file a name."},
        {"a/b.xls", "A file name cannot hold \"/\"."},
        {"../list.xls", "A file name cannot hold \"/\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTContactsUtil::documentFileNameProblem(c.name), c.problem);
    }
    // An embedded NUL byte gives some problem text. The string is built with an explicit length
    // because a C string would end at the NUL.
    EXPECT_TRUE(VTContactsUtil::documentFileNameProblem(std::string("a\0b", 3)));
}

// Columns are zero-based and lettered as in a spreadsheet. After Z come two letters, so 26 is AA,
// 701 is ZZ (26 + 26 × 26 − 1), and 702 starts three letters. 16383 gives XFD: 24 × 676 + 6 × 26 +
// 4 = 16384, which is one more than the zero-based index. A negative column gives no letters.
TEST(VTContactsUtil, ColumnLettersAndCellNames) {
    const struct {
        int column;
        const char* letters;
    } cases[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {51, "AZ"},   {52, "BA"},
                 {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(VTContactsUtil::colNameInExcel(c.column), c.letters);
    }
    // cellNameInExcel takes the row first and then the column, both zero-based. It writes the
    // column letters before the one-based row, so row 2, column 1 is B3.
    EXPECT_EQ(VTContactsUtil::cellNameInExcel(2, 1), "B3");
    EXPECT_EQ(VTContactsUtil::cellNameInExcel(0, 26), "AA1");
}

// A tag is the text from a "{" to the next "}". A later "{" starts the tag afresh ("{a{b}" gives
// "b"), an unclosed "{x" at the end gives nothing, and lone "}" are skipped. "{}" gives an empty
// tag, and repeated tags are kept in order.
TEST(VTContactsUtil, Tags) {
    const struct {
        const char* body;
        std::vector<std::string> tags;
    } cases[] = {
        {"Hi {First Name}, {x", {"First Name"}},
        {"{a{b}", {"b"}},
        {"{}", {""}},
        {"} {a} } {b}", {"a", "b"}},
        {"{Zoë} {Zoë}", {"Zoë", "Zoë"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(VTContactsUtil::getAllTagsFrom(c.body), c.tags);
    }
}

TEST(VTContactsUtil, Texts) {
    // spaceInsensitiveCompare drops all whitespace, tabs included, and ignores case before
    // comparing. The sign of its result gives the order, so "b c" sorts after "A".
    EXPECT_EQ(VTContactsUtil::spaceInsensitiveCompare(" First Name\t", "firstname"), 0);
    EXPECT_LT(VTContactsUtil::spaceInsensitiveCompare("a", "B"), 0);
    EXPECT_GT(VTContactsUtil::spaceInsensitiveCompare("b c", "A"), 0);
    // In these cases trimPhonenumber keeps digits, "+" and ".", and drops spaces, parentheses,
    // hyphens and the line ending.
    EXPECT_EQ(VTContactsUtil::trimPhonenumber(" (555) 123-4567 \r\n"), "5551234567");
    EXPECT_EQ(VTContactsUtil::trimPhonenumber("+61 4.12"), "+614.12");

    const struct {
        const char* text;
        bool html;
    } html[] = {{"<B>bold", true}, {"line<BR>", true}, {"x/>", true}, {"</div>", true}, {"<H1>", true},
                {"a < b > c", false}, {"plain", false}, {"<br/", false}, {"<i>", true}};
    // Opening, closing and self-closing tags count whatever their case. Angle brackets around
    // spaced text, or an unclosed "<br/", do not count.
    for (const auto& c : html) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VTContactsUtil::isHTMLText(c.text), c.html);
    }

    // storage2String takes kilobytes. Below 1024 it prints whole KB; above that it prints MB, then
    // GB, with two decimals. 1536 KB is 1.50 MB. 1048575 KB is 1023.999 MB, which prints as
    // 1024.00 MB, because the unit only changes to GB at 1048576.
    const struct {
        long long kilobytes;
        const char* text;
    } sizes[] = {{0, "0 KB"},          {1023, "1023 KB"},          {1024, "1.00 MB"},
                 {1536, "1.50 MB"},    {1048575, "1024.00 MB"},   {1048576, "1.00 GB"},
                 {3145728, "3.00 GB"}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.kilobytes);
        EXPECT_EQ(VTContactsUtil::storage2String(c.kilobytes), c.text);
    }
}

// Each case sets the language on the shared Device before asking. A leading ASCII letter is
// upper-cased and a leading digit is kept. Other first characters give "#", except under
// "zh-Hans", where Chinese characters map to a Latin letter, the two boundary characters included.
TEST(VTContactsUtil, InitialLetters) {
    const struct {
        const char* language;
        const char* name;
        const char* letter;
    } cases[] = {
        {"en", "", "#"},
        {"en", "anna", "A"},
        {"en", "1st", "1"},
        {"en", "\xc3\xa9mile", "#"},  // two bytes in UTF-8
        {"en", "\xe5\xbc\xa0\xe4\xb8\x89", "#"},  // 张三 outside simplified Chinese
        {"zh-Hans", "zoe", "Z"},
        {"zh-Hans", "\xe5\xbc\xa0\xe4\xb8\x89", "Z"},  // 张 zhang
        {"zh-Hans", "\xe6\x9d\x8e", "L"},              // 李 li
        {"zh-Hans", "\xe7\x8e\x8b", "W"},              // 王 wang
        {"zh-Hans", "\xe9\x99\x88", "C"},              // 陈 chen
        {"zh-Hans", "\xe5\x95\x8a", "A"},              // 啊, the first boundary
        {"zh-Hans", "\xe5\xba\xa7", "Z"},              // 座, the last boundary
        {"zh-Hans", "\xe3\x81\x82", "#"},              // あ, not Chinese
        {"zh-Hans", "\xf0\x9f\x98\x80", "#"},          // four bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.name);
        pf::Device::shared().setLanguage(c.language);
        EXPECT_EQ(VTContactsUtil::initialLetter(c.name), c.letter);
    }
    // Resetting here keeps later tests from running with the last case's language.
    pf::Device::shared().reset();
}

// The MIME type and the icon each follow the text after the last dot, with case counted, and come
// from separate tables. So "a.jpg" gets the JPEG icon but application/octet-stream, "a.mp3" gets
// an icon but no specific MIME type, and "a.dot" gets a MIME type but the default icon. A name
// with no dot, or with an upper-case extension, gets both defaults.
TEST(VTContactsUtil, MimeTypesAndIcons) {
    const struct {
        const char* name;
        const char* mime;
        const char* icon;
    } cases[] = {
        {"a.txt", "text/plain", "vt_txtIcon.png"},
        {"a.xls", "application/vnd.ms-excel", "vt_xlsIcon.png"},
        {"a.csv", "application/vnd.ms-excel", "vt_csvIcon.png"},
        {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "vt_xlsxIcon.png"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "vt_docxIcon.png"},
        {"a.dot", "application/msword", "vt_fileDefaultIcon.png"},
        {"a.jpeg", "image/jpeg", "vt_jpgIcon.png"},
        {"a.jpg", "application/octet-stream", "vt_jpgIcon.png"},
        {"a.XLS", "application/octet-stream", "vt_fileDefaultIcon.png"},
        {"a.tar.zip", "application/zip", "vt_zipIcon.png"},
        {"a.potx", "application/vnd.openxmlformats-officedocument.presentationml.template", "vt_fileDefaultIcon.png"},
        {"a.mp3", "application/octet-stream", "vt_mp3Icon.png"},
        {"xls", "application/octet-stream", "vt_fileDefaultIcon.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTContactsUtil::mimeTypeOfFile(c.name), c.mime);
        EXPECT_EQ(VTContactsUtil::getFileTypeIcon(c.name), c.icon);
    }
}

TEST(VTContactsUtil, DeviceFactsAndErrors) {
    // The model and the system version come from the shared Device, so setting them here decides
    // the answers.
    pf::Device::shared().setModel("iPod touch");
    EXPECT_EQ(VTContactsUtil::deviceName(), "iPod touch");
    pf::Device::shared().setSystemVersion("6.1");
    // With system version 6.1, the below-6 check is false and the below-7 check holds.
    EXPECT_FALSE(VTContactsUtil::belowOS6());
    EXPECT_TRUE(VTContactsUtil::belowOS7());
    pf::Device::shared().reset();
    EXPECT_EQ(VTContactsUtil::appName(), "Tabulink");

    // The error's domain is expected to be the app name, and its code and text are expected to be
    // as passed.
    pf::Error error = VTContactsUtil::errorWithLocalizedMessage("Something failed", -1);
    EXPECT_EQ(error.domain, "Tabulink");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription, "Something failed");
}

TEST(VTContactsUtil, LocalAddressComesFromTheInterfaceList) {
    pf::sysconfig::NetworkInterfaces::setSource([] {
        return std::vector<pf::sysconfig::InterfaceAddress>{{"lo", true, "127.0.0.1", true, true},
                                                            {"eth0", true, "10.0.0.7", true, false}};
    });
    EXPECT_EQ(VTContactsUtil::localIPAddress(), "10.0.0.7");
    pf::sysconfig::NetworkInterfaces::setSource([] { return std::vector<pf::sysconfig::InterfaceAddress>{}; });
    EXPECT_EQ(VTContactsUtil::localIPAddress(), std::nullopt);
    // An empty function clears the stub, so later code does not see this list.
    pf::sysconfig::NetworkInterfaces::setSource({});
}

}  // namespace
