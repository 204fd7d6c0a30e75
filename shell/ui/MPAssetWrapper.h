#pragma once

#include <memory>

namespace pf::photos {
class Asset;
}

// One photo of the grid and whether it is picked.
class MPAssetWrapper {
public:
    static std::shared_ptr<MPAssetWrapper> wrapperWithAsset(std::shared_ptr<const pf::photos::Asset> asset) {
        return std::make_shared<MPAssetWrapper>(std::move(asset));
    }
    explicit MPAssetWrapper(std::shared_ptr<const pf::photos::Asset> asset) : asset(std::move(asset)) {}

    std::shared_ptr<const pf::photos::Asset> asset;
    bool selected = false;
};
