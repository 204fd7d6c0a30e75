/*
 * Drives a modal text message composer and a process-wide pacing service for its transitions. The
 * composer keeps recipients and attachments here and the body in its ComposeForm page. On Send it
 * writes an "sms" text file in the outbox, with each attachment's bytes in a sibling
 * ".attachments" folder, and finish then reports the result once, to the delegate or by dismissing
 * the composer. presentFrom and dismiss route their completions through the service, which queues
 * them while the matching hold flag is set, until releaseHeldBack runs them.
 */
#include "platform/messageui/MessageComposeViewController.h"

#include <cassert>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/BarButtonItem.h"

namespace pf::messageui {

using namespace pf::ui;

namespace {

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The last path component, without control characters; never "." or "..".
std::string safeFileName(std::string_view name, std::size_t index) {
    std::size_t cut = name.find_last_of("/\\");
    std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
    std::string clean;
    for (unsigned char c : base)
        if (c >= 0x20 && c != 0x7f) clean += static_cast<char>(c);
    // Empty or unusable names are numbered by position, e.g. the third attachment becomes
    // "attachment-3".
    if (clean.empty() || clean == "." || clean == "..") clean = "attachment-" + std::to_string(index + 1);
    return clean;
}

// Writes the message; false with the reason in the log when it cannot.
bool writeMessage(const std::vector<std::string>& recipients, const std::string& body,
                  const std::vector<MessageComposeViewController::Attachment>& attachments,
                  std::filesystem::path& written) {
    for (const std::string& r : recipients) {
        // A line break in a recipient would start a header line of its own in the text file, so
        // the whole message is refused before anything is written.
        if (hasLineBreak(r)) {
            pf::log(pf::LogLevel::Error, "message composer: a recipient holds a line break; the message was not sent");
            return false;
        }
    }
    pf::Error error;
    if (!pf::FileManager::createDirectory(Outbox::folder(), true, &error)) {
        pf::log(pf::LogLevel::Error, "message composer: " + error.localizedDescription);
        return false;
    }
    // freePath picks the file name in the outbox, and the attachments folder is named after it by
    // appending ".attachments".
    std::filesystem::path path = Outbox::freePath(Outbox::folder(), "sms", ".txt");
    std::filesystem::path side = path;
    side += ".attachments";

    std::string text;
    for (const std::string& r : recipients) text += "To: " + r + "\n";
    // The date is written in UTC.
    text += "Date: " + pf::DateFormatter("yyyy-MM-dd HH:mm:ss Z", "UTC").stringFromDate(pf::Clock::date()) + "\n";
    std::vector<std::string> usedNames;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const auto& a = attachments[i];
        std::string name = safeFileName(a.fileName, i);
        // Two attachments of one name keep apart.
        std::string unique = name;
        // Repeated names get a number in front, counting from 2: three "a.png" become "a.png",
        // "2-a.png" and "3-a.png".
        for (int n = 2; std::find(usedNames.begin(), usedNames.end(), unique) != usedNames.end(); ++n)
            unique = std::to_string(n) + "-" + name;
        usedNames.push_back(unique);
        // A type with a line break is written as "unknown" so it cannot start a line of its own.
        std::string type = hasLineBreak(a.typeIdentifier) ? "unknown" : a.typeIdentifier;
        text += "Attachment: " + unique + " (" + type + ", " + std::to_string(a.data.bytes.size()) + " bytes)\n";
        std::string_view bytes(reinterpret_cast<const char*>(a.data.bytes.data()), a.data.bytes.size());
        // Attachments are written before the text file, and a failure removes the whole
        // attachments folder, so no folder is left for a message that was not written.
        if (!pf::FileManager::createDirectory(side, true, &error) ||
            !pf::FileManager::writeAtomically(side / unique, bytes, &error)) {
            pf::log(pf::LogLevel::Error, "message composer: " + error.localizedDescription);
            pf::FileManager::removeItem(side);
            return false;
        }
    }
    text += "\n" + Outbox::bodyAsWritten(body);
    // The text file is written last, so it exists only after all its attachments were written.
    if (!pf::FileManager::writeAtomically(path, text, &error)) {
        pf::log(pf::LogLevel::Error, "message composer: " + error.localizedDescription);
        pf::FileManager::removeItem(side);
        return false;
    }
    // written changes only on success.
    written = path;
    return true;
}

// The compose service's pace. Main thread only.
struct ComposeService {
    // While true, completions of presentations are queued instead of run; holdDismissal does the
    // same for dismissals.
    bool holdAppearance = false;
    bool holdDismissal = false;
    std::vector<std::function<void()>> held;
};

ComposeService& service() {
    static ComposeService s;
    return s;
}

// `completion` as it runs under the service's rule for this kind of change.
std::function<void()> paced(bool hold, std::function<void()> completion) {
    if (!hold) return completion;
    // The wrapper runs when the transition completes and queues the completion instead; an empty
    // completion becomes a no-op, so it still counts in heldBackCount.
    return [completion = std::move(completion)] { service().held.push_back(completion ? completion : [] {}); };
}

}  // namespace

void MessageComposeViewController::presentFrom(pf::ui::ViewController& presenter, bool animated,
                                               std::function<void()> completion) {
    assert(pf::isMainThread());
    presenter.presentViewController(shared_from_this(), animated,
                                    paced(service().holdAppearance, std::move(completion)));
}

void MessageComposeViewController::dismiss(bool animated, std::function<void()> completion) {
    assert(pf::isMainThread());
    dismissViewController(animated, paced(service().holdDismissal, std::move(completion)));
}

void MessageComposeViewController::setHoldsBackAppearance(bool hold) { service().holdAppearance = hold; }
bool MessageComposeViewController::holdsBackAppearance() { return service().holdAppearance; }
void MessageComposeViewController::setHoldsBackDismissal(bool hold) { service().holdDismissal = hold; }
bool MessageComposeViewController::holdsBackDismissal() { return service().holdDismissal; }
int MessageComposeViewController::heldBackCount() { return static_cast<int>(service().held.size()); }

int MessageComposeViewController::releaseHeldBack() {
    assert(pf::isMainThread());
    // A completion may hold back another; that one waits for the next release.
    std::vector<std::function<void()>> run = std::move(service().held);
    // The moved-from vector is valid but unspecified, so clearing it gives completions queued
    // during this release a fresh list.
    service().held.clear();
    for (auto& f : run) f();
    return static_cast<int>(run.size());
}

// Drops both hold flags and any queued completions without running them.
void MessageComposeViewController::resetService() { service() = ComposeService{}; }

bool MessageComposeViewController::canSendText() { return pf::Device::shared().canSendText(); }

MessageComposeViewController::MessageComposeViewController()
    : NavigationController(std::make_shared<ComposeForm>()) {
    form_ = std::static_pointer_cast<ComposeForm>(viewControllers().front());
    form_->setTitle("New Message");
    refreshForm();
}

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    recipients_ = std::move(recipients);
    refreshForm();
}

bool MessageComposeViewController::addAttachmentData(pf::Data data, std::string typeIdentifier,
                                                     std::string fileName) {
    attachments_.push_back({std::move(data), std::move(typeIdentifier), std::move(fileName)});
    refreshForm();
    // Every attachment is accepted, so the result is always true.
    return true;
}

void MessageComposeViewController::refreshForm() {
    // The To line is shown even when there are no recipients.
    form_->setHeaderLines({"To: " + pf::join(recipients_, ", ")});
    std::vector<std::string> lines;
    for (const auto& a : attachments_)
        lines.push_back(ComposeForm::attachmentLine(a.fileName, a.typeIdentifier, a.data.bytes.size()));
    form_->setAttachmentLines(std::move(lines));
}

void MessageComposeViewController::viewDidLoad() {
    NavigationController::viewDidLoad();
    form_->installButtons(std::dynamic_pointer_cast<pf::ui::Composer>(shared_from_this()));
}

bool MessageComposeViewController::onScreen() const { return !finished_ && presentingViewController() && isVisible(); }

bool MessageComposeViewController::userSend() {
    assert(pf::isMainThread());
    if (!onScreen()) return false;
    // Starts as Failed, so both a device without text messaging and a failed write report Failed;
    // the reason goes only to the log.
    MessageComposeResult result = MessageComposeResult::Failed;
    if (!canSendText()) {
        pf::log(pf::LogLevel::Error, "message composer: this device does not send text messages");
    } else if (writeMessage(recipients_, body(), attachments_, sentPath_)) {
        result = MessageComposeResult::Sent;
    }
    finish(result);
    return true;
}

bool MessageComposeViewController::userCancel() {
    assert(pf::isMainThread());
    if (!onScreen()) return false;
    finish(MessageComposeResult::Cancelled);
    return true;
}

void MessageComposeViewController::finish(MessageComposeResult result) {
    finished_ = true;
    // The strong reference keeps the composer alive while the delegate or the dismissal may drop
    // its last other owner.
    auto self = shared_from_this();
    if (auto d = messageComposeDelegate()) {
        d->messageComposeViewControllerDidFinishWithResult(*this, result);
    } else {
        // Nobody to close it: the composer goes by itself rather than
        // leaving the user stuck.
        dismissViewController(true);
    }
}

}  // namespace pf::messageui
