#include "compose/VTSMSSendRecords.h"

#include <mutex>

#include "core/storage/VTPersistentParameters.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"

namespace {

constexpr const char* kInFlightSubKey = "0";

}  // namespace

VTPersistentParameters& VTSMSSendRecords::parameters() {
    VTPersistentParameters& process = VTPersistentParameters::shared();
    const std::string path = pf::format("%@vtparams.sqlite", VTContactsUtil::libraryFilePath());
    if (process.paramsDbPath() == path) return process;
    static std::mutex mutex;
    static std::unique_ptr<VTPersistentParameters> moved;  // the store of the home the process moved to
    std::lock_guard<std::mutex> lock(mutex);
    if (!moved || moved->paramsDbPath() != path) moved = std::make_unique<VTPersistentParameters>(path);
    return *moved;
}

bool VTSMSSendRecords::saveProgress(std::int32_t progressNo) {
    return parameters().setParamValue(pf::format("%d", progressNo), kProgressNoKey);
}

std::optional<std::int32_t> VTSMSSendRecords::progress() {
    std::optional<std::string> text = parameters().getParamValueForKey(kProgressNoKey);
    if (!text) return std::nullopt;
    return pf::intValue(*text);
}

bool VTSMSSendRecords::saveResult(std::int64_t contactId, const VTSendResult& result) {
    return parameters().setParamObject(result, kSendResultKey, std::to_string(contactId));
}

std::shared_ptr<VTSendResult> VTSMSSendRecords::result(std::int64_t contactId) {
    return std::dynamic_pointer_cast<VTSendResult>(
        parameters().getParamObjectForKey(kSendResultKey, std::to_string(contactId)));
}

bool VTSMSSendRecords::saveInFlight(const VTSMSSendInFlight& record) {
    return parameters().setParamObject(record, kInFlightKey, kInFlightSubKey);
}

std::shared_ptr<VTSMSSendInFlight> VTSMSSendRecords::inFlight() {
    return std::dynamic_pointer_cast<VTSMSSendInFlight>(parameters().getParamObjectForKey(kInFlightKey, kInFlightSubKey));
}

bool VTSMSSendRecords::removeInFlight() { return parameters().deleteParamDataForKey(kInFlightKey); }

bool VTSMSSendRecords::removeAll() {
    VTPersistentParameters& store = parameters();
    bool ok = store.deleteParamValueForKey(kProgressNoKey);
    ok = store.deleteParamDataForKey(kSendResultKey) && ok;
    ok = store.deleteParamDataForKey(kInFlightKey) && ok;
    return ok;
}
