/*
 * Reads the running kernel's release string through uname and parses its leading
 * major.minor.revision numbers into an immutable version, logging any failure.
 */
#include "crashreporter/TLCrashHostInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"

std::optional<TLCrashHostInfo> TLCrashHostInfo::currentHostInfo() {
    utsname names{};
    // A failing uname yields nullopt with its errno logged; no partial version is made.
    if (::uname(&names) != 0) {
        const int err = errno;
        pf::log(pf::LogLevel::Warning, "Failed to fetch the kernel release " + std::to_string(err) + ": " +
                                           std::strerror(err));
        return std::nullopt;
    }
    return fromRelease(names.release);
}

TLCrashHostInfo TLCrashHostInfo::fromRelease(const std::string& release) {
    TLCrashHostInfo info;
    std::uint64_t* parts[] = {&info.version_.major, &info.version_.minor, &info.version_.revision};
    std::size_t at = 0;
    bool matched = true;
    // Each part needs at least one digit, and every part after the first must be preceded by '.'.
    // For "5.15" major is 5 and minor 15; the revision then finds no '.', so a warning is logged
    // and the revision stays 0.
    for (int i = 0; i < 3 && matched; ++i) {
        if (i > 0) {
            if (at < release.size() && release[at] == '.') ++at;
            else matched = false;
        }
        if (!matched) break;
        const std::size_t start = at;
        std::uint64_t value = 0;
        // Digit reading stops once value reaches UINT64_MAX / 10; the next unread digit then fails
        // the '.' test and ends the match.
        while (at < release.size() && std::isdigit(static_cast<unsigned char>(release[at])) && value < UINT64_MAX / 10) {
            value = value * 10 + static_cast<std::uint64_t>(release[at] - '0');
            ++at;
        }
        if (at == start) matched = false;
        else *parts[i] = value;
    }
    if (!matched) pf::log(pf::LogLevel::Warning, "Unexpected kernel release string format: " + release);
    return info;
}
