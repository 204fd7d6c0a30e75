#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/foundation/KeyedArchiver.h"

// A picture or a map location sent with a message block. Within a block an
// attachment is known by its `filePath`.
//
// Thread safety: the coordinate may be read on one thread while another sets
// it; both numbers are read and written together, so a reader never sees half
// of an update. The other fields follow the usual rule: one thread at a time.
class VTGroupAttachment : public pf::Archivable {
public:
    static constexpr std::int32_t kTypePicture = 0;
    static constexpr std::int32_t kTypeMapLocation = 1;

    // Degrees.
    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
        friend bool operator==(const Coordinate&, const Coordinate&) = default;
    };

    VTGroupAttachment() = default;
    VTGroupAttachment(const VTGroupAttachment&) = delete;
    VTGroupAttachment& operator=(const VTGroupAttachment&) = delete;

    bool selected = false;  // attached to the next send
    std::int32_t type = kTypePicture;
    std::string filePath;
    std::string thumbFilePath;
    std::int64_t attachmentId = 0;  // from the list's running attachment counter
    std::string title;              // for a location, the place name written into the body
    std::string typeIdentifier;     // "public.jpeg" for photos

    Coordinate coordinate() const;
    void setCoordinate(Coordinate coordinate);

    std::string archiveClassName() const override { return "VTGroupAttachment"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

private:
    mutable std::mutex coordinateMutex_;  // guards coordinate_ only
    Coordinate coordinate_;
};
