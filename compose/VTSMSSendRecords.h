#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compose/VTSMSSendInFlight.h"
#include "core/model/VTSendResult.h"

class VTPersistentParameters;

// What the send screens keep of a run in the parameters store, so that a
// run that ends before its time can be resumed: the send position
// ("vt_smsProgressNo", decimal text), each recipient's result
// ("vt_sendResult", sub-key the recipient id as "%d", a keyed archive of a
// VTSendResult) and the rows in flight ("vt_smsInFlight", one
// VTSMSSendInFlight at a time).
//
// Every write is committed when the call returns. Failures are logged and
// answered false (or nullopt / null).
//
// Thread safety: any thread; calls are not atomic with one another.
class VTSMSSendRecords {
public:
    static constexpr const char* kProgressNoKey = "vt_smsProgressNo";
    static constexpr const char* kSendResultKey = "vt_sendResult";
    static constexpr const char* kInFlightKey = "vt_smsInFlight";

    VTSMSSendRecords() = delete;

    // The parameters store of the application's current home: the process's
    // store (VTPersistentParameters::shared), or, once the home has moved
    // (each test case has its own), a store over the new home's file.
    static VTPersistentParameters& parameters();

    [[nodiscard]] static bool saveProgress(std::int32_t progressNo);
    // The stored position; nullopt when none is stored.
    static std::optional<std::int32_t> progress();

    [[nodiscard]] static bool saveResult(std::int64_t contactId, const VTSendResult& result);
    static std::shared_ptr<VTSendResult> result(std::int64_t contactId);

    [[nodiscard]] static bool saveInFlight(const VTSMSSendInFlight& record);
    static std::shared_ptr<VTSMSSendInFlight> inFlight();
    [[nodiscard]] static bool removeInFlight();

    // Removes the position, every result and the record in flight; false
    // when one of them could not be removed.
    [[nodiscard]] static bool removeAll();
};
