// The multipart reader fed in chunks of every size: the file part's bytes
// come out exactly, whatever comes before or after it and wherever the chunks
// cut the headers or the delimiter; bounds and broken bodies are refused.
#include "upload/VTMultipartUpload.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Shared by the reader and every body built below; trickyData embeds this boundary less its last
// character.
constexpr const char* kBoundary = "----WebKitFormBoundaryX3bY";

std::string part(const std::string& headers, const std::string& data) {
    // The trailing CRLF belongs to the next delimiter rather than to the data, e.g. part("H", "d")
    // is "--" + boundary + "\r\nH\r\n\r\nd\r\n", so the data read back is exactly "d".
    return std::string("--") + kBoundary + "\r\n" + headers + "\r\n\r\n" + data + "\r\n";
}

// The closing delimiter is the only one followed by "--"; without it a body never counts as
// complete.
std::string closing() { return std::string("--") + kBoundary + "--\r\n"; }

std::string filePart(const std::string& name, const std::string& data) {
    return part("Content-Disposition: form-data; name=\"file\"; filename=\"" + name +
                    "\"\r\nContent-Type: application/octet-stream",
                data);
}

std::string submitField() { return part("Content-Disposition: form-data; name=\"Submit\"", "Upload"); }

// Bytes that look like a delimiter's beginning, inside the file.
std::string trickyData() {
    // A reader must hold back bytes after each CRLF until it can tell they are no delimiter:
    // "\r\n--" plus a boundary cut one character short, then a lone "\r". The data's own final
    // CRLF sits right before the part's.
    return std::string("PK\x03\x04\r\n--") + "----WebKitFormBoundaryX3b" + "\r\n\r\n--\r" + std::string(3000, 'z') + "\r\n";
}

struct Outcome {
    bool complete = false;
    bool sawFile = false;
    std::string name;
    std::string data;
    // Counts onFileEnd calls, so a second end for the same file shows up as 2.
    int ends = 0;
    std::string failure;
    std::size_t skipped = 0;
    std::string firstSkipped;
};

// Both callbacks return true to keep the reader going. The body is fed in pieces of `chunk` bytes
// with a shorter last piece: 10 bytes at chunk 3 go in as 3, 3, 3 and 1.
Outcome read(const std::string& body, std::size_t chunk) {
    Outcome o;
    VTMultipartUpload reader(kBoundary);
    reader.onFileStart = [&](const std::string& name) {
        o.name = name;
        return true;
    };
    reader.onFileData = [&](std::string_view bytes) {
        o.data.append(bytes);
        return true;
    };
    reader.onFileEnd = [&] { ++o.ends; };
    for (std::size_t at = 0; at < body.size(); at += chunk) reader.feed(std::string_view(body).substr(at, chunk));
    o.complete = reader.isComplete();
    o.sawFile = reader.sawFilePart();
    o.failure = reader.failure();
    o.skipped = reader.skippedFileCount();
    o.firstSkipped = reader.firstSkippedFileName();
    return o;
}

TEST(VTMultipartUpload, TheFileComesOutExactlyWhereverTheChunksCut) {
    const std::string data = trickyData();
    const struct {
        const char* name;
        std::string body;
        // A file part with an empty filename is not counted here, as the last case shows.
        std::size_t skipped = 0;  // file parts after the first
        const char* firstSkipped = "";
    } bodies[] = {
        {"file then the Submit field (the page's form)", filePart("Report.xlsx", data) + submitField() + closing()},
        {"the file part only", filePart("Report.xlsx", data) + closing()},
        {"another field before the file", submitField() + filePart("Report.xlsx", data) + closing()},
        {"a preamble and an epilogue", "ignored preamble\r\n" + filePart("Report.xlsx", data) + closing() + "tail"},
        {"a second file is skipped, and named", filePart("Report.xlsx", data) + filePart("Other.xls", "other") + closing(),
         1, "Other.xls"},
        {"three more files", filePart("Report.xlsx", data) + filePart("b.csv", "b") + submitField() +
                                 filePart("c.csv", "c") + filePart("d.csv", "d") + closing(),
         3, "b.csv"},
        {"a file field left empty is no file", filePart("Report.xlsx", data) + filePart("", "") + closing()},
    };
    for (const auto& b : bodies) {
        // Chunks of 1 cut every header and delimiter at each byte, while 32768 exceeds every body,
        // so that size feeds it whole.
        for (std::size_t chunk : {1ul, 2ul, 3ul, 7ul, 64ul, 1000ul, 32768ul}) {
            SCOPED_TRACE(std::string(b.name) + ", chunks of " + std::to_string(chunk));
            const Outcome o = read(b.body, chunk);
            // Whatever comes before or after it, only the first file part reaches the callbacks,
            // and it ends exactly once.
            EXPECT_TRUE(o.complete);
            EXPECT_TRUE(o.sawFile);
            EXPECT_EQ(o.name, "Report.xlsx");
            EXPECT_EQ(o.data, data);
            EXPECT_EQ(o.ends, 1);
            EXPECT_EQ(o.skipped, b.skipped);
            EXPECT_EQ(o.firstSkipped, b.firstSkipped);
        }
    }
}

TEST(VTMultipartUpload, BrokenBodiesAreNotComplete) {
    const std::string data = "content";
    const struct {
        const char* name;
        std::string body;
        bool complete;
        // Separates input that may just be unfinished (no failure reported) from input that can
        // never become valid.
        bool failed;
    } bodies[] = {
        {"cut inside the file", filePart("a.csv", data).substr(0, 120), false, false},
        {"no closing delimiter", filePart("a.csv", data), false, false},
        {"garbage after a delimiter", std::string("--") + kBoundary + "XX\r\n", false, true},
        {"part headers without end",
         std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"; " +
             std::string(VTMultipartUpload::kMaxPartHeaderBytes + 10, 'h'),
         false, true},
        {"no delimiter at all", std::string(VTMultipartUpload::kMaxPreambleBytes + 100, 'p'), false, true},
    };
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.name);
        // 100000 exceeds every body here, so the same body is also fed whole as well as byte by
        // byte.
        for (std::size_t chunk : {1ul, 5000ul, 100000ul}) {
            const Outcome o = read(b.body, chunk);
            EXPECT_EQ(o.complete, b.complete);
            EXPECT_EQ(!o.failure.empty(), b.failed);
        }
    }
}

TEST(VTMultipartUpload, NamesAndBoundariesFromTheHeaders) {
    const struct {
        const char* disposition;
        std::optional<std::string> name;
    } names[] = {
        {"form-data; name=\"file\"; filename=\"Report.xlsx\"", "Report.xlsx"},
        {"form-data; name=\"file\"; filename=\"\"", ""},  // no file chosen
        {"form-data; name=\"file\"; FILENAME=\"C:\\dir\\a.xls\"", "C:\\dir\\a.xls"},
        {"form-data; name=\"file\"; filename=bare.csv", "bare.csv"},
        {"form-data; name=\"file\"", std::nullopt},
        {"form-data; name=\"filename\"", std::nullopt},
        // Quoting is read as written: a quoted value may hold ";" and "=".
        {"form-data; name=\"file\"; filename=\"semi;colon=x.csv\"", "semi;colon=x.csv"},
        {"form-data; name=\"x;filename=evil.csv\"; filename=\"good.csv\"", "good.csv"},
        {"form-data; name=\"x\\\"; filename=evil.csv\"; filename=\"good.csv\"", "good.csv"},
        // A quote as chromium and curl send it, and as curl --form-escape does.
        {"form-data; name=\"file\"; filename=\"a%22b%22.csv\"", "a\"b\".csv"},
        {"form-data; name=\"file\"; filename=\"a\\\"b\\\\c.csv\"", "a\"b\\c.csv"},
        {"form-data; name=\"file\"; filename=\"line%0D%0Abreak.csv\"", "line\r\nbreak.csv"},
        {"form-data; name=\"file\"; filename=\"100%25 %41.csv\"", "100%25 %41.csv"},  // only what browsers escape
        {"form-data; name=\"file\"; filename*=UTF-8''x.csv", std::nullopt},
        {"form-data; name=\"file\"; filename=\"unclosed.csv", std::nullopt},
        {"form-data; filename", std::nullopt},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.disposition);
        // The parameter name matches in any case and the value may be bare or quoted. Inside
        // quotes ";" and "=" are plain text, so a "filename=" inside a quoted name is ignored. Of
        // the percent escapes, only %22, %0D and %0A are decoded, backslash escapes are undone,
        // and filename* or an unclosed quote give no name.
        EXPECT_EQ(VTMultipartUpload::fileNameFromContentDisposition(c.disposition), c.name);
    }
    EXPECT_EQ(VTMultipartUpload::boundaryFromContentType("multipart/form-data; boundary=abc"), "abc");
    // The media type matches in any case, the boundary may follow other parameters, and its quotes
    // are removed.
    EXPECT_EQ(VTMultipartUpload::boundaryFromContentType("Multipart/Form-Data; charset=x; boundary=\"a b\""), "a b");
    EXPECT_FALSE(VTMultipartUpload::boundaryFromContentType("text/plain; boundary=abc"));
    EXPECT_FALSE(VTMultipartUpload::boundaryFromContentType("multipart/form-data"));
    // 71 characters is refused; RFC 2046 allows boundaries of at most 70.
    EXPECT_FALSE(VTMultipartUpload::boundaryFromContentType("multipart/form-data; boundary=" + std::string(71, 'b')));
}

}  // namespace
