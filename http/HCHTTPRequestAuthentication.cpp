// Credentials before and after a challenge, the session stores, asking a
// delegate or the dialog, proxies from the system settings or a script, and
// the session's cookies.

#include <algorithm>

#include "http/HCAuthenticationDialog.h"
#include "http/HCAuthenticationDialogPresenter.h"
#include "http/HCCacheDelegate.h"
#include "http/HCHTTPRequest.h"
#include "http/HCHTTPRequestDelegate.h"
#include "http/HCOperationQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/HTTPAuthentication.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/NetErrors.h"
#include "platform/net/PercentEncoding.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/StringEncoding.h"

namespace {

// The session stores, under the session-credentials lock; the cookies under
// the session-cookies lock. In memory only, never written anywhere.
struct SessionState {
    std::vector<HCHTTPRequest::SessionCredentials> credentials;
    std::vector<HCHTTPRequest::SessionCredentials> proxyCredentials;
    std::vector<pf::net::Cookie> cookies;
    std::mutex presenterMutex;  // guards presenter
    std::shared_ptr<HCAuthenticationDialogPresenter> presenter;
};

SessionState& sessionState() {
    static auto* state = [] {
        auto* s = new SessionState;
        // Until the program chooses otherwise, the user is asked in the login dialog.
        s->presenter = HCAuthenticationDialog::presenter();
        return s;
    }();
    return *state;
}

bool refusedCredentials(const pf::Error& reason) {
    return reason.code == pf::net::kStreamErrorHTTPAuthenticationBadUserName ||
           reason.code == pf::net::kStreamErrorHTTPAuthenticationBadPassword;
}

pf::net::ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol,
                                     const std::string& realm) {
    pf::net::ProtectionSpace space;
    space.host = pf::lowercase(host);
    space.port = port;
    space.protocol = protocol;
    space.realm = realm;
    space.authenticationMethod = "Default";
    return space;
}

pf::net::ProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm) {
    pf::net::ProtectionSpace space = serverSpace(host, port, "http", realm);
    space.isProxy = true;
    return space;
}

HCHTTPRequest::CredentialsRef fromStorage(const std::optional<pf::net::Credential>& credential) {
    if (!credential || credential->user.empty()) return nullptr;
    return std::make_shared<const HCHTTPRequest::Credentials>(
        HCHTTPRequest::Credentials{credential->user, credential->password, {}});
}

}  // namespace

// --- Before a challenge ----------------------------------------------------------------------

void HCHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password) {
    const std::string pair = username + ":" + password;
    addRequestHeader("Authorization", "Basic " + base64forData(pf::Data{{pair.begin(), pair.end()}}));
    authenticationScheme_ = "Basic";
}

void HCHTTPRequest::applyAuthorizationHeader() {
    if (!shouldPresentCredentialsBeforeChallenge_) return;
    if (headerNamed(requestHeaders_, "Authorization").empty()) {
        if (!username_.empty() && !password_.empty() && authenticationScheme_ == "Basic" && ownCredentialsApplyTo(url_)) {
            addBasicAuthenticationHeaderWithUsername(username_, password_);
        } else if (useSessionPersistence_) {
            if (auto entry = findSessionAuthenticationCredentials()) {
                if (entry->authentication) {
                    if (requestMessage_ && entry->authentication->applyCredentials(*requestMessage_, entry->credentials->username,
                                                                                   entry->credentials->password)) {
                        authenticationScheme_ = entry->authenticationScheme;
                    } else {
                        removeAuthenticationCredentialsFromSessionStore(entry->credentials);
                    }
                } else {
                    addBasicAuthenticationHeaderWithUsername(entry->credentials->username, entry->credentials->password);
                }
            }
        }
    }
    if (useSessionPersistence_) {
        if (auto entry = findSessionProxyAuthenticationCredentials()) {
            if (!entry->authentication || !requestMessage_ ||
                !entry->authentication->applyCredentials(*requestMessage_, entry->credentials->username,
                                                         entry->credentials->password))
                removeProxyAuthenticationCredentialsFromSessionStore(entry->credentials);
        }
    }
}

// --- The session stores -------------------------------------------------------------------------

std::optional<HCHTTPRequest::SessionCredentials> HCHTTPRequest::findSessionAuthenticationCredentials() const {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    std::optional<SessionCredentials> close;
    for (const SessionCredentials& entry : sessionState().credentials) {
        const bool exact = entry.url == url_;
        if (!exact) {
            if (close) continue;
            if (entry.url.host() != url_.host() || entry.url.scheme() != url_.scheme()) continue;
            if (entry.url.port() != url_.port()) continue;
        }
        if (!authenticationRealm_.empty() && !entry.authenticationRealm.empty() &&
            entry.authenticationRealm != authenticationRealm_)
            continue;
        if (!username_.empty() && !password_.empty() &&
            (entry.credentials->username != username_ || entry.credentials->password != password_))
            continue;
        if (exact) return entry;
        close = entry;
    }
    return close;
}

std::optional<HCHTTPRequest::SessionCredentials> HCHTTPRequest::findSessionProxyAuthenticationCredentials() const {
    if (proxyHost_.empty()) return std::nullopt;
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    for (const SessionCredentials& entry : sessionState().proxyCredentials) {
        if (entry.host != proxyHost_ || entry.port != proxyPort_) continue;
        // A proxy's credentials answer that proxy's realm, never a server's.
        if (!proxyAuthenticationRealm_.empty() && !entry.authenticationRealm.empty() &&
            entry.authenticationRealm != proxyAuthenticationRealm_)
            continue;
        return entry;
    }
    return std::nullopt;
}

std::vector<HCHTTPRequest::SessionCredentials> HCHTTPRequest::sessionCredentialsStore() {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    return sessionState().credentials;
}

std::vector<HCHTTPRequest::SessionCredentials> HCHTTPRequest::sessionProxyCredentialsStore() {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    return sessionState().proxyCredentials;
}

namespace {

void storeIn(std::vector<HCHTTPRequest::SessionCredentials>& store, HCHTTPRequest::SessionCredentials entry) {
    if (!entry.credentials) return;
    store.erase(std::remove_if(store.begin(), store.end(),
                               [&](const auto& e) { return e.credentials == entry.credentials; }),
                store.end());
    store.push_back(std::move(entry));
}

void removeFrom(std::vector<HCHTTPRequest::SessionCredentials>& store, const HCHTTPRequest::CredentialsRef& credentials) {
    if (!credentials) return;
    auto it = std::find_if(store.begin(), store.end(), [&](const auto& e) { return e.credentials == credentials; });
    if (it != store.end()) store.erase(it);
}

}  // namespace

void HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(SessionCredentials entry) {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    storeIn(sessionState().credentials, std::move(entry));
}

void HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry) {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    storeIn(sessionState().proxyCredentials, std::move(entry));
}

void HCHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const CredentialsRef& credentials) {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    removeFrom(sessionState().credentials, credentials);
}

void HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const CredentialsRef& credentials) {
    std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
    removeFrom(sessionState().proxyCredentials, credentials);
}

void HCHTTPRequest::clearSession() {
    {
        std::lock_guard<std::recursive_mutex> lock(sessionCredentialsLock());
        sessionState().credentials.clear();
    }
    setSessionCookies({});
    if (auto cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
}

// --- Finding and applying credentials ------------------------------------------------------------

HCHTTPRequest::CredentialsRef HCHTTPRequest::findCredentials() const {
    if (url_.user() && url_.password()) {
        auto user = pf::net::percentDecode(*url_.user());
        auto password = pf::net::percentDecode(*url_.password());
        if (user && password && !user->empty())
            return std::make_shared<const Credentials>(Credentials{*user, *password, domain_});
    }
    // The request's own credentials belong to the origin they were given
    // for: a redirect elsewhere never receives them.
    auto own = [this](const HCHTTPRequest& r) -> CredentialsRef {
        if (r.username_.empty() || r.password_.empty() || !r.ownCredentialsApplyTo(url_)) return nullptr;
        return std::make_shared<const Credentials>(Credentials{r.username_, r.password_, r.domain_});
    };
    if (auto main = mainRequest()) {
        if (auto c = own(*main)) return c;
    }
    if (auto c = own(*this)) return c;
    if (useKeychainPersistence_)
        return savedCredentialsForHost(url_.host(), url_.effectivePort(), url_.scheme(), authenticationRealm_);
    return nullptr;
}

HCHTTPRequest::CredentialsRef HCHTTPRequest::findProxyCredentials() const {
    auto own = [](const HCHTTPRequest& r) -> CredentialsRef {
        if (r.proxyUsername_.empty() || r.proxyPassword_.empty()) return nullptr;
        return std::make_shared<const Credentials>(Credentials{r.proxyUsername_, r.proxyPassword_, r.proxyDomain_});
    };
    if (auto main = mainRequest()) {
        if (auto c = own(*main)) return c;
    }
    if (auto c = own(*this)) return c;
    return savedCredentialsForProxy(proxyHost_, proxyPort_, "http", proxyAuthenticationRealm_);
}

bool HCHTTPRequest::applyCredentials(const CredentialsRef& credentials) {
    ++authenticationRetryCount_;
    if (!credentials || !requestAuthentication_ || !requestMessage_) return false;
    if (requestAuthentication_->applyCredentials(*requestMessage_, credentials->username, credentials->password)) {
        if (useKeychainPersistence_)
            saveCredentials(*credentials, url_.host(), url_.effectivePort(), url_.scheme(), authenticationRealm_);
        if (useSessionPersistence_) {
            SessionCredentials entry;
            entry.authentication = requestAuthentication_;
            entry.credentials = credentials;
            entry.url = url_;
            entry.authenticationScheme = authenticationScheme_;
            entry.authenticationRealm = authenticationRealm_;
            storeAuthenticationCredentialsInSessionStore(std::move(entry));
        }
        requestCredentials_ = credentials;
        return true;
    }
    removeAuthenticationCredentialsFromSessionStore(credentials);
    return false;
}

bool HCHTTPRequest::applyProxyCredentials(const CredentialsRef& credentials) {
    ++proxyAuthenticationRetryCount_;
    if (!credentials || !proxyAuthentication_ || !requestMessage_) return false;
    if (proxyAuthentication_->applyCredentials(*requestMessage_, credentials->username, credentials->password)) {
        if (useKeychainPersistence_)
            saveCredentials_forProxy(*credentials, proxyHost_, proxyPort_, proxyAuthenticationRealm_);
        if (useSessionPersistence_) {
            SessionCredentials entry;
            entry.authentication = proxyAuthentication_;
            entry.credentials = credentials;
            entry.host = proxyHost_;
            entry.port = proxyPort_;
            entry.authenticationScheme = proxyAuthenticationScheme_;
            entry.authenticationRealm = proxyAuthenticationRealm_;
            storeProxyAuthenticationCredentialsInSessionStore(std::move(entry));
        }
        proxyCredentials_ = credentials;
        return true;
    }
    removeProxyAuthenticationCredentialsFromSessionStore(credentials);
    return false;
}

// --- After a challenge ----------------------------------------------------------------------------

void HCHTTPRequest::attemptToApplyCredentialsAndResume() {
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error_ || cancelled_) return;
    if (authenticationNeeded_ == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    if (!requestAuthentication_) {
        if (responseMessage_) requestAuthentication_ = pf::net::HTTPAuthentication::createFromResponse(*responseMessage_);
        if (!requestAuthentication_) {
            cancelLoad();
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to get authentication object from response headers"));
            return;
        }
        authenticationScheme_ = requestAuthentication_->method();
    }
    authenticationRealm_ = requestAuthentication_->requiresAccountDomain() ? std::string() : requestAuthentication_->realm();

    pf::Error reason;
    if (!requestAuthentication_->isValid(&reason)) {
        requestAuthentication_.reset();
        if (refusedCredentials(reason)) {
            std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
            removeAuthenticationCredentialsFromSessionStore(requestCredentials_);
            requestCredentials_.reset();
            if (error_ || cancelled_) return;
            if (useSessionPersistence_) {
                if (auto entry = findSessionAuthenticationCredentials()) {
                    // Another answer for this server: tried with an object of its own.
                    if (responseMessage_)
                        requestAuthentication_ = pf::net::HTTPAuthentication::createFromResponse(*responseMessage_);
                    if (applyCredentials(entry->credentials)) {
                        startRequest();
                        return;
                    }
                    requestAuthentication_.reset();
                }
            }
            lastActivityTime_.reset();
            if (willAskDelegateForCredentials() || showAuthenticationDialog()) {
                // The answer comes back through retryUsingSuppliedCredentials().
                if (responseMessage_)
                    requestAuthentication_ = pf::net::HTTPAuthentication::createFromResponse(*responseMessage_);
                return;
            }
        }
        cancelLoad();
        failWithError(presetError(HCErrorAuthentication));
        return;
    }

    cancelLoad();
    if (requestCredentials_) {
        if (applyCredentials(requestCredentials_)) {
            startRequest();
        } else {
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to apply credentials to request"));
        }
        return;
    }
    if (!requestAuthentication_->requiresUserNameAndPassword()) {
        // Nothing this layer could send would answer it: waiting would never end.
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
    if (error_ || cancelled_) return;
    if (useSessionPersistence_) {
        if (auto entry = findSessionAuthenticationCredentials()) {
            if (applyCredentials(entry->credentials)) {
                startRequest();
                return;
            }
        }
    }
    CredentialsRef credentials = findCredentials();
    if (!credentials) {
        if (willAskDelegateForCredentials() || showAuthenticationDialog()) return;
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    if (applyCredentials(credentials)) {
        startRequest();
    } else {
        failWithError(hcError(HCErrorApplyingCredentials, "Failed to apply credentials to request"));
    }
}

void HCHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error_ || cancelled_) return;
    if (!proxyAuthentication_) {
        if (responseMessage_) proxyAuthentication_ = pf::net::HTTPAuthentication::createFromResponse(*responseMessage_);
        if (!proxyAuthentication_) {
            cancelLoad();
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to get authentication object from response headers"));
            return;
        }
        proxyAuthenticationScheme_ = proxyAuthentication_->method();
    }
    proxyAuthenticationRealm_ = proxyAuthentication_->requiresAccountDomain() ? std::string() : proxyAuthentication_->realm();

    pf::Error reason;
    if (!proxyAuthentication_->isValid(&reason)) {
        proxyAuthentication_.reset();
        if (refusedCredentials(reason)) {
            std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
            removeProxyAuthenticationCredentialsFromSessionStore(proxyCredentials_);
            proxyCredentials_.reset();
            if (error_ || cancelled_) return;
            if (useSessionPersistence_) {
                if (auto entry = findSessionProxyAuthenticationCredentials()) {
                    if (responseMessage_)
                        proxyAuthentication_ = pf::net::HTTPAuthentication::createFromResponse(*responseMessage_);
                    if (applyProxyCredentials(entry->credentials)) {
                        startRequest();
                        return;
                    }
                    proxyAuthentication_.reset();
                }
            }
            lastActivityTime_.reset();
            if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog()) {
                // The next answer is tried with a new object of the same challenge.
                if (responseMessage_)
                    proxyAuthentication_ = pf::net::HTTPAuthentication::createFromResponse(*responseMessage_);
                return;
            }
        }
        cancelLoad();
        failWithError(presetError(HCErrorAuthentication));
        return;
    }

    cancelLoad();
    if (proxyCredentials_) {
        if (applyProxyCredentials(proxyCredentials_)) {
            startRequest();
        } else {
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to apply proxy credentials to request"));
        }
        return;
    }
    if (!proxyAuthentication_->requiresUserNameAndPassword()) {
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
    if (error_ || cancelled_) return;
    if (useSessionPersistence_) {
        if (auto entry = findSessionProxyAuthenticationCredentials()) {
            if (applyProxyCredentials(entry->credentials)) {
                startRequest();
                return;
            }
        }
    }
    CredentialsRef credentials = findProxyCredentials();
    if (!credentials) {
        if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog()) return;
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    if (applyProxyCredentials(credentials)) {
        startRequest();
    } else {
        failWithError(hcError(HCErrorApplyingCredentials, "Failed to apply proxy credentials to request"));
    }
}

// --- Asking -------------------------------------------------------------------------------------

bool HCHTTPRequest::willAskDelegateForCredentials() {
    if (isSynchronous_) return false;
    const char* selector = "authenticationNeededForRequest:";
    auto d = delegate();
    auto q = queue();
    const bool asks = (d && d->respondsToSelector(selector)) || (!d && q && q->respondsToSelector(selector)) ||
                      static_cast<bool>(blocks_.authenticationNeeded);
    if (!asks) return false;
    pf::performOnMain([request = self()] { request->askDelegateForCredentials(false); }, false);
    return true;
}

bool HCHTTPRequest::willAskDelegateForProxyCredentials() {
    if (isSynchronous_) return false;
    const char* selector = "proxyAuthenticationNeededForRequest:";
    auto d = delegate();
    auto q = queue();
    const bool asks = (d && d->respondsToSelector(selector)) || (!d && q && q->respondsToSelector(selector)) ||
                      static_cast<bool>(blocks_.proxyAuthenticationNeeded);
    if (!asks) return false;
    pf::performOnMain([request = self()] { request->askDelegateForCredentials(true); }, false);
    return true;
}

void HCHTTPRequest::askDelegateForCredentials(bool proxy) {
    const char* selector = proxy ? "proxyAuthenticationNeededForRequest:" : "authenticationNeededForRequest:";
    std::shared_ptr<HCHTTPRequestDelegate> target;
    Block block;
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        auto d = delegate_.lock();
        auto q = queue_.lock();
        if (d && d->respondsToSelector(selector)) {
            target = d;
        } else if (!d && q && q->respondsToSelector(selector)) {
            target = q;
        }
        block = proxy ? blocks_.proxyAuthenticationNeeded : blocks_.authenticationNeeded;
    }
    if (target) {
        target->performSelector(selector, *this, {});
    } else if (block) {
        block();
    }
}

bool HCHTTPRequest::showAuthenticationDialog() {
    if (isSynchronous_ || !shouldPresentAuthenticationDialog_) return false;
    auto presenter = authenticationDialogPresenter();
    if (!presenter) return false;
    pf::performOnMain([presenter, request = self()] { presenter->presentAuthenticationDialogForRequest(request); },
                      pf::isMainThread());
    return true;
}

bool HCHTTPRequest::showProxyAuthenticationDialog() {
    if (isSynchronous_ || !shouldPresentProxyAuthenticationDialog_) return false;
    auto presenter = authenticationDialogPresenter();
    if (!presenter) return false;
    pf::performOnMain([presenter, request = self()] { presenter->presentAuthenticationDialogForRequest(request); },
                      pf::isMainThread());
    return true;
}

void HCHTTPRequest::setAuthenticationDialogPresenter(std::shared_ptr<HCAuthenticationDialogPresenter> presenter) {
    SessionState& s = sessionState();
    std::lock_guard<std::mutex> lock(s.presenterMutex);
    s.presenter = std::move(presenter);
}

std::shared_ptr<HCAuthenticationDialogPresenter> HCHTTPRequest::authenticationDialogPresenter() {
    SessionState& s = sessionState();
    std::lock_guard<std::mutex> lock(s.presenterMutex);
    return s.presenter;
}

void HCHTTPRequest::retryUsingSuppliedCredentials() {
    performOnRequestThread([](HCHTTPRequest& request) {
        std::lock_guard<std::recursive_mutex> lock(request.cancelledLock_);
        if (request.error_ || request.cancelled_) return;
        if (request.requestMessage_) {
            request.attemptToApplyCredentialsAndResume();
        } else {
            request.main();
        }
    });
}

void HCHTTPRequest::cancelAuthentication() {
    performOnRequestThread([](HCHTTPRequest& request) { request.failAuthentication(); });
}

void HCHTTPRequest::failAuthentication() { failWithError(presetError(HCErrorAuthentication)); }

// --- The platform's credential storage --------------------------------------------------------------

void HCHTTPRequest::saveCredentials(const Credentials& credentials, const std::string& host, int port,
                                    const std::string& protocol, const std::string& realm) {
    pf::net::Credential credential{credentials.username, credentials.password, pf::net::Credential::Persistence::Permanent};
    pf::net::CredentialStorage::shared().setDefaultCredential(credential, serverSpace(host, port, protocol, realm));
}

void HCHTTPRequest::saveCredentials_forProxy(const Credentials& credentials, const std::string& host, int port,
                                             const std::string& realm) {
    pf::net::Credential credential{credentials.username, credentials.password, pf::net::Credential::Persistence::Permanent};
    pf::net::CredentialStorage::shared().setDefaultCredential(credential, proxySpace(host, port, realm));
}

HCHTTPRequest::CredentialsRef HCHTTPRequest::savedCredentialsForHost(const std::string& host, int port,
                                                                     const std::string& protocol, const std::string& realm) {
    return fromStorage(pf::net::CredentialStorage::shared().defaultCredential(serverSpace(host, port, protocol, realm)));
}

HCHTTPRequest::CredentialsRef HCHTTPRequest::savedCredentialsForProxy(const std::string& host, int port,
                                                                      const std::string&, const std::string& realm) {
    if (host.empty()) return nullptr;
    return fromStorage(pf::net::CredentialStorage::shared().defaultCredential(proxySpace(host, port, realm)));
}

void HCHTTPRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                             const std::string& realm) {
    auto& storage = pf::net::CredentialStorage::shared();
    const auto space = serverSpace(host, port, protocol, realm);
    if (auto credential = storage.defaultCredential(space)) storage.removeCredential(*credential, space);
}

void HCHTTPRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm) {
    auto& storage = pf::net::CredentialStorage::shared();
    const auto space = proxySpace(host, port, realm);
    if (auto credential = storage.defaultCredential(space)) storage.removeCredential(*credential, space);
}

// --- Proxies ------------------------------------------------------------------------------------------

bool HCHTTPRequest::configureProxies() {
    if (isPACFileRequest_ || !proxyHost_.empty() || proxyPort_ != 0) return true;
    if (!PACurl_.isAbsolute()) {
        auto proxies = pf::net::ProxySettings::shared()->proxiesForURL(url_);
        if (!proxies) {
            // Going around a proxy the settings name could leak the request.
            failWithError(hcError(HCErrorBuildingRequest, "Unable to obtain information on proxy servers needed for request"));
            return false;
        }
        if (proxies->empty()) return true;
        const pf::net::Proxy& first = proxies->front();
        switch (first.type) {
        case pf::net::Proxy::Type::None:
            return true;
        case pf::net::Proxy::Type::HTTP:
            proxyHost_ = first.host;
            proxyPort_ = first.port;
            proxyType_ = pf::lowercase(url_.scheme()) == "https" ? kProxyTypeHTTPS : kProxyTypeHTTP;
            return true;
        case pf::net::Proxy::Type::SOCKS:
            proxyHost_ = first.host;
            proxyPort_ = first.port;
            proxyType_ = kProxyTypeSOCKS;
            return true;
        case pf::net::Proxy::Type::AutoConfigurationURL:
            PACurl_ = URLWithString(first.autoConfigurationURL);
            break;
        }
    }
    fetchPACFile();
    return false;
}

void HCHTTPRequest::fetchPACFile() {
    const std::string scheme = pf::lowercase(PACurl_.scheme());
    if (scheme == "file") {
        // A local script is read at once: it is small and on this machine.
        auto path = pf::net::percentDecode(PACurl_.path());
        std::optional<std::string> bytes = path ? pf::FileManager::readFile(*path) : std::nullopt;
        if (bytes) {
            auto script = pf::net::decodeText(*bytes, pf::net::kUTF8StringEncoding);
            if (!script) script = pf::net::decodeText(*bytes, pf::net::kISOLatin1StringEncoding);
            if (script) runPACScript(*script);
        }
        startRequest();
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto scriptRequest = requestWithURL(PACurl_);
    scriptRequest->setIsPACFileRequest(true);
    scriptRequest->setTimeOutSeconds(timeOutSeconds_);
    if (isSynchronous_) {
        scriptRequest->startSynchronous();
        if (!scriptRequest->error()) {
            if (auto script = scriptRequest->responseString()) runPACScript(*script);
        }
        startRequest();
        return;
    }
    PACFileRequest_ = scriptRequest;
    scriptRequest->setQueuePriority(HCOperation::High);
    std::weak_ptr<HCHTTPRequest> weak = self();
    std::weak_ptr<HCHTTPRequest> weakScript = scriptRequest;
    auto done = [weak, weakScript] {
        auto request = weak.lock();
        auto script = weakScript.lock();
        if (!request || !script) return;
        request->performOnRequestThread(
            [script](HCHTTPRequest& r) { r.finishedDownloadingPACFile(script); });
    };
    scriptRequest->setCompletionBlock(done);
    scriptRequest->setFailedBlock(done);
    {
        // The script's request must not wait behind the request it serves.
        std::lock_guard<std::recursive_mutex> connections(connectionsLock());
        auto queue = sharedQueue();
        queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() + 1);
    }
    scriptRequest->startAsynchronous();
}

void HCHTTPRequest::finishedDownloadingPACFile(const std::shared_ptr<HCHTTPRequest>& scriptRequest) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (PACFileRequest_ != scriptRequest) return;  // cancelled meanwhile
    if (!scriptRequest->error()) {
        if (auto script = scriptRequest->responseString()) runPACScript(*script);
    }
    endPACFileFetch();
    if (!error_ && !cancelled_) startRequest();
}

void HCHTTPRequest::endPACFileFetch() {
    if (!PACFileRequest_) return;
    auto scriptRequest = std::move(PACFileRequest_);
    PACFileRequest_.reset();
    if (!scriptRequest->isFinished()) scriptRequest->clearDelegatesAndCancel();
    // Gives back the place the fetch borrowed, once.
    std::lock_guard<std::recursive_mutex> connections(connectionsLock());
    auto queue = sharedQueue();
    queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() - 1);
}

void HCHTTPRequest::runPACScript(const std::string& script) {
    if (script.empty()) return;
    auto proxies = pf::net::ProxySettings::proxiesFromAutoConfigurationScript(script, url_);
    if (proxies.empty()) return;
    const pf::net::Proxy& first = proxies.front();
    if (first.type == pf::net::Proxy::Type::HTTP || first.type == pf::net::Proxy::Type::SOCKS) {
        proxyHost_ = first.host;
        proxyPort_ = first.port;
        proxyType_ = first.type == pf::net::Proxy::Type::SOCKS ? kProxyTypeSOCKS : kProxyTypeHTTP;
    }
}

// --- Session cookies ---------------------------------------------------------------------------------

std::vector<HCHTTPRequest::Cookie> HCHTTPRequest::sessionCookies() {
    std::lock_guard<std::recursive_mutex> lock(sessionCookiesLock());
    return sessionState().cookies;
}

void HCHTTPRequest::setSessionCookies(std::vector<Cookie> cookies) {
    std::lock_guard<std::recursive_mutex> lock(sessionCookiesLock());
    for (const Cookie& cookie : sessionState().cookies) pf::net::CookieStorage::shared().deleteCookie(cookie);
    sessionState().cookies = std::move(cookies);
}

void HCHTTPRequest::addSessionCookie(const Cookie& cookie) {
    std::lock_guard<std::recursive_mutex> lock(sessionCookiesLock());
    auto& cookies = sessionState().cookies;
    auto it = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& c) {
        return c.domain == cookie.domain && c.path == cookie.path && c.name == cookie.name;
    });
    if (it != cookies.end()) cookies.erase(it);
    cookies.push_back(cookie);
    // As bounded as the shared store: a server cannot make the list grow.
    pf::net::CookieStorage::evictBeyondLimits(cookies, pf::Clock::now());
}
