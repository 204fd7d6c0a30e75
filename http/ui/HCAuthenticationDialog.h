#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/ui/HCAutorotatingViewController.h"
#include "platform/ui/TableView.h"

namespace pf::ui {
class NavigationController;
class TextField;
}  // namespace pf::ui

class HCAuthenticationDialogPresenter;
class HCHTTPRequest;

// The login dialog: asks the user for the credentials a server's or a
// proxy's challenge needs, when no stored credentials answer it. A modal
// screen with a navigation bar (Cancel, the host, "Login", and in portrait
// the prompt "Login to this secure server." or "Login to this secure proxy
// server.") over a grouped table of fields: "User", "Password" and, for
// NTLM, "Domain". Its texts are fixed English.
//
// One dialog is shown at a time. Requests that ask while one is up wait in
// a queue; one answer serves every waiting request of the same kind (server
// or proxy) for the same credentials: for a server the same host, port,
// scheme and realm, for a proxy the same proxy host, port and realm. Login
// hands the typed user name and password (empty when nothing was typed) to
// those requests and retries them; Cancel fails them with "Authentication
// needed". When the dialog has gone, the next waiting request gets the next
// dialog. A request that asks while no window is there to show the dialog
// fails at once as if cancelled.
//
// Requests reach the dialog through presenter(), which is the requests'
// default (HCHTTPRequest::setAuthenticationDialogPresenter).
//
// Thread safety: main thread only. Requests ask from their own thread
// through a call posted to the main thread; the answers go back through
// HCHTTPRequest::retryUsingSuppliedCredentials and cancelAuthentication,
// which move the work to the request's thread without waiting.
class HCAuthenticationDialog : public HCAutorotatingViewController,
                               public pf::ui::TableViewDataSource,
                               public pf::ui::TableViewDelegate {
public:
    enum Type { ServerAuthentication = 0, ProxyAuthentication = 1 };

    static constexpr const char* kLoginButtonTitle = "Login";
    static constexpr const char* kServerPrompt = "Login to this secure server.";
    static constexpr const char* kProxyPrompt = "Login to this secure proxy server.";
    static constexpr const char* kUserPlaceholder = "User";
    static constexpr const char* kPasswordPlaceholder = "Password";
    static constexpr const char* kDomainPlaceholder = "Domain";
    static constexpr const char* kSentInTheClear = "Password will be sent in the clear.";
    static constexpr const char* kSentSecurely = "Password will be sent securely.";
    // Points around the field inside its cell.
    static constexpr double kFieldInset = 10;

    // Shows a dialog for `request`, or queues the request while one is up.
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<HCHTTPRequest>& request);
    // Closes the dialog that is up.
    static void dismiss();
    // What requests call to ask (it presents through the operation above).
    static std::shared_ptr<HCAuthenticationDialogPresenter> presenter();
    // The dialog that is up; null when none.
    static std::shared_ptr<HCAuthenticationDialog> currentDialog();
    // The requests waiting for a dialog of their own, in order.
    static std::vector<std::shared_ptr<HCHTTPRequest>> waitingRequests();

    struct Token {};
    explicit HCAuthenticationDialog(Token);
    ~HCAuthenticationDialog() override;
    static std::shared_ptr<HCAuthenticationDialog> create();

    const std::shared_ptr<HCHTTPRequest>& request() const { return request_; }
    Type type() const { return type_; }
    const std::shared_ptr<pf::ui::TableView>& tableView() const { return tableView_; }

    // The field of a row of the table; null while its row is not shown.
    std::shared_ptr<pf::ui::TextField> textFieldInRow(int row, int section) const;
    std::shared_ptr<pf::ui::TextField> usernameField() const { return textFieldInRow(0, 0); }
    std::shared_ptr<pf::ui::TextField> passwordField() const { return textFieldInRow(1, 0); }
    std::shared_ptr<pf::ui::TextField> domainField() const { return textFieldInRow(0, 1); }

    // Builds the screen and presents it over the screen the user sees.
    void show();
    // The bar's title and, in portrait, its prompt.
    void showTitle();
    // The screen the dialog is presented from: the top of the key window's
    // presentations; null when no window is shown.
    std::shared_ptr<pf::ui::ViewController> presentingController() const;
    // This dialog's request last, after the waiting requests that its answer
    // serves, in their order.
    std::vector<std::shared_ptr<HCHTTPRequest>> requestsRequiringTheseCredentials() const;
    // The bar's buttons. Only the first answer counts.
    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();
    // Closes this dialog.
    void dismissDialog();
    static void presentNextDialog();
    void orientationChanged();

    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForFooterInSection(pf::ui::TableView&, int section) override;
    double heightForHeaderInSection(pf::ui::TableView&, int section) override;
    double heightForFooterInSection(pf::ui::TableView&, int section) override;

private:
    std::shared_ptr<HCAuthenticationDialog> self();
    // The challenge's scheme for this dialog's kind.
    std::string scheme() const;
    bool needsDomain() const;
    // Cancels the requests this dialog answers without showing anything.
    void abandon();

    std::shared_ptr<HCHTTPRequest> request_;
    Type type_ = ServerAuthentication;
    std::shared_ptr<pf::ui::TableView> tableView_;
    // Holds the bar and this dialog; owned by the screen that presents it.
    std::weak_ptr<pf::ui::NavigationController> navigation_;
    bool answered_ = false;  // Login or Cancel was taken; later taps do nothing
};
