#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/messageui/ComposeForm.h"
#include "platform/messageui/MessageComposeViewControllerDelegate.h"
#include "platform/ui/Composer.h"
#include "platform/ui/NavigationController.h"

namespace pf::messageui {

// The platform's text-message composer: a screen the program fills with
// recipients, a body and attachments and presents modally; the user (at the
// terminal, a script or a test) sends or cancels it, and the delegate hears
// the result and dismisses it.
//
// Sending writes the message to the outbox (Outbox::folder()) as one text
// file:
//
//   To: +1 555 0100            one line per recipient, in order
//   To: +1 555 0101
//   Date: 2024-01-02 03:04:05 +0000
//   Attachment: photo.jpg (public.jpeg, 1234 bytes)
//                              a blank line, then the body as it stands
//   Hello Ann
//
// with the attachments' bytes beside it in "<file>.attachments/". A
// recipient holding a line break cannot be written and fails the send, as
// does a device that cannot send texts (canSendText) or a file that cannot
// be written; nothing is left in the outbox then.
//
// Thread safety: main thread only.
class MessageComposeViewController : public pf::ui::NavigationController, public pf::ui::Composer {
public:
    struct Attachment {
        pf::Data data;
        std::string typeIdentifier;  // "public.jpeg"
        std::string fileName;
    };

    // Whether the device sends text messages (pf::Device).
    static bool canSendText();

    MessageComposeViewController();

    std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_.lock(); }
    void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const std::vector<std::string>& recipients() const { return recipients_; }
    void setRecipients(std::vector<std::string> recipients);
    // With the user's edits once the composer is on screen.
    std::string body() const { return form_->body(); }
    void setBody(const std::string& body) { form_->setBody(body); }
    const std::vector<Attachment>& attachments() const { return attachments_; }
    // Always true here.
    bool addAttachmentData(pf::Data data, std::string typeIdentifier, std::string fileName);

    // The file the last send wrote; empty before.
    const std::filesystem::path& sentFilePath() const { return sentPath_; }

    // Presents the composer from `presenter` (ViewController::
    // presentViewController) and dismisses it (dismissViewController) as the
    // phone's compose service does: in its own time. While the service holds
    // back appearances, a presented composer is on screen and takes the
    // user's answer, but its presentation has not completed: `completion`
    // waits for releaseHeldBack(). Dismissals likewise.
    void presentFrom(pf::ui::ViewController& presenter, bool animated, std::function<void()> completion = {});
    void dismiss(bool animated, std::function<void()> completion = {});

    // The compose service's pace, process-wide (tests and the driver). Held
    // completions run, in the order they were held, at releaseHeldBack(),
    // which answers how many ran; resetService() drops them unrun and stops
    // holding back.
    static void setHoldsBackAppearance(bool hold);
    static bool holdsBackAppearance();
    static void setHoldsBackDismissal(bool hold);
    static bool holdsBackDismissal();
    static int releaseHeldBack();
    static int heldBackCount();
    static void resetService();

    bool userSend() override;
    bool userCancel() override;

    void viewDidLoad() override;

private:
    bool onScreen() const;
    void finish(MessageComposeResult result);
    void refreshForm();

    std::shared_ptr<ComposeForm> form_;
    std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
    std::vector<std::string> recipients_;
    std::vector<Attachment> attachments_;
    std::filesystem::path sentPath_;
    bool finished_ = false;  // the user has sent or cancelled already
};

}  // namespace pf::messageui
