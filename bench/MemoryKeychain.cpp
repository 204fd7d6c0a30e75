/*
 * Keeps passwords in a vector matched on account and access group together: find returns the first
 * match, and save replaces a match in place or appends, so each pair is held at most once.
 */
#include "bench/MemoryKeychain.h"

namespace tabulink::bench {

std::optional<pf::security::GenericPassword> MemoryKeychain::find(const std::string& account,
                                                                  const std::string& group, pf::Error* error) {
    for (const auto& item : items_)
        if (item.account == account && item.accessGroup == group) return item;
    // The not-found error is written only when the caller passed somewhere to put it; a null
    // pointer just gets the empty result.
    if (error) *error = pf::security::secretStoreError(pf::security::kErrSecItemNotFound, "none");
    return std::nullopt;
}

bool MemoryKeychain::save(const pf::security::GenericPassword& item, pf::Error*) {
    for (auto& held : items_)
        if (held.account == item.account && held.accessGroup == item.accessGroup) {
            held = item;
            return true;
        }
    items_.push_back(item);
    return true;
}

}  // namespace tabulink::bench
