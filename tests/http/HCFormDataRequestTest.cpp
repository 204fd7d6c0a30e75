/*
 * Tests the form request class: how added values, files and data become a URL-encoded or multipart
 * body, the exact bytes and headers built, the errors raised for fields that cannot be written,
 * and how the form behaves when sent. The unit tests call buildPostBody directly and read the
 * result back through postBody, the Content-Type header, or the file the body was written to. The
 * wire tests start a local TestServer, send with startSynchronous or startAsynchronous, and
 * inspect the requests the server recorded. The helpers at the top read the body, Content-Type and
 * boundary from a request so each test compares plain strings.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "http/HCFormDataRequest.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Threads.h"
#include "tests/http/WireTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/TestServer.h"

using namespace tabulink::test;

namespace {

// The unit tests only build bodies and never start these requests, so this URL only gives them
// something to be built with.
const char* const kURL = "http://127.0.0.1:9/form";

// Reads the in-memory body only; the multipart test with files reads the file at postBodyFilePath
// instead.
std::string bodyOf(const HCHTTPRequest& r) {
    const pf::Data& data = r.postBody();
    return std::string(data.bytes.begin(), data.bytes.end());
}

std::string contentType(const HCHTTPRequest& r) { return r.requestHeaders().count("Content-Type") ? r.requestHeaders().at("Content-Type").stringValue() : "<none>"; }

// The boundary the request chose, from its Content-Type.
std::string boundaryOf(const HCHTTPRequest& r) {
    const std::string type = contentType(r);
    const std::size_t at = type.find("boundary=");
    // Everything after "boundary=" (9 characters) is taken as the boundary, which holds only while
    // boundary is the last parameter, as the expected multipart Content-Type shows; no match gives
    // an empty string.
    return at == std::string::npos ? std::string() : type.substr(at + 9);
}

// A new form has no value or file lists at all (empty optionals, not empty vectors), and
// persistent connections are off before anything is added.
TEST(HCFormDataRequest, ANewFormIsAURLEncodedUTF8PostThatSharesNoConnection) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    EXPECT_EQ(r->requestMethod(), "POST");
    EXPECT_EQ(r->postFormat(), HCFormDataRequest::kURLEncodedPostFormat);
    EXPECT_EQ(r->stringEncoding(), HCHTTPRequest::kUTF8StringEncoding);
    EXPECT_FALSE(r->postData().has_value());
    EXPECT_FALSE(r->fileData().has_value());
    EXPECT_FALSE(r->shouldAttemptPersistentConnection());
}

// Each case lists (value, key) pairs added in order and the exact body expected; the key is
// optional so a case can add a value without one, and values may be numbers as well as text.
TEST(HCFormDataRequest, URLEncodedBodiesHaveExactBytes) {
    const struct {
        const char* name;
        std::vector<std::pair<pf::Value, std::optional<std::string>>> values;
        const char* body;
    } cases[] = {
        {"blanks and separators", {{"a b", "k1"}, {"x&y=z", "k 2"}}, "k1=a%20b&k%202=x%26y%3Dz"},
        {"in the order added", {{"3", "c"}, {"1", "a"}, {"2", "b"}}, "c=3&a=1&b=2"},
        {"UTF-8", {{"caf\xc3\xa9 \xe2\x82\xac", "m\xc3\xbc"}}, "m%C3%BC=caf%C3%A9%20%E2%82%AC"},
        {"every reserved character", {{":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`", "k"}},
         "k=%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
        {"letters, digits, - . _ stay", {{"Az09-._", "k"}}, "k=Az09-._"},
        {"numbers as their decimal text", {{42, "n"}, {-7, "m"}, {2.5, "r"}}, "n=42&m=-7&r=2.5"},
        {"an empty value", {{"", "empty"}}, "empty="},
        {"a missing key adds nothing", {{"lost", std::nullopt}, {"kept", "k"}}, "k=kept"},
        {"one key twice", {{"1", "k"}, {"2", "k"}}, "k=1&k=2"},
    };
    for (const auto& c : cases) {
        // Names the failing case in any assertion message from this loop iteration.
        SCOPED_TRACE(c.name);
        auto r = HCFormDataRequest::requestWithURL(kURL);
        // Values are added in the listed order; the body must keep that order, not sort by key.
        for (const auto& [value, key] : c.values) r->addPostValue(value, key);
        r->buildPostBody();
        // Streams the error's description so a failed build says why.
        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        EXPECT_EQ(bodyOf(*r), c.body);
        EXPECT_EQ(contentType(*r), "application/x-www-form-urlencoded; charset=utf-8");
        // Content-Length is the body's byte count: "k1=a%20b&k%202=x%26y%3Dz" is 24 bytes, so the
        // header must read "24". A space becomes %20, never "+".
        EXPECT_EQ(r->requestHeaders().at("Content-Length").stringValue(), std::to_string(std::string(c.body).size()));
    }
}

// setPostValue drops every earlier entry with that key, wherever it stood, and appends the new
// one, so "k" moves after "other"; "K" is a different key and is only added.
TEST(HCFormDataRequest, SetPostValueLeavesOneEntryAtTheEnd) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->addPostValue("1", "k");
    r->addPostValue("x", "other");
    r->addPostValue("2", "k");
    r->setPostValue("3", "k");
    r->setPostValue("y", "K");  // keys compare with case
    r->buildPostBody();
    EXPECT_EQ(bodyOf(*r), "other=x&k=3&K=y");
}

// Once built, the body is fixed: a later addPostValue and a second buildPostBody still leave
// "a=1", and postLength stays at its 3 bytes.
TEST(HCFormDataRequest, TheBodyIsBuiltOnce) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->addPostValue("1", "a");
    r->buildPostBody();
    r->addPostValue("2", "b");
    r->buildPostBody();
    EXPECT_EQ(bodyOf(*r), "a=1");
    EXPECT_EQ(r->postLength(), 3u);
}

// The escaped bytes are those of the request's string encoding: é is two bytes in UTF-8 (%C3%A9)
// but one in ISO Latin 1 (%E9). Input that is not valid UTF-8 gives an empty string rather than a
// partial one.
TEST(HCFormDataRequest, EncodeURLEscapesAllButTheUnreservedFew) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    EXPECT_EQ(r->encodeURL("a b+c"), "a%20b%2Bc");
    EXPECT_EQ(r->encodeURL("\xc3\xa9"), "%C3%A9");
    EXPECT_EQ(r->encodeURL("bad \xff utf-8"), "");  // cannot be written: empty
    r->setStringEncoding(HCHTTPRequest::kISOLatin1StringEncoding);
    EXPECT_EQ(r->encodeURL("\xc3\xa9"), "%E9");
}

// One field that will not convert fails the whole build with HCErrorBuildingRequest, even though
// the field before it was fine; the message names the field's key and the encoding's name.
TEST(HCFormDataRequest, AFieldThatCannotBeWrittenInTheFormsEncodingFailsTheRequest) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->setStringEncoding(HCHTTPRequest::kISOLatin1StringEncoding);
    r->addPostValue("fine", "a");
    r->addPostValue("\xe2\x82\xac 5", "price");  // the euro sign is not Latin 1
    r->buildPostBody();
    EXPECT_EQ(r->error().code, HCErrorBuildingRequest);
    EXPECT_EQ(r->error().localizedDescription, "The form field 'price' cannot be written in iso-8859-1");
}

// A part's content type stands in its header as it is: one with a line
// break would add a header of its own or end the part's head early.
TEST(HCFormDataRequest, AContentTypeWithALineBreakFailsTheRequest) {
    // The three types hold CR and LF together, LF alone and CR alone, so each line-break character
    // is checked on its own.
    for (const char* type : {"text/plain\r\nX-Injected: 1", "text/plain\n", "a\rb"}) {
        SCOPED_TRACE(type);
        auto r = HCFormDataRequest::requestWithURL(kURL);
        r->addData(pf::Data{{'x'}}, "f.txt", std::string(type), "upload");
        r->buildPostBody();
        EXPECT_EQ(r->error().code, HCErrorBuildingRequest);
        EXPECT_EQ(r->error().localizedDescription, "The content type of the form field 'upload' holds a line break");
        // If the build left a body file behind, it must be absent or empty, so no half-written
        // multipart body survives the error.
        EXPECT_TRUE(r->postBodyFilePath().empty() || !std::filesystem::exists(r->postBodyFilePath()) ||
                    std::filesystem::file_size(r->postBodyFilePath()) == 0);
    }
}

// Multipart framing: the body opens with "--" and the boundary, separates parts with CRLF "--"
// boundary, and closes with "--" boundary "--" CRLF. A value holding CRLF is written unchanged
// here, unlike in URL encoding.
TEST(HCFormDataRequest, MultipartBodiesAreFramedByTheirBoundary) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->setPostFormat(HCFormDataRequest::kMultipartFormDataPostFormat);
    r->addPostValue("one", "first");
    r->addPostValue("two\r\nlines", "second");
    r->buildPostBody();
    ASSERT_FALSE(r->error());
    const std::string b = boundaryOf(*r);
    // rfind at position 0 is a starts-with test: the boundary must begin with this fixed prefix.
    ASSERT_EQ(b.rfind("0xKhTmLbOuNdArY-", 0), 0u);
    // The prefix alone is not enough: something per request must follow it.
    EXPECT_GT(b.size(), std::string("0xKhTmLbOuNdArY-").size());
    // charset comes before boundary, which is what lets boundaryOf take the rest of the header.
    EXPECT_EQ(contentType(*r), "multipart/form-data; charset=utf-8; boundary=" + b);
    EXPECT_EQ(bodyOf(*r), "--" + b + "\r\n" +
                              "Content-Disposition: form-data; name=\"first\"\r\n\r\none" +
                              "\r\n--" + b + "\r\n" +
                              "Content-Disposition: form-data; name=\"second\"\r\n\r\ntwo\r\nlines" +
                              "\r\n--" + b + "--\r\n");
    // Each request has a boundary of its own.
    auto other = HCFormDataRequest::requestWithURL(kURL);
    other->setPostFormat(HCFormDataRequest::kMultipartFormDataPostFormat);
    other->addPostValue("one", "first");
    other->buildPostBody();
    EXPECT_NE(boundaryOf(*other), b);
}

// Lists that exist but are empty still give multipart its opening and closing delimiters,
// "--b\r\n\r\n--b--\r\n" for a boundary b; URL encoding gives an empty body that keeps its
// Content-Type but sets no Content-Length.
TEST(HCFormDataRequest, EmptyListsGiveJustTheFraming) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->setPostFormat(HCFormDataRequest::kMultipartFormDataPostFormat);
    r->setPostData(std::vector<HCFormDataRequest::PostValue>{});
    r->setFileData(std::vector<HCFormDataRequest::FilePart>{});
    r->buildPostBody();
    const std::string b = boundaryOf(*r);
    EXPECT_EQ(bodyOf(*r), "--" + b + "\r\n\r\n--" + b + "--\r\n");

    auto encoded = HCFormDataRequest::requestWithURL(kURL);
    encoded->setPostData(std::vector<HCFormDataRequest::PostValue>{});
    encoded->buildPostBody();
    EXPECT_EQ(bodyOf(*encoded), "");
    EXPECT_EQ(contentType(*encoded), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(encoded->requestHeaders().count("Content-Length"), 0u);
}

// Adding a file or data leaves postFormat as it was until buildPostBody, which switches it to
// multipart and writes the body to a temporary file the request streams from.
TEST(HCFormDataRequest, FilesMakeTheFormMultipartAndTravelFromDisk) {
    TempDir dir;
    const std::string path = (dir.path() / "note.txt").string();
    // The temporary stream is flushed and closed at the end of this statement, before addFile
    // checks the path.
    std::ofstream(path) << "file text";
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->addPostValue("v", "field");
    // The file part takes its filename from the last component of the path.
    r->addFile(path, "upload");
    // Data given no file name is sent with filename "file"; with no content type it is typed
    // application/octet-stream.
    r->addData(pf::Data{{0, 1, 2}}, "raw");
    // The fourth argument is the key; both key and file name hold characters that must not reach
    // the header as they are.
    r->addData(pf::Data{{'x'}}, "na\"me\r\n", std::nullopt, "quoted\"key");
    EXPECT_EQ(r->postFormat(), HCFormDataRequest::kURLEncodedPostFormat);
    r->buildPostBody();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(r->postFormat(), HCFormDataRequest::kMultipartFormDataPostFormat);
    EXPECT_TRUE(r->shouldStreamPostDataFromDisk());
    ASSERT_FALSE(r->postBodyFilePath().empty());
    std::ifstream in(r->postBodyFilePath(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string b = boundaryOf(*r);
    EXPECT_EQ(written, "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"field\"\r\n\r\nv" +
                           "\r\n--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"upload\"; filename=\"note.txt\"\r\n" +
                           "Content-Type: text/plain\r\n\r\nfile text" +
                           "\r\n--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"raw\"; filename=\"file\"\r\n" +
                           "Content-Type: application/octet-stream\r\n\r\n" + std::string("\0\1\2", 3) +
                           "\r\n--" + b + "\r\n" +
                           // A quote or line break cannot end the parameter or the header.
                           "Content-Disposition: form-data; name=\"quoted%22key\"; filename=\"na%22me%0D%0A\"\r\n" +
                           "Content-Type: application/octet-stream\r\n\r\nx" +
                           "\r\n--" + b + "--\r\n");
    // postLength counts the bytes of the file, not of any in-memory body.
    EXPECT_EQ(r->postLength(), written.size());
    // The test removes the body file itself once it has been read.
    HCHTTPRequest::removeFileAtPath(r->postBodyFilePath(), nullptr);
}

// addFile checks the path when it is called: a missing path or a directory fails the request at
// once, calls the failed block once and leaves the request complete, yet the part still joins the
// list.
TEST(HCFormDataRequest, AMissingFileFailsTheRequestAtOnce) {
    TempDir dir;
    const struct {
        const char* name;
        std::string path;
    } cases[] = {{"nothing there", (dir.path() / "absent.txt").string()}, {"a folder", dir.path().string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = HCFormDataRequest::requestWithURL(kURL);
        int failures = 0;
        r->setFailedBlock([&] { ++failures; });
        r->addFile(c.path, "upload");
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(r->error().code, HCErrorBuildingRequest);
        EXPECT_EQ(r->error().localizedDescription, "No file exists at " + c.path);
        ASSERT_TRUE(r->fileData().has_value());
        EXPECT_EQ(r->fileData()->size(), 1u);  // added all the same
        EXPECT_TRUE(r->complete());
    }
}

// copyWithZone returns a base-class pointer; the cast checks the copy is still a form. The copy
// keeps the encoding, format and POST method, and its own list of values.
TEST(HCFormDataRequest, ACopyCarriesTheForm) {
    auto r = HCFormDataRequest::requestWithURL(kURL);
    r->addPostValue("1", "a");
    r->setStringEncoding(HCHTTPRequest::kISOLatin1StringEncoding);
    r->setPostFormat(HCFormDataRequest::kMultipartFormDataPostFormat);
    auto copy = std::dynamic_pointer_cast<HCFormDataRequest>(r->copyWithZone());
    ASSERT_NE(copy, nullptr);
    r->addPostValue("2", "b");  // the copy's list is its own
    ASSERT_TRUE(copy->postData().has_value());
    EXPECT_EQ(copy->postData()->size(), 1u);
    EXPECT_EQ(copy->stringEncoding(), HCHTTPRequest::kISOLatin1StringEncoding);
    EXPECT_EQ(copy->postFormat(), HCFormDataRequest::kMultipartFormDataPostFormat);
    EXPECT_EQ(copy->requestMethod(), "POST");
}

// --- End to end, as the service clients use it ------------------------------------------------

using FormOnTheWire = WireTest;

// With nothing added there is no body, so the server sees neither Content-Type nor Content-Length,
// unlike a form built from an empty list, which still sets Content-Type.
TEST_F(FormOnTheWire, AnEmptyFormIsAPostWithNoBody) {
    TestServer server;
    server.on("/", TestReply::text(200, "ok"));
    auto r = HCFormDataRequest::requestWithURL(server.url("/"));
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    const RecordedRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(header(sent, "Content-Type"), "<none>");
    EXPECT_EQ(header(sent, "Content-Length"), "<none>");
}

// The service's side: Basic authentication over TLS, a JSON answer.
void serveMessages(TestServer& server) {
    // Computed once: "Basic " plus the base64 of "AC123:token", the credentials messageRequest
    // sets.
    const std::string expected = [] {
        const std::string pair = "AC123:token";
        return "Basic " + pf::base64Encode(pf::Data{{pair.begin(), pair.end()}});
    }();
    // Any other Authorization gets a 401 with a Basic challenge, which makes the client resend
    // with credentials; a body without the escaped To number ("+15550001" as "%2B15550001") gets
    // 400; otherwise a JSON 201.
    server.onRequest("/Messages.json", [expected](const RecordedRequest& r) {
        if (r.header("Authorization") != expected) {
            TestReply challenge = TestReply::text(401, "{\"message\":\"Authenticate\"}");
            challenge.headers.push_back({"WWW-Authenticate", "Basic realm=\"Service\""});
            return challenge;
        }
        if (r.body.find("To=%2B15550001") == std::string::npos) return TestReply::text(400, "{\"message\":\"No To\"}");
        TestReply created = TestReply::text(201, "{\"status\":\"queued\",\"body\":\"Gr\xc3\xbc\xc3\x9f" "e\"}");
        created.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        created.gzip = true;
        return created;
    });
}

// Three URL-encoded fields and Basic credentials for the messages path; the Body value holds UTF-8
// and braces, which the wire body carries as %C3%BC%C3%9F and %7B/%7D.
std::shared_ptr<HCFormDataRequest> messageRequest(const TestServer& server) {
    auto r = HCFormDataRequest::requestWithURL(server.url("/Messages.json"));
    r->addPostValue("+15550001", "To");
    r->addPostValue("+15550002", "From");
    r->addPostValue("Gr\xc3\xbc\xc3\x9f" "e {Name}", "Body");
    r->setUsername("AC123");
    r->setPassword("token");
    return r;
}

// Sends twice with startSynchronous on a detached thread against the TLS server. The first round
// is challenged and resent with credentials, the second sends them at once from the session store,
// so the server records three requests. The completion block must still run on the main thread
// while the worker waits.
TEST_F(FormOnTheWire, ASynchronousSendOnAWorkerThreadOverTLS) {
    trustTestAuthority();
    TestServer server(tlsOptions(TestCertificateAuthority::shared().valid()));
    serveMessages(server);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto r = messageRequest(server);
        std::atomic<bool> blockRan{false};
        std::atomic<bool> blockOnMain{false};
        r->setCompletionBlock([&] {
            // Stored before blockRan, so once the main loop sees blockRan it also sees where the
            // block ran.
            blockOnMain = pf::isMainThread();
            blockRan = true;
        });
        std::atomic<bool> returned{false};
        int status = 0;
        std::optional<std::string> text;
        pf::Error error;
        pf::detachNewThread([&] {
            // Results are copied out here, on the worker, and read by the main thread only after
            // returned is set.
            r->startSynchronous();
            status = r->responseStatusCode();
            text = r->responseString();
            error = r->error();
            returned = true;
            // Posts an empty task to the main thread without waiting, so the main loop gets an
            // event after returned is set.
            pf::performOnMain([] {}, false);
        });
        // The server's thread lives on: the worker's end is its flag.
        ASSERT_TRUE(mainLoop().runUntil([&] { return returned && blockRan; }, 60));
        EXPECT_FALSE(error) << error.localizedDescription;
        EXPECT_EQ(status, 201);
        EXPECT_EQ(text, "{\"status\":\"queued\",\"body\":\"Gr\xc3\xbc\xc3\x9f" "e\"}");
        EXPECT_TRUE(blockOnMain);
    }
    auto sent = server.requests();
    // The first send is asked for credentials; the second sends them at once.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(header(sent[0], "Authorization"), "<none>");
    EXPECT_NE(header(sent[1], "Authorization"), "<none>");
    EXPECT_NE(header(sent[2], "Authorization"), "<none>");
    EXPECT_EQ(sent[2].body, "To=%2B15550001&From=%2B15550002&Body=Gr%C3%BC%C3%9Fe%20%7BName%7D");
    EXPECT_EQ(header(sent[2], "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

// Three asynchronous sends of the same form pointed at different URLs: a 201, a 500 that still
// counts as a completion with its status and body, and a port with no server, which fails with
// HCErrorConnectionFailure and status 0.
TEST_F(FormOnTheWire, AnAsynchronousSendReportsOnTheMainThread) {
    trustTestAuthority();
    TestServer server(tlsOptions(TestCertificateAuthority::shared().valid()));
    serveMessages(server);
    server.on("/broken", TestReply::text(500, "{\"message\":\"down\"}"));
    std::string gone;
    {
        // The server is destroyed at the end of this block; only its URL is kept, naming a port
        // that no longer answers.
        TestServer closed;
        gone = closed.url("/Messages.json");
    }
    const struct {
        const char* name;
        std::string url;
        bool completes;
        int status;
        long code;
    } cases[] = {
        {"accepted", server.url("/Messages.json"), true, 201, 0},
        {"a 500 reply is a completion", server.url("/broken"), true, 500, 0},
        {"no server is a failure", gone, false, 0, HCErrorConnectionFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = messageRequest(server);
        r->setURL(HCHTTPRequest::URLWithString(c.url));
        Outcome outcome;
        outcome.watch(*r);
        r->startAsynchronous();
        ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 60));
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.completions, c.completes ? 1 : 0);
        EXPECT_EQ(outcome.failures, c.completes ? 0 : 1);
        EXPECT_EQ(r->responseStatusCode(), c.status);
        // The two completions carry no error, so their code is 0.
        EXPECT_EQ(r->error().code, c.code);
        if (c.completes) {
            EXPECT_TRUE(r->responseString().has_value());
        }
    }
}

}  // namespace
