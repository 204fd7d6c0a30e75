// Reading every cell of a plain table of 8 columns through the sheet-reader
// facade, as the import does: open, for each row its range and then its
// cells from column 0 on, close. Cells per second (items_per_second) and
// peak memory, for 10,000 and 60,000 rows in each format; and, for the
// .xlsx reader, the floor of its design: unpacking the package and parsing
// each of its parts into one tinyxml2 document, with nothing read from them.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include "bench/BenchCorpus.h"
#include "bench/PeakMemory.h"
#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsxPackage.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

using tabulink::bench::BenchCorpus;
using tabulink::bench::PeakMemory;
using tabulink::bench::SheetFormat;

std::int32_t fileType(SheetFormat format) {
    switch (format) {
        case SheetFormat::Csv: return kSheetFileTypeCsv;
        case SheetFormat::Xls: return kSheetFileTypeXls;
        case SheetFormat::Xlsx: return kSheetFileTypeXlsx;
    }
    return -1;
}

void BM_ReadEveryCell(benchmark::State& state, SheetFormat format) {
    const int rows = static_cast<int>(state.range(0));
    const std::string path = BenchCorpus::shared().wideSheet(format, rows).string();
    std::vector<char> buffer(4096);
    char type[8];

    PeakMemory memory;
    std::int64_t cells = 0;
    for (auto _ : state) {
        sheetSetFileType(fileType(format));
        std::int32_t firstRow = 0, rowCount = 0;
        if (sheetOpen(path, firstRow, rowCount) != 0 || rowCount != rows) {
            state.SkipWithError("the sheet did not open as written");
            break;
        }
        std::int64_t values = 0;
        for (std::int32_t r = 0; r < rowCount; ++r) {
            std::int32_t first = 0, end = 0;
            if (sheetGetRowRange(r, first, end) != 1) continue;
            for (std::int32_t c = 0; c < end; ++c) {
                const std::int32_t result =
                    sheetGetCell(r, c, type, buffer.data(), static_cast<std::int32_t>(buffer.size()));
                values += result == 1;
                ++cells;
            }
        }
        sheetClose();
        if (values != static_cast<std::int64_t>(rows) * BenchCorpus::kWideColumns) {
            state.SkipWithError(("read " + std::to_string(values) + " values").c_str());
            break;
        }
    }
    state.SetItemsProcessed(cells);
    memory.report(state);
}

// What the .xlsx reader cannot do with less: unpack, then load every part it
// reads into a tinyxml2 document (entities processed, whitespace kept, as the
// reader loads them) and let it go.
void BM_XlsxFloor(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string path = BenchCorpus::shared().wideSheet(SheetFormat::Xlsx, rows).string();
    const std::string work = (pf::Sandbox::tmp() / "floor_xlsx_work").string() + "/";
    const char* const parts[] = {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                 "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                                 "xl/worksheets/sheet1.xml"};
    PeakMemory memory;
    for (auto _ : state) {
        pf::FileManager::removeItem(work);
        if (UnzipToDirectory(path, work) != 0) {
            state.SkipWithError("unpacking failed");
            break;
        }
        for (const char* part : parts) {
            tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
            if (document.LoadFile((work + part).c_str()) != tinyxml2::XML_SUCCESS) {
                state.SkipWithError(part);
                break;
            }
            benchmark::DoNotOptimize(document.RootElement());
        }
        pf::FileManager::removeItem(work);
    }
    state.SetItemsProcessed(state.iterations() * rows * BenchCorpus::kWideColumns);
    memory.report(state);
}

void rowCounts(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_ReadEveryCell, csv, SheetFormat::Csv)->Apply(rowCounts);
BENCHMARK_CAPTURE(BM_ReadEveryCell, xls, SheetFormat::Xls)->Apply(rowCounts);
BENCHMARK_CAPTURE(BM_ReadEveryCell, xlsx, SheetFormat::Xlsx)->Apply(rowCounts);
BENCHMARK(BM_XlsxFloor)->Apply(rowCounts);

}  // namespace
