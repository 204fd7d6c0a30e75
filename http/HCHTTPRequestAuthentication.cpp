// Credentials before and after a challenge, the session stores, asking a
// delegate or the dialog, proxies from the system settings or a script, and
// the session's cookies.

#include <algorithm>

#include "http/HCAuthenticationDialogPresenter.h"
#include "http/HCCacheDelegate.h"
#include "http/HCHTTPRequest.h"
#include "http/HCHTTPRequestDelegate.h"
#include "http/HCOperationQueue.h"
#include "http/HCSessionCredentialStore.h"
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

// The session's cookies, under the session-cookies lock (in memory only),
// and the installed dialog.
struct SessionState {
    // Only setSessionCookies replaces this list whole, and it first deletes each old cookie from
    // the shared cookie storage. addSessionCookie swaps out an entry that has the same domain,
    // path and name.
    std::vector<pf::net::Cookie> cookies;
    std::mutex presenterMutex;  // guards presenter
    // This stays empty until setAuthenticationDialogPresenter is called. While it is empty, both
    // dialog methods return false, so a challenge no delegate answers ends the request with an
    // error instead of waiting.
    std::shared_ptr<HCAuthenticationDialogPresenter> presenter;
};

SessionState& sessionState() {
    // The state is created on the first call and never deleted, so code that runs while static
    // objects are destroyed at exit still finds valid cookies and a valid presenter mutex.
    static auto* state = new SessionState;
    return *state;
}

bool refusedCredentials(const pf::Error& reason) {
    // Only these two stream errors lead to a new try through answerRefusedCredentials or the proxy
    // equivalent. Every other reason isValid reports ends the request with an authentication
    // error.
    return reason.code == pf::net::kStreamErrorHTTPAuthenticationBadUserName ||
           reason.code == pf::net::kStreamErrorHTTPAuthenticationBadPassword;
}

// Whether a 401 only calls a Digest nonce stale: the credentials were not
// refused, the server wants them with a new nonce.
bool callsNonceStale(const pf::net::HTTPMessage& response) {
    // Every WWW-Authenticate value is parsed. A single Digest challenge whose stale parameter
    // equals "true" is enough. The scheme and the value are compared without regard to case, so
    // stale=TRUE also counts.
    for (const auto& c : pf::net::HTTPAuthentication::parseChallenges(response.headers().values("WWW-Authenticate"))) {
        auto stale = c.params.find("stale");
        if (pf::equalsIgnoringCase(c.scheme, "Digest") && stale != c.params.end() &&
            pf::equalsIgnoringCase(stale->second, "true"))
            return true;
    }
    // This is reached with no challenge header, with only non-Digest schemes, or with stale absent
    // or set to anything but true.
    return false;
}

bool sameLogin(const HCHTTPRequest::Credentials& a, const HCHTTPRequest::Credentials& b) {
    // The comparison is by value, not by pointer. Two separate Credentials objects with equal
    // user, password and domain count as one login, which lets answerRefusedCredentials purge
    // every stored copy of a refused login.
    return a.username == b.username && a.password == b.password && a.domain == b.domain;
}

pf::net::ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol,
                                     const std::string& realm) {
    pf::net::ProtectionSpace space;
    // Lowercasing the host makes "Example.COM" and "example.com" the same space, so a save and a
    // later lookup or removal meet the same storage entry whatever case the URL used.
    space.host = pf::lowercase(host);
    space.port = port;
    space.protocol = protocol;
    space.realm = realm;
    // Every space built here carries the same method string. Saving, looking up and removing for
    // one host, port, protocol and realm therefore address one entry, whatever scheme the
    // challenge used.
    space.authenticationMethod = "Default";
    return space;
}

pf::net::ProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm) {
    // A proxy space always uses protocol "http" and differs from a server space only in isProxy. A
    // server and a proxy on the same host and port therefore keep separate entries.
    pf::net::ProtectionSpace space = serverSpace(host, port, "http", realm);
    space.isProxy = true;
    return space;
}

HCHTTPRequest::CredentialsRef fromStorage(const std::optional<pf::net::Credential>& credential) {
    // A stored credential with an empty user counts as none, matching findCredentials, which also
    // skips empty user names. The domain is left empty because the stored credential carries none
    // here.
    if (!credential || credential->user.empty()) return nullptr;
    return std::make_shared<const HCHTTPRequest::Credentials>(
        HCHTTPRequest::Credentials{credential->user, credential->password, {}});
}

}  // namespace

// --- Before a challenge ----------------------------------------------------------------------

void HCHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password) {
    const std::string pair = username + ":" + password;
    addRequestHeader("Authorization", "Basic " + base64forData(pf::Data{{pair.begin(), pair.end()}}));
    // Recording Basic as the scheme is what lets applyAuthorizationHeader send the request's own
    // credentials pre-emptively on later tries.
    serverChallenge_.scheme = "Basic";
}

void HCHTTPRequest::applyAuthorizationHeader() {
    // What was presented on the previous try is forgotten first. That way
    // attemptToApplyCredentialsAndResume judges only credentials that went out with this try.
    serverChallenge_.presented.reset();
    // Without this option, nothing is added before a challenge: neither server nor proxy
    // credentials.
    if (!options_.shouldPresentCredentialsBeforeChallenge) return;
    // An Authorization header already set, for example by the caller, wins. Neither own nor
    // session credentials are added then, but proxy credentials still are.
    if (headerNamed(requestHeaders_, "Authorization").empty()) {
        // Own credentials are sent unasked only when both parts are non-empty, the scheme last
        // recorded is Basic, and the URL is still on the origin they were given for.
        if (!authentication_.username.empty() && !authentication_.password.empty() && serverChallenge_.scheme == "Basic" && ownCredentialsApplyTo(url_)) {
            addBasicAuthenticationHeaderWithUsername(authentication_.username, authentication_.password);
            // These are kept as presented so that a 401 in reply can be taken as a refusal of
            // exactly these values.
            serverChallenge_.presented = std::make_shared<const Credentials>(
                Credentials{authentication_.username, authentication_.password, authentication_.domain});
        } else if (options_.useSessionPersistence) {
            if (auto entry = findSessionAuthenticationCredentials()) {
                if (entry->authentication) {
                    // A session entry that carries an object from an earlier challenge, such as
                    // Digest, is applied through that object. If the object can no longer apply
                    // it, or there is no message, the entry is dropped so later tries stop picking
                    // it.
                    if (requestMessage_ && entry->authentication->applyCredentials(*requestMessage_, entry->credentials->username,
                                                                                   entry->credentials->password)) {
                        serverChallenge_.scheme = entry->authenticationScheme;
                        serverChallenge_.presented = entry->credentials;
                    } else {
                        removeAuthenticationCredentialsFromSessionStore(entry->credentials);
                    }
                } else {
                    // An entry without such an object is sent as Basic.
                    addBasicAuthenticationHeaderWithUsername(entry->credentials->username, entry->credentials->password);
                    serverChallenge_.presented = entry->credentials;
                }
            }
        }
    }
    // Proxy credentials from the session are applied independently of the server branch above. An
    // entry is removed if it has no object, if there is no message, or if applying it fails.
    if (options_.useSessionPersistence) {
        if (auto entry = findSessionProxyAuthenticationCredentials()) {
            if (!entry->authentication || !requestMessage_ ||
                !entry->authentication->applyCredentials(*requestMessage_, entry->credentials->username,
                                                         entry->credentials->password))
                removeProxyAuthenticationCredentialsFromSessionStore(entry->credentials);
        }
    }
}

// --- The session store -------------------------------------------------------------------------

std::optional<HCHTTPRequest::SessionCredentials> HCHTTPRequest::findSessionAuthenticationCredentials() const {
    // The realm passed is the one recorded from the last server challenge. It is empty before any
    // challenge, and also when that method requires an account domain.
    return HCSessionCredentialStore::shared().findForServer(url_, serverChallenge_.realm, authentication_.username,
                                                            authentication_.password);
}

std::optional<HCHTTPRequest::SessionCredentials> HCHTTPRequest::findSessionProxyAuthenticationCredentials() const {
    // The lookup is keyed by the proxy host and port that configureProxies or runPACScript chose,
    // and by the last proxy realm.
    return HCSessionCredentialStore::shared().findForProxy(proxy_.host, proxy_.port, proxyChallenge_.realm);
}

std::vector<HCHTTPRequest::SessionCredentials> HCHTTPRequest::sessionCredentialsStore() {
    // Every session-store access in this file goes through HCSessionCredentialStore::shared(), so
    // entries stored by one request are found by every other.
    return HCSessionCredentialStore::shared().serverEntries();
}

std::vector<HCHTTPRequest::SessionCredentials> HCHTTPRequest::sessionProxyCredentialsStore() {
    return HCSessionCredentialStore::shared().proxyEntries();
}

void HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(SessionCredentials entry) {
    HCSessionCredentialStore::shared().storeForServer(std::move(entry));
}

void HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry) {
    HCSessionCredentialStore::shared().storeForProxy(std::move(entry));
}

void HCHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const CredentialsRef& credentials) {
    HCSessionCredentialStore::shared().removeForServer(credentials);
}

void HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const CredentialsRef& credentials) {
    HCSessionCredentialStore::shared().removeForProxy(credentials);
}

void HCHTTPRequest::clearSession() {
    // Only server entries are cleared; proxy entries stay. Clearing the cookies through
    // setSessionCookies also deletes them from the shared cookie storage. Session-duration cached
    // responses go only when a default cache exists.
    HCSessionCredentialStore::shared().clearServers();
    setSessionCookies({});
    if (auto cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(HCCacheForSessionDurationCacheStoragePolicy);
}

// --- Finding and applying credentials ------------------------------------------------------------

HCHTTPRequest::CredentialsRef HCHTTPRequest::findCredentials() const {
    // Credentials embedded in the URL come first, percent-decoded, so a user "me%40host" becomes
    // "me@host". If decoding fails or the user is empty, the search goes on. The domain comes from
    // the request's own settings either way.
    if (url_.user() && url_.password()) {
        auto user = pf::net::percentDecode(*url_.user());
        auto password = pf::net::percentDecode(*url_.password());
        if (user && password && !user->empty())
            return std::make_shared<const Credentials>(Credentials{*user, *password, authentication_.domain});
    }
    // The request's own credentials belong to the origin they were given
    // for: a redirect elsewhere never receives them.
    auto own = [this](const HCHTTPRequest& r) -> CredentialsRef {
        // Both parts must be non-empty. The origin check uses this request's URL even when r is
        // the main request, so a main request's credentials do not follow a redirect to another
        // origin.
        if (r.authentication_.username.empty() || r.authentication_.password.empty() || !r.ownCredentialsApplyTo(url_)) return nullptr;
        return std::make_shared<const Credentials>(Credentials{r.authentication_.username, r.authentication_.password, r.authentication_.domain});
    };
    // The main request's own credentials are tried before this request's.
    if (auto main = mainRequest()) {
        if (auto c = own(*main)) return c;
    }
    if (auto c = own(*this)) return c;
    // The platform storage is consulted only when keychain persistence is on. The lookup uses
    // host, effective port, scheme and the last challenge's realm, and yields null when nothing
    // usable is stored.
    if (options_.useKeychainPersistence)
        return savedCredentialsForHost(url_.host(), url_.effectivePort(), url_.scheme(), serverChallenge_.realm);
    return nullptr;
}

HCHTTPRequest::CredentialsRef HCHTTPRequest::findProxyCredentials() const {
    // Unlike findCredentials, no credentials come from the URL and there is no origin check.
    auto own = [](const HCHTTPRequest& r) -> CredentialsRef {
        if (r.proxy_.username.empty() || r.proxy_.password.empty()) return nullptr;
        return std::make_shared<const Credentials>(Credentials{r.proxy_.username, r.proxy_.password, r.proxy_.domain});
    };
    if (auto main = mainRequest()) {
        if (auto c = own(*main)) return c;
    }
    if (auto c = own(*this)) return c;
    // The platform storage is consulted here regardless of useKeychainPersistence. The protocol
    // argument is ignored, and an empty proxy host yields null.
    return savedCredentialsForProxy(proxy_.host, proxy_.port, "http", proxyChallenge_.realm);
}

bool HCHTTPRequest::applyCredentials(const CredentialsRef& credentials) {
    // The count rises before any check, so a call with null credentials or a failed apply still
    // counts as a try.
    ++serverChallenge_.retryCount;
    // The credentials, the challenge object and the outgoing message are all required. If any is
    // missing, the result is false and neither store is touched.
    if (!credentials || !serverChallenge_.authentication || !requestMessage_) return false;
    // On success the credentials are saved permanently to platform storage and to the session
    // store, each only when its option is on. They are also kept as the challenge's credentials,
    // so a later round of the same challenge reapplies them without asking.
    if (serverChallenge_.authentication->applyCredentials(*requestMessage_, credentials->username, credentials->password)) {
        if (options_.useKeychainPersistence)
            saveCredentials(*credentials, url_.host(), url_.effectivePort(), url_.scheme(), serverChallenge_.realm);
        if (options_.useSessionPersistence) {
            SessionCredentials entry;
            entry.authentication = serverChallenge_.authentication;
            entry.credentials = credentials;
            entry.url = url_;
            entry.authenticationScheme = serverChallenge_.scheme;
            entry.authenticationRealm = serverChallenge_.realm;
            storeAuthenticationCredentialsInSessionStore(std::move(entry));
        }
        serverChallenge_.credentials = credentials;
        return true;
    }
    // A failed apply drops these credentials from the session store so they are not offered again.
    removeAuthenticationCredentialsFromSessionStore(credentials);
    return false;
}

bool HCHTTPRequest::applyProxyCredentials(const CredentialsRef& credentials) {
    // This mirrors applyCredentials. The session entry is keyed by proxy host and port instead of
    // a URL, and storage uses a proxy space.
    ++proxyChallenge_.retryCount;
    if (!credentials || !proxyChallenge_.authentication || !requestMessage_) return false;
    if (proxyChallenge_.authentication->applyCredentials(*requestMessage_, credentials->username, credentials->password)) {
        if (options_.useKeychainPersistence)
            saveCredentials_forProxy(*credentials, proxy_.host, proxy_.port, proxyChallenge_.realm);
        if (options_.useSessionPersistence) {
            SessionCredentials entry;
            entry.authentication = proxyChallenge_.authentication;
            entry.credentials = credentials;
            entry.host = proxy_.host;
            entry.port = proxy_.port;
            entry.authenticationScheme = proxyChallenge_.scheme;
            entry.authenticationRealm = proxyChallenge_.realm;
            storeProxyAuthenticationCredentialsInSessionStore(std::move(entry));
        }
        proxyChallenge_.credentials = credentials;
        return true;
    }
    removeProxyAuthenticationCredentialsFromSessionStore(credentials);
    return false;
}

// --- After a challenge ----------------------------------------------------------------------------

void HCHTTPRequest::attemptToApplyCredentialsAndResume() {
    // A strong reference holds the request alive until this method returns, even if a call below
    // drops the last other owner.
    auto keep = self();
    // The lock is recursive, so the proxy path called below can take it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error_ || cancelled_) return;
    // Any other value takes the server path below.
    if (authenticationNeeded_ == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    // Credentials this try carried without an object of the challenge to
    // judge them: those sent before any challenge.
    bool carriedUnjudged = false;
    // With no object yet, this is a first challenge. The object and the scheme come from the
    // response's headers, and a response without a usable challenge ends the request.
    if (!serverChallenge_.authentication) {
        if (response_.message) serverChallenge_.authentication = pf::net::HTTPAuthentication::createFromResponse(*response_.message);
        if (!serverChallenge_.authentication) {
            cancelLoad();
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to get authentication object from response headers"));
            return;
        }
        serverChallenge_.scheme = serverChallenge_.authentication->method();
        // This is set only on a first challenge. It is true if credentials were presented before
        // the challenge, or if any Authorization header went out, including one the caller set.
        carriedUnjudged = serverChallenge_.presented ||
                          (requestMessage_ && requestMessage_->headerField("Authorization").has_value());
    }
    // For a method that requires an account domain, the realm is stored as empty, so storage and
    // session lookups for it use an empty realm.
    serverChallenge_.realm = serverChallenge_.authentication->requiresAccountDomain() ? std::string() : serverChallenge_.authentication->realm();

    pf::Error reason;
    // The object is dropped whether or not the reason is a refusal, so the next attempt builds a
    // fresh one from the response.
    if (!serverChallenge_.authentication->isValid(&reason)) {
        serverChallenge_.authentication.reset();
        if (refusedCredentials(reason)) {
            // The credentials last applied through a challenge are the ones reported as refused.
            answerRefusedCredentials(serverChallenge_.credentials);
            return;
        }
        cancelLoad();
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    // A new challenge to credentials sent before it refuses them, as one to
    // credentials that answered a challenge does (unless it merely calls a
    // nonce stale).
    if (carriedUnjudged && !(response_.message && callsNonceStale(*response_.message))) {
        serverChallenge_.authentication.reset();
        answerRefusedCredentials(serverChallenge_.presented);
        return;
    }

    // The current load is stopped before any retry. Every branch after this point either restarts
    // the request or fails it.
    cancelLoad();
    // Credentials already accepted once in this request, as in another Digest round, are reapplied
    // through the current object without asking anyone.
    if (serverChallenge_.credentials) {
        if (applyCredentials(serverChallenge_.credentials)) {
            startRequest();
        } else {
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to apply credentials to request"));
        }
        return;
    }
    if (!serverChallenge_.authentication->requiresUserNameAndPassword()) {
        // Nothing this layer could send would answer it: waiting would never end.
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    // State is checked again after the lock is taken, because the request may have failed or been
    // cancelled while it waited.
    std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
    if (error_ || cancelled_) return;
    if (options_.useSessionPersistence) {
        if (auto entry = findSessionAuthenticationCredentials()) {
            if (applyCredentials(entry->credentials)) {
                startRequest();
                return;
            }
        }
    }
    // The search order is URL credentials, then the main request's own, then this request's own,
    // then platform storage.
    CredentialsRef credentials = findCredentials();
    if (!credentials) {
        // If the delegate or the dialog will answer, the request waits for
        // retryUsingSuppliedCredentials or cancelAuthentication. Otherwise it fails here.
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

// `refused` is a copy: the fields it comes from are cleared here.
void HCHTTPRequest::answerRefusedCredentials(CredentialsRef refused) {
    std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
    // Both fields are cleared before the state check, so a cancelled request does not keep
    // credentials the server refused.
    removeAuthenticationCredentialsFromSessionStore(refused);
    serverChallenge_.credentials.reset();
    serverChallenge_.presented.reset();
    if (error_ || cancelled_) return;
    // What was refused is known only by what was sent: without it, no
    // stored answer is safe to send in its place.
    if (refused && options_.useSessionPersistence) {
        // Copies of the refused login go with it; each pass removes one.
        while (auto entry = findSessionAuthenticationCredentials()) {
            if (sameLogin(*entry->credentials, *refused)) {
                removeAuthenticationCredentialsFromSessionStore(entry->credentials);
                continue;
            }
            // Another answer for this server (given meanwhile for another
            // request): tried with an object of its own.
            if (response_.message)
                serverChallenge_.authentication = pf::net::HTTPAuthentication::createFromResponse(*response_.message);
            if (applyCredentials(entry->credentials)) {
                startRequest();
                return;
            }
            // After one failed alternative the loop stops, and the delegate or dialog is asked
            // instead.
            serverChallenge_.authentication.reset();
            break;
        }
    }
    lastActivityTime_.reset();
    if (willAskDelegateForCredentials() || showAuthenticationDialog()) {
        // The answer comes back through retryUsingSuppliedCredentials().
        if (response_.message)
            serverChallenge_.authentication = pf::net::HTTPAuthentication::createFromResponse(*response_.message);
        return;
    }
    cancelLoad();
    failWithError(presetError(HCErrorAuthentication));
}

// The proxy path matches the server path, with two differences: there is no check for credentials
// sent before a challenge, and a refusal is handled inline with a single session-entry attempt and
// no purge of duplicate logins.
void HCHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
    auto keep = self();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error_ || cancelled_) return;
    if (!proxyChallenge_.authentication) {
        if (response_.message) proxyChallenge_.authentication = pf::net::HTTPAuthentication::createFromResponse(*response_.message);
        if (!proxyChallenge_.authentication) {
            cancelLoad();
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to get authentication object from response headers"));
            return;
        }
        proxyChallenge_.scheme = proxyChallenge_.authentication->method();
    }
    proxyChallenge_.realm = proxyChallenge_.authentication->requiresAccountDomain() ? std::string() : proxyChallenge_.authentication->realm();

    pf::Error reason;
    if (!proxyChallenge_.authentication->isValid(&reason)) {
        proxyChallenge_.authentication.reset();
        if (refusedCredentials(reason)) {
            // The same lock as the server path is taken around the removal, the session retry and
            // the decision to ask.
            std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
            removeProxyAuthenticationCredentialsFromSessionStore(proxyChallenge_.credentials);
            proxyChallenge_.credentials.reset();
            if (error_ || cancelled_) return;
            if (options_.useSessionPersistence) {
                if (auto entry = findSessionProxyAuthenticationCredentials()) {
                    if (response_.message)
                        proxyChallenge_.authentication = pf::net::HTTPAuthentication::createFromResponse(*response_.message);
                    if (applyProxyCredentials(entry->credentials)) {
                        startRequest();
                        return;
                    }
                    proxyChallenge_.authentication.reset();
                }
            }
            lastActivityTime_.reset();
            if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog()) {
                // The next answer is tried with a new object of the same challenge.
                if (response_.message)
                    proxyChallenge_.authentication = pf::net::HTTPAuthentication::createFromResponse(*response_.message);
                return;
            }
        }
        // This is reached both for invalid reasons that are not refusals and for a refusal that no
        // delegate or dialog will answer.
        cancelLoad();
        failWithError(presetError(HCErrorAuthentication));
        return;
    }

    cancelLoad();
    if (proxyChallenge_.credentials) {
        if (applyProxyCredentials(proxyChallenge_.credentials)) {
            startRequest();
        } else {
            failWithError(hcError(HCErrorApplyingCredentials, "Failed to apply proxy credentials to request"));
        }
        return;
    }
    if (!proxyChallenge_.authentication->requiresUserNameAndPassword()) {
        failWithError(presetError(HCErrorAuthentication));
        return;
    }
    std::lock_guard<std::recursive_mutex> asking(delegateAuthenticationLock());
    if (error_ || cancelled_) return;
    if (options_.useSessionPersistence) {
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
    // Synchronous requests never ask. Both this and the dialog return false for them, so they fail
    // instead.
    if (isSynchronous_) return false;
    const char* selector = "authenticationNeededForRequest:";
    auto d = delegate();
    auto q = queue();
    // A delegate is asked if it responds to the selector. The queue is asked only when there is no
    // delegate at all. A set block also counts as an answerer.
    const bool asks = (d && d->respondsToSelector(selector)) || (!d && q && q->respondsToSelector(selector)) ||
                      static_cast<bool>(blocks_.authenticationNeeded);
    if (!asks) return false;
    // The asking is handed to the main thread and true is returned at once. The request holds
    // itself inside the closure, so it lives until the delegate has been called.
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
        // The target is chosen again when the call runs, under cancelledLock_. The lock covers
        // only this choice; the delegate or block is called after it is released.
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
    // An answering delegate or queue takes precedence over the block. The block runs only when no
    // target was found.
    if (target) {
        target->performSelector(selector, *this, {});
    } else if (block) {
        block();
    }
}

bool HCHTTPRequest::showAuthenticationDialog() {
    if (isSynchronous_ || !options_.shouldPresentAuthenticationDialog) return false;
    // The presenter is read from the shared state under its mutex. Without one, no dialog is shown
    // and the caller falls back to failing.
    auto presenter = authenticationDialogPresenter();
    if (!presenter) return false;
    pf::performOnMain([presenter, request = self()] { presenter->presentAuthenticationDialogForRequest(request); },
                      pf::isMainThread());
    return true;
}

bool HCHTTPRequest::showProxyAuthenticationDialog() {
    if (isSynchronous_ || !options_.shouldPresentProxyAuthenticationDialog) return false;
    auto presenter = authenticationDialogPresenter();
    if (!presenter) return false;
    // The proxy dialog uses the same presenter call as the server dialog; the presenter receives
    // only the request.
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
    // The retry runs on the request thread. With a message present, the challenge path runs again
    // and finds the object that was recreated when asking. Without a message, main() starts the
    // request over.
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
    // Cancelling also moves to the request thread, and it fails the request with the
    // authentication error.
    performOnRequestThread([](HCHTTPRequest& request) { request.failAuthentication(); });
}

void HCHTTPRequest::failAuthentication() { failWithError(presetError(HCErrorAuthentication)); }

// --- The platform's credential storage --------------------------------------------------------------

void HCHTTPRequest::saveCredentials(const Credentials& credentials, const std::string& host, int port,
                                    const std::string& protocol, const std::string& realm) {
    // Saved credentials are permanent, so they outlive this process, and they become the default
    // for their space.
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
    // An empty host means no proxy is set, so storage is not consulted.
    if (host.empty()) return nullptr;
    return fromStorage(pf::net::CredentialStorage::shared().defaultCredential(proxySpace(host, port, realm)));
}

void HCHTTPRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                             const std::string& realm) {
    auto& storage = pf::net::CredentialStorage::shared();
    const auto space = serverSpace(host, port, protocol, realm);
    // Only the default credential for the space is removed, and only if one exists.
    if (auto credential = storage.defaultCredential(space)) storage.removeCredential(*credential, space);
}

void HCHTTPRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm) {
    auto& storage = pf::net::CredentialStorage::shared();
    const auto space = proxySpace(host, port, realm);
    if (auto credential = storage.defaultCredential(space)) storage.removeCredential(*credential, space);
}

// --- Proxies ------------------------------------------------------------------------------------------

bool HCHTTPRequest::configureProxies() {
    // Nothing is done for the script's own request, or when a host or port is already set, whether
    // by the caller or by an earlier call.
    if (isPACFileRequest_ || !proxy_.host.empty() || proxy_.port != 0) return true;
    // The system settings are consulted only when there is no absolute auto-configuration URL.
    // With one, the code goes straight to fetching it.
    if (!proxy_.PACurl.isAbsolute()) {
        auto proxies = pf::net::ProxySettings::shared()->proxiesForURL(url_);
        // Failing here, rather than going direct, keeps a proxy named in the settings from being
        // bypassed.
        if (!proxies) {
            // Going around a proxy the settings name could leak the request.
            failWithError(hcError(HCErrorBuildingRequest, "Unable to obtain information on proxy servers needed for request"));
            return false;
        }
        if (proxies->empty()) return true;
        const pf::net::Proxy& first = proxies->front();
        // Only the first proxy in the list is used.
        switch (first.type) {
        case pf::net::Proxy::Type::None:
            return true;
        case pf::net::Proxy::Type::HTTP:
            proxy_.host = first.host;
            proxy_.port = first.port;
            // For an HTTP proxy, the type depends on the request's scheme: an https URL gets
            // kProxyTypeHTTPS.
            proxy_.type = pf::lowercase(url_.scheme()) == "https" ? kProxyTypeHTTPS : kProxyTypeHTTP;
            return true;
        case pf::net::Proxy::Type::SOCKS:
            proxy_.host = first.host;
            proxy_.port = first.port;
            proxy_.type = kProxyTypeSOCKS;
            return true;
        // This case breaks out of the switch to fetch the script. The false return tells the
        // caller not to start yet, because fetchPACFile starts the request itself.
        case pf::net::Proxy::Type::AutoConfigurationURL:
            proxy_.PACurl = URLWithString(first.autoConfigurationURL);
            break;
        }
    }
    fetchPACFile();
    return false;
}

void HCHTTPRequest::fetchPACFile() {
    const std::string scheme = pf::lowercase(proxy_.PACurl.scheme());
    if (scheme == "file") {
        // A local script is read at once: it is small and on this machine.
        auto path = pf::net::percentDecode(proxy_.PACurl.path());
        std::optional<std::string> bytes = path ? pf::FileManager::readFile(*path) : std::nullopt;
        if (bytes) {
            auto script = pf::net::decodeText(*bytes, pf::net::kUTF8StringEncoding);
            if (!script) script = pf::net::decodeText(*bytes, pf::net::kISOLatin1StringEncoding);
            if (script) runPACScript(*script);
        }
        // The request starts whether or not the script was read. If it was not, it goes without a
        // proxy.
        startRequest();
        return;
    }
    // Schemes other than file, http and https are skipped, and the request goes direct.
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto scriptRequest = requestWithURL(proxy_.PACurl);
    scriptRequest->setIsPACFileRequest(true);
    scriptRequest->setTimeOutSeconds(options_.timeOutSeconds);
    // A synchronous request fetches the script inline and uses it only if that fetch had no error.
    if (isSynchronous_) {
        scriptRequest->startSynchronous();
        if (!scriptRequest->error()) {
            if (auto script = scriptRequest->responseString()) runPACScript(*script);
        }
        startRequest();
        return;
    }
    // The script's request is kept so that finishedDownloadingPACFile can check it is still
    // current and endPACFileFetch can cancel it.
    PACFileRequest_ = scriptRequest;
    scriptRequest->setQueuePriority(HCOperation::High);
    std::weak_ptr<HCHTTPRequest> weak = self();
    std::weak_ptr<HCHTTPRequest> weakScript = scriptRequest;
    // Weak references keep neither request alive. The same closure serves completion and failure,
    // because the outcome is judged from error() later.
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
        // This increase is paired with the single decrease in endPACFileFetch.
        queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() + 1);
    }
    scriptRequest->startAsynchronous();
}

void HCHTTPRequest::finishedDownloadingPACFile(const std::shared_ptr<HCHTTPRequest>& scriptRequest) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // A script's request that no longer matches was ended or replaced, and its result is ignored.
    if (PACFileRequest_ != scriptRequest) return;  // cancelled meanwhile
    if (!scriptRequest->error()) {
        if (auto script = scriptRequest->responseString()) runPACScript(*script);
    }
    endPACFileFetch();
    // The real request starts only if nothing failed or cancelled it while the script was loading.
    if (!error_ && !cancelled_) startRequest();
}

void HCHTTPRequest::endPACFileFetch() {
    // PACFileRequest_ is set only in the asynchronous branch, next to the increase, so this guard
    // and the reset below let the decrease happen once per fetch.
    if (!PACFileRequest_) return;
    auto scriptRequest = std::move(PACFileRequest_);
    PACFileRequest_.reset();
    // An unfinished fetch is cancelled with its delegates cleared, so its completion closure does
    // not reach finishedDownloadingPACFile.
    if (!scriptRequest->isFinished()) scriptRequest->clearDelegatesAndCancel();
    // Gives back the place the fetch borrowed, once.
    std::lock_guard<std::recursive_mutex> connections(connectionsLock());
    auto queue = sharedQueue();
    queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() - 1);
}

void HCHTTPRequest::runPACScript(const std::string& script) {
    if (script.empty()) return;
    // Only the first result counts. Any type other than HTTP or SOCKS leaves the proxy unset, so
    // the request goes direct.
    auto proxies = pf::net::ProxySettings::proxiesFromAutoConfigurationScript(script, url_);
    if (proxies.empty()) return;
    const pf::net::Proxy& first = proxies.front();
    if (first.type == pf::net::Proxy::Type::HTTP || first.type == pf::net::Proxy::Type::SOCKS) {
        proxy_.host = first.host;
        proxy_.port = first.port;
        // Here an HTTP proxy always gets kProxyTypeHTTP, whatever the request's scheme.
        proxy_.type = first.type == pf::net::Proxy::Type::SOCKS ? kProxyTypeSOCKS : kProxyTypeHTTP;
    }
}

// --- Session cookies ---------------------------------------------------------------------------------

std::vector<HCHTTPRequest::Cookie> HCHTTPRequest::sessionCookies() {
    std::lock_guard<std::recursive_mutex> lock(sessionCookiesLock());
    // The caller receives a copy, taken under the lock, so later changes do not affect it.
    return sessionState().cookies;
}

void HCHTTPRequest::setSessionCookies(std::vector<Cookie> cookies) {
    std::lock_guard<std::recursive_mutex> lock(sessionCookiesLock());
    // Old cookies are deleted from the shared storage. The new list is only kept in memory here.
    for (const Cookie& cookie : sessionState().cookies) pf::net::CookieStorage::shared().deleteCookie(cookie);
    sessionState().cookies = std::move(cookies);
}

void HCHTTPRequest::addSessionCookie(const Cookie& cookie) {
    std::lock_guard<std::recursive_mutex> lock(sessionCookiesLock());
    auto& cookies = sessionState().cookies;
    // A cookie's identity is its domain, path and name. A replaced cookie moves to the end of the
    // list.
    auto it = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& c) {
        return c.domain == cookie.domain && c.path == cookie.path && c.name == cookie.name;
    });
    if (it != cookies.end()) cookies.erase(it);
    cookies.push_back(cookie);
    // As bounded as the shared store: a server cannot make the list grow.
    pf::net::CookieStorage::evictBeyondLimits(cookies, pf::Clock::now());
}
