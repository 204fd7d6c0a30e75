#include "sms/GVClientStringAdditions.h"

#include "platform/net/PercentEncoding.h"

std::string urlEncoded(std::string_view text) {
    // UTF-8 can write any text, so the encoding never fails.
    return pf::net::percentEncode(text, "!*'\"();:@&=+$,/?%#[] ").value_or(std::string());
}
