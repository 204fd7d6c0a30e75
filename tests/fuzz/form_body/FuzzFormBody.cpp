// Builds a form's body from arbitrary fields and reads it back: URL-encoded
// (the form the service clients send) and as multipart form data. The input
// is a list of texts separated by NUL bytes, taken as key, value, key, ...;
// its first byte picks the format and whether a part of bytes is added. A
// form gives back exactly its fields, in order, or fails when a text cannot
// be written (not UTF-8, or a content type with a line break), never
// dropping or reshaping one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/HCFormDataRequest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Unicode.h"
#include "platform/net/PercentEncoding.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

struct Field {
    std::string key;
    std::string value;
};

std::string bodyOf(const HCFormDataRequest& r) {
    return std::string(r.postBody().bytes.begin(), r.postBody().bytes.end());
}

// The fields of "k=v&k2=v2", each percent-decoded.
std::vector<Field> readURLEncoded(const std::string& body) {
    std::vector<Field> out;
    if (body.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('&', start);
        const std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t eq = pair.find('=');
        FUZZ_CHECK(eq != std::string::npos && pair.find('=', eq + 1) == std::string::npos);
        auto key = pf::net::percentDecode(pair.substr(0, eq));
        auto value = pf::net::percentDecode(pair.substr(eq + 1));
        FUZZ_CHECK(key && value);
        out.push_back({*key, *value});
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// What a part's name parameter holds for `key`.
std::string quotedName(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// The parts of a multipart body with `boundary`: each part's head and its bytes.
std::vector<std::pair<std::string, std::string>> readMultipart(const std::string& body, const std::string& boundary) {
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string opening = "--" + boundary + "\r\n";
    const std::string separator = "\r\n--" + boundary + "\r\n";
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    FUZZ_CHECK(body.compare(0, opening.size(), opening) == 0);
    FUZZ_CHECK(body.size() >= opening.size() + closing.size() - 2);
    FUZZ_CHECK(body.compare(body.size() - closing.size(), closing.size(), closing) == 0);
    const std::string inner = body.substr(opening.size(), body.size() - opening.size() - closing.size());
    if (body.size() == opening.size() + closing.size()) return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = inner.find(separator, start);
        const std::string part = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t blank = part.find("\r\n\r\n");
        FUZZ_CHECK(blank != std::string::npos);
        parts.push_back({part.substr(0, blank), part.substr(blank + 4)});
        if (end == std::string::npos) break;
        start = end + separator.size();
    }
    return parts;
}

// A home of this process's own for the body files, gone when it ends.
void makeHomeOnce() {
    static char path[] = "/tmp/fuzz-home-XXXXXX";
    static const bool made = [] {
        if (!::mkdtemp(path)) std::abort();
        std::atexit([] { pf::FileManager::removeItem(path); });
        return pf::Sandbox::setHome(path);
    }();
    FUZZ_CHECK(made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    makeHomeOnce();
    const bool multipart = data[0] & 1;
    const bool withBytes = data[0] & 2;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (start <= input.size() && texts.size() < 64) {
        const std::size_t end = input.find('\0', start);
        texts.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::vector<Field> fields;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) fields.push_back({texts[i], texts[i + 1]});

    auto r = HCFormDataRequest::requestWithURL("http://h.example/form");
    if (multipart) r->setPostFormat(HCFormDataRequest::kMultipartFormDataPostFormat);
    for (const auto& f : fields) r->addPostValue(pf::Value(f.value), f.key);
    // The last text, when the count is odd, is the part's bytes; its type
    // is the first text.
    const std::string bytes = texts.size() % 2 ? texts.back() : std::string();
    const std::string type = texts.empty() ? std::string("application/octet-stream") : texts.front();
    if (withBytes) r->addData(pf::Data{{bytes.begin(), bytes.end()}}, "f.bin", type, "upload");
    r->buildPostBody();

    bool writable = true;
    for (const auto& f : fields) writable = writable && pf::isValidUtf8(f.key) && pf::isValidUtf8(f.value);
    if (withBytes)
        writable = writable && pf::isValidUtf8(type) && type.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
    if (!writable) {
        FUZZ_CHECK(r->error());  // refused whole, not sent in part
        return 0;
    }
    FUZZ_CHECK(!r->error());
    if (fields.empty() && !withBytes) {
        FUZZ_CHECK(r->postBody().bytes.empty());
        return 0;
    }

    std::string contentType;
    for (const auto& [name, value] : r->requestHeaders())
        if (name == "Content-Type") contentType = value.stringValue();
    if (!multipart && !withBytes) {
        FUZZ_CHECK(contentType.rfind("application/x-www-form-urlencoded", 0) == 0);
        const auto back = readURLEncoded(bodyOf(*r));
        FUZZ_CHECK(back.size() == fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            FUZZ_CHECK(back[i].key == fields[i].key);
            FUZZ_CHECK(back[i].value == fields[i].value);
        }
        return 0;
    }

    FUZZ_CHECK(r->postFormat() == HCFormDataRequest::kMultipartFormDataPostFormat);
    const std::size_t at = contentType.find("boundary=");
    FUZZ_CHECK(contentType.rfind("multipart/form-data", 0) == 0 && at != std::string::npos);
    const std::string boundary = contentType.substr(at + 9);
    std::string body;
    if (withBytes) {
        // A part of bytes streams the body from a file.
        auto file = pf::FileManager::readFile(r->postBodyFilePath());
        FUZZ_CHECK(file.has_value());
        body = *file;
    } else {
        body = bodyOf(*r);
    }
    const auto parts = readMultipart(body, boundary);
    FUZZ_CHECK(parts.size() == fields.size() + (withBytes ? 1 : 0));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(parts[i].first == "Content-Disposition: form-data; name=\"" + quotedName(fields[i].key) + "\"");
        FUZZ_CHECK(parts[i].second == fields[i].value);
    }
    if (withBytes) {
        FUZZ_CHECK(parts.back().first == "Content-Disposition: form-data; name=\"upload\"; filename=\"f.bin\"\r\n"
                                         "Content-Type: " + type);
        FUZZ_CHECK(parts.back().second == bytes);
    }
    return 0;
}
