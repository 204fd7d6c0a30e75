/*
 * Reads a folder tree as a photo library: the folder's own JPEG and PNG files form one album and
 * each direct sub-folder another, all listed afresh on every call. groups() checks the
 * process-wide authorisation status first, then builds each album through entries() and
 * makeGroup(). allAssets() and assetForReference() both start from groups(), so they share its
 * access check and its album order. Albums are immutable snapshots of shared assets that
 * enumerateAssets and posterAsset only read.
 */
#include "platform/photos/PhotoLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace pf::photos {
namespace {

// Held as an int so the status can be read and set atomically from any thread; it starts
// NotDetermined, which accessAllowed lets through.
std::atomic<int> gAuthorization{static_cast<int>(AuthorizationStatus::NotDetermined)};

bool hidden(const std::string& name) { return name.empty() || name.front() == '.'; }

// Takes the text after the last dot, ignoring case: "IMG.Backup.JPG" passes, while "photo.",
// "README" and the hidden ".jpg" do not.
bool isPhotoName(const std::string& name) {
    if (hidden(name)) return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot + 1);
    return pf::equalsIgnoringCase(ext, "jpg") || pf::equalsIgnoringCase(ext, "jpeg") ||
           pf::equalsIgnoringCase(ext, "png");
}

pf::Error libraryError(PhotoLibraryErrorCode code, const std::string& message) {
    return pf::Error{kPhotoLibraryErrorDomain, code, message, {}};
}

// False, with the error, when the status does not allow reading.
bool accessAllowed(pf::Error* error) {
    switch (PhotoLibrary::authorizationStatus()) {
    case AuthorizationStatus::Restricted:
        if (error) *error = libraryError(kPhotoLibraryAccessRestricted, "Access to the photos is restricted on this device");
        return false;
    case AuthorizationStatus::Denied:
        if (error) *error = libraryError(kPhotoLibraryAccessDenied, "Access to the photos has been denied");
        return false;
    // Reading is allowed when the status is NotDetermined as well as when it is Authorized.
    default:
        return true;
    }
}

// The entries of `folder` (no symbolic links, nothing hidden), sorted by
// byte order; `folders` picks sub-folders, otherwise photo files.
std::vector<std::string> entries(const std::filesystem::path& folder, bool folders) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened, such as a missing one, sets ec and yields no names; an error
    // while advancing ends the listing with the names gathered so far.
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        // symlink_status does not follow links, so a link is neither a directory nor a regular
        // file and is skipped either way; an entry whose status fails is skipped alone.
        const auto status = it->symlink_status(sec);
        if (sec || hidden(name)) continue;
        if (folders ? std::filesystem::is_directory(status)
                    : std::filesystem::is_regular_file(status) && isPhotoName(name))
            names.push_back(name);
    }
    // Byte order puts upper case first: "B.jpg" sorts before "a.jpg".
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<const AssetsGroup> makeGroup(const std::string& name, const std::filesystem::path& folder) {
    AssetsGroup::Assets assets;
    // Each asset carries the album's name and its full path under folder.
    for (const std::string& file : entries(folder, false))
        assets.push_back(std::make_shared<const Asset>(name, folder / file));
    return std::make_shared<const AssetsGroup>(name, folder, std::move(assets));
}

}  // namespace

AssetsGroup::AssetsGroup(std::string name, std::filesystem::path folder, Assets assets)
    : name_(std::move(name)), folder_(std::move(folder)), assets_(std::move(assets)) {}

void AssetsGroup::enumerateAssets(
    bool reverse, const std::function<void(const std::shared_ptr<const Asset>&, std::size_t, bool&)>& fn) const {
    bool stop = false;
    // stop is checked only after each call, so fn runs at least once on a non-empty album.
    for (std::size_t n = 0; n < assets_.size() && !stop; ++n) {
        // The index given to fn is the library-order one in both directions: three assets reversed
        // give 2, 1, 0.
        const std::size_t i = reverse ? assets_.size() - 1 - n : n;
        fn(assets_[i], i, stop);
    }
}

std::shared_ptr<const Asset> AssetsGroup::posterAsset() const {
    return assets_.empty() ? nullptr : assets_.back();
}

AuthorizationStatus PhotoLibrary::authorizationStatus() {
    return static_cast<AuthorizationStatus>(gAuthorization.load());
}

void PhotoLibrary::setAuthorizationStatus(AuthorizationStatus status) { gAuthorization.store(static_cast<int>(status)); }

std::string PhotoLibrary::nameOfAuthorizationStatus(AuthorizationStatus status) {
    switch (status) {
    case AuthorizationStatus::NotDetermined: return "not-determined";
    case AuthorizationStatus::Restricted: return "restricted";
    case AuthorizationStatus::Denied: return "denied";
    case AuthorizationStatus::Authorized: return "authorized";
    }
    // Reached only for a value outside the four enumerators, such as one cast from another
    // integer.
    return "not-determined";
}

std::optional<AuthorizationStatus> PhotoLibrary::authorizationStatusNamed(std::string_view name) {
    for (auto s : {AuthorizationStatus::NotDetermined, AuthorizationStatus::Restricted, AuthorizationStatus::Denied,
                   AuthorizationStatus::Authorized})
        if (pf::equalsIgnoringCase(std::string(name), nameOfAuthorizationStatus(s))) return s;
    return std::nullopt;
}

std::filesystem::path PhotoLibrary::defaultFolder() {
    const char* env = std::getenv(kFolderEnvironment);
    // An empty variable counts as unset.
    if (env && *env) return env;
    return pf::Sandbox::library() / "Photos";
}

PhotoLibrary::PhotoLibrary() : folder_(defaultFolder()) {}

PhotoLibrary::PhotoLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::vector<std::shared_ptr<const AssetsGroup>>> PhotoLibrary::groups(pf::Error* error) const {
    if (!accessAllowed(error)) return std::nullopt;
    std::vector<std::shared_ptr<const AssetsGroup>> out;
    // The camera roll takes the files of folder_ itself; entries with false skips its sub-folders,
    // which follow as their own albums.
    out.push_back(makeGroup(kCameraRollName, folder_));
    for (const std::string& album : entries(folder_, true)) out.push_back(makeGroup(album, folder_ / album));
    return out;
}

std::optional<AssetsGroup::Assets> PhotoLibrary::allAssets(pf::Error* error) const {
    // groups() performs the access check and fills error, so a refusal comes back here as nullopt.
    auto all = groups(error);
    if (!all) return std::nullopt;
    AssetsGroup::Assets out;
    for (const auto& g : *all) out.insert(out.end(), g->assets().begin(), g->assets().end());
    return out;
}

std::shared_ptr<const Asset> PhotoLibrary::assetForReference(const std::string& reference, pf::Error* error) const {
    auto all = groups(error);
    if (!all) return nullptr;
    // Splits at the last slash: "Trips/a.jpg" gives album "Trips" and file "a.jpg"; a bare "a.jpg"
    // leaves the album empty and searches every group.
    const std::size_t slash = reference.rfind('/');
    const std::string album = slash == std::string::npos ? std::string() : reference.substr(0, slash);
    const std::string file = slash == std::string::npos ? reference : reference.substr(slash + 1);
    std::vector<std::shared_ptr<const Asset>> found;
    for (const auto& g : *all) {
        if (slash != std::string::npos && g->name() != album) continue;
        for (const auto& a : g->assets())
            if (a->fileName() == file) found.push_back(a);
    }
    // Zero matches and several matches both fail with kPhotoLibraryAssetNotFound, told apart only
    // by the message.
    if (found.size() == 1) return found.front();
    if (error) {
        *error = libraryError(kPhotoLibraryAssetNotFound,
                              found.empty() ? "No photo \"" + reference + "\" in the library"
                                            : "Several albums hold \"" + reference + "\"; name the album too");
    }
    return nullptr;
}

}  // namespace pf::photos
