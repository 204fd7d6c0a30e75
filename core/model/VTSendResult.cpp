/*
 * Registers VTSendResult with the archiver and writes or reads one recipient's outcome under fixed
 * keys, so that an interrupted run can restore each recipient's result.
 */
#include "core/model/VTSendResult.h"

namespace {

const bool registeredVTSendResult = [] {
    pf::registerArchivableClass("VTSendResult", [] { return std::make_shared<VTSendResult>(); });
    return true;
}();

}  // namespace

void VTSendResult::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeInteger("sendResult", sendResult);
    coder.encodeString("serviceName", serviceName);
    coder.encodeString("errorCode", errorCode);
    coder.encodeString("errorMessage", errorMessage);
    // The timestamp key is left out while unset, so an unsent result's archive carries no date.
    if (sendTimeStamp) coder.encodeDate("sendTimeStamp", *sendTimeStamp);
}

void VTSendResult::initWithCoder(const pf::KeyedUnarchiver& coder) {
    sendResult = coder.decodeInt("sendResult");
    serviceName = coder.decodeString("serviceName");
    errorCode = coder.decodeString("errorCode");
    errorMessage = coder.decodeString("errorMessage");
    sendTimeStamp = coder.decodeDate("sendTimeStamp");
}
