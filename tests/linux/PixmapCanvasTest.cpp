#include <keel/linux/PixmapCanvas.h>
#include <keel/linux/Text.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/SkipPolicy.h"

namespace keel {
namespace {

constexpr std::uint32_t Face = 0xFFF0F0F0u;

struct TImage {
    static constexpr int W = 60, H = 30;
    std::vector<std::uint32_t> Words = std::vector<std::uint32_t>(W * H, Face);
    TPixmap Pixmap() { return TPixmap::Over(Words.data(), W, H, W); }
    // The bounding box of what is not the face: Left, Top, Right, Bottom (half-open).
    TPixRect Inked() const {
        TPixRect R{W, H, 0, 0};
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                if (Words[static_cast<std::size_t>(Y * W + X)] != Face)
                    R = {std::min(R.Left, X), std::min(R.Top, Y), std::max(R.Right, X + 1), std::max(R.Bottom, Y + 1)};
        return R;
    }
};

bool operator==(const TPixRect& A, const TPixRect& B) {
    return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

// A control's paint is clipped to its bounds, and a child's to its own inside them.
TEST(PixmapCanvas, ClipsNestAndComeBackWhenPopped) {
    TImage Image;
    TPixmapCanvas Canvas(Image.Pixmap());
    Canvas.PushClip(10, 5, 50, 25);
    Canvas.PushClip(40, 0, 70, 20);  // reaches out of the first: only the overlap counts
    Canvas.FillRect(0, 0, 60, 30, 0xFF0000);
    EXPECT_TRUE((Image.Inked() == TPixRect{40, 5, 50, 20}));
    Canvas.PopClip();
    Canvas.FillRect(0, 0, 60, 30, 0x00FF00);
    EXPECT_TRUE((Image.Inked() == TPixRect{10, 5, 50, 25}));
    Canvas.PopClip();
    Canvas.PopClip();  // one pop too many changes nothing
    Canvas.FillRect(0, 0, 1, 1, 0x0000FF);
    EXPECT_EQ(Image.Words[0], 0xFF0000FFu) << "the whole image again";
}

TEST(PixmapCanvas, TextStaysInsideTheClip) {
    if (!TTextRenderer::Get()) KEEL_SKIP("no text renderer: fontconfig or FreeType cannot be loaded");
    TImage Image;
    TPixmapCanvas Canvas(Image.Pixmap());
    TNativeFont Font;
    Font.PixelHeight = 16;
    EXPECT_GT(Canvas.TextWidth("Wide text", Font), 20);
    Canvas.PushClip(0, 0, 20, 30);
    Canvas.DrawString(2, 2, "Wide text", Font);
    TPixRect Inked = Image.Inked();
    EXPECT_LT(Inked.Left, Inked.Right) << "something drawn";
    EXPECT_LE(Inked.Right, 20) << "nothing past the clip";
}

}  // namespace
}  // namespace keel
