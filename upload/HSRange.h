#pragma once

#include <cstdint>

// A range of bytes: location ... location + length - 1.
struct HSRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return location + length; }
    friend bool operator==(const HSRange&, const HSRange&) = default;
};

// The bytes two ranges share: empty (0, 0) when one ends before the other
// begins, else from the larger start to the smaller end.
inline HSRange HSIntersectionRange(const HSRange& a, const HSRange& b) {
    if (a.end() < b.location || b.end() < a.location) return HSRange{0, 0};
    const std::uint64_t start = a.location > b.location ? a.location : b.location;
    const std::uint64_t end = a.end() < b.end() ? a.end() : b.end();
    return HSRange{start, end - start};
}
