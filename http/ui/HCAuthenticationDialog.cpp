/*
 * Shows one login dialog at a time on the main thread and queues every other request that needs
 * credentials in DialogState.waiting. A dialog builds a table of user, password and, for NTLM,
 * domain fields, then presents itself in a navigation controller over the topmost presented
 * controller. A login or cancel answer applies to its request and to every waiting request for the
 * same server or proxy and realm, and drops them from the queue. When the dialog disappears, or
 * cannot be shown, the current slot is cleared and presentNextDialog() is posted to the main run
 * loop.
 */
#include "http/ui/HCAuthenticationDialog.h"

#include <algorithm>
#include <cassert>

#include "http/HCAuthenticationDialogPresenter.h"
#include "http/HCHTTPRequest.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

// The dialog that is up and the requests waiting for theirs. Main thread only.
struct DialogState {
    // Null when no dialog is up; set before show() so that requests arriving meanwhile are queued.
    std::shared_ptr<HCAuthenticationDialog> current;
    // Oldest first; presentNextDialog() takes from the front.
    std::vector<std::shared_ptr<HCHTTPRequest>> waiting;
};

DialogState& state() {
    assert(pf::isMainThread());
    // Allocated once and never freed, so it outlives every dialog.
    static auto* s = new DialogState;
    return *s;
}

void forgetWaiting(const std::shared_ptr<HCHTTPRequest>& request) {
    auto& waiting = state().waiting;
    // Removes every copy of the request, since the same request may have been queued more than
    // once.
    waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
}

bool isTablet() { return pf::Device::shared().idiom() == pf::Device::Idiom::Tablet; }

// A row holding one text field, kFieldInset points inside the cell on every side.
class FieldCell : public pf::ui::TableViewCell {
public:
    // The text fields fill the content view minus the inset on each side; the size is clamped at
    // zero so a cell smaller than two insets gives an empty field rather than a negative one.
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        const double inset = HCAuthenticationDialog::kFieldInset;
        const pf::ui::Rect bounds = contentView()->bounds();
        for (const auto& subview : contentView()->subviews()) {
            if (!std::dynamic_pointer_cast<pf::ui::TextField>(subview)) continue;
            subview->setFrame(pf::ui::Rect{{bounds.origin.x + inset, bounds.origin.y + inset},
                                           {std::max(0.0, bounds.size.width - 2 * inset),
                                            std::max(0.0, bounds.size.height - 2 * inset)}});
        }
    }
};

class DialogPresenter : public HCAuthenticationDialogPresenter {
public:
    // Lets code that only knows the presenter interface reach the static queueing entry point.
    void presentAuthenticationDialogForRequest(const std::shared_ptr<HCHTTPRequest>& request) override {
        HCAuthenticationDialog::presentAuthenticationDialogForRequest(request);
    }
};

}  // namespace

// --- The class's dialogs ------------------------------------------------------------------

void HCAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<HCHTTPRequest>& request) {
    if (!request) return;
    DialogState& s = state();
    // A dialog is already up, so this request waits its turn.
    if (s.current) {
        s.waiting.push_back(request);
        return;
    }
    auto dialog = create();
    s.current = dialog;
    dialog->request_ = request;
    // An authenticationNeeded() value of 2 makes this a proxy dialog; any other value makes it a
    // server dialog.
    dialog->type_ = request->authenticationNeeded() == 2 ? ProxyAuthentication : ServerAuthentication;
    dialog->show();
}

void HCAuthenticationDialog::dismiss() {
    // Only starts the dismissal; the current slot is cleared later in viewDidDisappear().
    if (auto dialog = state().current) dialog->dismissViewController(true);
}

std::shared_ptr<HCAuthenticationDialogPresenter> HCAuthenticationDialog::presenter() {
    static const auto shared = std::make_shared<DialogPresenter>();
    return shared;
}

std::shared_ptr<HCAuthenticationDialog> HCAuthenticationDialog::currentDialog() { return state().current; }

std::vector<std::shared_ptr<HCHTTPRequest>> HCAuthenticationDialog::waitingRequests() { return state().waiting; }

void HCAuthenticationDialog::presentNextDialog() {
    DialogState& s = state();
    // Does nothing while a dialog is up. Requests already answered through another dialog were
    // removed from the queue by forgetWaiting().
    if (s.current || s.waiting.empty()) return;
    auto next = s.waiting.front();
    s.waiting.erase(s.waiting.begin());
    presentAuthenticationDialogForRequest(next);
}

// --- One dialog ---------------------------------------------------------------------------

HCAuthenticationDialog::HCAuthenticationDialog(Token) { assert(pf::isMainThread()); }

HCAuthenticationDialog::~HCAuthenticationDialog() = default;

std::shared_ptr<HCAuthenticationDialog> HCAuthenticationDialog::create() {
    auto dialog = std::make_shared<HCAuthenticationDialog>(Token{});
    // Phones turn the dialog with the device; the prompt fits in portrait only.
    if (!isTablet()) {
        std::weak_ptr<HCAuthenticationDialog> weak = dialog;
        // The closure holds the dialog only weakly, so observing orientation does not keep a
        // dismissed dialog alive.
        pf::NotificationCenter::defaultCenter().addObserver(
            std::weak_ptr<void>(dialog), pf::ui::kDeviceOrientationDidChangeNotification,
            [weak](const pf::Notification&) {
                if (auto d = weak.lock()) d->orientationChanged();
            });
    }
    return dialog;
}

std::shared_ptr<HCAuthenticationDialog> HCAuthenticationDialog::self() {
    // Requires the dialog to be owned by a shared_ptr, which create() ensures.
    return std::static_pointer_cast<HCAuthenticationDialog>(shared_from_this());
}

std::string HCAuthenticationDialog::scheme() const {
    if (!request_) return {};
    return type_ == ProxyAuthentication ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
}

// Matched case-insensitively; it decides whether the domain section and field exist.
bool HCAuthenticationDialog::needsDomain() const { return pf::equalsIgnoringCase(scheme(), "NTLM"); }

std::shared_ptr<pf::ui::ViewController> HCAuthenticationDialog::presentingController() const {
    pf::ui::Window* window = pf::ui::Application::shared().keyWindow();
    // Falls back to the first window when there is no key window or the key window is hidden.
    if (!window || window->isHidden()) {
        auto windows = pf::ui::Application::shared().windows();
        window = windows.empty() ? nullptr : windows.front();
    }
    if (!window) return nullptr;
    std::shared_ptr<pf::ui::ViewController> top = window->rootViewController();
    while (top) {
        auto presented = top->presentedViewController();
        // Stops at the top of the presented chain, and also when a controller reports itself as
        // presented, which would otherwise loop forever.
        if (!presented || presented == top) break;
        top = presented;
    }
    return top;
}

void HCAuthenticationDialog::show() {
    auto me = self();
    auto root = view();
    // Iterates over a copy because removeFromSuperview() changes the subview list.
    for (auto subview : std::vector<std::shared_ptr<pf::ui::View>>(root->subviews())) subview->removeFromSuperview();
    setEdgesForExtendedLayout(pf::ui::rectedge::None);

    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Cancel, me, &HCAuthenticationDialog::cancelAuthenticationFromDialog);
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        kLoginButtonTitle, pf::ui::BarButtonItemStyle::Done, me, &HCAuthenticationDialog::loginWithCredentialsFromDialog);

    tableView_ = std::make_shared<TableView>(root->bounds(), pf::ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    tableView_->setDataSource(std::static_pointer_cast<pf::ui::TableViewDataSource>(me));
    tableView_->setDelegate(std::static_pointer_cast<pf::ui::TableViewDelegate>(me));
    root->addSubview(tableView_);
    tableView_->reloadData();
    showTitle();

    auto presenting = presentingController();
    auto navigation = std::make_shared<pf::ui::NavigationController>(me);
    // Kept only weakly; the presentation is what holds the navigation controller.
    navigation_ = navigation;
    if (presenting) presenting->presentViewController(navigation, true);
    // Checks whether the presentation actually took effect; with no controller to present from,
    // the request cannot be asked and is cancelled.
    if (!navigation->presentingViewController()) {
        pf::log(pf::LogLevel::Warning, "login dialog: no screen to show it on; the request is cancelled");
        abandon();
    }
}

void HCAuthenticationDialog::abandon() {
    // Set first so that the Cancel and Login buttons do nothing afterwards.
    answered_ = true;
    for (const auto& request : requestsRequiringTheseCredentials()) {
        request->cancelAuthentication();
        forgetWaiting(request);
    }
    DialogState& s = state();
    if (s.current.get() == this) s.current.reset();
    // Posted rather than called directly, so the next dialog starts only after the current call
    // stack has unwound.
    pf::RunLoop::main().post([] { presentNextDialog(); });
}

void HCAuthenticationDialog::showTitle() {
    if (!request_) return;
    const std::string host = type_ == ProxyAuthentication ? request_->proxyHost() : request_->url().host();
    const auto orientation = pf::Device::shared().orientation();
    const bool portrait = orientation == pf::Device::Orientation::Portrait ||
                          orientation == pf::Device::Orientation::PortraitUpsideDown;
    // The prompt stands above the title, as the bar shows one.
    auto title = std::make_shared<pf::ui::View>();
    // The prompt appears only in portrait; in landscape the bar shows just the host.
    if (portrait) {
        auto prompt = std::make_shared<pf::ui::Label>();
        prompt->setText(type_ == ProxyAuthentication ? kProxyPrompt : kServerPrompt);
        prompt->sizeToFit();
        title->addSubview(prompt);
    }
    auto hostLabel = std::make_shared<pf::ui::Label>();
    hostLabel->setText(host);
    hostLabel->sizeToFit();
    title->addSubview(hostLabel);
    navigationItem().title = host;
    navigationItem().titleView = title;
    if (auto navigation = navigation_.lock()) navigation->view()->setNeedsLayout();
}

void HCAuthenticationDialog::orientationChanged() { showTitle(); }

void HCAuthenticationDialog::viewDidAppear(bool animated) {
    HCAutorotatingViewController::viewDidAppear(animated);
    if (auto field = usernameField()) field->becomeFirstResponder();
}

void HCAuthenticationDialog::viewDidDisappear(bool animated) {
    HCAutorotatingViewController::viewDidDisappear(animated);
    // Holds the dialog alive while it removes itself from the state that may own it.
    auto keep = self();
    DialogState& s = state();
    if (s.current.get() == this) s.current.reset();
    // The next queued request is shown only after this dialog has fully disappeared.
    pf::RunLoop::main().post([] { presentNextDialog(); });
}

void HCAuthenticationDialog::dismissDialog() {
    // A current dialog goes through dismiss(). One already cleared, as after abandon(), dismisses
    // itself directly.
    if (state().current.get() == this) {
        dismiss();
        return;
    }
    dismissViewController(true);
}

// --- Answers ------------------------------------------------------------------------------

std::vector<std::shared_ptr<HCHTTPRequest>> HCAuthenticationDialog::requestsRequiringTheseCredentials() const {
    // Gathers the waiting requests of the same kind that one answer serves. For a server, a match
    // needs the same scheme, host, port and realm, so a request to the same host on another port
    // is not included.
    std::vector<std::shared_ptr<HCHTTPRequest>> list;
    if (!request_) return list;
    const int kind = request_->authenticationNeeded();
    const auto url = request_->url();
    for (const auto& r : state().waiting) {
        if (r == request_ || r->authenticationNeeded() != kind) continue;
        if (type_ == ProxyAuthentication) {
            // Proxy credentials belong to the proxy, whatever server is behind it.
            if (r->proxyHost() != request_->proxyHost() || r->proxyPort() != request_->proxyPort() ||
                r->proxyAuthenticationRealm() != request_->proxyAuthenticationRealm())
                continue;
        } else {
            const auto other = r->url();
            if (other.host() != url.host() || other.port() != url.port() || other.scheme() != url.scheme() ||
                r->authenticationRealm() != request_->authenticationRealm())
                continue;
        }
        list.push_back(r);
    }
    // The dialog's own request is never in the queue, so it is added last.
    list.push_back(request_);
    return list;
}

void HCAuthenticationDialog::loginWithCredentialsFromDialog() {
    // Guards against a second tap once the dialog has already answered.
    if (answered_) return;
    answered_ = true;
    auto keep = self();
    auto textOf = [](const std::shared_ptr<pf::ui::TextField>& field) { return field ? field->text() : std::string(); };
    const std::string user = textOf(usernameField());
    const std::string password = textOf(passwordField());
    const bool domain = needsDomain();
    // Without a domain field, the requests' domain is left unchanged.
    const std::string domainText = domain ? textOf(domainField()) : std::string();
    for (const auto& r : requestsRequiringTheseCredentials()) {
        if (type_ == ProxyAuthentication) {
            r->setProxyUsername(user);
            r->setProxyPassword(password);
            if (domain) r->setProxyDomain(domainText);
        } else {
            r->setUsername(user);
            r->setPassword(password);
            if (domain) r->setDomain(domainText);
        }
        r->retryUsingSuppliedCredentials();
        // Dropped from the queue so that presentNextDialog() does not ask for them again.
        forgetWaiting(r);
    }
    dismissDialog();
}

void HCAuthenticationDialog::cancelAuthenticationFromDialog() {
    if (answered_) return;
    answered_ = true;
    // Keeps the dialog alive through dismissDialog(), which may drop the last other reference to
    // it.
    auto keep = self();
    for (const auto& r : requestsRequiringTheseCredentials()) {
        r->cancelAuthentication();
        forgetWaiting(r);
    }
    dismissDialog();
}

// --- The table ----------------------------------------------------------------------------

int HCAuthenticationDialog::numberOfSectionsInTableView(TableView&) { return needsDomain() ? 2 : 1; }

// Section 0 holds the user and password rows; section 1, present only for NTLM, holds the domain
// row.
int HCAuthenticationDialog::numberOfRowsInSection(TableView&, int section) { return section == 0 ? 2 : 1; }

std::shared_ptr<pf::ui::TableViewCell> HCAuthenticationDialog::cellForRow(TableView&, const IndexPath& indexPath) {
    // A new cell each time: a cell handed back for reuse would carry the
    // text typed into another field.
    auto cell = std::make_shared<FieldCell>();
    cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
    auto field = std::make_shared<pf::ui::TextField>();
    field->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    field->inputTraits().autocapitalizationType = pf::ui::AutocapitalizationType::None;
    field->inputTraits().autocorrectionType = pf::ui::AutocorrectionType::No;
    if (indexPath.section == 0 && indexPath.row == 0) {
        field->setPlaceholder(kUserPlaceholder);
    } else if (indexPath.section == 0) {
        field->setPlaceholder(kPasswordPlaceholder);
        // The password row masks its input.
        field->inputTraits().secureTextEntry = true;
    } else {
        field->setPlaceholder(kDomainPlaceholder);
    }
    cell->contentView()->addSubview(field);
    return cell;
}

std::shared_ptr<pf::ui::TextField> HCAuthenticationDialog::textFieldInRow(int row, int section) const {
    // Null before show() has built the table, or when the table returns no cell for that row.
    if (!tableView_) return nullptr;
    auto cell = tableView_->cellForRow(IndexPath{section, row});
    if (!cell) return nullptr;
    for (const auto& subview : cell->contentView()->subviews())
        if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(subview)) return field;
    return nullptr;
}

std::string HCAuthenticationDialog::titleForHeaderInSection(TableView&, int section) {
    // The realm is shown above the first section only.
    if (section != 0 || !request_) return {};
    return type_ == ProxyAuthentication ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
}

std::string HCAuthenticationDialog::titleForFooterInSection(TableView& table, int section) {
    // The footer appears only under the last section. Basic over "http" reads as sent in the
    // clear, Basic over "https" and Digest as sent securely, and a proxy's Basic as in the clear
    // even for "https".
    if (section != numberOfSectionsInTableView(table) - 1 || !request_) return {};
    bool clear;
    if (type_ == ProxyAuthentication) {
        // The proxy is always spoken to unencrypted, even for an "https" URL.
        clear = pf::equalsIgnoringCase(scheme(), "Basic");
    } else {
        clear = pf::equalsIgnoringCase(scheme(), "Basic") && pf::lowercase(request_->url().scheme()) != "https";
    }
    return clear ? kSentInTheClear : kSentSecurely;
}

double HCAuthenticationDialog::heightForHeaderInSection(TableView&, int section) {
    if (section != 0) return 0;
    // Only the first section has a header, taller on tablets; every other section has height 0.
    return isTablet() ? 54 : 30;
}

double HCAuthenticationDialog::heightForFooterInSection(TableView& table, int section) {
    // Matches titleForFooterInSection(): only the last section has room for a footer.
    return section == numberOfSectionsInTableView(table) - 1 ? 30 : 0;
}
