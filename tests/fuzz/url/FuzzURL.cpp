// Parses arbitrary text as a URL and resolves it against another: the input's
// first line is the reference, the rest the base. A URL that parses writes
// itself out as text that parses to the same parts; a resolved one is
// absolute and holds no dot segments its base did not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/URL.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using pf::net::URL;

void checkRoundTrip(const URL& u) {
    const std::string text = u.absoluteString();
    const auto again = URL::parse(text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->absoluteString() == text);
    FUZZ_CHECK(again->scheme() == u.scheme());
    FUZZ_CHECK(again->hasAuthority() == u.hasAuthority());
    FUZZ_CHECK(again->user() == u.user());
    FUZZ_CHECK(again->password() == u.password());
    FUZZ_CHECK(again->host() == u.host());
    FUZZ_CHECK(again->port() == u.port());
    FUZZ_CHECK(again->path() == u.path());
    FUZZ_CHECK(again->query() == u.query());
    FUZZ_CHECK(again->fragment() == u.fragment());
    // The derived texts are made without fault.
    (void)u.requestTarget();
    (void)u.hostAndPort();
    (void)u.lastPathComponent();
    (void)u.pathExtension();
    (void)u.effectivePort();
    const URL bare = u.withoutCredentialsAndFragment();
    FUZZ_CHECK(!bare.user() && !bare.password() && !bare.fragment());
}

bool hasDotSegment(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "." || segment == "..") return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view reference = input.substr(0, newline);
    const std::string_view baseText = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const auto ref = URL::parse(reference);
    if (ref) checkRoundTrip(*ref);
    const auto base = URL::parse(baseText);
    if (base) checkRoundTrip(*base);
    if (!base || !base->isAbsolute()) return 0;

    const auto resolved = URL::resolve(reference, *base);
    if (!resolved) return 0;
    FUZZ_CHECK(resolved->isAbsolute());
    checkRoundTrip(*resolved);
    // Dot segments are removed from what the reference brings; a reference
    // without a path keeps the base's path as it is (RFC 3986 5.2.2).
    if (hasDotSegment(base->path())) return 0;
    FUZZ_CHECK(!hasDotSegment(resolved->path()));
    // Resolving the result against the base changes nothing more.
    const auto twice = URL::resolve(resolved->absoluteString(), *base);
    FUZZ_CHECK(twice.has_value() && twice->absoluteString() == resolved->absoluteString());
    return 0;
}
