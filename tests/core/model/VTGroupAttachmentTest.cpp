/*
 * Tests VTGroupAttachment. Archiving must write exactly the listed keys, with the coordinate
 * stored as separate latitude and longitude keys, and must restore every field. An archive holding
 * only the class name decodes to the defaults. A second test reads the coordinate on one thread
 * while another thread writes it, and checks that every read sees a pair written together.
 */
#include "core/model/VTGroupAttachment.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core/model/ArchiveTestHelpers.h"

namespace {

using tabulink::test::archiveKeys;
using tabulink::test::decodeEmptyArchive;
using tabulink::test::roundTrip;

TEST(VTGroupAttachment, ArchiveKeepsTheLocationToTheFraction) {
    VTGroupAttachment original;
    original.selected = true;
    original.type = VTGroupAttachment::kTypeMapLocation;
    original.filePath = "/home/u/Library/vt_attachment_3.jpg";
    original.thumbFilePath = "/home/u/Library/vt_attachment_3_thumb.jpg";
    // Five billion lies beyond the 32-bit range, so the id must survive the round trip as a 64-bit
    // value.
    original.attachmentId = 5'000'000'000LL;
    original.title = "Café de Flore";
    original.typeIdentifier = "public.jpeg";
    original.setCoordinate({48.854088, -2.332868});

    EXPECT_EQ(archiveKeys(original),
              (std::set<std::string>{"$class", "title", "typeIdentifier", "filePath", "thumbFilePath", "selected",
                                     "attachmentId", "type", "coordinate.latitude", "coordinate.longitude"}));
    auto restored = roundTrip(original);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->selected);
    EXPECT_EQ(restored->type, VTGroupAttachment::kTypeMapLocation);
    EXPECT_EQ(restored->filePath, original.filePath);
    EXPECT_EQ(restored->thumbFilePath, original.thumbFilePath);
    EXPECT_EQ(restored->attachmentId, 5'000'000'000LL);
    EXPECT_EQ(restored->title, "Café de Flore");
    EXPECT_EQ(restored->typeIdentifier, "public.jpeg");
    EXPECT_EQ(restored->coordinate(), (VTGroupAttachment::Coordinate{48.854088, -2.332868}));

    // An archive with no field keys gives kTypePicture, not selected, and the coordinate (0, 0).
    auto empty = decodeEmptyArchive<VTGroupAttachment>("VTGroupAttachment");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type, VTGroupAttachment::kTypePicture);
    EXPECT_FALSE(empty->selected);
    EXPECT_EQ(empty->coordinate(), (VTGroupAttachment::Coordinate{0, 0}));
}

TEST(VTGroupAttachment, CoordinateIsNeverSeenHalfUpdated) {
    VTGroupAttachment attachment;
    attachment.setCoordinate({1, -1});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Every pair written has longitude == -latitude.
        for (int i = 2; i < 20000; ++i) attachment.setCoordinate({double(i), double(-i)});
        done = true;
    });
    int torn = 0;
    while (!done) {
        VTGroupAttachment::Coordinate c = attachment.coordinate();
        // A pair that breaks longitude == -latitude would mix the halves of two different writes.
        if (c.longitude != -c.latitude) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    // The last pair written is for i = 19999.
    EXPECT_EQ(attachment.coordinate(), (VTGroupAttachment::Coordinate{19999, -19999}));
}

}  // namespace
