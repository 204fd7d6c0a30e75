#pragma once

#include <string>

namespace pf::contactsui {

// One value of a contact card that the user touched: its field (a key of
// platform/addressbook/ContactKeys.h), which value of that field, and what
// the card shows of it.
struct ContactProperty {
    std::string key;         // kContactPhoneNumbersKey, kContactEmailAddressesKey, ...
    std::string identifier;  // the labelled value's identifier; "" for none
    std::string label;       // the label as stored ("_$!<Mobile>!$_", "Gym")
    std::string value;       // the number, address or link as text
};

}  // namespace pf::contactsui
