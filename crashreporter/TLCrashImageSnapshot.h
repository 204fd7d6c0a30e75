#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>

#include "crashreporter/TLCrashImage.h"
#include "crashreporter/TLCrashImageLookup.h"

class TLCrashImageList;

// The images loaded when a crash report is written. The loader's own list
// (its link map) says what is loaded; each object on it is matched with the
// image list's record (by load bias and dynamic section) or, when it was
// loaded after the list was last brought up to date, read from its headers
// in memory into a record of the snapshot's own. An image the list still
// holds but the loader has unloaded is left out. When the link map cannot be
// read, the snapshot is the image list as it stands.
//
// Async-signal-safe: every read of the loader's memory is guarded, nothing is
// allocated. Too large for a signal handler's stack: one lives in static
// storage for the report being written (one at a time).
class TLCrashImageSnapshot final : public TLCrashImageLookup {
public:
    static constexpr std::size_t kMaxImages = 1024;
    // Images loaded since the list was brought up to date, read at crash time.
    static constexpr std::size_t kMaxLateImages = 32;

    TLCrashImageSnapshot() = default;
    TLCrashImageSnapshot(const TLCrashImageSnapshot&) = delete;
    TLCrashImageSnapshot& operator=(const TLCrashImageSnapshot&) = delete;

    // Takes it. `list` must be held for reading (setReading) for as long as
    // the snapshot is used: it points at the list's records.
    void take(const TLCrashImageList& list);

    std::size_t count() const { return count_; }
    const TLCrashImage& image(std::size_t index) const { return *images_[index]; }
    // How many of them were read at crash time.
    std::size_t lateCount() const { return lateCount_; }

    const TLCrashImage* find(std::uint64_t address) const override;

private:
    void takeList(const TLCrashImageList& list);

    const TLCrashImage* images_[kMaxImages] = {};
    std::size_t count_ = 0;
    TLCrashImage late_[kMaxLateImages];
    char lateNames_[kMaxLateImages][PATH_MAX] = {};
    std::size_t lateCount_ = 0;
};
