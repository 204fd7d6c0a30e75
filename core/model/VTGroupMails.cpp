#include "core/model/VTGroupMails.h"

#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace {

// Trims tabs and Unicode spaces, and carriage returns as well: a cell saved
// with CR LF line ends would otherwise leave "name@host\r", an address no
// mail server takes.
std::string trimAddress(const std::string& piece) {
    std::u32string cps;
    std::size_t i = 0;
    while (i < piece.size()) cps += pf::decodeUtf8At(piece, i);
    std::size_t b = 0, e = cps.size();
    auto trimmable = [](char32_t c) { return c == U'\r' || pf::isInSet(c, pf::CharacterSet::Whitespace); };
    while (b < e && trimmable(cps[b])) ++b;
    while (e > b && trimmable(cps[e - 1])) --e;
    std::string out;
    for (std::size_t k = b; k < e; ++k) pf::appendUtf8(out, cps[k]);
    return out;
}

std::vector<std::string> addressesIn(const std::optional<std::string>& text) {
    std::vector<std::string> addresses;
    if (!text) return addresses;
    std::string piece;
    auto finish = [&] {
        std::string address = trimAddress(piece);
        if (!address.empty()) addresses.push_back(std::move(address));
        piece.clear();
    };
    for (char c : *text) {
        if (c == ' ' || c == ',' || c == '\n') finish();
        else piece += c;
    }
    finish();
    return addresses;
}

}  // namespace

bool VTGroupMails::parseEmailAddress(const std::optional<std::string>& text, std::optional<std::string>& emailAddress,
                                     std::optional<std::vector<std::string>>& otherEmailAddresses) {
    emailAddress.reset();
    otherEmailAddresses.reset();
    std::vector<std::string> addresses = addressesIn(text);
    if (addresses.empty()) return false;
    emailAddress = addresses.front();
    otherEmailAddresses = std::vector<std::string>(addresses.begin() + 1, addresses.end());
    return true;
}

bool VTGroupMails::parseEmailAddress_emailAddresses(const std::optional<std::string>& text,
                                                    std::optional<std::vector<std::string>>& emailAddresses) {
    emailAddresses.reset();
    std::vector<std::string> addresses = addressesIn(text);
    if (addresses.empty()) return false;
    emailAddresses = std::move(addresses);
    return true;
}
