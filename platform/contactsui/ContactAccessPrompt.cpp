/*
 * Asks the user, through an alert, whether the program may use the contacts, and keeps the answer
 * in the store. requestAccess answers at once from a null store or a settled status. Otherwise it
 * makes a Question current, queues the completion on it and shows its alert. The Question keeps
 * itself alive until a button is pressed, then stores the answer, reads the status back and posts
 * that status to every queued completion.
 */
#include "platform/contactsui/ContactAccessPrompt.h"

#include <cassert>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"

namespace pf::contactsui {
namespace {

namespace ab = pf::addressbook;

// The question on screen and who waits for its answer.
class Question : public pf::ui::AlertViewDelegate, public std::enable_shared_from_this<Question> {
public:
    explicit Question(std::shared_ptr<ab::ContactStore> store) : store_(std::move(store)) {}

    // Every completion queued here gets the one answer that the pressed button gives.
    void wait(std::function<void(bool)> completion) { waiting_.push_back(std::move(completion)); }

    void show() {
        const std::string name = pf::Bundle::name();
        alert_ = std::make_shared<pf::ui::AlertView>(
            pf::format("\u201c%@\u201d Would Like to Access Your Contacts", name),
            pf::format("%@ reads your contacts to send them your messages, and keeps your groups in the address book.",
                       name),
            shared_from_this(), ContactAccessPrompt::kDenyButton, std::vector<std::string>{ContactAccessPrompt::kAllowButton});
        // Alive until answered: the alert holds its delegate weakly.
        self_ = shared_from_this();
        alert_->show();
    }

    void alertViewClickedButtonAtIndex(pf::ui::AlertView&, int buttonIndex) override;

    const std::shared_ptr<ab::ContactStore>& store() const { return store_; }
    // Still up: an alert taken away unanswered (the application reset)
    // leaves nobody waiting for it.
    bool showing() const { return alert_ && alert_->isVisible(); }
    // Lets go of a question nobody can answer any more.
    void abandon() { self_.reset(); }

private:
    std::shared_ptr<ab::ContactStore> store_;
    std::shared_ptr<pf::ui::AlertView> alert_;
    std::vector<std::function<void(bool)>> waiting_;
    std::shared_ptr<Question> self_;
};

// The question asked now, if any.
std::shared_ptr<Question>& current() {
    // Allocated once and never freed, so it stays usable even while statics are destroyed at exit.
    static auto* question = new std::shared_ptr<Question>();
    return *question;
}

// Posting to the main run loop keeps a completion from ever running inside requestAccess itself.
void answerLater(std::function<void(bool)> completion, bool granted) {
    pf::RunLoop::main().post([completion = std::move(completion), granted] { completion(granted); });
}

void Question::alertViewClickedButtonAtIndex(pf::ui::AlertView&, int buttonIndex) {
    // Index 1 is taken as the allow button; any other index denies.
    const bool granted = buttonIndex == 1;
    pf::Error error;
    if (!store_->setAuthorizationStatus(granted ? ab::AuthorizationStatus::Authorized : ab::AuthorizationStatus::Denied,
                                        &error))
        pf::log(pf::LogLevel::Error, "The answer about the contacts could not be kept: " + error.localizedDescription);
    // Granted only when the store says so now: an answer it could not keep
    // leaves the contacts closed, and the question comes again.
    const bool open = store_->authorizationStatus() == ab::AuthorizationStatus::Authorized;
    // The local copy keeps this Question alive to the end of the method: resetting current() next
    // may drop its last other owner, and waiting_ is still read after that.
    auto self = std::exchange(self_, nullptr);
    if (current() == self) current().reset();
    // Emptied before posting, so each completion is called once.
    for (auto& completion : std::exchange(waiting_, {})) answerLater(std::move(completion), open);
}

}  // namespace

void ContactAccessPrompt::requestAccess(const std::shared_ptr<ab::ContactStore>& store,
                                        std::function<void(bool granted)> completion) {
    assert(pf::isMainThread());
    if (!completion) completion = [](bool) {};
    if (!store) {
        answerLater(std::move(completion), false);
        return;
    }
    const ab::AuthorizationStatus status = store->authorizationStatus();
    if (status != ab::AuthorizationStatus::NotDetermined) {
        answerLater(std::move(completion), status == ab::AuthorizationStatus::Authorized);
        return;
    }
    std::shared_ptr<Question>& question = current();
    // A request for the same store while its alert is up joins that question instead of showing a
    // second alert.
    if (question && question->store() == store && question->showing()) {
        question->wait(std::move(completion));
        return;
    }
    // An alert taken away unanswered would keep its Question alive through self_ forever;
    // abandoning it lets it go. A question still showing for another store is only replaced as
    // current and answers its own waiters.
    if (question && !question->showing()) question->abandon();
    question = std::make_shared<Question>(store);
    question->wait(std::move(completion));
    question->show();
}

bool ContactAccessPrompt::isAsking() { return current() && current()->showing(); }

}  // namespace pf::contactsui
