#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/search/VTSearchHit.h"

// The hits of one completed search, in the order the index returned them.
// The list is fixed before the result reaches anyone; the hits past the
// first VTSearchIndex::kFirstBatch may still be gaining their userData
// afterwards (see VTSearchHit).
class VTSearchResult {
public:
    VTSearchResult() = default;
    explicit VTSearchResult(std::vector<std::shared_ptr<VTSearchHit>> hits) : hits_(std::move(hits)) {}

    const std::vector<std::shared_ptr<VTSearchHit>>& hits() const { return hits_; }

private:
    const std::vector<std::shared_ptr<VTSearchHit>> hits_{};
};
