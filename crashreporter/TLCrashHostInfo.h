#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The version of the running kernel (from its release string, "6.1.0-18-amd64"
// read as 6, 1, 0). Immutable.
class TLCrashHostInfo {
public:
    struct Version {
        std::uint64_t major = 0;
        std::uint64_t minor = 0;
        std::uint64_t revision = 0;
        friend bool operator==(const Version&, const Version&) = default;
    };

    // The running kernel's; nullopt (logged) when its release cannot be read.
    static std::optional<TLCrashHostInfo> currentHostInfo();
    // From a release string: "major.minor.revision" and whatever follows. A
    // string that does not have that form is logged and keeps the numbers
    // read up to where it stops matching (the rest 0).
    static TLCrashHostInfo fromRelease(const std::string& release);

    const Version& kernelVersion() const { return version_; }

private:
    TLCrashHostInfo() = default;
    Version version_;
};
