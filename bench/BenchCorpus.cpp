#include "bench/BenchCorpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Sandbox.h"

namespace tabulink::bench {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void giveUp(const std::string& what, const fs::path& path) {
    std::fprintf(stderr, "bench corpus: %s %s\n", what.c_str(), path.c_str());
    std::abort();
}

// Quoted when the text holds a comma, quote or line break; quotes doubled.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void writeCsv(const fs::path& path, int recipients) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int r = 0; r < BenchCorpus::rowCount(recipients) && out; ++r) {
        const BenchCorpus::Row row = BenchCorpus::row(r);
        std::string line;
        for (int c = 0; c < BenchCorpus::kColumns; ++c) {
            if (c) line += ',';
            line += csvField(row[c]);
        }
        out << line << '\n';
    }
    out.close();
    if (!out) giveUp("cannot write", path);
}

void writeXls(const fs::path& path, int recipients) {
    const int rows = BenchCorpus::rowCount(recipients);
    int rc = xlsWriteOpen(path.string(), rows, BenchCorpus::kColumns);
    for (int r = 0; r < rows && rc == kXlsWriteOk; ++r) {
        const BenchCorpus::Row row = BenchCorpus::row(r);
        for (int c = 0; c < BenchCorpus::kColumns && rc == kXlsWriteOk; ++c)
            rc = xlsWriteCell(BenchCorpus::kColumns, c, "text", row[c]);
    }
    const int closed = xlsWriteClose();
    if (rc != kXlsWriteOk || closed != kXlsWriteOk) giveUp("the .xls writer refused", path);
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The worksheet and its shared-string table, every cell a shared string as
// office programs store text.
std::pair<std::string, std::string> worksheetAndSharedStrings(int recipients) {
    const int rows = BenchCorpus::rowCount(recipients);
    std::unordered_map<std::string, int> index;
    std::vector<const std::string*> strings;  // in index order; keys of `index`
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    sheet += "<dimension ref=\"A1:E" + std::to_string(rows) + "\"/><sheetData>";
    int cellCount = 0;
    for (int r = 0; r < rows; ++r) {
        const BenchCorpus::Row row = BenchCorpus::row(r);
        const std::string number = std::to_string(r + 1);
        sheet += "<row r=\"" + number + "\">";
        for (int c = 0; c < BenchCorpus::kColumns; ++c) {
            if (row[c].empty()) continue;
            auto [at, added] = index.try_emplace(row[c], static_cast<int>(strings.size()));
            if (added) strings.push_back(&at->first);
            ++cellCount;
            sheet += "<c r=\"";
            sheet += static_cast<char>('A' + c);
            sheet += number + "\" t=\"s\"><v>" + std::to_string(at->second) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";

    std::string shared =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
        std::to_string(cellCount) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    for (const std::string* s : strings) shared += "<si><t>" + xmlEscaped(*s) + "</t></si>";
    shared += "</sst>";
    return {std::move(sheet), std::move(shared)};
}

void writeXlsx(const fs::path& path, int recipients) {
    auto [sheet, shared] = worksheetAndSharedStrings(recipients);
    const std::pair<const char*, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
         R"(</Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
         R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml", std::move(sheet)},
        {"xl/sharedStrings.xml", std::move(shared)},
    };
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) giveUp("cannot create", path);
    bool ok = true;
    for (const auto& [name, bytes] : parts) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok) giveUp("cannot write", path);
}

}  // namespace

BenchCorpus& BenchCorpus::shared() {
    static BenchCorpus corpus(pf::Sandbox::documents());
    return corpus;
}

const char* BenchCorpus::extension(SheetFormat format) {
    switch (format) {
        case SheetFormat::Csv: return "csv";
        case SheetFormat::Xls: return "xls";
        case SheetFormat::Xlsx: return "xlsx";
    }
    return "";
}

BenchCorpus::Row BenchCorpus::row(int index) {
    switch (index) {
        case 0: return {"Message", "Hi {FirstName}, your table at {Venue} is booked for {Time}. Reply STOP to opt out."};
        case 1: return {"To"};
        case 2: return {"FirstName", "LastName", "Mobile", "Venue", "Time"};
        default: break;
    }
    static const char* const kVenues[] = {"Harbour Room", "Garden Terrace", "Cellar Bar", "Rooftop"};
    const int i = index - 3;
    char mobile[24];
    std::snprintf(mobile, sizeof mobile, "04%02d %03d %03d", (i / 1000000) % 100, (i / 1000) % 1000, i % 1000);
    return {"Guest" + std::to_string(i), "Family" + std::to_string(i * 7 % 10007), mobile, kVenues[i % 4],
            std::to_string(17 + i % 5) + ":30"};
}

const fs::path& BenchCorpus::sheet(SheetFormat format, int recipients) {
    auto key = std::make_pair(format, recipients);
    if (auto it = made_.find(key); it != made_.end()) return it->second;
    fs::path path = folder_ / ("recipients-" + std::to_string(recipients) + "." + extension(format));
    switch (format) {
        case SheetFormat::Csv: writeCsv(path, recipients); break;
        case SheetFormat::Xls: writeXls(path, recipients); break;
        case SheetFormat::Xlsx: writeXlsx(path, recipients); break;
    }
    return made_.emplace(key, std::move(path)).first->second;
}

}  // namespace tabulink::bench
