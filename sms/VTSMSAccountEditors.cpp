/*
 * Keeps the editor factories of the SMS services by server name, in one function-local map that is
 * made on its first use. Every name is lower-cased both when stored and when looked up, so
 * "Twilio" and "twilio" are one entry; each call asserts the main thread because the map has no
 * lock.
 */
#include "sms/VTSMSAccountEditors.h"

#include <cassert>
#include <map>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "shell/ui/VTBaseViewController.h"

namespace {

std::map<std::string, VTSMSAccountEditors::Factory>& editors() {
    static std::map<std::string, VTSMSAccountEditors::Factory> byServer;  // keys lower-cased
    return byServer;
}

}  // namespace

void VTSMSAccountEditors::setEditor(const std::string& server, Factory factory) {
    assert(pf::isMainThread());
    if (factory)
        editors()[pf::lowercase(server)] = std::move(factory);
    else
        editors().erase(pf::lowercase(server));
}

std::shared_ptr<VTBaseViewController> VTSMSAccountEditors::makeEditor(
    const std::string& server, const std::shared_ptr<VTSMSServiceAccount>& account) {
    assert(pf::isMainThread());
    auto it = editors().find(pf::lowercase(server));
    if (it == editors().end()) return nullptr;
    return it->second(account);
}

void VTSMSAccountEditors::reset() {
    assert(pf::isMainThread());
    editors().clear();
}
