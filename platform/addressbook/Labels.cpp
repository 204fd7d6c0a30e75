/*
 * Wraps a standard label name in the store's markers, and takes the name back out. A label without
 * both markers, or too short to hold them, unwraps to an empty string: "_$!<Home>!$_" gives
 * "Home".
 */
#include "platform/addressbook/Labels.h"

namespace pf::addressbook {

namespace {
constexpr std::string_view kOpen = "_$!<";
constexpr std::string_view kClose = ">!$_";
}  // namespace

std::string wrappedLabel(std::string_view name) {
    return std::string(kOpen) + std::string(name) + std::string(kClose);
}

std::string unwrappedLabelName(std::string_view label) {
    if (label.size() < kOpen.size() + kClose.size() || !label.starts_with(kOpen) || !label.ends_with(kClose))
        return {};
    return std::string(label.substr(kOpen.size(), label.size() - kOpen.size() - kClose.size()));
}

}  // namespace pf::addressbook
