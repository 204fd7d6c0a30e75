// Reads arbitrary bytes as an upload request's multipart body, the way the
// upload server reads one: the head's Content-Type gives the boundary (the
// seeds are requests curl and chromium sent), the body goes in whole and
// again in chunks of shifting sizes. The reader comes to the same end
// however the body is cut, hands on only bytes the body holds, and a file
// it saw end sits in the body just before a delimiter.
//
// An input whose first byte is 0x01 is instead the makings of a well-formed
// upload: a file name, the file's bytes, and form fields around them,
// written as chromium and curl write them (the name's quote, CR and LF as
// "%22", "%0D", "%0A", or with backslashes); it must come out as exactly
// that name and those bytes, however it is cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzCheck.h"
#include "upload/VTMultipartUpload.h"

namespace {

struct Outcome {
    bool complete = false;
    bool failed = false;
    bool sawFile = false;
    bool fileEnded = false;
    int starts = 0;
    int ends = 0;
    std::string name;
    std::string data;

    bool operator==(const Outcome&) const = default;
};

// Feeds `body` in pieces whose sizes `next` gives (0: the rest at once).
template <class Sizes>
Outcome read(const std::string& boundary, std::string_view body, Sizes next) {
    Outcome o;
    VTMultipartUpload reader(boundary);
    reader.onFileStart = [&](const std::string& name) {
        ++o.starts;
        o.name = name;
        return true;
    };
    reader.onFileData = [&](std::string_view bytes) {
        FUZZ_CHECK(!bytes.empty());
        o.data.append(bytes);
        return true;
    };
    reader.onFileEnd = [&] { ++o.ends; };
    while (!body.empty()) {
        std::size_t n = next();
        if (n == 0 || n > body.size()) n = body.size();
        reader.feed(body.substr(0, n));
        body.remove_prefix(n);
    }
    o.complete = reader.isComplete();
    o.failed = reader.state() == VTMultipartUpload::State::Failed;
    o.sawFile = reader.sawFilePart();
    o.fileEnded = reader.fileEnded();
    FUZZ_CHECK(o.failed == !reader.failure().empty());
    return o;
}

// Sizes from a small generator seeded by the input: 1 to 97 bytes, now and
// then a larger piece.
struct ShiftingSizes {
    std::uint32_t state;
    std::size_t operator()() {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = state >> 16;
        return (r & 7) == 0 ? 1 + r % 5000 : 1 + r % 97;
    }
};

void checkAnyBody(const std::string& boundary, std::string_view body, std::uint32_t seed) {
    const Outcome whole = read(boundary, body, [] { return std::size_t{0}; });
    const Outcome bytewise = read(boundary, body, [] { return std::size_t{1}; });
    const Outcome shifting = read(boundary, body, ShiftingSizes{seed});
    FUZZ_CHECK(whole == bytewise);
    FUZZ_CHECK(whole == shifting);

    // What it hands on is the body's own: one file at most, no more bytes
    // than the body has, a finished one followed by its delimiter there.
    FUZZ_CHECK(whole.starts <= 1 && whole.ends <= whole.starts);
    FUZZ_CHECK(whole.ends == (whole.fileEnded ? 1 : 0));
    FUZZ_CHECK(whole.data.size() <= body.size());
    FUZZ_CHECK(!whole.complete || !whole.failed);
    if (whole.fileEnded) {
        const std::string framed = whole.data + "\r\n--" + boundary;
        FUZZ_CHECK(body.find(framed) != std::string_view::npos);
        // The file's bytes hold no delimiter: they end at the first one.
        FUZZ_CHECK(whole.data.find("\r\n--" + boundary) == std::string::npos);
    }
}

// --- Well-formed uploads -----------------------------------------------------------

// The input's pieces, split at the byte 0xFF: the file name, the file's
// bytes, then the texts of fields (before the file, then after it).
std::vector<std::string> pieces(std::string_view input) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = input.find('\xff', start);
        out.emplace_back(input.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// A name as a browser writes it into its quoted parameter.
std::string browserQuoted(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// The same as curl --form-escape writes it.
std::string backslashQuoted(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void checkWellFormed(std::string_view input) {
    std::vector<std::string> p = pieces(input);
    std::string name = p[0];
    const std::string data = p.size() > 1 ? p[1] : "";
    // "%" stays as it is in a browser's name, so "%22" there would be taken
    // for a quote: a browser cannot say it otherwise either.
    std::erase(name, '%');
    const bool backslashes = !name.empty() && (static_cast<unsigned char>(name[0]) & 1);
    if (backslashes) {
        // Written raw, a line end would break the part's header.
        std::erase(name, '\r');
        std::erase(name, '\n');
    } else {
        // A browser writes a backslash as it is, so one before the closing
        // quote reads as curl's escape; the server keeps only what follows
        // a name's last backslash anyway.
        std::erase(name, '\\');
    }
    // A boundary the bytes do not hold, as a form writer picks one.
    std::string boundary = "----WebKitFormBoundaryFuzz";
    std::string all = data;
    for (std::size_t i = 2; i < p.size(); ++i) all += p[i];
    all += name;
    while (all.find(boundary) != std::string::npos) boundary += 'x';

    const auto field = [&](const std::string& fieldName, const std::string& text) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName + "\"\r\n\r\n" + text +
               "\r\n";
    };
    std::string body;
    for (std::size_t i = 2; i + 1 < p.size(); i += 2) body += field("before" + std::to_string(i), p[i]);
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            (backslashes ? backslashQuoted(name) : browserQuoted(name)) +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
    for (std::size_t i = 3; i < p.size(); i += 2) body += field("after" + std::to_string(i), p[i]);
    body += "--" + boundary + "--\r\n";

    for (std::uint32_t seed : {1u, 7u, static_cast<std::uint32_t>(input.size())}) {
        const Outcome o = read(boundary, body, ShiftingSizes{seed});
        FUZZ_CHECK(o.complete);
        FUZZ_CHECK(o.sawFile && o.fileEnded);
        FUZZ_CHECK(o.name == name);
        FUZZ_CHECK(o.data == data);
    }
    // The parameter alone reads back the name, whichever way it was quoted
    // (a browser's way, for a name without backslashes).
    if (name.find('\\') == std::string::npos)
        FUZZ_CHECK(VTMultipartUpload::fileNameFromContentDisposition("form-data; name=\"a;b\"; filename=\"" +
                                                                     browserQuoted(name) + "\"") == name);
    if (name.find_first_of("\r\n\\") == std::string::npos || backslashes)
        FUZZ_CHECK(VTMultipartUpload::fileNameFromContentDisposition(
                       "form-data; name=\"x\\\"; filename=y\"; filename=\"" + backslashQuoted(name) + "\"") == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '\x01') {
        checkWellFormed(input.substr(1));
        return 0;
    }
    // A request: the boundary from its head's Content-Type; a body without a
    // head is read with a boundary of its own.
    std::string boundary = "fuzzB";
    std::string_view body = input;
    if (const std::size_t end = input.find("\r\n\r\n"); end != std::string_view::npos) {
        const std::string_view head = input.substr(0, end + 2);
        for (std::size_t at = 0; at < head.size();) {
            const std::size_t eol = head.find("\r\n", at);
            const std::string_view line = head.substr(at, eol - at);
            at = eol + 2;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || line.substr(0, colon) != "Content-Type") continue;
            if (auto b = VTMultipartUpload::boundaryFromContentType(line.substr(colon + 1))) {
                FUZZ_CHECK(!b->empty() && b->size() <= 70);
                boundary = *b;
            }
        }
        body = input.substr(end + 4);
    }
    std::uint32_t seed = 2166136261u;
    for (unsigned char c : input.substr(0, 64)) seed = (seed ^ c) * 16777619u;
    checkAnyBody(boundary, body, seed);
    return 0;
}
