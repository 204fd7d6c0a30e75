#pragma once

#include <cstddef>

class MPAssetsTableViewCell;

// What a row of the photo grid asks of, and tells, the grid.
class MPAssetsTableViewCellDelegate {
public:
    virtual ~MPAssetsTableViewCellDelegate() = default;
    // Whether the tap on the photo at `column` may pick it.
    virtual bool assetsTableViewCell_shouldSelectAssetAtColumn(MPAssetsTableViewCell& cell, std::size_t column) = 0;
    // The photo at `column` is now picked (or not).
    virtual void assetsTableViewCell_didSelectAsset_atColumn(MPAssetsTableViewCell& cell, bool selected,
                                                             std::size_t column) = 0;
};
