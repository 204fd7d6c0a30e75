#pragma once

namespace pf::messageui {

class MessageComposeViewController;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

// What a screen hears from the message composer it presented. The screen
// dismisses the composer.
class MessageComposeViewControllerDelegate {
public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                                 MessageComposeResult result) = 0;
};

}  // namespace pf::messageui
