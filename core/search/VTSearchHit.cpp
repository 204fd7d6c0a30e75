/*
 * Both accessors hold mutex_, so the search thread's store never overlaps a main-thread read.
 */
#include "core/search/VTSearchHit.h"

std::shared_ptr<VTSearchIndexable> VTSearchHit::userData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userData_;
}

void VTSearchHit::setUserData(std::shared_ptr<VTSearchIndexable> userData) {
    std::lock_guard<std::mutex> lock(mutex_);
    userData_ = std::move(userData);
}
