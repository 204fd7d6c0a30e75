/*
 * Overwrites a string's bytes with OPENSSL_cleanse, which the compiler does not drop, then empties
 * it.
 */
#include "platform/security/Wipe.h"

#include <openssl/crypto.h>

namespace pf::security {

void wipeSecret(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace pf::security
