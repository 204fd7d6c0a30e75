/*
 * Checks that the shared general pasteboard holds strings or an image, not both: setting one drops
 * the other, and string() gives the first of several strings.
 */
#include <gtest/gtest.h>

#include "platform/ui/Pasteboard.h"

using pf::ui::Image;
using pf::ui::Pasteboard;

TEST(Pasteboard, HoldsOneThingAtATime) {
    Pasteboard& board = Pasteboard::general();
    // The board is shared, so it is emptied at the start and again at the end.
    board.clear();
    EXPECT_EQ(board.string(), "");
    EXPECT_TRUE(board.image().isNull());

    board.setStrings({"111,222", "Hello"});
    EXPECT_EQ(board.string(), "111,222");
    EXPECT_EQ(board.strings(), (std::vector<std::string>{"111,222", "Hello"}));

    board.setImage(Image::named("photo.jpg"));  // replaces the strings
    EXPECT_TRUE(board.strings().empty());
    EXPECT_EQ(board.image().name, "photo.jpg");

    board.setString("");  // an empty string is still a string, and drops the image
    EXPECT_EQ(board.strings(), std::vector<std::string>{""});
    EXPECT_TRUE(board.image().isNull());
    board.clear();
}
