#include "platform/security/Digest.h"

#include <openssl/evp.h>

namespace pf::security {
namespace {

Data digestOf(const EVP_MD* md, std::string_view bytes) {
    Data out;
    out.bytes.resize(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    // EVP_Digest cannot fail for these built-in digests short of running out
    // of memory, which the allocator reports on its own.
    EVP_Digest(bytes.data(), bytes.size(), out.bytes.data(), &length, md, nullptr);
    out.bytes.resize(length);
    return out;
}

}  // namespace

Data Digest::md5(std::string_view bytes) { return digestOf(EVP_md5(), bytes); }
Data Digest::sha1(std::string_view bytes) { return digestOf(EVP_sha1(), bytes); }

std::string Digest::hex(const Data& digest) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(digest.bytes.size() * 2);
    for (std::uint8_t b : digest.bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

}  // namespace pf::security
