/*
 * Keeps a list of loaded ELF images in step with the dynamic loader, so that readers can walk it
 * without taking a lock. refresh() reads the loader's counters under the mutex, then collects each
 * image's header address from the PT_LOAD segment at file offset zero. It compares that set with
 * owned_, calls remove() for images that have gone and parses and appends the new ones. Writers
 * take mutex_ for each step, and a removed image moves to retired_, freed only when the list
 * reports no reader.
 */
#include "crashreporter/TLCrashImageList.h"

#include <elf.h>

#include <algorithm>
#include <string>

#include "platform/foundation/Log.h"

TLCrashImageList::~TLCrashImageList() = default;

void TLCrashImageList::append(std::unique_ptr<TLCrashImage> image) {
    std::lock_guard<std::mutex> lock(mutex_);
    // list_ stores only the raw pointer, so it is taken before ownership moves into owned_.
    list_.append(image.get());
    owned_.push_back(std::move(image));
}

bool TLCrashImageList::remove(std::uint64_t headerAddress) {
    std::lock_guard<std::mutex> lock(mutex_);
    const TLCrashImage* removed = nullptr;
    if (!list_.removeFirst([&](const TLCrashImage* image) { return image->headerAddress() == headerAddress; },
                           &removed))
        return false;
    auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& image) { return image.get() == removed; });
    if (it != owned_.end()) {
        // Kept alive rather than destroyed, because a reader counted by list_ may still be holding
        // this node's image.
        retired_.push_back(std::move(*it));
        owned_.erase(it);
    }
    retireUnread();
    return true;
}

void TLCrashImageList::retireUnread() {
    // A reader raises the count before it takes the first node, so with no
    // reader now none can reach a node removed before.
    if (list_.readerCount() == 0) retired_.clear();
}

const TLCrashImage* TLCrashImageList::find(std::uint64_t address) const {
    // Takes no lock, so the caller must be bracketed by setReading.
    for (const Node* node = list_.next(nullptr); node; node = list_.next(node))
        if (node->value->contains(address)) return node->value;
    return nullptr;
}

void TLCrashImageList::refresh() {
    struct Seen {
        std::uint64_t headerAddress;
        std::uint64_t bias;
        std::string name;
    };
    std::vector<Seen> seen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const pf::crash::LoaderCounters counters = pf::crash::loaderCounters();
        // Unchanged counters mean nothing was loaded or unloaded. The first call always goes on
        // because refreshed_ starts false.
        if (refreshed_ && counters == counters_) return;
        counters_ = counters;
        refreshed_ = true;
    }
    pf::crash::forEachLoadedImage([&](const pf::crash::LoadedImage& image) {
        // The header lies at the start of the segment that maps the file's
        // first byte.
        for (int i = 0; i < image.programHeaderCount; ++i) {
            const ElfW(Phdr)& ph = image.programHeaders[i];
            if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
                // For example, bias 0x7f0000000000 with p_vaddr 0 gives a header at
                // 0x7f0000000000.
                seen.push_back({image.bias + ph.p_vaddr, image.bias, image.name});
                return;
            }
        }
    });

    std::vector<std::uint64_t> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& image : owned_) {
            const bool loaded = std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
                // Both the address and the name must match, so another object mapped at a reused
                // address counts as gone and new.
                return s.headerAddress == image->headerAddress() && s.name == image->name();
            });
            if (!loaded) gone.push_back(image->headerAddress());
        }
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [&](const Seen& s) {
                                      return std::any_of(owned_.begin(), owned_.end(), [&](const auto& image) {
                                          return s.headerAddress == image->headerAddress() && s.name == image->name();
                                      });
                                  }),
                   seen.end());
    }
    // remove() and append() take mutex_ themselves, so they run only after the lock above is
    // released.
    for (std::uint64_t address : gone) remove(address);
    for (const Seen& s : seen) {
        std::unique_ptr<TLCrashImage> image;
        const int result = TLCrashImage::parse(s.headerAddress, s.bias, s.name, &image);
        // A failed parse is only logged, and the image stays out of the list until the counters
        // move again.
        if (result == tlcrash::kSuccess) append(std::move(image));
        else pf::log(pf::LogLevel::Debug, "crash reporter: image " + s.name + " left out: " + tlcrash::errorText(result));
    }
}
