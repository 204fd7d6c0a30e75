#include "crashreporter/TLCrashImageSnapshot.h"

#include <link.h>

#include <cstddef>

#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashMemoryReader.h"
#include "platform/crash/LoadedImages.h"

using namespace tlcrash;

namespace {

// A chain longer than this is a chain the loader is rewriting, or a loop.
constexpr std::size_t kMaxLinks = 4096;

// The public part of a link_map: what every loader keeps first.
struct Link {
    std::uint64_t bias = 0;  // l_addr
    std::uint64_t name = 0;  // l_name
    std::uint64_t dynamic = 0;  // l_ld
    std::uint64_t next = 0;  // l_next
};

int readLink(TLCrashMemoryReader& reader, std::uint64_t at, Link* link) {
    if (int e = reader.read64(at + offsetof(link_map, l_addr), &link->bias)) return e;
    if (int e = reader.read64(at + offsetof(link_map, l_name), &link->name)) return e;
    if (int e = reader.read64(at + offsetof(link_map, l_ld), &link->dynamic)) return e;
    return reader.read64(at + offsetof(link_map, l_next), &link->next);
}

// The NUL-terminated string at `address`, cut to fit `out` (always terminated).
void readName(TLCrashMemoryReader& reader, std::uint64_t address, char* out, std::size_t capacity) {
    std::size_t n = 0;
    for (; n + 1 < capacity; ++n) {
        std::uint8_t c = 0;
        if (reader.read8(address + n, &c) != kSuccess || c == 0) break;
        out[n] = static_cast<char>(c);
    }
    out[n] = '\0';
}

}  // namespace

void TLCrashImageSnapshot::takeList(const TLCrashImageList& list) {
    count_ = 0;
    for (const TLCrashImageList::Node* node = list.next(nullptr); node && count_ < kMaxImages; node = list.next(node))
        images_[count_++] = node->value;
}

void TLCrashImageSnapshot::take(const TLCrashImageList& list) {
    count_ = 0;
    lateCount_ = 0;
    TLCrashMemoryReader reader;
    const std::uint64_t debugRecord = pf::crash::loaderDebugRecord();
    std::uint64_t at = 0;
    if (debugRecord == 0 || reader.read64(debugRecord + offsetof(r_debug, r_map), &at) != kSuccess || at == 0) {
        takeList(list);
        return;
    }
    for (std::size_t links = 0; at != 0 && links < kMaxLinks && count_ < kMaxImages; ++links) {
        Link link;
        if (readLink(reader, at, &link) != kSuccess) break;
        at = link.next;

        const TLCrashImage* known = nullptr;
        for (const TLCrashImageList::Node* node = list.next(nullptr); node; node = list.next(node)) {
            if (node->value->bias() == link.bias && node->value->dynamicAddress() == link.dynamic) {
                known = node->value;
                break;
            }
        }
        if (known) {
            images_[count_++] = known;
            continue;
        }
        // Loaded since the list was last brought up to date. A shared
        // object's first segment starts at its first byte, so its ELF header
        // lies at the load bias; one that does not is left out.
        if (lateCount_ == kMaxLateImages || link.bias == 0) continue;
        char* name = lateNames_[lateCount_];
        readName(reader, link.name, name, PATH_MAX);
        TLCrashImage& image = late_[lateCount_];
        if (image.parseLoaded(link.bias, link.bias, name) != kSuccess || image.dynamicAddress() != link.dynamic)
            continue;
        ++lateCount_;
        images_[count_++] = &image;
    }
    // A link map that led nowhere is no account of what is loaded.
    if (count_ == 0) takeList(list);
}

const TLCrashImage* TLCrashImageSnapshot::find(std::uint64_t address) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (images_[i]->contains(address)) return images_[i];
    return nullptr;
}
