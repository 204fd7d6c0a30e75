/*
 * Drives a modal mail composer. The setters fill a MailMessage held here, while the body lives in
 * the ComposeForm root page, and each change redraws the form's header and attachment lines. When
 * the user acts through the form's buttons, userSend or userSaveDraft merges the two into one
 * message, stamps sender and date, renders it and writes it under the outbox or drafts folder.
 * finish then reports the result once, to the delegate or by dismissing the composer itself. The
 * finished_ flag and the on-screen check make every user action after the first return false.
 */
#include "platform/messageui/MailComposeViewController.h"

#include <cassert>
#include <cstdlib>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/BarButtonItem.h"

namespace pf::messageui {

using namespace pf::ui;

namespace {

std::string sender() {
    // A non-empty environment value wins as it is and is not checked here, so render refuses it
    // later if it is not an address.
    if (const char* from = std::getenv("TABULINK_MAIL_FROM"); from && *from) return from;
    std::string domain = pf::Device::shared().name();
    // A device name that does not make a valid address, such as one with a space, falls back to
    // localhost.
    if (!MailMessage::headerAddress("tabulink@" + domain)) domain = "localhost";
    return "tabulink@" + domain;
}

}  // namespace

bool MailComposeViewController::canSendMail() { return pf::Device::shared().canSendMail(); }

MailComposeViewController::MailComposeViewController() : NavigationController(std::make_shared<ComposeForm>()) {
    // The root page passed to the base constructor is a ComposeForm, so the cast back from the
    // first view controller yields that same object.
    form_ = std::static_pointer_cast<ComposeForm>(viewControllers().front());
    form_->setTitle("New Message");
    refreshForm();
}

void MailComposeViewController::setToRecipients(std::vector<std::string> addresses) {
    message_.to = std::move(addresses);
    refreshForm();
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> addresses) {
    message_.cc = std::move(addresses);
    refreshForm();
}

void MailComposeViewController::setBccRecipients(std::vector<std::string> addresses) {
    message_.bcc = std::move(addresses);
    refreshForm();
}

void MailComposeViewController::setSubject(const std::string& subject) {
    message_.subject = subject;
    form_->setTitle(subject.empty() ? "New Message" : subject);
    refreshForm();
}

// The body goes to the form rather than to message_, so the user's later edits are what message()
// reads.
void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    message_.bodyIsHTML = isHTML;
    form_->setBody(body);
}

void MailComposeViewController::addAttachmentData(pf::Data data, std::string mimeType, std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    refreshForm();
}

MailMessage MailComposeViewController::message() const {
    MailMessage m = message_;
    m.body = form_->body();
    return m;
}

void MailComposeViewController::refreshForm() {
    // The To line is always shown, empty when no recipients are set; Cc and Bcc lines appear only
    // when their lists are non-empty.
    std::vector<std::string> lines{"To: " + pf::join(message_.to, ", ")};
    if (!message_.cc.empty()) lines.push_back("Cc: " + pf::join(message_.cc, ", "));
    if (!message_.bcc.empty()) lines.push_back("Bcc: " + pf::join(message_.bcc, ", "));
    lines.push_back("Subject: " + message_.subject);
    form_->setHeaderLines(std::move(lines));
    std::vector<std::string> attachments;
    for (const auto& a : message_.attachments)
        attachments.push_back(ComposeForm::attachmentLine(a.fileName, a.mimeType, a.data.bytes.size()));
    form_->setAttachmentLines(std::move(attachments));
}

void MailComposeViewController::viewDidLoad() {
    NavigationController::viewDidLoad();
    // The form's buttons reach this composer through the Composer interface, which the form holds
    // weakly.
    form_->installButtons(std::dynamic_pointer_cast<pf::ui::Composer>(shared_from_this()));
}

bool MailComposeViewController::onScreen() const { return !finished_ && presentingViewController() && isVisible(); }

bool MailComposeViewController::write(const std::filesystem::path& folder, pf::Error& error) {
    MailMessage m = message();
    // Sender and date are stamped at write time on a copy, so message() never shows them and each
    // write gets the current time.
    m.from = sender();
    m.date = pf::Clock::date();
    std::optional<std::string> text = m.render(&error);
    if (!text) return false;
    auto path = Outbox::write(folder, "mail", ".eml", *text, &error);
    if (!path) return false;
    // Only a complete write updates writtenFilePath(); a failed render or outbox write leaves the
    // previous path in place.
    writtenPath_ = *path;
    return true;
}

bool MailComposeViewController::userSend() {
    assert(pf::isMainThread());
    // Returning false tells the caller nothing was done, e.g. a second tap of Send after finish
    // has set finished_.
    if (!onScreen()) return false;
    pf::Error error;
    if (!canSendMail()) {
        // Code 2 marks the missing account; an address refused by render carries code 1 instead.
        error = {"TabulinkMailErrorDomain", 2, "This device has no mail account.", {}};
    } else if (write(Outbox::folder(), error)) {
        finish(MailComposeResult::Sent);
        return true;
    }
    pf::log(pf::LogLevel::Error, "mail composer: " + error.localizedDescription);
    finish(MailComposeResult::Failed, error);
    return true;
}

bool MailComposeViewController::userSaveDraft() {
    assert(pf::isMainThread());
    if (!onScreen()) return false;
    pf::Error error;
    if (!write(Outbox::draftsFolder(), error)) {
        pf::log(pf::LogLevel::Error, "mail composer: " + error.localizedDescription);
        finish(MailComposeResult::Failed, error);
        return true;
    }
    finish(MailComposeResult::Saved);
    return true;
}

bool MailComposeViewController::userCancel() {
    assert(pf::isMainThread());
    if (!onScreen()) return false;
    finish(MailComposeResult::Cancelled);
    return true;
}

void MailComposeViewController::finish(MailComposeResult result, const pf::Error& error) {
    finished_ = true;
    // The strong reference keeps the composer alive while the delegate or the dismissal may drop
    // its last other owner.
    auto self = shared_from_this();
    if (auto d = mailComposeDelegate()) {
        d->mailComposeControllerDidFinishWithResult(*this, result, error);
    } else {
        dismissViewController(true);
    }
}

}  // namespace pf::messageui
