// Sends arbitrary bytes to the upload screen's server on loopback, as a
// browser on the network would, and checks what the server promises. The
// screen runs as the Files chooser opens it, in a home of the fuzzer's own,
// on the virtual clock (waits cost nothing). The seeds are requests curl and
// chromium sent (tests/fuzz/upload_server/capture-requests.py); the stand-in
// token "zzzzzzzzzz" in an input becomes the server's own.
//
// Whatever arrives, the connection ends, by the server, within its stated
// bounds of time; what it sends is whole replies, each refusal with a page
// that says why; a head past its bounds (a line over HSConnection::
// kMaxLineBytes, more than kMaxHeaderLines lines) is answered but never
// served, and so is a body over its limit; nothing changes in the home but new documents
// that a 2xx reply announced, each with a usable name and the documents'
// mode; and no temporary file is left.
//
// An input whose first byte is 0x01 is the makings of a well-formed upload
// (a name, the file's bytes, how the form is written): the file must land
// in the documents folder with exactly those bytes.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HTTPHeadParser.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/upload/LoopbackClient.h"
#include "tests/upload/UploadScreenHarness.h"
#include "upload/HSConnection.h"
#include "upload/HSServer.h"
#include "upload/RLSocket.h"
#include "upload/VTHTTPConnection.h"

namespace fs = std::filesystem;
using tabulink::test::LoopbackClient;

namespace {

constexpr std::string_view kStandInToken = "zzzzzzzzzz";

std::string gRoot;  // the fuzzer's folder: the home and what lies beside it
tabulink::test::UploadScreenHarness* gHarness = nullptr;

void removeRoot() {
    if (!gRoot.empty()) pf::FileManager::removeItem(gRoot);
}

// Every entry below the root, links not followed: its kind, size, mode and
// change time.
using Entry = std::tuple<int, std::uintmax_t, unsigned, long long>;
std::map<std::string, Entry> walk() {
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(gRoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        const long long changed = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        const bool folder = S_ISDIR(st.st_mode);
        out[it->path().string()] = {static_cast<int>(st.st_mode & S_IFMT), folder ? 0 : st.st_size,
                                    static_cast<unsigned>(st.st_mode & 07777), folder ? 0 : changed};
    }
    return out;
}

std::string replaceToken(std::string_view input, const std::string& token) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        if (input.substr(i, kStandInToken.size()) == kStandInToken) {
            out += token;
            i += kStandInToken.size();
        } else {
            out += input[i++];
        }
    }
    return out;
}

struct Reply {
    int status = 0;
    pf::net::HTTPHeaderFields headers;
    std::string body;
};

// The replies in `bytes`, each checked whole and framed by its
// Content-Length. Only the first request's method is known here: when any
// request may be a HEAD (whose reply has a length but no body), only the
// first reply is read.
std::vector<Reply> readReplies(std::string_view bytes, bool firstIsHead, bool anyHead) {
    std::vector<Reply> out;
    while (!bytes.empty()) {
        pf::net::HTTPHeadParser parser(pf::net::HTTPHeadParser::Kind::Response);
        const std::size_t used = parser.feed(bytes);
        FUZZ_CHECK(parser.state() == pf::net::HTTPHeadParser::State::Complete);
        Reply r;
        r.status = parser.message().statusCode();
        r.headers = parser.message().headers();
        FUZZ_CHECK(parser.message().version() == "HTTP/1.1");
        bytes.remove_prefix(used);
        if (r.status == 100) continue;
        FUZZ_CHECK(r.status >= 200 && r.status <= 599);
        const auto length = r.headers.value("Content-Length");
        FUZZ_CHECK(length.has_value());
        const std::uint64_t n = std::stoull(*length);
        if (!(out.empty() && firstIsHead)) {
            FUZZ_CHECK(bytes.size() >= n);
            r.body = std::string(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
        out.push_back(std::move(r));
        if (anyHead) break;
    }
    return out;
}

// Whether the first request's head, read line by line as the server reads
// it (each line up to LF, a CR before the LF dropped), goes past the bounds
// before its blank line. Heads with carriage returns inside a line are left
// out (the head's parser reads those its own way).
bool headPastBounds(std::string_view input) {
    const auto maxLine = static_cast<std::size_t>(HSConnection::kMaxLineBytes);
    std::size_t lines = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos) return input.size() - at >= maxLine;
        if (end + 1 - at > maxLine) return true;
        std::string_view line = input.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return false;
        if (line.empty()) return false;  // the head ended within its bounds
        ++lines;
        if (lines > static_cast<std::size_t>(HSConnection::kMaxHeaderLines)) return true;
        at = end + 1;
    }
}

// Whether the first request line is whole and names an HTTP version of
// another major than 1 ("HTTP/3.0"): it is answered 505 at once, before any
// field line is read.
bool anotherMajorVersion(std::string_view input) {
    // Blank lines before the request line are passed over.
    while (!input.empty() && (input.front() == '\r' || input.front() == '\n')) input.remove_prefix(1);
    const std::size_t end = input.find('\n');
    if (end == std::string_view::npos || end + 1 > static_cast<std::size_t>(HSConnection::kMaxLineBytes)) return false;
    std::string_view line = input.substr(0, end);
    line = line.substr(0, line.find('\r'));
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view version = line.substr(second + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return version.size() == 8 && version.starts_with("HTTP/") && digit(version[5]) && version[6] == '.' &&
           digit(version[7]) && version[5] != '1';
}

// The first Content-Length field of the first head, when it is a line of
// its own holding a plain number of up to 19 digits.
std::optional<std::uint64_t> announcedLength(std::string_view input) {
    const std::size_t end = input.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string head = pf::lowercase(std::string(input.substr(0, end + 2)));
    const std::size_t at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return std::nullopt;
    std::size_t p = at + 17;
    while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (p < head.size() && head[p] >= '0' && head[p] <= '9' && digits < 19) {
        value = value * 10 + static_cast<std::uint64_t>(head[p++] - '0');
        ++digits;
    }
    if (digits == 0 || head.compare(p, 2, "\r\n") != 0) return std::nullopt;
    if (p + 2 < head.size() && (head[p + 2] == ' ' || head[p + 2] == '\t')) return std::nullopt;  // folded on
    return value;
}

void waitUntilTheServerLetsGo() {
    pf::RunLoop::main().runUntil([] { return gHarness->screen->server()->numberOfHTTPConnections() == 0; },
                                 RLSocket::kLingerSeconds + 5);
    FUZZ_CHECK(gHarness->screen->server()->numberOfHTTPConnections() == 0);
}

// Sends `bytes` on a connection of its own and lets the clock run until the
// server has closed it; what came back.
std::string exchange(const std::string& bytes) {
    LoopbackClient client(gHarness->port());
    client.send(bytes);
    // Past its last byte a peer is given at most one idle period (a head or
    // a body chunk it does not finish), then the linger of a closing reply.
    const double limit = HSConnection::kIdleSeconds + RLSocket::kLingerSeconds + 2;
    FUZZ_CHECK(client.waitForClose(limit));
    std::string received = client.received();
    client.close();
    waitUntilTheServerLetsGo();
    return received;
}

// `known`: every reply was read, so a new document must have had a 2xx.
void checkHome(const std::map<std::string, Entry>& before, const std::vector<Reply>& replies, bool known) {
    const std::map<std::string, Entry> after = walk();
    const std::string documents = pf::Sandbox::documents().string() + "/";
    const std::string tmp = pf::Sandbox::tmp().string() + "/";
    bool taken = !known;
    for (const Reply& r : replies) taken = taken || (r.status >= 200 && r.status < 300);
    for (const auto& [path, entry] : after) {
        FUZZ_CHECK(!path.starts_with(tmp + VTHTTPConnection::kTemporaryFilePrefix));
        auto was = before.find(path);
        if (was != before.end()) {
            // A folder's listing changes; its kind and mode do not.
            if (std::get<0>(entry) == S_IFDIR)
                FUZZ_CHECK(std::get<0>(was->second) == S_IFDIR && std::get<2>(was->second) == std::get<2>(entry));
            else
                FUZZ_CHECK(was->second == entry);
            continue;
        }
        // Only new documents, right in the documents folder, each announced.
        FUZZ_CHECK(path.starts_with(documents));
        const std::string name = path.substr(documents.size());
        FUZZ_CHECK(name.find('/') == std::string::npos);
        FUZZ_CHECK(!VTHTTPConnection::fileNameProblem(name));
        FUZZ_CHECK(std::get<0>(entry) == S_IFREG && std::get<2>(entry) == 0644);
        FUZZ_CHECK(taken);
    }
    for (const auto& [path, entry] : before) FUZZ_CHECK(after.count(path) || path.starts_with(documents));
}

void cleanDocuments() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pf::Sandbox::documents(), ec)) pf::FileManager::removeItem(e.path());
}

void checkAnyRequest(std::string_view raw) {
    const std::string token = gHarness->screen->token();
    const std::string input = replaceToken(raw, token);
    const auto before = walk();
    const std::string received = exchange(input);

    const bool firstIsHead = input.starts_with("HEAD ");
    const bool anyHead = input.find("HEAD") != std::string::npos;
    const std::vector<Reply> replies = readReplies(received, firstIsHead, anyHead);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Reply& r = replies[i];
        if (r.status < 400 || (i == 0 && firstIsHead)) continue;
        // Every refusal says why, on a page.
        FUZZ_CHECK(r.headers.value("Content-Type") == std::optional<std::string>("text/html; charset=UTF-8"));
        FUZZ_CHECK(r.body.find("id=\"outcome\"") != std::string::npos);
    }
    if (headPastBounds(input)) {
        // Never served, and still answered: too long (414 for the request
        // line, 431 for the header fields), or malformed before that, or of
        // a version this server does not speak.
        FUZZ_CHECK(!replies.empty());
        FUZZ_CHECK(replies[0].status == 414 || replies[0].status == 431 || replies[0].status == 400 ||
                   (replies[0].status == 505 && anotherMajorVersion(input)));
    }
    if (!replies.empty() && replies[0].status >= 200 && replies[0].status < 300 && input.starts_with("POST ")) {
        if (const auto length = announcedLength(input))
            FUZZ_CHECK(*length <= VTHTTPConnection::kMaxFileBytes + VTHTTPConnection::kMaxFormBytes);
    }
    checkHome(before, replies, !anyHead);
    cleanDocuments();
}

// --- Well-formed uploads -----------------------------------------------------------

void checkWellFormed(std::string_view input) {
    const std::size_t split = input.find('\xff');
    std::string name = "f";
    for (char c : input.substr(0, std::min<std::size_t>(split, 60)))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
            c == '-' || c == ';' || c == '(' || c == ')')
            name += c;
    name += ".csv";
    const std::string data(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    const unsigned style = input.empty() ? 0 : static_cast<unsigned char>(input[0]);

    std::string boundary = "----WebKitFormBoundaryFuzz";
    while (data.find(boundary) != std::string::npos) boundary += 'q';
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                       "\"\r\nContent-Type: text/csv\r\n\r\n" + data + "\r\n";
    if (style & 1) body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"Submit\"\r\n\r\nUpload\r\n";
    body += "--" + boundary + "--\r\n";
    const std::string host = "127.0.0.1:" + std::to_string(gHarness->port());
    std::string head = "POST /" + gHarness->screen->token() + "/upload HTTP/1.1\r\nHost: " + host + "\r\n";
    if (style & 2) head += "Origin: http://" + host + "\r\n";
    if (style & 4) head += "Expect: 100-continue\r\n";
    if (style & 8) head += "Connection: close\r\n";
    head += "Content-Type: multipart/form-data; boundary=" + boundary +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";

    const auto before = walk();
    const std::string received = exchange(head + body);
    const std::vector<Reply> replies = readReplies(received, false, false);
    FUZZ_CHECK(replies.size() == 1);
    FUZZ_CHECK(replies[0].status == 200);
    FUZZ_CHECK(replies[0].body.find(name + " was saved in File Sharing successfully.") != std::string::npos);
    auto stored = pf::FileManager::readFile(pf::Sandbox::documents() / name);
    FUZZ_CHECK(stored && *stored == data);
    checkHome(before, replies, true);
    cleanDocuments();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-upload-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gRoot = pattern;
    atexit(removeRoot);
    // The upload page comes from the bundle, the source tree's resources.
    ::setenv("TABULINK_RESOURCES", TABULINK_RESOURCES_DIR, 0);
    if (!pf::Sandbox::setHome(gRoot + "/home")) abort();
    pf::setLogThreshold(pf::LogLevel::Error);
    pf::Clock::useVirtual(1'700'000'000);
    gHarness = new tabulink::test::UploadScreenHarness();
    if (!gHarness->screen || gHarness->port() == 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '\x01')
        checkWellFormed(input.substr(1));
    else
        checkAnyRequest(input);
    return 0;
}
