// The upload screen on the virtual clock (no bytes are in flight in these
// cases): the address with its port and token, the server while an address
// exists (checked every 20 s), a port that cannot be had, leaving the
// screen, and what becomes of an announced upload: moved in under a free
// name, or refused for its ending, with the reply's receipt filled in.
#include "upload/VTWiFiUploadFileViewController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/util/VTContactsUtil.h"
#include "core/util/VTFileObject.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScreenDescriber.h"
#include "shell/ui/NTNotifyHUD.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/LoopbackClient.h"
#include "tests/upload/UploadScreenHarness.h"
#include "upload/HSServer.h"
#include "upload/RLSocket.h"
#include "upload/VTHTTPConnection.h"
#include "upload/VTUploadReceipt.h"

namespace fs = std::filesystem;
using tabulink::test::UploadScreenHarness;

namespace {

// Shown only: no traffic ever goes to it.
constexpr const char* kShownAddress = "192.0.2.77";

// Each test runs in the temporary home set up by TempHomeTest, on a virtual clock that starts at
// the same fixed second every time.
class UploadScreenTest : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override { TempHomeTest::SetUp(); }
    // The address label's text; it is empty while the screen has no server.
    std::string address(const UploadScreenHarness& h) { return h.screen->IPAddressLabel()->text(); }
    // The tip label's text, which tells the user what to do or what went wrong.
    std::string tip(const UploadScreenHarness& h) { return h.screen->tipLabel()->text(); }

    // As a member, the clock exists before SetUp runs and lasts until after the fixture's
    // teardown, so it covers the harness each test builds.
    pf::ScopedVirtualClock clock_{1'700'000'000};
};

TEST_F(UploadScreenTest, ShowsTheAddressWithPortAndTokenWhileTheServerRuns) {
    UploadScreenHarness h{std::string(kShownAddress)};
    ASSERT_TRUE(h.screen);
    ASSERT_TRUE(h.screen->wifiActive());
    ASSERT_NE(h.port(), 0);
    const std::string token = h.screen->token();
    ASSERT_EQ(token.size(), VTWiFiUploadFileViewController::kTokenLength);
    // The token may use only the characters in this set, and exactly kTokenLength of them.
    EXPECT_EQ(token.find_first_not_of("23456789abcdefghjkmnpqrstuvwxyz"), std::string::npos);
    EXPECT_EQ(address(h), "http://" + std::string(kShownAddress) + ":" + std::to_string(h.port()) + "/" + token + "/");
    EXPECT_EQ(tip(h), "Please enter the above address in the browser in your computer.");
    // The describer gives the screen as text, so the checks can see what a user would read.
    const std::string s = pf::ui::ScreenDescriber::describe();
    EXPECT_NE(s.find("WiFi"), std::string::npos) << s;
    EXPECT_NE(s.find(address(h)), std::string::npos) << s;

    // Each time the screen appears it has a new token and a new server.
    h.close();
    // Once the screen is closed, it holds no server and is not active.
    EXPECT_FALSE(h.screen->server());
    EXPECT_FALSE(h.screen->wifiActive());
    // Pushing the same screen again and spinning once is enough for it to start a new server with
    // a new token.
    h.nav->pushViewController(h.screen, false);
    UploadScreenHarness::spin();
    ASSERT_TRUE(h.screen->wifiActive());
    EXPECT_NE(h.screen->token(), token);
}

TEST_F(UploadScreenTest, LosingTheAddressStopsTheServerAndRegainingItStartsANewOne) {
    UploadScreenHarness h{std::string(kShownAddress)};
    ASSERT_TRUE(h.screen->wifiActive());
    const std::uint16_t port = h.port();
    UploadScreenHarness::setAddress(std::nullopt);
    // This spin stops one second short of the check interval. The next spin of two seconds passes
    // it, so the loss of the address is noticed only then.
    UploadScreenHarness::spin(VTWiFiUploadFileViewController::kCheckSeconds - 1);
    EXPECT_TRUE(h.screen->wifiActive());  // not looked at yet
    UploadScreenHarness::spin(2);
    EXPECT_FALSE(h.screen->wifiActive());
    EXPECT_FALSE(h.screen->server());
    EXPECT_EQ(address(h), "");
    EXPECT_EQ(tip(h), "No WiFi . Wait until you have WiFi ready.");
    // Nothing listens any more.
    tabulink::test::LoopbackClient client(port);
    EXPECT_TRUE(client.waitForClose(5));
    EXPECT_TRUE(client.wasReset());

    UploadScreenHarness::setAddress(std::string(kShownAddress));
    // Once the address is back, one full interval plus a second is allowed for the next check to
    // start a server.
    UploadScreenHarness::spin(VTWiFiUploadFileViewController::kCheckSeconds + 1);
    EXPECT_TRUE(h.screen->wifiActive());
    ASSERT_TRUE(h.screen->server());
    EXPECT_NE(address(h), "");
}

// With no address from the start, the screen never starts a server and shows the waiting tip.
TEST_F(UploadScreenTest, WithoutAnAddressTheScreenWaits) {
    UploadScreenHarness h(std::nullopt);
    EXPECT_FALSE(h.screen->wifiActive());
    EXPECT_FALSE(h.screen->server());
    EXPECT_EQ(address(h), "");
    EXPECT_EQ(tip(h), "No WiFi . Wait until you have WiFi ready.");
}

TEST_F(UploadScreenTest, APortThatCannotBeHadIsSaidAndTriedAgain) {
    // Another listener holds a port; the screen is told to use it.
    class Nobody : public RLSocketDelegate {};
    // A listener with a delegate that does nothing, opened on port 0 so it gets a free port, holds
    // that port for the test.
    auto nobody = std::make_shared<Nobody>();
    auto holder = RLSocket::create(nobody);
    ASSERT_TRUE(holder->acceptOnPort(0));
    const std::string held = std::to_string(holder->localPort());
    UploadScreenHarness h{std::string(kShownAddress)};
    // The screen first comes up on its own port. It is closed, so that its next appearance reads
    // the port variable.
    h.close();
    ::setenv(VTWiFiUploadFileViewController::kPortVariable, held.c_str(), 1);
    h.nav->pushViewController(h.screen, false);
    UploadScreenHarness::spin();
    EXPECT_FALSE(h.screen->wifiActive());
    EXPECT_EQ(address(h), "");
    // The tip names the failure and carries the system's error text.
    EXPECT_TRUE(tip(h).starts_with("The upload server could not start: ")) << tip(h);
    EXPECT_NE(tip(h).find("Address already in use"), std::string::npos) << tip(h);
    // Freed, the port is taken at the next check.
    holder->disconnect();
    UploadScreenHarness::spin(VTWiFiUploadFileViewController::kCheckSeconds + 1);
    EXPECT_TRUE(h.screen->wifiActive());
    EXPECT_EQ(std::to_string(h.port()), held);
}

TEST(UploadScreenPort, ThePortComesFromTheVariableWhenItIsAPort) {
    const struct {
        const char* value;  // nullptr: unset
        std::uint16_t port;
    } cases[] = {{nullptr, 8081}, {"", 8081}, {"0", 0}, {"9000", 9000}, {"65535", 65535},
                 {"65536", 8081}, {"70000", 8081}, {"-1", 8081},   {"80x", 8081},   {"123456", 8081}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv(VTWiFiUploadFileViewController::kPortVariable, c.value, 1);
        else
            ::unsetenv(VTWiFiUploadFileViewController::kPortVariable);
        // The port is read from the environment at each call, so each case sees the value set just
        // before it.
        EXPECT_EQ(VTWiFiUploadFileViewController::configuredPort(), c.port);
    }
    ::unsetenv(VTWiFiUploadFileViewController::kPortVariable);
}

// --- Announced uploads -------------------------------------------------------------

class UploadArrivalTest : public UploadScreenTest {
protected:
    // Posts the announcement as a connection does, for a temporary file
    // holding `bytes`; the receipt it got back.
    std::shared_ptr<VTUploadReceipt> announce(const std::string& name, const std::string& bytes) {
        // Each announcement gets its own temporary file, named with the "upload-test-" prefix and
        // the next count_. The later check for leftovers looks for that prefix.
        const fs::path file = pf::Sandbox::tmp() / ("upload-test-" + std::to_string(++count_));
        tabulink::test::writeFileBytes(file, bytes);
        auto receipt = std::make_shared<VTUploadReceipt>();
        // The receipt is the notification's object and the file's name and path are its user info,
        // so the screen can fill in the receipt as its reply.
        pf::NotificationCenter::defaultCenter().post(
            VTHTTPConnection::kFileUploadedNotification, receipt,
            pf::Dictionary{{"filename", pf::Value(name)}, {"filepath", pf::Value(file.string())}});
        // One spin of the loop comes before the receipt is read, so the screen has had its turn to
        // handle the upload.
        UploadScreenHarness::spin();
        return receipt;
    }
    static std::string document(const std::string& name) {
        // Reads a stored file back from the documents folder by the name it was saved under.
        const auto bytes = tabulink::test::readFileBytes(pf::Sandbox::documents() / name);
        return std::string(bytes.begin(), bytes.end());
    }
    // Counts the announcements, so that no two temporary files share a name.
    int count_ = 0;
};

TEST_F(UploadArrivalTest, AnAcceptedFileIsMovedInUnderAFreeNameAndListed) {
    UploadScreenHarness h{std::string(kShownAddress)};
    // A file that already exists makes "Report.XLSX" collide with it despite the letter case. That
    // upload becomes "Report (2).XLSX", and the next one becomes "Report (3).xlsx".
    tabulink::test::writeFileBytes(pf::Sandbox::documents() / "report.xlsx", "already there");
    // The longest name a file may have, and the same shortened to make room
    // for a number (at a character's start: "é" is two bytes).
    const std::string longest = std::string(249, 'n') + "é.csv";
    // Adding " (2)" needs 4 bytes, so the 251-byte stem must shrink to 247. The cut drops "é"
    // whole and two 'n's: 247 + 4 + 4 = 255.
    const std::string longestAgain = std::string(247, 'n') + " (2).csv";
    const struct {
        std::string sent;
        std::string stored;
        const char* bytes;
    } cases[] = {
        {"Report.XLSX", "Report (2).XLSX", "first"},  // endings and taken names ignore case
        {"Report.xlsx", "Report (3).xlsx", "second"},
        {"list.csv", "list.csv", "a,b\n"},
        {"old.xls", "old.xls", "xls"},
        {longest, longest, "long"},
        {longest, longestAgain, "long again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        auto receipt = announce(c.sent, c.bytes);
        EXPECT_TRUE(receipt->handled);
        EXPECT_EQ(receipt->status, 200);
        EXPECT_EQ(receipt->storedName, c.stored);
        EXPECT_EQ(receipt->message, c.stored + " was saved in File Sharing successfully.");
        EXPECT_EQ(document(c.stored), c.bytes);
    }
    ASSERT_EQ(longest.size(), 255u);
    // Each of the six cases was accepted, so each one is listed. Entry 1 is the second case,
    // holding the 6 bytes "second".
    ASSERT_EQ(h.screen->uploadedFiles().size(), 6u);
    EXPECT_EQ(h.screen->uploadedFiles()[1]->fileName, "Report (3).xlsx");
    EXPECT_EQ(h.screen->uploadedFiles()[1]->fileSize, 6u);
    EXPECT_EQ(document("report.xlsx"), "already there");
    // The temporary files were moved, not copied.
    for (const auto& entry : fs::directory_iterator(pf::Sandbox::tmp()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("upload-test-")) << entry.path();
    const std::string s = pf::ui::ScreenDescriber::describe();
    EXPECT_NE(s.find("Uploaded files"), std::string::npos) << s;
    EXPECT_NE(s.find("Report (3).xlsx"), std::string::npos) << s;
}

TEST_F(UploadArrivalTest, AFileOfAnotherEndingIsRefusedAndSaidSo) {
    UploadScreenHarness h{std::string(kShownAddress)};
    auto receipt = announce("notes.txt", "text");
    EXPECT_TRUE(receipt->handled);
    // The refusal still counts as handled, with status 415 and nothing stored or listed.
    EXPECT_EQ(receipt->status, 415);
    EXPECT_EQ(receipt->message, "The file extension of notes.txt is not accepted.");
    EXPECT_FALSE(fs::exists(pf::Sandbox::documents() / "notes.txt"));
    EXPECT_TRUE(h.screen->uploadedFiles().empty());
    ASSERT_TRUE(h.screen->notifyHUD());
    const std::string s = pf::ui::ScreenDescriber::describe();
    EXPECT_NE(s.find("The file extension of notes.txt is not accepted."), std::string::npos) << s;

    // The browser's page is in the user's language, as its other refusals
    // are (the screen's notice keeps its one wording).
    const std::string language = pf::Device::shared().language();
    // The language is switched only for this one announcement and restored at once, so the rest of
    // the test reads the English wording.
    pf::Device::shared().setLanguage("de");
    receipt = announce("notes.txt", "text");
    pf::Device::shared().setLanguage(language);
    EXPECT_EQ(receipt->status, 415);
    EXPECT_EQ(receipt->message, "Die Dateiendung von notes.txt wird nicht angenommen.");

    // "*" takes every ending.
    h.screen->setAcceptedFileExtensions(std::vector<std::string>{"*"});
    EXPECT_EQ(announce("notes.txt", "text")->status, 200);
}

TEST_F(UploadArrivalTest, ANameThatWouldReorderTheLineIsListedEscaped) {
    UploadScreenHarness h{std::string(kShownAddress)};
    // The name holds the right-to-left override U+202E. It is stored unchanged, but the screen
    // lists the character as the text "<U+202E>" and never raw.
    const std::string name = "invoice\u202E" "vsc.xls";  // reads "invoiceslx.csv" on a screen that obeys it
    auto receipt = announce(name, "data");
    EXPECT_EQ(receipt->status, 200);
    EXPECT_EQ(document(name), "data");
    const std::string s = pf::ui::ScreenDescriber::describe();
    EXPECT_NE(s.find("invoice<U+202E>vsc.xls"), std::string::npos) << s;
    EXPECT_EQ(s.find("\u202E"), std::string::npos) << s;
}

TEST_F(UploadArrivalTest, NobodyTakesAnUploadWhileTheScreenIsClosed) {
    UploadScreenHarness h{std::string(kShownAddress)};
    h.close();
    // A closed screen does not take the announcement: the receipt stays unhandled and nothing is
    // stored.
    auto receipt = announce("late.csv", "late");
    EXPECT_FALSE(receipt->handled);
    EXPECT_FALSE(fs::exists(pf::Sandbox::documents() / "late.csv"));
}

TEST_F(UploadArrivalTest, AFileThatCannotBeMovedInIsSaidWithoutTheHomesPlace) {
    UploadScreenHarness h{std::string(kShownAddress)};
    // A file stands where the documents folder should be: nothing can be
    // moved into it.
    const fs::path documents = pf::Sandbox::documents();
    // The real folder is moved aside and a plain file takes its path, so the move into it fails.
    fs::rename(documents, home() / "Documents.aside");
    tabulink::test::writeFileBytes(documents, "not a folder");
    auto receipt = announce("list.csv", "a,b\n");
    // The folder is restored before the checks, so the home is whole again whatever they find.
    fs::remove(documents);
    fs::rename(home() / "Documents.aside", documents);
    EXPECT_TRUE(receipt->handled);
    EXPECT_EQ(receipt->status, 500);
    // The message gives the file's name and the system's error only, with no path into the home.
    EXPECT_EQ(receipt->message, "The file list.csv could not be saved: Not a directory");
    EXPECT_TRUE(h.screen->uploadedFiles().empty());
}

TEST_F(UploadArrivalTest, UnfinishedUploadsOfAKilledRunAreRemovedAtStart) {
    const fs::path tmp = pf::Sandbox::tmp();
    const fs::path outside = home() / "outside";
    tabulink::test::writeFileBytes(outside, "not the program's");
    const struct {
        const char* name;
        const char* kind;  // "file", "folder" or "link" (to a file outside)
        bool removed;
    } cases[] = {
        {"upload-a1B2c3", "file", true},  // mkstemp's six letters or digits
        {"upload-zzzzzz", "file", true},
        {"upload-test-1", "file", false},  // not of the connection's naming
        {"upload-a1B2c", "file", false},
        {"upload-a1B2c3d", "file", false},
        {"Upload-a1B2c3", "file", false},
        {"upload-ab.def", "file", false},
        {"mine.csv", "file", false},
        {"upload-folder", "folder", false},
        {"upload-linked", "link", false},
    };
    for (const auto& c : cases) {
        const fs::path path = tmp / c.name;
        if (std::string(c.kind) == "folder") fs::create_directory(path);
        else if (std::string(c.kind) == "link") fs::create_symlink(outside, path);
        else tabulink::test::writeFileBytes(path, "half an upload");
    }
    EXPECT_EQ(VTHTTPConnection::removeLeftoverUploads(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // symlink_status checks the link itself, so a link whose target still exists is judged by
        // whether the link is gone.
        EXPECT_EQ(!fs::exists(fs::symlink_status(tmp / c.name)), c.removed);
    }
    // Leaving the link in place also leaves the file outside tmp that it points to.
    EXPECT_TRUE(fs::exists(outside));
}

TEST(UploadFileNames, OnlyTheLastComponentAndOnlyUsableNames) {
    const struct {
        const char* sent;
        const char* stored;  // "" when refused
    } cases[] = {
        {"Report.xlsx", "Report.xlsx"},
        {"../x.xls", "x.xls"},
        {"/etc/passwd.csv", "passwd.csv"},
        {"C:\\Users\\me\\Desktop\\Sheet.xls", "Sheet.xls"},
        {"dir/", ""},
        {"..", ""},
        {"a/..", ""},
        {".", ""},
        {"tab\there.csv", ""},
        {"csi\xc2\x9b" "2J.csv", ""},      // U+009B, a C1 control
        {"nel\xc2\x85.csv", ""},           // U+0085
        {"del\x7f.csv", ""},
        {"latin\xc2\xa0space.csv", "latin\xc2\xa0space.csv"},  // U+00A0 is no control
        {"invoice\xe2\x80\xae" "fdp.csv", "invoice\xe2\x80\xae" "fdp.csv"},  // shown escaped, not refused
        {".param", ""},
        {".hidden.csv", ""},          // the Files tab would not list it
        {"C:\\dir\\.hidden.csv", ""},
        {"not.hidden.csv", "not.hidden.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Both '/' and '\' separate components, so "C:\Users\...\Sheet.xls" gives "Sheet.xls". A
        // trailing separator leaves an empty name.
        const std::string name = VTHTTPConnection::lastNameComponent(c.sent);
        const auto problem = VTHTTPConnection::fileNameProblem(name);
        // A name with any problem counts as refused, shown here as "".
        EXPECT_EQ(problem ? "" : name, c.stored);
    }
    // 251 + 4 = 255 bytes passes, and one more byte is refused. An embedded NUL is refused
    // whatever the length.
    EXPECT_FALSE(VTHTTPConnection::fileNameProblem(std::string(251, 'n') + ".csv"));  // 255 bytes
    EXPECT_TRUE(VTHTTPConnection::fileNameProblem(std::string(252, 'n') + ".csv"));
    EXPECT_TRUE(VTHTTPConnection::fileNameProblem(std::string("a\0b.csv", 7)));
}

}  // namespace
