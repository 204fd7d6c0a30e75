/*
 * Gives each locale one ICU collator, opened at its first request and kept in a process-wide map
 * that is never freed, so the references forLocale returns stay valid to the end. compare never
 * uses that shared collator directly: each thread clones it lazily into a thread-local table keyed
 * by the Collator's address and compares with its clone. When no collator or clone is available,
 * or ICU fails, comparison falls back to compareIgnoringCase.
 */
#include "platform/foundation/Collator.h"

#include <unicode/ucol.h>
#include <unicode/uvernum.h>

#include <climits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"

namespace pf {

struct Collator::State {
    UCollator* collator = nullptr;  // owned; never compared with directly (see cloneForThisThread)
};

namespace {

struct CloseCollator {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorHandle = std::unique_ptr<UCollator, CloseCollator>;

// Secondary strength: case is ignored, accents are not.
UCollator* openCollator(const std::string& locale) {
    // The locale is tried first, then the empty name, which ICU opens as its root order. A failed
    // open is closed before the next try, and nullptr comes back only when both fail.
    for (const char* name : {locale.c_str(), ""}) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open(name, &status);
        if (U_FAILURE(status)) {
            if (c) ucol_close(c);
            continue;
        }
        ucol_setStrength(c, UCOL_SECONDARY);
        return c;
    }
    return nullptr;
}

// ucol_clone takes the place of ucol_safeClone from ICU 71 on; either way a failed copy gives
// nullptr.
UCollator* cloneCollator(const UCollator* c) {
    UErrorCode status = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
    UCollator* copy = ucol_clone(c, &status);
#else
    UCollator* copy = ucol_safeClone(c, nullptr, nullptr, &status);
#endif
    if (U_FAILURE(status)) {
        if (copy) ucol_close(copy);
        return nullptr;
    }
    return copy;
}

struct Kept {
    std::mutex mutex;  // guards collators
    std::map<std::string, std::unique_ptr<Collator>> collators;
};

Kept& kept() {
    static Kept* k = new Kept();  // lives as long as the threads that compare
    return *k;
}

}  // namespace

Collator::Collator(std::string locale, std::unique_ptr<State> state)
    : locale_(std::move(locale)), state_(std::move(state)) {}

Collator::~Collator() {
    if (state_ && state_->collator) ucol_close(state_->collator);
}

const Collator& Collator::forLocale(const std::string& locale) {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    // operator[] inserts an empty slot the first time a locale is seen, so the open below runs
    // once per locale, under the lock. A locale whose open failed keeps its null collator and is
    // never retried.
    std::unique_ptr<Collator>& slot = k.collators[locale];
    if (!slot) {
        auto state = std::make_unique<State>();
        state->collator = openCollator(locale);
        slot = std::make_unique<Collator>(locale, std::move(state));
    }
    return *slot;
}

const Collator& Collator::current() { return forLocale(Device::shared().locale()); }

int Collator::compare(std::string_view a, std::string_view b) const {
    // A collator may not be used by two threads at once: each thread keeps
    // a copy of each collator it compares with (sharing its tables).
    thread_local std::unordered_map<const Collator*, CollatorHandle> copies;
    UCollator* mine = nullptr;
    if (state_->collator) {
        CollatorHandle& copy = copies[this];
        // A failed clone leaves the slot empty, so the next call on this thread tries again.
        if (!copy) copy.reset(cloneCollator(state_->collator));
        mine = copy.get();
    }
    // ICU takes lengths as int32_t, so longer texts get the case-insensitive fallback, as a
    // missing collator does.
    if (!mine || a.size() > INT32_MAX || b.size() > INT32_MAX) return compareIgnoringCase(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(mine, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return compareIgnoringCase(a, b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int compareLocalized(std::string_view a, std::string_view b) { return Collator::current().compare(a, b); }

}  // namespace pf
