/*
 * Holds the crashed application's identifier and version strings, which the text formatter prints
 * unchanged on its Identifier and Version lines.
 */
#pragma once

#include <string>

// The application that crashed.
class TLCrashReportApplicationInfo {
public:
    TLCrashReportApplicationInfo(std::string applicationIdentifier, std::string applicationVersion)
        : identifier_(std::move(applicationIdentifier)), version_(std::move(applicationVersion)) {}

    const std::string& applicationIdentifier() const { return identifier_; }
    const std::string& applicationVersion() const { return version_; }

private:
    std::string identifier_;
    std::string version_;
};
