#pragma once

#include <cstdint>

class TLCrashImage;

// Where the stack walker finds the image that holds an address: the image
// list kept before a crash, or what a crash report saw loaded when it began.
//
// find() is async-signal-safe in every implementation.
class TLCrashImageLookup {
public:
    // The first image whose range [header, end of code) holds `address`, or
    // null.
    virtual const TLCrashImage* find(std::uint64_t address) const = 0;

protected:
    ~TLCrashImageLookup() = default;
};
