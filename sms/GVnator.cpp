#include "sms/GVnator.h"

#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "sms/GVClient.h"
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
    return false;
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
                                        {}});
        return;
    }
    if (gv_->sendSmsText(text, toPhoneNumber)) {
        if (completionHandler) completionHandler(pf::Value(), pf::Error());
        return;
    }
    pf::log(pf::LogLevel::Error, pf::format("error=[%d]%@", gv_->errorCode(), gv_->errorDescription()));
    pf::Value reply(pf::Dictionary{{"errorcode", pf::format("%d", gv_->errorCode())},
                                   {"errormessage", gv_->errorDescription()}});
    if (completionHandler) completionHandler(reply, pf::Error());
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
