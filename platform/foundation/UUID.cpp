/*
 * Fills sixteen bytes from std::random_device, sets the version and variant bits, and prints them
 * as upper-case hex in 8-4-4-4-12 groups.
 */
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace pf {

std::string newUUIDString() {
    std::random_device device;
    std::uint8_t bytes[16];
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device() & 0xff);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10, so this byte's first hex digit is always 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace pf
