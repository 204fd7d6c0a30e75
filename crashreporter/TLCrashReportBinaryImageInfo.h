/*
 * Holds one loaded image's placement, path, optional processor and optional identifier, and turns
 * the identifier's raw bytes into text once, at construction, so readers always get a string. The
 * text formatter uses the base and size to find the image a frame's pc falls in and to print each
 * image's address range.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/TLCrashReportProcessorInfo.h"

// One loaded image: where it lay, its path, its identifier (a build-id here)
// and its processor.
class TLCrashReportBinaryImageInfo {
public:
    // `uuid`, when given, becomes the identifier as lowercase hexadecimal,
    // two digits a byte.
    TLCrashReportBinaryImageInfo(std::optional<TLCrashReportProcessorInfo> codeType, std::uint64_t baseAddress,
                                 std::uint64_t size, std::string name,
                                 const std::optional<std::vector<std::uint8_t>>& uuid)
        : codeType_(codeType), baseAddress_(baseAddress), size_(size), name_(std::move(name)) {
        // Each byte becomes two digits, high nibble first: bytes 0x0a, 0xff give "0aff". An empty
        // byte vector still sets the identifier, to an empty string, so hasImageUUID reports true.
        if (uuid) {
            static const char kDigits[] = "0123456789abcdef";
            std::string text;
            for (std::uint8_t byte : *uuid) {
                text += kDigits[byte >> 4];
                text += kDigits[byte & 0x0f];
            }
            uuid_ = std::move(text);
        }
    }

    const std::optional<TLCrashReportProcessorInfo>& codeType() const { return codeType_; }
    std::uint64_t imageBaseAddress() const { return baseAddress_; }
    std::uint64_t imageSize() const { return size_; }
    const std::string& imageName() const { return name_; }
    bool hasImageUUID() const { return uuid_.has_value(); }
    const std::optional<std::string>& imageUUID() const { return uuid_; }

private:
    std::optional<TLCrashReportProcessorInfo> codeType_;
    std::uint64_t baseAddress_;
    std::uint64_t size_;
    std::string name_;
    std::optional<std::string> uuid_;
};
