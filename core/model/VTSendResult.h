#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

// The outcome of sending to one recipient. The send screens store one per
// recipient, archived on its own, so that an interrupted run can put the
// results back on its recipients when it resumes.
class VTSendResult : public pf::Archivable {
public:
    // Codes shared with VTGroupRecipient::sendResult.
    static constexpr std::int32_t kUnsent = 0;
    static constexpr std::int32_t kSent = 1;
    static constexpr std::int32_t kFailed = 2;
    static constexpr std::int32_t kDuplicated = 3;  // skipped: an earlier row had the same number and body

    std::int32_t sendResult = kUnsent;
    std::string serviceName;
    std::string errorCode;
    std::string errorMessage;
    std::optional<pf::Date> sendTimeStamp;  // absent until sent; the export writes it as an empty cell

    std::string archiveClassName() const override { return "VTSendResult"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
