// Colours resolved to the window system's RGB, font size against height and resolution, and
// the rounding every scaling shares.
#include <gtest/gtest.h>

#include <cstdint>

#include <keel/graphics/Graphics.h>

using namespace keel;

namespace {

TEST(GraphicsTest, ColoursResolveToRgb) {
    struct Row {
        TColor Color;
        std::uint32_t Native;
    };
    // TColor keeps red in its low byte and the native form keeps blue there, so 0x123456 swaps its
    // outer bytes to 0x563412.
    const Row Rows[] = {
        {clBtnFace, 0xF0F0F0}, {clWindowText, 0x000000}, {clWindow, 0xFFFFFF},
        {clRed, 0xFF0000},     {clNavy, 0x000080},       {static_cast<TColor>(0x123456), 0x563412},
    };
    for (const Row& R : Rows) EXPECT_EQ(ColorToNative(R.Color), R.Native) << ColorToString(R.Color);
    std::int64_t V = 0;
    // The lower-case spelling checks that the lookup ignores case.
    ASSERT_TRUE(TColor_TypeInfo.IdentToOrdinal("clbtnface", V));
    EXPECT_EQ(V, clBtnFace);
    ASSERT_TRUE(TFontCharset_TypeInfo.IdentToOrdinal("DEFAULT_CHARSET", V));
    EXPECT_EQ(V, 1);
}

TEST(GraphicsTest, FontSizeFollowsHeightAndResolution) {
    struct Row {
        Integer Height, PixelsPerInch, Size;
    };
    // Size is the negated height times 72 over the resolution, rounded: 17 * 72 / 144 = 8.5 gives
    // 9, 11 * 72 / 96 = 8.25 gives 8.
    const Row Rows[] = {{-11, 96, 8}, {-16, 96, 12}, {-17, 144, 9}, {-13, 96, 10}, {-12, 72, 12}};
    TFont* Font = TFont::Create();
    for (const Row& R : Rows) {
        Font->SetPixelsPerInch(R.PixelsPerInch);
        Font->SetHeight(R.Height);
        EXPECT_EQ(Font->Size(), R.Size) << R.Height << " at " << R.PixelsPerInch;
    }
    // The last row left the font at 72 per inch; at 96, size 8 needs 8 * 96 / 72 = 10.67, so
    // height -11.
    Font->SetPixelsPerInch(96);
    Font->SetSize(8);
    EXPECT_EQ(Font->Height(), -11);
    Free(Font);
}

TEST(GraphicsTest, MulDivRoundsHalvesAwayFromZero) {
    struct Row {
        int A, B, C, Result;
    };
    // 243 * 144 / 96 = 364.5 gives 365 and -16.5 gives -17; a zero divisor must yield 0.
    const Row Rows[] = {{243, 144, 96, 365}, {109, 144, 96, 164}, {-11, 144, 96, -17}, {10, 1, 4, 3}, {7, 1, 0, 0}};
    for (const Row& R : Rows) EXPECT_EQ(MulDiv(R.A, R.B, R.C), R.Result) << R.A << "*" << R.B << "/" << R.C;
}

}  // namespace
