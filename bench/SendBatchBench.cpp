// The stored batch of the largest sheet that can be sent: 65,533 recipients,
// whose delivery report fills the 65,536 rows of an .xls sheet. Storing it is
// what a send does once as it starts; resuming reads it back with the
// results of the half that went (what the Files tab does before it offers a
// resume), and the sheet's stamp is taken and compared. The time is
// wall-clock time (the store syncs its file); peak_MiB is the resident peak
// while it runs.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchCorpus.h"
#include "bench/MemoryKeychain.h"
#include "bench/PeakMemory.h"
#include "compose/VTSMSHandOver.h"
#include "compose/VTSMSSendBatch.h"
#include "compose/VTSMSSendRecords.h"
#include "compose/VTSMSSendViewController.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTSendResult.h"
#include "core/sheets/XlsWriter.h"
#include "core/storage/SQDatabase.h"
#include "core/storage/VTPersistentParameters.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/security/Keychain.h"
#include "sms/SMSAccountClasses.h"
#include "sms/TwilioServiceAccount.h"

namespace {

using tabulink::bench::BenchCorpus;
using tabulink::bench::PeakMemory;
using tabulink::bench::SheetFormat;

// The most recipients one block can have with its report still one sheet.
constexpr int kLargestSheet = kXlsMaxRows - 3;

// The batch the hand-over makes of the sheet: every row its own body.
std::unique_ptr<VTSMSSendBatch> largestBatch(std::string& failure) {
    pf::security::Keychain::setStore(std::make_shared<tabulink::bench::MemoryKeychain>());
    registerSMSAccountClasses();  // as the program does at start: the batch's account reads back
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    const std::string sheet = BenchCorpus::shared().sheet(SheetFormat::Csv, kLargestSheet).string();
    if (list->importGroupMessages(sheet, error) != 0) {
        failure = "import failed: " + error.localizedDescription;
        return nullptr;
    }
    if (list->workbookRowCount() != kXlsMaxRows) {
        failure = "the sheet is not the largest that can be sent";
        return nullptr;
    }
    VTSMSHandOver::Lists lists = VTSMSHandOver::generate(*list, "apple");
    auto batch = std::make_unique<VTSMSSendBatch>();
    batch->duplicates = VTSMSHandOver::duplicateFlags(lists);
    batch->phonenumbers = std::move(lists.phonenumbers);
    batch->ccPhonenumbers = std::move(lists.ccPhonenumbers);
    batch->bodies = std::move(lists.messageBodies);
    batch->body = lists.messageBody.value_or("");
    batch->smsContactIds = std::move(lists.contactIds);
    batch->smsServiceAccount = std::make_shared<TwilioServiceAccount>("1", "AC0123456789abcdef", "token",
                                                                      "+15550009999");
    batch->groupMessages = list;
    batch->sourceFilePath = sheet;
    return batch;
}

void BM_StoreLargestBatch(benchmark::State& state) {
    std::string failure;
    std::unique_ptr<VTSMSSendBatch> batch = largestBatch(failure);
    if (!batch) {
        state.SkipWithError(failure.c_str());
        return;
    }
    PeakMemory memory;
    for (auto _ : state) {
        pf::Error error;
        if (!VTSMSSendBatch::save(*batch, &error)) {
            state.SkipWithError(error.localizedDescription.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLargestSheet);
    memory.report(state);
    (void)VTSMSSendBatch::remove();
}

// Half the rows sent: their results stored as the send stores them, in the
// parameters store, written here in one transaction to keep the set-up short.
bool storeHalfTheResults(const VTSMSSendBatch& batch) {
    VTSendResult sent;
    sent.sendResult = VTSendResult::kSent;
    sent.serviceName = "Twilio";
    sent.sendTimeStamp = pf::Date{1.7e9};
    const pf::Data archive = pf::KeyedArchiver::archivedData(sent);
    (void)VTSMSSendRecords::removeAll();
    SQDatabase db(VTSMSSendRecords::parameters().paramsDbPath());
    if (!db.open() || !db.beginTransaction()) return false;
    for (std::size_t row = 0; row < batch.smsContactIds.size() / 2; ++row)
        if (!db.executeUpdate("INSERT INTO sub_blob_params (param_key, param_subkey, param_value) VALUES (?, ?, ?)",
                              VTSMSSendRecords::kSendResultKey, std::to_string(batch.smsContactIds[row]), archive))
            return false;
    return db.commit() && VTSMSSendRecords::saveProgress(static_cast<std::int32_t>(batch.smsContactIds.size() / 2));
}

void BM_ResumeLargestBatch(benchmark::State& state) {
    std::string failure;
    std::unique_ptr<VTSMSSendBatch> batch = largestBatch(failure);
    pf::Error error;
    if (!batch || !VTSMSSendBatch::save(*batch, &error) || !storeHalfTheResults(*batch)) {
        state.SkipWithError(failure.empty() ? "the batch could not be stored" : failure.c_str());
        return;
    }
    const std::size_t rows = batch->phonenumbers.size();
    batch.reset();
    PeakMemory memory;
    for (auto _ : state) {
        VTSMSSendViewController::SavedBatch resumed = VTSMSSendViewController::loadPhonenumbers();
        if (resumed.phonenumbers.size() != rows || !resumed.groupMessages || !resumed.resumable()) {
            state.SkipWithError("the batch did not read back whole");
            break;
        }
        benchmark::DoNotOptimize(resumed);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    memory.report(state);
    (void)VTSMSSendBatch::remove();
    (void)VTSMSSendRecords::removeAll();
}

// The largest sheet's stamp, its digest streamed: taken once as a send
// starts, and compared once each time the Files tab asks about the send.
void BM_StampLargestSheet(benchmark::State& state) {
    const std::string sheet = BenchCorpus::shared().sheet(SheetFormat::Csv, kLargestSheet).string();
    PeakMemory memory;
    for (auto _ : state) {
        if (!VTSMSSendRecords::saveSource(sheet) ||
            VTSMSSendRecords::sourceChange(sheet) != VTSMSSendRecords::FileChange::Unchanged) {
            state.SkipWithError("the sheet's stamp did not match itself");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(std::filesystem::file_size(sheet)));
    memory.report(state);
    (void)VTSMSSendRecords::removeAll();
}

}  // namespace

BENCHMARK(BM_StoreLargestBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ResumeLargestBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StampLargestSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
