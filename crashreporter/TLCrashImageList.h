#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "crashreporter/TLCrashAsyncList.h"
#include "crashreporter/TLCrashImage.h"
#include "crashreporter/TLCrashImageLookup.h"
#include "platform/crash/LoadedImages.h"

// The images loaded in the process, kept ready before any crash so that the
// signal handler never asks the loader (whose lock another thread may hold).
//
// refresh() brings the list up to date when the loader's add and remove
// counters have moved since the last time; the crash reporter calls it at
// enable, on every thread the thread layer starts and before a live report.
// What is loaded or unloaded after that, a crash report finds in the
// loader's own list when it is written (TLCrashImageSnapshot).
// Readers in a signal handler bracket their walk with setReading(true) and
// setReading(false); an image removed meanwhile is kept until no one reads.
//
// Thread safety: append, remove and refresh from any thread (serialised);
// setReading, next and find from any thread, signal handlers included.
class TLCrashImageList final : public TLCrashImageLookup {
public:
    using Node = TLCrashAsyncList<const TLCrashImage*>::Node;

    TLCrashImageList() = default;
    ~TLCrashImageList();
    TLCrashImageList(const TLCrashImageList&) = delete;
    TLCrashImageList& operator=(const TLCrashImageList&) = delete;

    // Reads the loader's list again when it has changed: new images are
    // parsed and added, images no longer loaded removed.
    void refresh();

    // Adds a parsed image (at the end).
    void append(std::unique_ptr<TLCrashImage> image);
    // Removes the image whose header lies at `headerAddress`; false when
    // there is none.
    bool remove(std::uint64_t headerAddress);

    void setReading(bool reading) const { list_.setReading(reading); }
    // The node after `current` (the first for null). Only while reading.
    const Node* next(const Node* current) const { return list_.next(current); }
    // The first image whose range [header, end of code) holds `address`, or
    // null. Only while reading.
    const TLCrashImage* find(std::uint64_t address) const override;

private:
    void retireUnread();

    std::mutex mutex_;  // serialises the writers and guards the fields below
    TLCrashAsyncList<const TLCrashImage*> list_;
    std::vector<std::unique_ptr<TLCrashImage>> owned_;    // every image in the list
    std::vector<std::unique_ptr<TLCrashImage>> retired_;  // removed, perhaps still read
    bool refreshed_ = false;
    pf::crash::LoaderCounters counters_;
};
