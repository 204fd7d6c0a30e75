/*
 * Computes MD5, SHA-1 and SHA-256 digests with OpenSSL's one-shot EVP_Digest. It also computes the
 * SHA-256 of a file by streaming it through a digest context in 64 KiB blocks, and renders any
 * digest as hexadecimal text.
 */
#include "platform/security/Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include "platform/foundation/UniqueFd.h"

namespace pf::security {
namespace {

Data digestOf(const EVP_MD* md, std::string_view bytes) {
    Data out;
    // The buffer is sized to the digest's full length, then trimmed to the number of bytes
    // EVP_Digest reports writing.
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
Data Digest::sha256(std::string_view bytes) { return digestOf(EVP_sha256(), bytes); }

std::optional<Data> Digest::sha256OfFile(const std::filesystem::path& path, Error* error) {
    // Builds one of two POSIX-domain errors: the standard message when no reason is given, or one
    // that adds the reason. Returning nullopt converts to the function's empty optional.
    auto fail = [&](int err, const std::string& why = "") {
        if (error)
            *error = why.empty() ? posixError(err, "read", path.string())
                                 : Error{kPOSIXErrorDomain, err, "read " + path.string() + ": " + why, {}};
        return std::nullopt;
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below anyway.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return fail(errno);
    struct stat st;
    // fstat on the open descriptor checks the same file that is then read, not whatever the path
    // names afterwards.
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL, "not a regular file");
    struct FreeContext {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return fail(ENOMEM);
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A read of 0 bytes means end of file; an empty file gives the SHA-256 of no bytes.
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(n));
    }
    Data out;
    out.bytes.resize(static_cast<std::size_t>(EVP_MD_get_size(EVP_sha256())));
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), out.bytes.data(), &length);
    out.bytes.resize(length);
    return out;
}

std::string Digest::hex(const Data& digest) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(digest.bytes.size() * 2);
    for (std::uint8_t b : digest.bytes) {
        // The high nibble comes first: byte 0x3f becomes "3f".
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

}  // namespace pf::security
