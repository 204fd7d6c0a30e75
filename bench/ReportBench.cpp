// Saving the delivery report after a send to 1,000 to 20,000 recipients: the
// imported sheet written back as an .xls with each recipient's result, code,
// message, service and time stamp. The writer syncs the file before renaming
// it into place, so the time is wall-clock time.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/BenchCorpus.h"
#include "bench/PeakMemory.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTSendResult.h"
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
    state.SetItemsProcessed(state.iterations() * recipients);
    memory.report(state);
}

BENCHMARK(BM_SaveDeliveryReport)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
