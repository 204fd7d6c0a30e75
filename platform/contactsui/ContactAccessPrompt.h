#pragma once

#include <functional>
#include <memory>

#include "platform/addressbook/ContactStore.h"

namespace pf::contactsui {

// The phone's question whether the program may use the contacts. It is
// asked once: while the store's status is NotDetermined an alert asks
// ("Don't Allow" or "OK"), and the answer is kept in the store
// (setAuthorizationStatus), so later requests are answered from it without
// a question. Requests made while the question is up wait for the same
// answer.
//
// Thread safety: main thread only; completions run on the main thread, in a
// later turn of its loop, never inside the call.
class ContactAccessPrompt {
public:
    static constexpr const char* kAllowButton = "OK";
    static constexpr const char* kDenyButton = "Don't Allow";

    // `completion` gets whether the program may use the contacts now. A
    // null store is never granted.
    static void requestAccess(const std::shared_ptr<addressbook::ContactStore>& store,
                              std::function<void(bool granted)> completion);
    // The question is on screen.
    static bool isAsking();
};

}  // namespace pf::contactsui
