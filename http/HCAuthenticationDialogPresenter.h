#pragma once

#include <memory>

class HCHTTPRequest;

// Asks the user for the credentials a request needs (a server's or a proxy's
// challenge that no stored credentials answer). Requests reach the one
// installed (HCHTTPRequest::setAuthenticationDialogPresenter; the program
// installs the login dialog, HCAuthenticationDialog in http/ui); with none a
// request that would ask fails with "Authentication needed".
//
// Called on the main thread. The presenter answers later, on any thread, by
// setting the request's user name and password (or the proxy's) and calling
// retryUsingSuppliedCredentials(), or by calling cancelAuthentication().
class HCAuthenticationDialogPresenter {
public:
    virtual ~HCAuthenticationDialogPresenter() = default;

    // request->authenticationNeeded() tells a server's challenge (1) from a
    // proxy's (2).
    virtual void presentAuthenticationDialogForRequest(const std::shared_ptr<HCHTTPRequest>& request) = 0;
};
