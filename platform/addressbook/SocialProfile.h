#pragma once

#include <string>

namespace pf::addressbook {

// An account on a social network.
struct SocialProfile {
    std::string urlString;
    std::string username;
    std::string userIdentifier;
    std::string service;  // "Twitter", "Facebook", ... as the card names it

    friend bool operator==(const SocialProfile&, const SocialProfile&) = default;
};

}  // namespace pf::addressbook
