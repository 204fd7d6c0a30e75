#pragma once

#include <string>

namespace pf::addressbook {

// A postal address, as a card's ADR line holds it (the post-office box and
// extended address are joined to the street, as the platform does).
struct PostalAddress {
    std::string street;
    std::string subLocality;
    std::string city;
    std::string subAdministrativeArea;
    std::string state;
    std::string postalCode;
    std::string country;
    std::string isoCountryCode;

    friend bool operator==(const PostalAddress&, const PostalAddress&) = default;
};

}  // namespace pf::addressbook
