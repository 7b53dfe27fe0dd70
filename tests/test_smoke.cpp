// The test harness itself: headless Allegro with the screen's colour layout.
#include <gtest/gtest.h>

#include "support.h"

TEST(Harness, ScreenLayoutPutsRedInTheHighBits)
{
    int c = makecol16(255, 0, 0);
    EXPECT_EQ(c, 0xF800);
    rgb8 rgb = colour_of(16, c);
    EXPECT_EQ(rgb.r, 255);
    EXPECT_EQ(rgb.g, 0);
    EXPECT_EQ(rgb.b, 0);
}
