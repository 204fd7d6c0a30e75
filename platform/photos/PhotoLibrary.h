#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/photos/Asset.h"

namespace pf::photos {

// The library's errors, with the platform's domain and codes.
inline constexpr const char* kPhotoLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
enum PhotoLibraryErrorCode : long {
    kPhotoLibraryAssetNotFound = -3302,     // no photo of that name
    kPhotoLibraryAccessRestricted = -3310,  // the device does not allow access
    kPhotoLibraryAccessDenied = -3311,      // the user has refused access
};

// Whether the program may read the photo library, with the platform's
// values. The device decides it; tests and the script driver set it.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// One album: a snapshot of its photos, taken when the library was listed.
//
// Thread safety: immutable; share freely between threads.
class AssetsGroup {
public:
    using Assets = std::vector<std::shared_ptr<const Asset>>;

    AssetsGroup(std::string name, std::filesystem::path folder, Assets assets);

    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }
    int numberOfAssets() const { return static_cast<int>(assets_.size()); }
    // In the library's order (by file name, as a camera numbers them: oldest first).
    const Assets& assets() const { return assets_; }
    // Calls `fn` with each photo and its index in library order, from the
    // last with `reverse`, until `fn` sets its stop flag.
    void enumerateAssets(bool reverse,
                         const std::function<void(const std::shared_ptr<const Asset>&, std::size_t, bool& stop)>& fn) const;
    // The photo that stands for the album (its newest); null when empty.
    std::shared_ptr<const Asset> posterAsset() const;

private:
    std::string name_;
    std::filesystem::path folder_;
    Assets assets_;
};

// The phone's photo library, kept as a folder: Library/Photos/ in the
// sandbox home, or $TABULINK_PHOTOS. Photos are the JPEG and PNG files
// (".jpg", ".jpeg", ".png" in any case) directly in the folder, which make
// the album "Camera Roll", and in its sub-folders, one album each, named
// after the folder. Hidden entries (starting with "."), symbolic links and
// deeper folders are not part of it. A missing folder is an empty library.
//
// Reading the library fails with the platform's access errors while the
// authorisation status is Restricted or Denied.
//
// Thread safety: the library object is immutable and every operation reads
// the folder afresh, so any of them may run on any thread; the
// authorisation status is process-wide and atomic.
class PhotoLibrary {
public:
    static constexpr const char* kCameraRollName = "Camera Roll";
    static constexpr const char* kFolderEnvironment = "TABULINK_PHOTOS";

    // NotDetermined until set.
    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);
    // "not-determined", "restricted", "denied", "authorized" (scripts' names).
    static std::string nameOfAuthorizationStatus(AuthorizationStatus status);
    static std::optional<AuthorizationStatus> authorizationStatusNamed(std::string_view name);

    // $TABULINK_PHOTOS when set, else Library/Photos/ of the sandbox home.
    static std::filesystem::path defaultFolder();

    // The default folder as it is now.
    PhotoLibrary();
    explicit PhotoLibrary(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // The albums: "Camera Roll" first (also when empty), then the
    // sub-folders by name.
    std::optional<std::vector<std::shared_ptr<const AssetsGroup>>> groups(pf::Error* error = nullptr) const;
    // Every photo, album by album in the order above.
    std::optional<AssetsGroup::Assets> allAssets(pf::Error* error = nullptr) const;
    // The photo named "Album/name.jpg", or by a bare "name.jpg" when exactly
    // one album holds that name.
    std::shared_ptr<const Asset> assetForReference(const std::string& reference, pf::Error* error = nullptr) const;

private:
    std::filesystem::path folder_;
};

}  // namespace pf::photos
