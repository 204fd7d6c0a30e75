// Saving the delivery report after a send to 1,000 to 20,000 recipients: the
// imported sheet written back as an .xls with each recipient's result, code,
// message, service and time stamp; and the writer alone writing the same
// cells. The writer syncs the file before renaming it into place, so the
// time is wall-clock time. items_per_second counts cells in both.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchCorpus.h"
#include "bench/PeakMemory.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTSendResult.h"
#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Sandbox.h"

namespace {

using tabulink::bench::BenchCorpus;
using tabulink::bench::PeakMemory;
using tabulink::bench::SheetFormat;

// The list as a send leaves it: every tenth recipient failed, the rest sent.
std::shared_ptr<VTGroupMessages> sentList(int recipients, std::string& failure) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    const std::string sheet = BenchCorpus::shared().sheet(SheetFormat::Csv, recipients).string();
    if (list->importGroupMessages(sheet, error) != 0) {
        failure = "import failed: " + error.localizedDescription;
        return nullptr;
    }
    const double start = 1.7e9;
    int n = 0;
    for (const auto& block : list->groupMessages) {
        for (const auto& r : block->contacts) {
            const bool failed = n % 10 == 9;
            r->sendResult = failed ? VTSendResult::kFailed : VTSendResult::kSent;
            r->serviceName = "Twilio";
            r->errorCode = failed ? "21211" : "0";
            r->errorMessage = failed ? "The 'To' number is not a valid phone number." : "queued";
            r->sendTimeStamp = pf::Date{start + 2.0 * n++};
        }
    }
    return list;
}

void BM_SaveDeliveryReport(benchmark::State& state) {
    const int recipients = static_cast<int>(state.range(0));
    std::string failure;
    std::shared_ptr<VTGroupMessages> list = sentList(recipients, failure);
    if (!list) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const std::string report = (pf::Sandbox::documents() / "report.xls").string();

    PeakMemory memory;
    for (auto _ : state) {
        if (int rc = list->saveTo(report, true); rc != 0) {
            state.SkipWithError(("saveTo answered " + std::to_string(rc)).c_str());
            break;
        }
    }
    state.SetComplexityN(recipients);
    // Cells, as the writer benchmark below counts them: the rows of the
    // sheet (message, "To", headings, recipients) by its ten columns.
    state.SetItemsProcessed(state.iterations() * (recipients + 3) * 10);
    memory.report(state);
}

// The writer alone, writing the very cells the report above writes (read
// back from one report), handed over as UTF-16 units: the floor of the
// report's cost per cell.
void BM_WriteSameCells(benchmark::State& state) {
    const int recipients = static_cast<int>(state.range(0));
    std::string failure;
    std::shared_ptr<VTGroupMessages> list = sentList(recipients, failure);
    const std::string report = (pf::Sandbox::documents() / "cells.xls").string();
    if (!list || list->saveTo(report, true) != 0) {
        state.SkipWithError(failure.empty() ? "the report could not be written" : failure.c_str());
        return;
    }
    std::vector<std::vector<std::u16string>> rows;
    sheetSetFileType(kSheetFileTypeXls);
    std::int32_t first = 0, count = 0;
    if (sheetOpen(report, first, count) != 0) {
        state.SkipWithError("the report could not be read back");
        return;
    }
    int columns = 0;
    std::vector<char> buffer(65536);
    char type[8];
    for (std::int32_t r = 0; r < count; ++r) {
        std::int32_t from = 0, end = 0;
        if (sheetGetRowRange(r, from, end) != 1) continue;
        columns = std::max(columns, end);
        std::vector<std::u16string>& row = rows.emplace_back();
        for (std::int32_t c = 0; c < end; ++c) {
            std::u16string units;
            if (sheetGetCell(r, c, type, buffer.data(), static_cast<std::int32_t>(buffer.size())) == 1 &&
                std::string_view(type) == "unicode") {
                const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
                const std::size_t n = (static_cast<std::size_t>(b[0]) << 8) | b[1];
                for (std::size_t i = 0; i < n; ++i)
                    units.push_back(static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8)));
            }
            row.push_back(std::move(units));
        }
    }
    sheetClose();

    const std::string path = (pf::Sandbox::documents() / "same-cells.xls").string();
    PeakMemory memory;
    for (auto _ : state) {
        int rc = xlsWriteOpen(path, static_cast<int>(rows.size()), columns);
        for (const auto& row : rows) {
            for (int c = 0; c < columns && rc == kXlsWriteOk; ++c) {
                static const std::u16string kEmpty;
                const std::u16string& units =
                    c < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(c)] : kEmpty;
                rc = xlsWriteCell(columns, c, "unicode", static_cast<int>(units.size()), units.data());
            }
        }
        const int closed = xlsWriteClose();
        if (rc != kXlsWriteOk || closed != kXlsWriteOk) {
            state.SkipWithError("the writer refused");
            break;
        }
    }
    state.SetComplexityN(recipients);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()) * columns);
    memory.report(state);
}

BENCHMARK(BM_WriteSameCells)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

BENCHMARK(BM_SaveDeliveryReport)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
