#pragma once

#include "platform/foundation/Error.h"

namespace pf::messageui {

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

// What a screen hears from the mail composer it presented; `error` is set
// for Failed only. The screen dismisses the composer.
class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                          MailComposeResult result, const pf::Error& error) = 0;
};

}  // namespace pf::messageui
