// The built program on a script: a spreadsheet opened from the Files tab
// gets a photo from the library through the picker and is sent from the
// phone, one personalised message per row, each with the photo.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/photos/PhotoFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string readSheetText(const fs::path& path) {
    const auto bytes = tabulink::test::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A home in `dir` with the sheet guests.csv (a personal text for Ann and
// Bob) and a photo in the library's album Trip; the home.
fs::path guestsHome(const fs::path& dir) {
    const fs::path home = dir / "home";
    fs::create_directories(home / "Documents");
    tabulink::test::writeFileBytes(home / "Documents" / "guests.csv",
                                   "Message,Hello {Name}\nTo\nName,Mobile\nAnn,555-0101\nBob,555-0102\n");
    tabulink::test::photos::writeJpegPhoto(home / "Library" / "Photos" / "Trip" / "beach.jpg", 640, 480);
    return home;
}

TEST(VTSMSExcelProgramTest, AScriptAttachesAPhotoAndSendsEachRowItsOwnText) {
    const fs::path program = tabulink::test::programPath();
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: build the tabulink target first";
    tabulink::test::TempDir dir;
    const fs::path home = guestsHome(dir.path());

    const fs::path script = dir.path() / "script.txt";
    tabulink::test::writeFileBytes(script,
                                   "photo-access authorized\n"
                                   "device texts on\n"
                                   "tap-row \"guests.csv\"\n"
                                   "expect \"Group SMS / 2/2\"\n"
                                   "tap-row \"Add Attachment\"\n"
                                   "alert \"Photos\"\n"
                                   "pick-photo \"Trip/beach.jpg\"\n"
                                   "expect \"[1.0] 640 x 480 px\"\n"
                                   "tap \"vt_sendIcon.png\"\n"
                                   "expect \"How to Send\"\n"
                                   "tap-row \"Local\"\n"
                                   "alert \"OK\"\n"
                                   "wait-for \"New Message\"\n"
                                   "send\n"
                                   "wait-for \"New Message\"\n"
                                   "send\n"
                                   "wait 5\n"
                                   "expect \"Group SMS / 0/2\"\n");
    // The script's waits on the virtual clock: they cost no time.
    using tabulink::test::ProgramRun;
    const auto outcome =
        ProgramRun::run({.arguments = ProgramRun::scriptArguments(home, script), .virtualClock = true});
    EXPECT_EQ(outcome.status, 0) << outcome.output;

    EXPECT_TRUE(fs::exists(home / "Library" / "vt_excel_attachment_1.jpg"));
    EXPECT_TRUE(fs::exists(home / "Library" / "vt_excel_attachment_1_thumb.jpg"));
    std::vector<std::string> messages;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home / "Library" / "Outbox", ec))
        if (entry.path().extension() == ".txt") messages.push_back(readSheetText(entry.path()));
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 2u);
    const struct {
        const char* to;
        const char* body;
    } expected[] = {{"To: 555-0101", "Hello Ann"}, {"To: 555-0102", "Hello Bob"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].body);
        EXPECT_NE(messages[i].find(expected[i].to), std::string::npos) << messages[i];
        EXPECT_NE(messages[i].find(expected[i].body), std::string::npos) << messages[i];
        EXPECT_NE(messages[i].find("Attachment: vt_excel_attachment_1.jpg (public.jpeg"), std::string::npos)
            << messages[i];
    }
}

// The photo files of the spreadsheet screen in the home's library folder.
std::vector<std::string> photoFiles(const fs::path& home) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home / "Library", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vt_excel_attachment_", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A photo added on the spreadsheet screen stays in the library folder only
// while the screen shows it or a waiting send needs it: sent and left, it
// goes; the program ended on the screen, it goes at the next start; a send
// left waiting keeps it until it is discarded.
TEST(VTSMSExcelProgramTest, APhotoStaysOnlyWhileTheScreenOrAWaitingSendNeedsIt) {
    const fs::path program = tabulink::test::programPath();
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: build the tabulink target first";
    const std::vector<std::string> photo = {"vt_excel_attachment_1.jpg", "vt_excel_attachment_1_thumb.jpg"};
    const std::string addPhoto = "photo-access authorized\n"
                                 "device texts on\n"
                                 "tap-row \"guests.csv\"\n"
                                 "tap-row \"Add Attachment\"\n"
                                 "alert \"Photos\"\n"
                                 "pick-photo \"Trip/beach.jpg\"\n"
                                 "expect \"[1.0] 640 x 480 px\"\n";
    const std::string sendFirst = "tap \"vt_sendIcon.png\"\n"
                                  "tap-row \"Local\"\n"
                                  "alert \"OK\"\n"
                                  "wait-for \"New Message\"\n";
    const struct {
        const char* name;
        std::string script;
        std::vector<std::string> after;       // the photo files once the program has ended
        std::string next;                     // the next start's script
        std::vector<std::string> afterNext;   // and once it has ended
    } cases[] = {
        {"sent and left", addPhoto + sendFirst + "send\nwait-for \"New Message\"\nsend\nwait 5\nback\nwait 1\n", {},
         "wait 3\n", {}},
        {"left unsent", addPhoto + "back\nwait 1\n", {}, "wait 3\n", {}},
        {"the program ended on the screen", addPhoto + "wait 1\n", photo, "wait 3\n", {}},
        // The first composer up when the program ends: the send waits for the
        // Files tab, with the photo it attaches.
        {"a send waiting", addPhoto + sendFirst, photo, "wait-for \"[Resume]\" 120\nalert \"Later\"\nwait 1\n", photo},
        {"a send waiting, then discarded", addPhoto + sendFirst, photo,
         "wait-for \"[Discard]\" 120\nalert \"Discard\"\nwait 3\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabulink::test::TempDir dir;
        const fs::path home = guestsHome(dir.path());
        using tabulink::test::ProgramRun;
        for (const auto& [script, expected] : {std::pair{c.script, c.after}, std::pair{c.next, c.afterNext}}) {
            const fs::path file = dir.path() / "script.txt";
            tabulink::test::writeFileBytes(file, script);
            const auto outcome =
                ProgramRun::run({.arguments = ProgramRun::scriptArguments(home, file), .virtualClock = true});
            ASSERT_EQ(outcome.status, 0) << outcome.output;
            EXPECT_EQ(photoFiles(home), expected) << script;
        }
    }
}

}  // namespace
