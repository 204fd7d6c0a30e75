// The upload screen's server on loopback, on the real clock (bytes are in
// flight): the page under its token, its ranges, the pages that say why a
// request was refused, an upload through the page's form in Debian's
// chromium (driven by playwright-core, which reads the refusals too),
// hostile uploads from python3, and a bounded load from h2load. Each case's browser, scripts and
// files live in its own scratch folder; the screenshot of the browser's last
// page is kept under the build folder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/VTFileObject.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/ChildWhileServing.h"
#include "tests/upload/LoopbackClient.h"
#include "tests/upload/UploadScreenHarness.h"
#include "upload/HSServer.h"
#include "upload/VTHTTPConnection.h"

namespace fs = std::filesystem;
using tabulink::test::LoopbackClient;
using tabulink::test::ProgramRun;
using tabulink::test::UploadScreenHarness;

namespace {

fs::path sourceDir() {
    const char* s = std::getenv("TABULINK_SOURCE_DIR");
    return s ? fs::path(s) : fs::current_path();
}

std::string readText(const fs::path& path) {
    const auto bytes = tabulink::test::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// No upload's temporary file is left behind.
void expectNoTemporaryUploads() {
    for (const std::string& name : namesIn(pf::Sandbox::tmp()))
        EXPECT_FALSE(name.starts_with("upload-")) << "left behind: " << name;
}

class UploadEndToEndTest : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        scratch = dir.path();
        harness = std::make_unique<UploadScreenHarness>();
        ASSERT_TRUE(harness->screen);
        ASSERT_NE(harness->port(), 0);
    }
    void TearDown() override { harness.reset(); }

    // A client program run while the screen serves, with HOME and TMPDIR in
    // the case's scratch folder.
    ProgramRun::Ended runClient(const fs::path& program, std::vector<std::string> arguments, double limit = 120) {
        fs::create_directories(scratch / "tmp");
        ProgramRun::Options options;
        options.program = program;
        options.arguments = std::move(arguments);
        options.log = scratch / (program.filename().string() + ".log");
        options.variables = {{"HOME", scratch.string()}, {"TMPDIR", (scratch / "tmp").string()}};
        options.secondsLimit = static_cast<unsigned>(limit) + 10;
        return tabulink::test::runWhileServing(options, limit);
    }

    tabulink::test::TempDir dir;
    fs::path scratch;
    std::unique_ptr<UploadScreenHarness> harness;
};

TEST_F(UploadEndToEndTest, ThePageComesOnGetAndHeadUnderTheTokenOnly) {
    const std::string token = harness->screen->token();
    LoopbackClient client(harness->port());
    client.send("GET /" + token + "/ HTTP/1.1\r\nHost: h\r\n\r\nHEAD /" + token + "/any/path?q=1 HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2, 20, {1}));
    auto replies = client.responses({1});
    ASSERT_EQ(replies.size(), 2u);
    const std::string page =
        "<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/><title>Import "
        "Contacts</title></head><body><table border=\"0\"  cellspacing=\"10\" cellpadding=\"1\" width=\"100%\" "
        "style=\"MARGIN-TOP: 20px;\" ><tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
        "Arial,Helvetica,sans-serif; \">Please select a file to upload to Tabulink.</td><tr><td "
        "align=\"center\"><form name='form' method='post' action='upload' enctype='multipart/form-data'><input "
        "type='file' name='file' size=40> <br> <br> <input type='submit' name='Submit' "
        "value='Upload'></td></table></body></html>";
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[0].body, page);
    EXPECT_EQ(replies[0].headers.value("Content-Type").value_or(""), "text/html; charset=UTF-8");
    EXPECT_EQ(replies[1].status, 200);
    EXPECT_EQ(replies[1].headers.value("Content-Length").value_or(""), std::to_string(page.size()));
    EXPECT_TRUE(replies[1].body.empty());

    for (const std::string& path :
         std::vector<std::string>{"/", "/" + token, "/upload", "/x" + token + "/", "/" + token + "x/"}) {
        SCOPED_TRACE(path);
        LoopbackClient other(harness->port());
        other.send("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_TRUE(other.waitForResponses(1));
        EXPECT_EQ(other.responses()[0].status, 404);
    }
}

TEST_F(UploadEndToEndTest, RangesOfThePageKeepTheirOwnFraming) {
    const std::string token = harness->screen->token();
    const std::string get = "GET /" + token + "/ HTTP/1.1\r\nHost: h\r\n";
    LoopbackClient whole(harness->port());
    whole.send(get + "\r\n");
    ASSERT_TRUE(whole.waitForResponses(1));
    const std::string page = whole.responses()[0].body;
    ASSERT_GT(page.size(), 200u);
    const std::string total = std::to_string(page.size());
    const struct {
        const char* range;
        int status;
        const char* type;  // the reply's own; "multipart": multipart/byteranges with a boundary
        std::string body;
    } cases[] = {
        {"bytes=0-9", 206, "text/html; charset=UTF-8", page.substr(0, 10)},
        {"bytes=-5", 206, "text/html; charset=UTF-8", page.substr(page.size() - 5)},
        {"bytes=0-9,20-29", 206, "multipart", ""},
        {"bytes=0-9,5-14", 200, "text/html; charset=UTF-8", page},  // overlapping: the whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        LoopbackClient client(harness->port());
        client.send(get + "Range: " + c.range + "\r\n\r\n");
        ASSERT_TRUE(client.waitForResponses(1));
        const auto reply = client.responses()[0];
        EXPECT_EQ(reply.status, c.status);
        const std::string type = reply.headers.value("Content-Type").value_or("");
        if (std::string(c.type) != "multipart") {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(reply.body, c.body);
            continue;
        }
        const std::string prefix = "multipart/byteranges; boundary=";
        ASSERT_TRUE(type.starts_with(prefix)) << type;
        const std::string boundary = type.substr(prefix.size());
        const auto part = [&](std::size_t from, std::size_t to) {
            return "\r\n--" + boundary + "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Range: bytes " +
                   std::to_string(from) + "-" + std::to_string(to) + "/" + total + "\r\n\r\n" +
                   page.substr(from, to - from + 1);
        };
        EXPECT_EQ(reply.body, part(0, 9) + part(20, 29) + "\r\n--" + boundary + "--\r\n");
    }
}

TEST_F(UploadEndToEndTest, EveryRefusalCarriesAPageThatSaysWhy) {
    const std::string token = harness->screen->token();
    const std::string under = "/" + token + "/upload";
    const struct {
        const char* name;
        std::string request;
        int status;
        const char* says;
        bool form;  // the upload page with its form, else a short text
    } cases[] = {
        {"another address", "GET /elsewhere HTTP/1.1\r\nHost: h\r\n\r\n", 404,
         "This is not the address the upload screen shows.", false},
        {"a method the page does not take", "DELETE " + under + " HTTP/1.1\r\nHost: h\r\n\r\n", 405,
         "The upload page does not take DELETE requests.", true},
        {"an old HTTP", "GET /" + token + "/ HTTP/1.0\r\n\r\n", 505, "The browser's HTTP version is not supported.",
         true},
        {"a body length that is no number", "POST " + under + " HTTP/1.1\r\nHost: h\r\nContent-Length: 5x\r\n\r\n",
         400, "The browser's request could not be understood.", true},
        {"a body over the file's limit and the form's",
         "POST " + under + " HTTP/1.1\r\nHost: h\r\nContent-Length: " +
             std::to_string(VTHTTPConnection::kMaxFileBytes + VTHTTPConnection::kMaxFormBytes + 1) + "\r\n\r\n",
         413, "A file cannot be larger than 100 MiB.", true},
        {"no form", "POST " + under + " HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi",
         400, "The upload is not a form with a file.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(harness->port());
        client.send(c.request);
        ASSERT_TRUE(client.waitForResponses(1));
        const auto reply = client.responses()[0];
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.headers.value("Content-Type").value_or(""), "text/html; charset=UTF-8");
        EXPECT_NE(reply.body.find("id=\"outcome\""), std::string::npos) << reply.body;
        // As the page writes it: an apostrophe is escaped.
        std::string written;
        for (const char* p = c.says; *p; ++p) written += *p == '\'' ? std::string("&#39;") : std::string(1, *p);
        EXPECT_NE(reply.body.find(written), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("<form") != std::string::npos, c.form) << reply.body;
        // Nothing of the home's place shows.
        EXPECT_EQ(reply.body.find(pf::Sandbox::home().string()), std::string::npos) << reply.body;
    }
    // A refusal of HEAD has its page's length, without the page.
    LoopbackClient head(harness->port());
    head.send("HEAD /elsewhere HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(head.waitForResponses(1, 20, {0}));
    const auto reply = head.responses({0})[0];
    EXPECT_EQ(reply.status, 404);
    EXPECT_GT(std::stoul(reply.headers.value("Content-Length").value_or("0")), 0u);
    head.shutdownWriting();
    ASSERT_TRUE(head.waitForClose());
    EXPECT_EQ(head.received().size(), head.received().find("\r\n\r\n") + 4);
}

TEST_F(UploadEndToEndTest, AFormUploadIsStoredWholeAndTheReplySaysSo) {
    const std::string token = harness->screen->token();
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 256);
    const std::string boundary = "----b0undary";
    // Another field first, and the page's Submit field after the file.
    const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--" +
                             boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Data.csv\"\r\n" +
                             "Content-Type: text/csv\r\n\r\n" + data + "\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"Submit\"\r\n\r\nUpload\r\n--" + boundary +
                             "--\r\n";
    const std::string host = "127.0.0.1:" + std::to_string(harness->port());
    LoopbackClient client(harness->port());
    client.send("POST /" + token + "/upload HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                "\r\nExpect: 100-continue\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return !client.responses().empty(); }, 20));
    EXPECT_EQ(client.responses()[0].status, 100);
    client.send(body);
    ASSERT_TRUE(client.waitForResponses(1));
    const auto reply = client.responses().back();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("id=\"outcome\""), std::string::npos);
    EXPECT_NE(reply.body.find("Data.csv was saved in File Sharing successfully."), std::string::npos) << reply.body;
    EXPECT_EQ(readText(pf::Sandbox::documents() / "Data.csv"), data);
    // Readable as the other documents are, not private as a temporary file.
    struct stat st{};
    ASSERT_EQ(::stat((pf::Sandbox::documents() / "Data.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(harness->screen->uploadedFiles().size(), 1u);
    expectNoTemporaryUploads();
    // The connection goes on: the page again.
    client.send("GET /" + token + "/ HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2));
    EXPECT_EQ(client.responses().back().status, 200);
}

TEST_F(UploadEndToEndTest, FilesAfterTheFirstOfAFormAreNamedAsNotSaved) {
    const std::string token = harness->screen->token();
    const std::string boundary = "two-files";
    const auto filePart = [&](const std::string& name, const std::string& data) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
               "\"\r\n\r\n" + data + "\r\n";
    };
    const struct {
        const char* name;
        std::string body;
        int status;
        const char* says;
    } cases[] = {
        {"a second file", filePart("First.csv", "1") + filePart("x.csv", "2") + "--" + boundary + "--\r\n", 200,
         "First.csv was saved in File Sharing successfully. Only one file is taken per upload; x.csv was not saved."},
        {"three more, the first refused", filePart("notes.txt", "1") + filePart("a.csv", "2") + filePart("b.csv", "3") +
                                              filePart("c.csv", "4") + "--" + boundary + "--\r\n",
         415,
         "The file extension of notes.txt is not accepted. Only one file is taken per upload; a.csv and 2 more were "
         "not saved."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(harness->port());
        client.send("POST /" + token + "/upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=" +
                    boundary + "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
        ASSERT_TRUE(client.waitForResponses(1));
        const auto reply = client.responses()[0];
        EXPECT_EQ(reply.status, c.status);
        EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
    }
    EXPECT_EQ(namesIn(pf::Sandbox::documents()), std::vector<std::string>{"First.csv"});
    expectNoTemporaryUploads();
}

TEST_F(UploadEndToEndTest, AnUploadCutOffHalfWayLeavesNoFileBehind) {
    const std::string token = harness->screen->token();
    const std::string boundary = "cut";
    const std::string start = "--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Cut.csv\"\r\n\r\n" +
                              std::string(100000, 'c');
    {
        LoopbackClient client(harness->port());
        client.send("POST /" + token + "/upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=" +
                    boundary + "\r\nContent-Length: 500000\r\n\r\n" + start);
        ASSERT_TRUE(pf::RunLoop::main().runUntil(
            [&] {
                for (const std::string& name : namesIn(pf::Sandbox::tmp()))
                    if (name.starts_with("upload-")) return true;
                return false;
            },
            20));
    }  // the browser goes away
    ASSERT_TRUE(pf::RunLoop::main().runUntil(
        [&] { return harness->screen->server()->numberOfHTTPConnections() == 0; }, 20));
    expectNoTemporaryUploads();
    EXPECT_TRUE(namesIn(pf::Sandbox::documents()).empty());
    EXPECT_TRUE(harness->screen->uploadedFiles().empty());
}

TEST_F(UploadEndToEndTest, HostileUploadsAreRefusedAndLeaveNothingBehind) {
    tabulink::test::writeFileBytes(pf::Sandbox::documents() / "keep.xls", "mine");
    const auto hostile = [&](const char* part) {
        const auto ended = runClient("/usr/bin/python3", {(sourceDir() / "tests/upload/hostile_uploads.py").string(),
                                                          std::to_string(harness->port()), harness->screen->token(), part});
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
        // The JSON is the last line.
        std::size_t at = ended.output.rfind("\n{");
        at = at == std::string::npos ? 0 : at + 1;
        return nlohmann::json::parse(ended.output.substr(at), nullptr, false);
    };
    const auto results = hostile("cases");
    const struct {
        const char* name;
        int status;
    } expected[] = {
        {"climbing", 200},      {"absolute", 200},    {"windows", 200},     {"nul", 400},
        {"control", 400},       {"c1 control", 400},  {"dotdot", 400},      {"long", 400},
        {"own folder", 400},
        {"no token", 404},      {"wrong token", 404}, {"foreign origin", 403}, {"null origin", 403},
        {"not accepted", 415},  {"101 MiB", 413},     {"dot name", 400},    {"quoted name", 200},
        {"exactly 100 MiB", 200}, {"100 MiB and 1", 413},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(results.value(e.name, -1), e.status);
    }
    // 32 served at once, the rest told to come back; no upload half-done.
    // The crowd comes once the server has let go of every earlier peer.
    ASSERT_TRUE(pf::RunLoop::main().runUntil(
        [&] { return harness->screen->server()->numberOfHTTPConnections() == 0; }, 20));
    const auto crowd = hostile("crowd");
    EXPECT_EQ(crowd["crowd"].value("200", 0), static_cast<int>(HSServer::kMaxConnections));
    EXPECT_EQ(crowd["crowd"].value("503", 0), 64 - static_cast<int>(HSServer::kMaxConnections));
    std::vector<std::string> stored = {"Crowd.csv",   "absolute.csv", "climb.csv",
                                       "exactly.csv", "keep.xls",     "semi;colon\"quote.csv",
                                       "windows.csv"};
    for (int n = 2; n <= static_cast<int>(HSServer::kMaxConnections); ++n)
        stored.push_back("Crowd (" + std::to_string(n) + ").csv");
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(namesIn(pf::Sandbox::documents()), stored);
    for (const std::string& name : namesIn(pf::Sandbox::documents())) {
        if (!name.starts_with("Crowd")) continue;
        EXPECT_EQ(readText(pf::Sandbox::documents() / name), "crowd,data\n1,2\n") << name;
    }
    EXPECT_EQ(readText(pf::Sandbox::documents() / "keep.xls"), "mine");
    EXPECT_EQ(fs::file_size(pf::Sandbox::documents() / "exactly.csv"), VTHTTPConnection::kMaxFileBytes);
    // Nothing landed outside the documents folder.
    EXPECT_FALSE(fs::exists(pf::Sandbox::home() / "climb.csv"));
    EXPECT_FALSE(fs::exists(pf::Sandbox::documents().parent_path().parent_path() / "climb.csv"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.csv"));
    expectNoTemporaryUploads();
}

TEST_F(UploadEndToEndTest, AThousandsOfRequestsLoadIsAllAnswered) {
    const fs::path h2load = "/usr/bin/h2load";
    ASSERT_TRUE(fs::exists(h2load)) << "h2load is missing: run scripts/install-deps (nghttp2-client)";
    const auto ended = runClient(h2load, {"-n", "2000", "-c", "32", "--h1", harness->loopbackURL()});
    ASSERT_TRUE(ended.exited) << ended.output;
    EXPECT_NE(ended.output.find("requests: 2000 total, 2000 started, 2000 done, 2000 succeeded, 0 failed, 0 errored"),
              std::string::npos)
        << ended.output;
    EXPECT_NE(ended.output.find("status codes: 2000 2xx, 0 3xx, 0 4xx, 0 5xx"), std::string::npos) << ended.output;
}

TEST_F(UploadEndToEndTest, ARealBrowserUploadsThroughThePagesOwnForm) {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is missing: run scripts/install-deps";
    ASSERT_TRUE(fs::exists(sourceDir() / "tests/node_modules/playwright-core"))
        << "playwright-core is missing: run scripts/install-deps (npm ci in tests/)";
    const fs::path files = scratch / "files";
    fs::create_directories(files / "again");
    std::string sheet(5000, '\0');
    for (std::size_t i = 0; i < sheet.size(); ++i) sheet[i] = static_cast<char>(i * 13 % 256);
    tabulink::test::writeFileBytes(files / "Report.xlsx", sheet);
    tabulink::test::writeFileBytes(files / "list.csv", "Message,Hello {Name}\nTo\nName,Mobile\nAnn,+15550001\n");
    tabulink::test::writeFileBytes(files / "again" / "Report.xlsx", "second report");
    tabulink::test::writeFileBytes(files / "notes.txt", "not a sheet");
    // One byte over the limit (a file with a hole: nothing to write).
    tabulink::test::writeFileBytes(files / "huge.csv", "");
    fs::resize_file(files / "huge.csv", VTHTTPConnection::kMaxFileBytes + 1);
    // Kept beside the built program, in the build folder.
    const fs::path shots = tabulink::test::programPath().parent_path() / "test-artefacts";
    fs::create_directories(shots);
    const fs::path shot = shots / "upload-page.png";
    fs::remove(shot);

    const auto ended = runClient("/usr/bin/node",
                                 {(sourceDir() / "tests/upload/upload_in_browser.mjs").string(),
                                  harness->loopbackURL(), scratch.string(), shot.string(),
                                  (files / "Report.xlsx").string(), (files / "list.csv").string(),
                                  (files / "again" / "Report.xlsx").string(), (files / "notes.txt").string(),
                                  (files / "huge.csv").string()},
                                 90);
    ASSERT_TRUE(ended.exited && ended.status == 0) << ended.output;
    const auto result = nlohmann::json::parse(ended.output.substr(ended.output.rfind("{\"uploads\"")));
    EXPECT_EQ(result["pageStatus"], 200);
    EXPECT_EQ(result["title"], "Import Contacts");
    EXPECT_EQ(result["invitation"], "Please select a file to upload to Tabulink.");
    EXPECT_EQ(result["button"], "Upload");
    // With every slot held by other peers, the browser read why it was
    // turned away.
    EXPECT_EQ(result["held"], static_cast<int>(HSServer::kMaxConnections));
    EXPECT_EQ(result["busy"]["status"], 503);
    EXPECT_EQ(result["busy"]["outcome"], "Too many browsers are using the upload page. Please try again in a moment.");
    const struct {
        int status;
        const char* outcome;
    } expected[] = {
        {200, "Report.xlsx was saved in File Sharing successfully."},
        {200, "list.csv was saved in File Sharing successfully."},
        {200, "Report (2).xlsx was saved in File Sharing successfully."},
        {415, "The file extension of notes.txt is not accepted."},
        {413, "A file cannot be larger than 100 MiB."},
    };
    ASSERT_EQ(result["uploads"].size(), std::size(expected)) << ended.output;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result["uploads"][i]["status"], expected[i].status);
        EXPECT_EQ(result["uploads"][i]["outcome"], expected[i].outcome);
        EXPECT_EQ(result["uploads"][i]["url"], harness->loopbackURL() + "upload");
    }
    // Byte for byte in the documents folder, and listed on the screen.
    EXPECT_EQ(readText(pf::Sandbox::documents() / "Report.xlsx"), sheet);
    EXPECT_EQ(readText(pf::Sandbox::documents() / "list.csv"), readText(files / "list.csv"));
    EXPECT_EQ(readText(pf::Sandbox::documents() / "Report (2).xlsx"), "second report");
    EXPECT_FALSE(fs::exists(pf::Sandbox::documents() / "notes.txt"));
    EXPECT_FALSE(fs::exists(pf::Sandbox::documents() / "huge.csv"));
    ASSERT_EQ(harness->screen->uploadedFiles().size(), 3u);
    EXPECT_EQ(harness->screen->uploadedFiles()[2]->fileName, "Report (2).xlsx");
    expectNoTemporaryUploads();
    struct stat st;
    ASSERT_EQ(::stat(shot.c_str(), &st), 0) << "no screenshot at " << shot;
    EXPECT_GT(st.st_size, 1000);
}

}  // namespace
