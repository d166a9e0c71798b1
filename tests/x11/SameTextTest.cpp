// The two Linux back ends draw and measure text alike: the same strings, in the same fonts,
// through the X11 canvas and the Wayland canvas, give the same widths, heights and pixels.
#include <gtest/gtest.h>

#include <keel/linux/Text.h>
#include <keel/wayland/WaylandInternal.h>
#include <keel/x11/X11Internal.h>

#include <vector>

#include "support/SkipPolicy.h"

namespace keel {
namespace {

// Each row is measured through both canvases, then drawn at the same point into two equal buffers.
// Comparing the buffers pixel by pixel catches any difference in glyph choice, placement or
// blending that equal widths and heights would hide.
TEST(SameText, X11AndWaylandCanvasesMeasureAndDrawTextAlike) {
    if (!TTextRenderer::Get()) KEEL_SKIP("no text renderer: fontconfig or FreeType cannot be loaded");
    auto Font = [](std::string Name, int Height, bool Bold, bool Italic, std::uint32_t Color) {
        TNativeFont F;
        F.Name = std::move(Name);
        F.PixelHeight = Height;
        F.Bold = Bold;
        F.Italic = Italic;
        F.Color = Color;
        return F;
    };
    // The malformed row has two kinds of damage: 0xFF can never occur in UTF-8, and 0xC3 opens a
    // two-byte sequence that the z after it does not complete.
    struct TRow {
        const char* Name;
        std::string Text;
        TNativeFont Font;
    } Rows[] = {
        {"the form's caption", "Form1", Font("", 13, false, false, 0x000000)},
        {"accents and symbols", "H\xC3\xA9llo, w\xC3\xB6rld \xE2\x80\x94 \xC2\xBD", Font("Sans", 16, false, false, 0x203040)},
        {"bold and large", "OK", Font("", 24, true, false, 0xFFFFFF)},
        {"italic serif", "Something went wrong.", Font("Serif", 15, false, true, 0x0078D7)},
        {"a negative height, as forms store it", "Abc", Font("", -12, false, false, 0)},
        {"malformed UTF-8", "a\xFF\xC3z", Font("", 14, false, false, 0)},
    };
    constexpr int Width = 320, Height = 48;
    for (const TRow& Row : Rows) {
        // WaylandPixels is copied from X11Pixels, so both start as the same 320 * 48 = 15360
        // background pixels. The pixmaps draw into these vectors, which must therefore outlive
        // them and not be resized.
        std::vector<std::uint32_t> X11Pixels(Width * Height, 0xFFF0F0F0u), WaylandPixels = X11Pixels;
        TPixmap X11Image = TPixmap::Over(X11Pixels.data(), Width, Height, Width);
        TPixmap WaylandImage = TPixmap::Over(WaylandPixels.data(), Width, Height, Width);
        x11::TX11Canvas X11(X11Image);
        wayland::TWaylandCanvas Wayland(WaylandImage);
        EXPECT_EQ(X11.TextWidth(Row.Text, Row.Font), Wayland.TextWidth(Row.Text, Row.Font)) << Row.Name;
        EXPECT_EQ(X11.TextHeight(Row.Text, Row.Font), Wayland.TextHeight(Row.Text, Row.Font)) << Row.Name;
        // Equality alone would also hold if both canvases measured nothing.
        EXPECT_GT(X11.TextWidth(Row.Text, Row.Font), 0) << Row.Name;
        X11.DrawString(4, 6, Row.Text, Row.Font);
        Wayland.DrawString(4, 6, Row.Text, Row.Font);
        std::size_t Inked = 0, Different = 0;
        for (std::size_t I = 0; I < X11Pixels.size(); ++I) {
            Inked += X11Pixels[I] != 0xFFF0F0F0u;
            Different += X11Pixels[I] != WaylandPixels[I];
        }
        // Two untouched buffers would pass the comparison below, so some ink is required first.
        // White text counts too, since 0xFFFFFF differs from the 0xF0F0F0 background.
        EXPECT_GT(Inked, 20u) << Row.Name << ": nothing drawn";
        EXPECT_EQ(Different, 0u) << Row.Name << ": the two canvases drew different pixels";
    }
}

}  // namespace
}  // namespace keel
