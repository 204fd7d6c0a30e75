// Importing a group-message sheet of 1,000 to 20,000 recipients, as the user
// waits for it after picking a file: open, read every row, build the blocks,
// close. Time should grow linearly with the rows in every format; the
// complexity fit (BigO, RMS) shows it.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/BenchCorpus.h"
#include "bench/PeakMemory.h"
#include "core/model/VTGroupMessages.h"

namespace {

using tabulink::bench::BenchCorpus;
using tabulink::bench::PeakMemory;
using tabulink::bench::SheetFormat;

void BM_ImportGroupMessages(benchmark::State& state, SheetFormat format) {
    const int recipients = static_cast<int>(state.range(0));
    const std::string path = BenchCorpus::shared().sheet(format, recipients).string();

    PeakMemory memory;
    for (auto _ : state) {
        auto list = std::make_shared<VTGroupMessages>();
        pf::Error error;
        if (list->importGroupMessages(path, error) != 0) {
            state.SkipWithError(("import failed: " + error.localizedDescription).c_str());
            break;
        }
        if (list->getTotalContacts() != recipients) {
            state.SkipWithError(("imported " + std::to_string(list->getTotalContacts()) + " recipients").c_str());
            break;
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetComplexityN(recipients);
    state.SetItemsProcessed(state.iterations() * recipients);
    memory.report(state);
}

void recipientCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(5000)->Arg(20000);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(BM_ImportGroupMessages, csv, SheetFormat::Csv)->Apply(recipientCounts);
BENCHMARK_CAPTURE(BM_ImportGroupMessages, xls, SheetFormat::Xls)->Apply(recipientCounts);
BENCHMARK_CAPTURE(BM_ImportGroupMessages, xlsx, SheetFormat::Xlsx)->Apply(recipientCounts);

}  // namespace
