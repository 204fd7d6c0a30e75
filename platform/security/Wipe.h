#pragma once

#include <string>

namespace pf::security {

// Overwrites a string that held a secret (a passphrase, a decrypted item)
// and empties it, so the secret does not linger in memory that is freed.
void wipeSecret(std::string& s);

}  // namespace pf::security
