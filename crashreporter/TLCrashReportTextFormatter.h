#pragma once

#include <cstdint>
#include <string>

#include "crashreporter/TLCrashReport.h"
#include "platform/foundation/Value.h"

// Turns a decoded report into a readable crash log, laid out as the phone
// system lays out its own crash logs, so the usual tools can read it: the
// process and system, the signal, the uncaught exception, every thread's
// frames, the crashed thread's registers, then the images.
class TLCrashReportTextFormatter {
public:
    enum TextFormat : std::int32_t {
        TextFormatiOS = 0,  // the one layout there is
    };

    // What stands in for any value the report does not have.
    static constexpr const char* kMissing = "???";

    explicit TLCrashReportTextFormatter(std::int32_t textFormat = TextFormatiOS) : textFormat_(textFormat) {}

    // The log as UTF-8 bytes; never fails.
    pf::Data formatReport(const TLCrashReport& report) const;

    // The whole log. `textFormat` selects nothing: there is one layout.
    static std::string stringValueForCrashReport(const TLCrashReport& report, std::int32_t textFormat);
    // One frame's line: its index, its image, its pc, and the symbol and
    // offset (or the image's base and the offset into it).
    static std::string formatStackFrame(const TLCrashReportStackFrameInfo& frame, long frameIndex,
                                        const TLCrashReport& report, bool lp64);

private:
    std::int32_t textFormat_;
};
