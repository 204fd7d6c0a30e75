// Reading every cell of a plain table of 8 columns through the sheet-reader
// facade, as the import does: open, for each row its range and then its
// cells from column 0 on, close. Cells per second (items_per_second) and
// peak memory, for 10,000 and 60,000 rows in each format; and, for the
// .xlsx reader, the floor of its design: unpacking the package and parsing
// each of its parts into one tinyxml2 document, with nothing read from them.
//
// BM_WholeProcess times the same read as a process of its own (sheet_read),
// start-up and exit included, by turns with a peer reading the same file in
// a process of its own: Python's csv module for .csv and python3-xlrd for
// .xls (bench/others.py --once), the floor above for .xlsx (sheet_read
// --floor). Pairs run one right after the other, so that a busy machine
// weighs on both alike; the counters are the median and the extremes of the
// pairs' ratios (for .csv and .xls how many times as fast as the peer the
// reader is, for .xlsx the reader's time over the floor's) and the median
// times in milliseconds.
//
// BM_ReadFormatted and BM_FormattedProcess read a table of 60,000 rows whose
// four number columns are in formats (Excel's phone-number condition, its
// accounting code, pandas' date and date-time), beside its General twin (the
// same values in General): what a formatted column costs. The whole-process
// counters: the formatted .xls read beside python3-xlrd reading it
// (xlrd_ratio, how many times as fast), and beside the twin (twin_ratio, the
// formatted read's time over the twin's), by turns of three.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchCorpus.h"
#include "bench/PeakMemory.h"
#include "bench/SheetRead.h"
#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsxPackage.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

using tabulink::bench::BenchCorpus;
using tabulink::bench::loadEveryXlsxPart;
using tabulink::bench::PeakMemory;
using tabulink::bench::readEveryCell;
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

    PeakMemory memory;
    std::int64_t cells = 0;
    for (auto _ : state) {
        std::int32_t rowCount = 0;
        const std::int64_t values = readEveryCell(path, fileType(format), rowCount, cells);
        if (values < 0 || rowCount != rows) {
            state.SkipWithError("the sheet did not open as written");
            break;
        }
        if (values != static_cast<std::int64_t>(rows) * BenchCorpus::kWideColumns) {
            state.SkipWithError(("read " + std::to_string(values) + " values").c_str());
            break;
        }
    }
    state.SetItemsProcessed(cells);
    memory.report(state);
}

// What the .xlsx reader cannot do with less: unpack, then load every part it
// reads into a tinyxml2 document and let it go (loadEveryXlsxPart).
void BM_XlsxFloor(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::string path = BenchCorpus::shared().wideSheet(SheetFormat::Xlsx, rows).string();
    const std::string work = (pf::Sandbox::tmp() / "floor_xlsx_work").string() + "/";
    PeakMemory memory;
    for (auto _ : state) {
        pf::FileManager::removeItem(work);
        if (UnzipToDirectory(path, work) != 0) {
            state.SkipWithError("unpacking failed");
            break;
        }
        if (const char* part = loadEveryXlsxPart(work)) {
            state.SkipWithError(part);
            break;
        }
        pf::FileManager::removeItem(work);
    }
    state.SetItemsProcessed(state.iterations() * rows * BenchCorpus::kWideColumns);
    memory.report(state);
}

extern "C" char** environ;

// Runs `args` with its output to /dev/null; its time in seconds, or a
// negative number when it did not exit with 0.
double timedRun(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    const bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_WholeProcess(benchmark::State& state, SheetFormat format) {
    constexpr int kRows = 60000;
    constexpr int kPairs = 9;
    const std::string path = BenchCorpus::shared().wideSheet(format, kRows).string();
    const std::vector<std::string> ours = {TABULINK_SHEET_READ, path};
    std::vector<std::string> peer;
    switch (format) {
        case SheetFormat::Csv: peer = {"/usr/bin/python3", TABULINK_BENCH_OTHERS, "--once", "csv", path}; break;
        case SheetFormat::Xls: peer = {"/usr/bin/python3", TABULINK_BENCH_OTHERS, "--once", "xls", path}; break;
        case SheetFormat::Xlsx: peer = {TABULINK_SHEET_READ, "--floor", path}; break;
    }
    std::vector<double> ourTimes, peerTimes, ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            const double a = timedRun(ours);
            const double b = timedRun(peer);
            if (a <= 0 || b <= 0) {
                state.SkipWithError(a <= 0 ? "sheet_read failed" : "the peer failed (python3-xlrd installed?)");
                return;
            }
            ourTimes.push_back(a);
            peerTimes.push_back(b);
            ratios.push_back(format == SheetFormat::Xlsx ? a / b : b / a);
        }
    }
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["ours_ms"] = median(ourTimes) * 1000;
    state.counters[format == SheetFormat::Xlsx ? "floor_ms" : "peer_ms"] = median(peerTimes) * 1000;
}

void BM_ReadFormatted(benchmark::State& state, SheetFormat format, bool general) {
    constexpr int kRows = 60000;
    const std::string path = BenchCorpus::shared().formattedSheet(format, kRows, general).string();
    PeakMemory memory;
    std::int64_t cells = 0;
    for (auto _ : state) {
        std::int32_t rowCount = 0;
        const std::int64_t values = readEveryCell(path, fileType(format), rowCount, cells);
        if (values != static_cast<std::int64_t>(kRows) * BenchCorpus::kFormattedColumns || rowCount != kRows) {
            state.SkipWithError(("read " + std::to_string(values) + " values").c_str());
            break;
        }
    }
    state.SetItemsProcessed(cells);
    memory.report(state);
}

void BM_FormattedProcess(benchmark::State& state, SheetFormat format) {
    constexpr int kRows = 60000;
    constexpr int kTurns = 9;
    const std::string formatted = BenchCorpus::shared().formattedSheet(format, kRows, false).string();
    const std::string twin = BenchCorpus::shared().formattedSheet(format, kRows, true).string();
    const bool xls = format == SheetFormat::Xls;
    std::vector<double> ourTimes, twinTimes, xlrdTimes, twinRatios, xlrdRatios;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            const double a = timedRun({TABULINK_SHEET_READ, formatted});
            const double b = timedRun({TABULINK_SHEET_READ, twin});
            const double c = xls ? timedRun({"/usr/bin/python3", TABULINK_BENCH_OTHERS, "--once", "xls", formatted}) : 1;
            if (a <= 0 || b <= 0 || c <= 0) {
                state.SkipWithError(a <= 0 || b <= 0 ? "sheet_read failed" : "the peer failed (python3-xlrd installed?)");
                return;
            }
            ourTimes.push_back(a);
            twinTimes.push_back(b);
            twinRatios.push_back(a / b);
            if (xls) {
                xlrdTimes.push_back(c);
                xlrdRatios.push_back(c / a);
            }
        }
    }
    state.counters["twin_ratio"] = median(twinRatios);
    state.counters["twin_ratio_max"] = *std::max_element(twinRatios.begin(), twinRatios.end());
    state.counters["ours_ms"] = median(ourTimes) * 1000;
    state.counters["twin_ms"] = median(twinTimes) * 1000;
    if (xls) {
        state.counters["xlrd_ratio"] = median(xlrdRatios);
        state.counters["xlrd_ratio_min"] = *std::min_element(xlrdRatios.begin(), xlrdRatios.end());
        state.counters["xlrd_ms"] = median(xlrdTimes) * 1000;
    }
}

void rowCounts(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_ReadEveryCell, csv, SheetFormat::Csv)->Apply(rowCounts);
BENCHMARK_CAPTURE(BM_ReadEveryCell, xls, SheetFormat::Xls)->Apply(rowCounts);
BENCHMARK_CAPTURE(BM_ReadEveryCell, xlsx, SheetFormat::Xlsx)->Apply(rowCounts);
BENCHMARK(BM_XlsxFloor)->Apply(rowCounts);
BENCHMARK_CAPTURE(BM_ReadFormatted, xls_formatted, SheetFormat::Xls, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadFormatted, xls_general_twin, SheetFormat::Xls, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadFormatted, xlsx_formatted, SheetFormat::Xlsx, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadFormatted, xlsx_general_twin, SheetFormat::Xlsx, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeProcess, csv, SheetFormat::Csv)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeProcess, xls, SheetFormat::Xls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeProcess, xlsx, SheetFormat::Xlsx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(BM_FormattedProcess, xls, SheetFormat::Xls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FormattedProcess, xlsx, SheetFormat::Xlsx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
