#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/photos/Image.h"

namespace pf::photos {

// A photo's file as the library stores it, and the images made from it.
//
// Thread safety: immutable; decoding may run on any thread.
class AssetRepresentation {
public:
    explicit AssetRepresentation(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    std::string filename() const { return path_.filename().string(); }
    // The file's size in bytes; 0 when it cannot be read.
    std::uint64_t size() const;

    // The photo as stored, decoded.
    std::shared_ptr<Image> fullResolutionImage(pf::Error* error = nullptr) const;
    // The photo reduced, when larger, to fit the device's screen (in points,
    // either way round, so a landscape photo fits a screen turned sideways),
    // upright; never enlarged.
    std::shared_ptr<Image> fullScreenImage(pf::Error* error = nullptr) const;

private:
    std::filesystem::path path_;
};

// One photo of the library: a JPEG or PNG file of an album.
//
// Thread safety: immutable; share freely.
class Asset {
public:
    Asset(std::string albumName, std::filesystem::path path);

    const std::string& albumName() const { return albumName_; }
    std::string fileName() const { return path_.filename().string(); }
    const std::filesystem::path& path() const { return path_; }
    // "Album/name.jpg": how scripts and the pickers name a photo.
    std::string reference() const { return albumName_ + "/" + fileName(); }
    // Two assets are the same photo when they name the same file.
    bool isEqual(const Asset& other) const { return path_ == other.path_; }

    const AssetRepresentation& defaultRepresentation() const { return representation_; }

private:
    std::string albumName_;
    std::filesystem::path path_;
    AssetRepresentation representation_;
};

}  // namespace pf::photos
