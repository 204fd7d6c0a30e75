#pragma once

#include <string>

#include "platform/addressbook/ContactCard.h"

namespace tabulink::test {

// One field of a read card as text, by a short name ("given", "phone0",
// "phoneLabel1", "birthday", "adr0", "members", ...), so tables of cards can
// say what they expect. An unknown name or a missing entry gives "<none>".
std::string cardField(const pf::addressbook::ContactCard& card, const std::string& field);

}  // namespace tabulink::test
