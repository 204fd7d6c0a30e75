/*
 * Gives the keyed unarchiver one factory per account class name; each factory returns a
 * default-constructed account of that class as a shared pointer.
 */
#include "sms/SMSAccountClasses.h"

#include <memory>

#include "platform/foundation/KeyedArchiver.h"
#include "sms/GVServiceAccount.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TelapiServiceAccount.h"
#include "sms/TwilioServiceAccount.h"

void registerSMSAccountClasses() {
    // Each name must match the class name that stored accounts were archived under, or those
    // accounts cannot be rebuilt.
    pf::registerArchivableClass("TwilioServiceAccount", [] { return std::make_shared<TwilioServiceAccount>(); });
    pf::registerArchivableClass("NexmoServiceAccount", [] { return std::make_shared<NexmoServiceAccount>(); });
    pf::registerArchivableClass("TelapiServiceAccount", [] { return std::make_shared<TelapiServiceAccount>(); });
    pf::registerArchivableClass("GVServiceAccount", [] { return std::make_shared<GVServiceAccount>(); });
}
