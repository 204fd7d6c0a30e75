#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/messageui/ComposeForm.h"
#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "platform/messageui/MailMessage.h"
#include "platform/ui/Composer.h"
#include "platform/ui/NavigationController.h"

namespace pf::messageui {

// The platform's mail composer: the program fills in the addresses, the
// subject, a plain or HTML body and attachments and presents it modally;
// the user sends it, cancels it or keeps it as a draft, and the delegate
// hears the result and dismisses it.
//
// A sent mail is written to the outbox (Outbox::folder()) as one RFC 5322
// file, "mail-<date>-<n>.eml", built by MailMessage; a draft goes to
// Outbox::draftsFolder() the same way. The sender is $TABULINK_MAIL_FROM,
// else "tabulink@<device name>". An address that cannot be written safely
// (a line break in it, or no address at all) fails the send with an error
// naming it, and nothing is written.
//
// Thread safety: main thread only.
class MailComposeViewController : public pf::ui::NavigationController, public pf::ui::Composer {
public:
    // Whether the device has a mail account (pf::Device).
    static bool canSendMail();

    MailComposeViewController();

    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void setToRecipients(std::vector<std::string> addresses);
    void setCcRecipients(std::vector<std::string> addresses);
    void setBccRecipients(std::vector<std::string> addresses);
    void setSubject(const std::string& subject);
    void setMessageBody(const std::string& body, bool isHTML);
    void addAttachmentData(pf::Data data, std::string mimeType, std::string fileName);

    // The mail as it stands, with the user's edits to the body.
    MailMessage message() const;

    // The file the last send or draft wrote; empty before.
    const std::filesystem::path& writtenFilePath() const { return writtenPath_; }

    bool userSend() override;
    bool userCancel() override;
    bool userSaveDraft() override;

    void viewDidLoad() override;

private:
    bool onScreen() const;
    bool write(const std::filesystem::path& folder, pf::Error& error);
    void finish(MailComposeResult result, const pf::Error& error = {});
    void refreshForm();

    std::shared_ptr<ComposeForm> form_;
    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
    MailMessage message_;  // all but the body, which the form keeps
    std::filesystem::path writtenPath_;
    bool finished_ = false;
};

}  // namespace pf::messageui
