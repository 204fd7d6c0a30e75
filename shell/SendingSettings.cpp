/*
 * Turns the hand-editable text of the sending settings into values fit to apply, clamping
 * intervals and replacing recipient counts below one.
 */
#include "shell/SendingSettings.h"

#include <cmath>

#include "platform/foundation/Strings.h"

double SendingSettings::intervalSeconds(const std::string& text) {
    const double seconds = pf::doubleValue(text);
    // NaN fails every comparison, so it is tested first; "-3" gives 0.
    if (std::isnan(seconds) || seconds < 0) return 0;
    if (seconds > kMaximumIntervalSeconds) return kMaximumIntervalSeconds;  // infinity too
    return seconds;
}

float SendingSettings::intervalOrMinimum(const std::string& text) {
    const double seconds = intervalSeconds(text);
    // An interval of 0 becomes 0.5; "2" gives 2.
    return seconds > 0 ? static_cast<float>(seconds) : kMinimumInterval;
}

int SendingSettings::recipientsPerMessage(const std::string& text) {
    const int count = pf::intValue(text);
    // "0" or "-5" gives 100.
    return count < 1 ? kDefaultRecipientsPerMessage : count;
}
