#include <keel/linux/Pixmap.h>

#include <gtest/gtest.h>

#include <vector>

namespace keel {
namespace {

TEST(Pixmap, FillAndBlendStayInsideTheClipOfAView) {
    std::vector<std::uint32_t> Words(10 * 6, 0);
    TPixmap Whole = TPixmap::Over(Words.data(), 10, 6, 10);
    // A 4x3 view at 7,4: the pixmap's edges cut it to 3x2.
    TPixmap View = SubPixmap(Whole, TPixRect{7, 4, 11, 7});
    FillRect(View, TPixRect{-5, -5, 50, 50}, 0x123456);
    BlendPixel(View, 3, 0, 0xFFFFFF, 255);  // outside the pixmap: ignored
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 10; ++X)
            EXPECT_EQ(Words[Y * 10 + X], (X >= 7 && Y >= 4) ? 0xFF123456u : 0u) << X << "," << Y;
    BlendPixel(View, 0, 0, 0xFFFFFF, 128);
    EXPECT_EQ(Words[4 * 10 + 7], 0xFF899AABu);  // halfway between 0x12,0x34,0x56 and white
}

}  // namespace
}  // namespace keel
