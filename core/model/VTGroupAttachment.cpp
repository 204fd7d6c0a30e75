/*
 * Stores a message attachment's fields and writes them to and from a keyed archive. The coordinate
 * is kept behind its own mutex.
 */
#include "core/model/VTGroupAttachment.h"

namespace {

// Runs during static initialisation and registers the same name that archiveClassName answers, so
// an unarchiver can make an empty attachment and fill it through initWithCoder.
const bool registeredVTGroupAttachment = [] {
    pf::registerArchivableClass("VTGroupAttachment", [] { return std::make_shared<VTGroupAttachment>(); });
    return true;
}();

}  // namespace

VTGroupAttachment::Coordinate VTGroupAttachment::coordinate() const {
    std::lock_guard lock(coordinateMutex_);
    return coordinate_;
}

void VTGroupAttachment::setCoordinate(Coordinate coordinate) {
    std::lock_guard lock(coordinateMutex_);
    coordinate_ = coordinate;
}

void VTGroupAttachment::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("title", title);
    coder.encodeString("typeIdentifier", typeIdentifier);
    coder.encodeString("filePath", filePath);
    coder.encodeString("thumbFilePath", thumbFilePath);
    coder.encodeBool("selected", selected);
    coder.encodeInteger("attachmentId", attachmentId);
    coder.encodeInteger("type", type);
    // The coordinate is copied once under the lock, so the two numbers written both come from one
    // update.
    const Coordinate c = coordinate();
    coder.encodeDouble("coordinate.latitude", c.latitude);
    coder.encodeDouble("coordinate.longitude", c.longitude);
}

void VTGroupAttachment::initWithCoder(const pf::KeyedUnarchiver& coder) {
    title = coder.decodeString("title");
    typeIdentifier = coder.decodeString("typeIdentifier");
    filePath = coder.decodeString("filePath");
    thumbFilePath = coder.decodeString("thumbFilePath");
    selected = coder.decodeBool("selected");
    attachmentId = coder.decodeInteger("attachmentId");
    type = coder.decodeInt("type");
    // Both numbers are set in one call, so a concurrent reader sees either the old pair or the new
    // pair, never a mix.
    setCoordinate({coder.decodeDouble("coordinate.latitude"), coder.decodeDouble("coordinate.longitude")});
}
