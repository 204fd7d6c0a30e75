#pragma once

#include <string>

namespace pf::addressbook {

// An instant-messaging account.
struct InstantMessageAddress {
    std::string username;
    std::string service;  // "Skype", "Jabber", ... as the card names it

    friend bool operator==(const InstantMessageAddress&, const InstantMessageAddress&) = default;
};

}  // namespace pf::addressbook
