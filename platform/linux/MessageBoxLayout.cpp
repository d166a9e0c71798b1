/*
 * Lays out, paints and hit-tests the content of a modal message box, and describes it to assistive
 * technology. LayOutMessageBox fixes the wrapped lines, the font and the OK rectangle once;
 * painting, hit-testing and the description all read that layout, so they agree on where things
 * are. Layout and painting each fetch the text renderer themselves and manage without one.
 */
#include <keel/linux/MessageBoxLayout.h>

#include <algorithm>
#include <cmath>

#include <keel/backend/MessageBoxText.h>
#include <keel/linux/Rounding.h>
#include <keel/linux/Text.h>

namespace keel {

namespace {

constexpr std::uint32_t FaceColor = 0xF0F0F0;     // the button face
constexpr std::uint32_t ButtonColor = 0xE1E1E1;
constexpr std::uint32_t ButtonHotColor = 0xE5F1FB;
constexpr std::uint32_t ButtonPressedColor = 0xCCE4F7;
constexpr std::uint32_t ButtonEdgeColor = 0xADADAD;
constexpr std::uint32_t FocusColor = 0x0078D7;

// UTF-8 continuation bytes have the form 10xxxxxx. Leaving them out counts code points, so a
// two-byte accented letter is measured as one character.
bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

}  // namespace

TMessageBoxLayout LayOutMessageBox(std::string_view Text, double Scale, const TNativeFont* Font) {
    // Written as a negation so that NaN, for which every > is false, also becomes 1.
    if (!(Scale > 0)) Scale = 1;
    auto Px = [Scale](int Designed) { return std::max(1, RoundToInt(Designed * Scale)); };
    TMessageBoxLayout L;
    L.Scale = Scale;
    L.Font = MessageBoxFont(Px);
    if (Font) {
        // A font passed in replaces the box's own, but the text keeps the box's colour.
        std::uint32_t Color = L.Font.Color;
        L.Font = *Font;
        L.Font.Color = Color;
    }
    TTextRenderer* Renderer = TTextRenderer::Get();
    // Without a renderer nothing is drawn, but the box keeps a size that grows with the text.
    int Average = std::max(1, L.Font.PixelHeight * 55 / 100);
    auto Measure = [&](std::string_view Line) {
        if (Renderer) return Renderer->Width(Line, L.Font);
        return static_cast<int>(std::count_if(Line.begin(), Line.end(), [](char C) { return !IsContinuation(C); })) *
               Average;
    };
    TMessageBoxText T = LayOutMessageBoxText(Text, Px, Measure, Renderer ? Renderer->Height("", L.Font) : 0);
    L.Lines = std::move(T.Lines);
    L.Width = T.Width, L.Height = T.Height, L.Margin = T.Margin, L.LineHeight = T.LineHeight;
    L.Ok = TPixRect{T.ButtonLeft, T.ButtonTop, T.ButtonLeft + T.ButtonWidth, T.ButtonTop + T.ButtonHeight};
    return L;
}

void PaintMessageBox(const TPixmap& Client, const TMessageBoxLayout& Layout, bool OkHot, bool OkPressed,
                     bool OkFocused) {
    // Everything is clipped to the layout's area, even when Client is larger.
    TPixmap Box = SubPixmap(Client, TPixRect{0, 0, Layout.Width, Layout.Height});
    FillRect(Box, TPixRect{0, 0, Layout.Width, Layout.Height}, FaceColor);
    TTextRenderer* Renderer = TTextRenderer::Get();
    if (Renderer) {
        int Y = Layout.Margin;
        for (const std::string& Line : Layout.Lines) {
            Renderer->Draw(Box, Layout.Margin, Y, Line, Layout.Font);
            Y += Layout.LineHeight;
        }
    }
    const TPixRect& R = Layout.Ok;
    int Edge = std::max(1, RoundToInt(Layout.Scale));
    // The default button's frame in the accent colour when focused, a grey edge otherwise.
    FillRect(Box, R, OkFocused || OkHot ? FocusColor : ButtonEdgeColor);
    TPixRect Inner{R.Left + Edge, R.Top + Edge, R.Right - Edge, R.Bottom - Edge};
    // A focused button gets a second ring of the same width: with Edge 1 the frame is 2 pixels
    // thick, against 1 when the pointer is merely over it.
    if (OkFocused) Inner = TPixRect{Inner.Left + Edge, Inner.Top + Edge, Inner.Right - Edge, Inner.Bottom - Edge};
    FillRect(Box, Inner, OkPressed ? ButtonPressedColor : OkHot ? ButtonHotColor : ButtonColor);
    if (Renderer) {
        int TextW = Renderer->Width("OK", Layout.Font);
        int TextH = Renderer->Height("OK", Layout.Font);
        int Shift = OkPressed ? Edge : 0;
        TPixmap Face = SubPixmap(Box, Inner);
        // The label is centred on the whole button and then converted to Face's coordinates, so it
        // stays put when the focus frame thickens. A 20-pixel text on an 80-pixel button starts at
        // 30, which is 28 inside Face when Inner begins 2 pixels in.
        Renderer->Draw(Face, (R.Right - R.Left - TextW) / 2 - (Inner.Left - R.Left) + Shift,
                       (R.Bottom - R.Top - TextH) / 2 - (Inner.Top - R.Top) + Shift, "OK", Layout.Font);
    }
}

bool OnOkButton(const TMessageBoxLayout& Layout, int X, int Y) noexcept {
    // Right and Bottom lie outside the button, just as FillRect leaves them unpainted.
    return X >= Layout.Ok.Left && X < Layout.Ok.Right && Y >= Layout.Ok.Top && Y < Layout.Ok.Bottom;
}

void DescribeMessageBox(TMessageBoxEvents& Box, std::string_view Title, std::string_view Text,
                        const TMessageBoxLayout& M) noexcept {
    // The accessible rectangles take a width and height where TPixRect has right and bottom edges,
    // hence the subtractions.
    TAccessibleRect TextRect{M.Margin, M.Margin, M.Width - 2 * M.Margin, static_cast<int>(M.Lines.size()) * M.LineHeight};
    TAccessibleRect Ok{M.Ok.Left, M.Ok.Top, M.Ok.Right - M.Ok.Left, M.Ok.Bottom - M.Ok.Top};
    Box.Describe(Title, Text, TextRect, Ok, M.Width, M.Height);
}

}  // namespace keel
