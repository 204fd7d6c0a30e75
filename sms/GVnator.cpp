#include "sms/GVnator.h"

#include "core/util/Translate.h"
#include "http/HCError.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/net/NetErrors.h"
#include "sms/GVClient.h"
#include "sms/VTSMSServiceClient.h"
#include "sms/VTSendCancellation.h"

GVnator::GVnator(std::string accountSID, std::string authToken)
    : accountSID_(std::move(accountSID)), authToken_(std::move(authToken)) {}

GVnator::~GVnator() = default;

pf::Error GVnator::clientError() const {
    return pf::Error{kErrorDomain, gv_->errorCode(), gv_->errorDescription(), {}};
}

bool GVnator::logIn(pf::Error& error) {
    gv_ = std::make_shared<GVClient>(accountSID_, authToken_, kSource, 0);
    gv_->setLogToConsole(true);
    gv_->setDeadline(deadline_);
    if (gv_->login()) return true;
    pf::log(pf::LogLevel::Error, pf::format("error=[%d]%@", gv_->errorCode(), gv_->errorDescription()));
    error = clientError();
    // No message went out: the login comes first.
    error.userInfo[pf::net::kErrorKeyRequestSent] = pf::Value(false);
    if (gv_->errorCode() == GVClient::kBadAuthentication) {
        error.userInfo[VTSMSServiceClient::kNotDeliveredKey] = pf::Value(true);
        error.userInfo[VTSMSServiceClient::kLoginRefusedKey] = pf::Value(true);
    }
    return false;
}

void GVnator::unconfirmedSend(const GVClient& gv, pf::Value& reply, pf::Error& error) {
    const GVClient::Post& post = gv.lastPost();
    reply = pf::Value();
    error = pf::Error();
    if (post.transportError) {
        // The transport's verdict stands: whether the request went out
        // whole is what it knows.
        error = pf::Error{kErrorDomain, gv.errorCode(), gv.errorDescription(), {}};
        pf::setUnderlyingError(error, kHCUnderlyingErrorKey, post.transportError);
        return;
    }
    const int status = post.statusCode;
    const bool unreadable = status >= 200 && status <= 299 && post.reply.isNull();
    if (unreadable || status == 502 || status == 504) {
        // An answer that does not say, or a gateway's word that the service's
        // answer never came: the service may have the message.
        error = pf::Error{kErrorDomain, status,
                          unreadable ? pf::format(tr("The service's answer could not be read (HTTP status %d)."), status)
                                     : pf::format(tr("The service's answer did not come back (HTTP status %d)."),
                                                  status),
                          {{pf::net::kErrorKeyRequestSent, pf::Value(true)}}};
        return;
    }
    // The service's own no: its verdict in its reply, or an error status.
    reply = pf::Value(pf::Dictionary{{"errorcode", pf::format("%d", gv.errorCode())},
                                     {"errormessage", gv.errorDescription()}});
}

void GVnator::syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                  const CompletionHandler& completionHandler, VTSendCancellation* cancellation) {
    pf::Error error;
    if (!logIn(error)) {
        if (completionHandler) completionHandler(pf::Value(), error);
        return;
    }
    // Whoever waited for this number has given up on it (or did not let it
    // go): sending now would deliver a message reported as not sent.
    if (cancellation && !cancellation->waitForGoAhead()) {
        if (completionHandler)
            completionHandler(pf::Value(),
                              pf::Error{kErrorDomain, 0,
                                        tr("The request timed out"),
                                        {{pf::net::kErrorKeyRequestSent, pf::Value(false)}}});
        return;
    }
    if (gv_->sendSmsText(text, toPhoneNumber)) {
        if (completionHandler) completionHandler(pf::Value(), pf::Error());
        return;
    }
    pf::log(pf::LogLevel::Error, pf::format("error=[%d]%@", gv_->errorCode(), gv_->errorDescription()));
    pf::Value reply;
    pf::Error unconfirmed;
    unconfirmedSend(*gv_, reply, unconfirmed);
    if (completionHandler) completionHandler(reply, unconfirmed);
}

void GVnator::verifyAccountWithCompletionHandler(const CompletionHandler& completionHandler) {
    pf::Error error;
    if (!logIn(error)) {
        if (completionHandler) completionHandler(pf::Value(), error);
        return;
    }
    fromNumber_ = gv_->getPrimaryDid();
    if (completionHandler) completionHandler(pf::Value(), pf::Error());
}
