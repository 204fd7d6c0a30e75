// Feeds the .xlsx reader arbitrary input, the way the import reads a sheet.
//
// An input that starts with "PK" is the whole package. Any other input is a
// set of XML parts separated by lines "#--#": the worksheet, then shared
// strings, styles, workbook, drawing and drawing relationships, packed into an
// otherwise valid package, so that mutations reach the XML readers rather
// than stopping at the zip layer.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "core/sheets/XlsxReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

namespace {

std::string gHome;  // a private temporary home, removed at exit

void removeHome() {
    if (!gHome.empty()) pf::FileManager::removeItem(gHome);
}

const char* const kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
const char* const kPackageRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
const char* const kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
const char* const kDefaultWorkbook =
    R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* const kSheetRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/>)"
    R"(</Relationships>)";

std::vector<std::string> splitParts(const std::string& input) {
    std::vector<std::string> parts;
    const std::string separator = "\n#--#\n";
    std::size_t start = 0;
    while (parts.size() < 6) {
        std::size_t at = input.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(input.substr(start));
            break;
        }
        parts.push_back(input.substr(start, at - start));
        start = at + separator.size();
    }
    parts.resize(6);
    return parts;
}

bool writePackage(const std::string& path, const std::string& input) {
    std::vector<std::string> parts = splitParts(input);
    if (parts[3].empty()) parts[3] = kDefaultWorkbook;
    const std::pair<const char*, std::string> entries[] = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kPackageRels},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/worksheets/_rels/sheet1.xml.rels", kSheetRels},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/sharedStrings.xml", parts[1]},
        {"xl/styles.xml", parts[2]},
        {"xl/workbook.xml", parts[3]},
        {"xl/drawings/drawing1.xml", parts[4]},
        {"xl/drawings/_rels/drawing1.xml.rels", parts[5]},
    };
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& [name, data] : entries) {
        ok = ok && zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-xlsx-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gHome = pattern;
    if (!pf::Sandbox::setHome(gHome)) abort();
    pf::setLogThreshold(pf::LogLevel::Error);
    atexit(removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = (pf::Sandbox::tmp() / "input.xlsx").string();
    const std::string work = (pf::Sandbox::tmp() / "input_xlsx_work/").string();
    std::filesystem::remove(path);
    if (input.rfind("PK", 0) == 0) {
        std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    } else if (!writePackage(path, input)) {
        return 0;
    }

    if (gXlsxReader.Open(path, work) == 0) {
        // As the import reads it: every row, every column, in order.
        for (int32_t row = gXlsxReader.FirstRow(); row < gXlsxReader.RowCount(); ++row) {
            int32_t first = 0, end = 0;
            if (!gXlsxReader.ReadRow(row, first, end)) continue;
            for (int32_t column = first; column < end; ++column) {
                std::string type, text, raw, picture;
                gXlsxReader.GetCell(row, column, type, text, raw, picture);
            }
        }
    }
    gXlsxReader.Close();
    std::filesystem::remove(path);
    return 0;
}
