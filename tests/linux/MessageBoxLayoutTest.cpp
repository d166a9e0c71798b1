/*
 * Checks the message box in two stages: the layout worked out from a text and a scale, then the
 * pixels painted from that layout. Sizes that depend on the text are held against bounds or
 * against another layout, because glyph widths vary with the font in use. Checks on the glyphs
 * themselves run only when a text renderer could be had.
 */
#include <keel/linux/MessageBoxLayout.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <keel/linux/Text.h>

namespace keel {
namespace {

TEST(MessageBoxLayout, LayoutGrowsWithTheTextAndWraps) {
    TMessageBoxLayout Short = LayOutMessageBox("Done.", 1);
    EXPECT_EQ(Short.Lines.size(), 1u);
    EXPECT_GE(Short.Width, 220);
    std::string Long;
    for (int I = 0; I < 60; ++I) Long += "several words ";
    TMessageBoxLayout Big = LayOutMessageBox(Long, 1);
    EXPECT_GT(Big.Lines.size(), 3u);
    EXPECT_GT(Big.Height, Short.Height + 2 * Big.LineHeight);
    // 448 pixels in all: the 420 that each line of text may take, checked below, and 14 on either
    // side.
    EXPECT_LE(Big.Width, 420 + 2 * 14);  // wrapped, not one endless line
    EXPECT_GT(Big.Width, Short.Width);
    if (TTextRenderer* R = TTextRenderer::Get()) {
        for (const std::string& Line : Big.Lines) EXPECT_LE(R->Width(Line, Big.Font), 420) << Line;
    }
    // Scale 2: twice the buffer pixels, give or take the rounding of the glyphs.
    TMessageBoxLayout Double = LayOutMessageBox("Done.", 2);
    EXPECT_EQ(Double.Width, 2 * Short.Width);
    EXPECT_NEAR(Double.Height, 2 * Short.Height, 4);
    EXPECT_EQ(Double.Font.PixelHeight, 24);
}

TEST(MessageBoxLayout, OkButtonIsCentredAtTheBottomInside) {
    for (double Scale : {1.0, 1.5, 2.0}) {
        TMessageBoxLayout L = LayOutMessageBox("Text\nover two lines", Scale);
        EXPECT_FALSE(L.Ok.Empty());
        EXPECT_GE(L.Ok.Left, L.Margin);
        EXPECT_LE(L.Ok.Right, L.Width - L.Margin);
        // One pixel of difference is allowed, since an odd amount of free width cannot be split
        // evenly.
        EXPECT_NEAR(L.Ok.Left, L.Width - L.Ok.Right, 1);
        EXPECT_EQ(L.Ok.Bottom, L.Height - L.Margin);
        EXPECT_GE(L.Ok.Top, L.Margin + 2 * L.LineHeight);  // below the text
        EXPECT_TRUE(OnOkButton(L, L.Ok.Left, L.Ok.Top));
        // The button's right edge is exclusive: the pixel at Ok.Right already lies outside, while
        // the one at Ok.Left, Ok.Top is a hit.
        EXPECT_FALSE(OnOkButton(L, L.Ok.Right, L.Ok.Top));
    }
}

TEST(MessageBoxLayout, PaintingStaysInsideAndShowsTextAndButton) {
    TMessageBoxLayout L = LayOutMessageBox("Hello", 1);
    constexpr std::uint32_t Sentinel = 0x12345678;
    int W = L.Width + 20, H = L.Height + 20;  // a larger buffer: the rest must stay untouched
    std::vector<std::uint32_t> Words(static_cast<std::size_t>(W) * H, Sentinel);
    TPixmap Whole = TPixmap::Over(Words.data(), W, H, W);
    for (bool Hot : {false, true}) {
        PaintMessageBox(Whole, L, Hot, false, true);
        int Dark = 0;
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                std::uint32_t P = Words[static_cast<std::size_t>(Y) * W + X];
                if (X >= L.Width || Y >= L.Height) {
                    ASSERT_EQ(P, Sentinel) << X << "," << Y;
                    continue;
                }
                // Counts only above the button, so its caption cannot pass for the message. The
                // mask drops the alpha byte, which would lift every opaque pixel over the limit.
                if (Y < L.Ok.Top && (P & 0xFFFFFF) < 0x404040) ++Dark;
            }
        EXPECT_EQ(Words[static_cast<std::size_t>(1) * W + 1], 0xFFF0F0F0u);  // the button face
        EXPECT_NE(Words[static_cast<std::size_t>(L.Ok.Top) * W + L.Ok.Left], 0xFFF0F0F0u);  // the button
        if (TTextRenderer::Get()) {
            EXPECT_GT(Dark, 5);  // the text, in black
        }
    }
}

}  // namespace
}  // namespace keel
