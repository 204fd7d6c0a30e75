/*
 * Holds the picker run's phase and its picked photos, and tells registered observers of each
 * change by key. Every setter of the phase or the count ends in notify, which calls each observer
 * whose owner still lives.
 */
#include "shell/ui/MPAssetPickerState.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Threads.h"
#include "platform/photos/Asset.h"

void MPAssetPickerState::setState(std::int32_t state) {
    assert(pf::isMainThread());
    // Entering album picking empties the selection first, so observers hear "selectedCount" of 0
    // while state_ still holds the old phase.
    if (state == kStatePickingAlbum) {
        // Each album starts with nothing picked.
        selectedAssetsSet_.clear();
        setSelectedCount(0);
    }
    state_ = state;
    notify("state");
}

void MPAssetPickerState::setSelectedCount(std::size_t count) {
    selectedCount_ = count;
    notify("selectedCount");
}

void MPAssetPickerState::changeSelectionState(bool selected, const Asset& asset) {
    assert(pf::isMainThread());
    if (!asset) return;
    // Photos match by isEqual, not by pointer: picking one twice keeps one entry, and unpicking
    // removes every equal entry.
    auto same = [&](const Asset& a) { return a->isEqual(*asset); };
    if (selected) {
        if (std::none_of(selectedAssetsSet_.begin(), selectedAssetsSet_.end(), same)) selectedAssetsSet_.push_back(asset);
    } else {
        std::erase_if(selectedAssetsSet_, same);
    }
    // The count is set, and observers are told, even when nothing changed.
    setSelectedCount(selectedAssetsSet_.size());
}

void MPAssetPickerState::addObserver(std::weak_ptr<const void> owner, Observer fn) {
    observers_.emplace_back(std::move(owner), std::move(fn));
}

void MPAssetPickerState::removeObserver(const void* owner) {
    std::erase_if(observers_, [&](const auto& o) {
        auto held = o.first.lock();
        // Also drops observers whose owner is gone.
        return !held || held.get() == owner;
    });
}

void MPAssetPickerState::notify(const std::string& keyPath) {
    // An observer may add or remove observers: call a copy.
    auto observers = observers_;
    // Observers with a dead owner are skipped here but stay listed until the next removeObserver.
    for (auto& [owner, fn] : observers)
        if (auto held = owner.lock()) fn(keyPath, *this);
}
