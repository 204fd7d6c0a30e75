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
// Prints the number of cells read (values, for the facade; parts for the
// floor) and exits 0; 1 when the file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "bench/SheetRead.h"
#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsxPackage.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

std::int32_t fileTypeOf(const std::string& path) {
    return path.ends_with(".csv") ? kSheetFileTypeCsv : path.ends_with(".xlsx") ? kSheetFileTypeXlsx : kSheetFileTypeXls;
}

// The values read through the facade; -1 when the sheet does not open.
long readThroughFacade(const std::string& path) {
    std::int32_t rows = 0;
    std::int64_t cells = 0;
    return static_cast<long>(tabulink::bench::readEveryCell(path, fileTypeOf(path), rows, cells));
}

// The parts the .xlsx reader reads, each parsed (as BM_XlsxFloor): their
// number; -1 when one cannot be.
long floorOfXlsx(const std::string& path) {
    const std::string work = (pf::Sandbox::tmp() / "floor_xlsx_work").string() + "/";
    if (UnzipToDirectory(path, work) != 0 || tabulink::bench::loadEveryXlsxPart(work)) return -1;
    pf::FileManager::removeItem(work);
    return static_cast<long>(std::size(tabulink::bench::kXlsxFloorParts));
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
