#pragma once

#include <optional>
#include <string>

#include "shell/ui/FieldObject.h"

// The sending settings as the global parameters hold them (text, which the
// user may have edited by hand) and as they are applied: an interval in
// seconds that is never negative, infinite or not a number, and at least one
// recipient per message. The Settings editor takes only values in the same
// ranges.
//
// Stateless.
class SendingSettings {
public:
    // The longest interval taken: a day. A longer one is no pacing any user
    // wants, and the class-wide settings hold seconds as a float.
    static constexpr double kMaximumIntervalSeconds = 86400;
    // Recipients per message used when the setting is below 1.
    static constexpr int kDefaultRecipientsPerMessage = 100;
    // Seconds used when an interval is not above 0.
    static constexpr float kMinimumInterval = 0.5f;

    // An interval setting read as a number ("2.5" is 2.5, text that is no
    // number 0), then held to 0 ... kMaximumIntervalSeconds (infinity is the
    // maximum).
    static double intervalSeconds(const std::string& text);
    // The same, 0.5 when it is not above 0: the launch's rule for both
    // intervals, and the Settings tab's for the send interval.
    static float intervalOrMinimum(const std::string& text);
    // Read as a whole number; below 1 gives kDefaultRecipientsPerMessage.
    static int recipientsPerMessage(const std::string& text);

    // What the Settings editor accepts for each.
    static FieldObject::NumberRange intervalRange() { return {0, kMaximumIntervalSeconds, false}; }
    static FieldObject::NumberRange recipientsRange() { return {1, std::nullopt, true}; }
};
