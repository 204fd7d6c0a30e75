// One sheet read as a process of its own, start-up and exit included, for
// bench_sheets to time beside other programs reading the same file:
//
//   sheet_read FILE          every cell through the sheet-reader facade, as
//                            the import reads it (the reader by the file's
//                            ending: .csv, .xlsx, else .xls)
//   sheet_read --floor FILE  the .xlsx reader's floor: the package unpacked
//                            and each part it reads parsed into a tinyxml2
//                            document, nothing read from them
//
// Prints the number of cells read (values, for the facade) and exits 0; 1
// when the file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsxPackage.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

bool endsWith(const std::string& s, const char* end) {
    const std::size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

long readThroughFacade(const std::string& path) {
    sheetSetFileType(endsWith(path, ".csv") ? kSheetFileTypeCsv : endsWith(path, ".xlsx") ? kSheetFileTypeXlsx
                                                                                          : kSheetFileTypeXls);
    std::int32_t firstRow = 0, rowCount = 0;
    if (sheetOpen(path, firstRow, rowCount) != 0) return -1;
    std::vector<char> buffer(4096);
    char type[8];
    long values = 0;
    for (std::int32_t r = 0; r < rowCount; ++r) {
        std::int32_t first = 0, end = 0;
        if (sheetGetRowRange(r, first, end) != 1) continue;
        for (std::int32_t c = 0; c < end; ++c)
            values += sheetGetCell(r, c, type, buffer.data(), static_cast<std::int32_t>(buffer.size())) == 1;
    }
    sheetClose();
    return values;
}

// What the .xlsx reader cannot do with less (as BM_XlsxFloor).
long floorOfXlsx(const std::string& path) {
    const std::string work = (pf::Sandbox::tmp() / "floor_xlsx_work").string() + "/";
    if (UnzipToDirectory(path, work) != 0) return -1;
    long parts = 0;
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                             "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"}) {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.LoadFile((work + part).c_str()) != tinyxml2::XML_SUCCESS) return -1;
        parts += document.RootElement() != nullptr;
    }
    pf::FileManager::removeItem(work);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    const bool floor = argc == 3 && std::strcmp(argv[1], "--floor") == 0;
    if (argc != 2 && !floor) {
        std::fprintf(stderr, "usage: sheet_read [--floor] FILE\n");
        return 2;
    }
    // A private home: the .xlsx reader unpacks into its temporary folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string home = std::string(tmp && *tmp ? tmp : "/tmp") + "/tabulink-sheet-read-XXXXXX";
    if (!::mkdtemp(home.data()) || !pf::Sandbox::setHome(home)) {
        std::perror("sheet_read: cannot make a home");
        return 1;
    }
    const long read = floor ? floorOfXlsx(argv[2]) : readThroughFacade(argv[1]);
    pf::FileManager::removeItem(home);
    if (read < 0) {
        std::fprintf(stderr, "sheet_read: cannot read %s\n", argv[argc - 1]);
        return 1;
    }
    std::printf("%ld\n", read);
    return 0;
}
