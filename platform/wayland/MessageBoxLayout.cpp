/*
 * Works out the size and line breaks of a message box with one OK button, paints it, and tells
 * whether a point is on the button. LayOutMessageBox wraps the text through WrapLines and fixes
 * all positions in scaled pixels. PaintMessageBox and OnOkButton then read that same layout, so
 * the button that is drawn and the one that is hit cannot drift apart. Nothing is kept between
 * calls: the hot, pressed and focused states come in as arguments. Where TTextRenderer::Get gives
 * null, widths are estimated from the character count and the text is left out.
 */
#include "wayland/MessageBoxLayout.h"

#include <algorithm>
#include <cmath>

#include "wayland/Text.h"

namespace keel::wayland {

namespace {

constexpr std::uint32_t FaceColor = 0xF0F0F0;     // the button face, as the X11 box paints it
constexpr std::uint32_t ButtonColor = 0xE1E1E1;
constexpr std::uint32_t ButtonHotColor = 0xE5F1FB;
constexpr std::uint32_t ButtonPressedColor = 0xCCE4F7;
constexpr std::uint32_t ButtonEdgeColor = 0xADADAD;
constexpr std::uint32_t FocusColor = 0x0078D7;

// True for a UTF-8 byte of the form 10xxxxxx, one that belongs to the character before it. Cutting
// or counting only at other bytes keeps characters whole.
bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

}  // namespace

// Breaks greedily: each newline ends a paragraph, and words join the current line while Measure
// says the result fits. An empty paragraph still gives a line, so "a\n\nb" makes three and an
// empty Text makes one.
std::vector<std::string> WrapLines(std::string_view Text, int MaxWidth,
                                   const std::function<int(std::string_view)>& Measure) {
    std::vector<std::string> Lines;
    std::size_t Start = 0;
    for (;;) {
        std::size_t End = Text.find('\n', Start);
        std::string_view Paragraph =
            Text.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
        if (!Paragraph.empty() && Paragraph.back() == '\r') Paragraph.remove_suffix(1);
        std::string Line;
        std::size_t Pos = 0;
        while (Pos < Paragraph.size()) {
            std::size_t WordEnd = Paragraph.find(' ', Pos);
            if (WordEnd == std::string_view::npos) WordEnd = Paragraph.size();
            std::string_view Word = Paragraph.substr(Pos, WordEnd - Pos);
            std::string Candidate = Line.empty() ? std::string(Word) : Line + " " + std::string(Word);
            // The first word of a line is taken unmeasured; the loop below cuts it if it is too
            // wide.
            if (Line.empty() || Measure(Candidate) <= MaxWidth) {
                Line = std::move(Candidate);
            } else {
                Lines.push_back(std::move(Line));
                Line = std::string(Word);
            }
            // A word wider than a line is cut at character boundaries: the longest prefix that
            // fits (at least one character), found by halving.
            while (Line.size() > 1 && Measure(Line) > MaxWidth) {
                std::vector<std::size_t> Cuts;  // offsets after each character but the last
                for (std::size_t I = 1; I < Line.size(); ++I)
                    if (!IsContinuation(Line[I])) Cuts.push_back(I);
                if (Cuts.empty()) break;
                // With "abcdef" at 10 pixels a character and MaxWidth 35, Cuts is 1 to 5. Mid 2
                // (30 pixels) fits, Mid 3 (40) does not, so "abc" is pushed and "def" stays in
                // Line, where the next word may still join it. Cuts[0] is taken unmeasured, so
                // every pass removes at least one character and the loop ends even when MaxWidth
                // is tiny.
                std::size_t Low = 0, High = Cuts.size();  // Cuts[Low] always kept
                while (High - Low > 1) {
                    std::size_t Mid = (Low + High) / 2;
                    if (Measure(std::string_view(Line).substr(0, Cuts[Mid])) <= MaxWidth)
                        Low = Mid;
                    else
                        High = Mid;
                }
                std::size_t Cut = Cuts[Low];
                Lines.push_back(Line.substr(0, Cut));
                Line.erase(0, Cut);
            }
            Pos = WordEnd + 1;
        }
        Lines.push_back(std::move(Line));
        if (End == std::string_view::npos) break;
        Start = End + 1;
    }
    return Lines;
}

// At scale 1, "Hello" without a renderer measures 5 * 6 = 30 pixels. The width is then the minimum
// of 220, the height 14 + 15 + 14 + 26 + 14 = 83, and the button spans 70 to 150 across and 43 to
// 69 down.
TMessageBoxLayout LayOutMessageBox(std::string_view Text, double Scale) {
    // Written as a negation so that NaN falls back to 1 as well as zero and negative scales.
    if (!(Scale > 0)) Scale = 1;
    auto Px = [Scale](int Designed) { return std::max(1, static_cast<int>(std::lround(Designed * Scale))); };
    TMessageBoxLayout L;
    L.Scale = Scale;
    L.Font.Name = "sans";
    L.Font.PixelHeight = Px(12);
    L.Font.Color = 0x000000;
    TTextRenderer* Renderer = TTextRenderer::Get();
    // Without a renderer nothing is drawn, but the box keeps a size that grows with the text.
    int Average = std::max(1, L.Font.PixelHeight * 55 / 100);
    // Reads L.Font when called, so the font has to be filled in before the first use.
    auto Measure = [&](std::string_view Line) {
        if (Renderer) return Renderer->Width(Line, L.Font);
        return static_cast<int>(std::count_if(Line.begin(), Line.end(), [](char C) { return !IsContinuation(C); })) *
               Average;
    };
    L.Lines = WrapLines(Text, Px(420), Measure);
    int Height = Renderer ? Renderer->Height("", L.Font) : 0;
    L.LineHeight = Height > 0 ? Height : Px(15);
    L.Margin = Px(14);
    int ButtonWidth = Px(80), ButtonHeight = Px(26);
    int TextWidth = 0;
    for (const std::string& Line : L.Lines) TextWidth = std::max(TextWidth, Measure(Line));
    L.Width = std::max({TextWidth + 2 * L.Margin, ButtonWidth + 2 * L.Margin, Px(220)});
    L.Height = L.Margin + static_cast<int>(L.Lines.size()) * L.LineHeight + L.Margin + ButtonHeight + L.Margin;
    L.Ok.Left = (L.Width - ButtonWidth) / 2;
    L.Ok.Top = L.Height - L.Margin - ButtonHeight;
    L.Ok.Right = L.Ok.Left + ButtonWidth;
    L.Ok.Bottom = L.Ok.Top + ButtonHeight;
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
    int Edge = std::max(1, static_cast<int>(std::lround(Layout.Scale)));
    // The default button's frame in the accent colour when focused, a grey edge otherwise.
    FillRect(Box, R, OkFocused || OkHot ? FocusColor : ButtonEdgeColor);
    TPixRect Inner{R.Left + Edge, R.Top + Edge, R.Right - Edge, R.Bottom - Edge};
    // Focus doubles the frame's thickness; hovering alone gives the accent colour at single
    // thickness.
    if (OkFocused) Inner = TPixRect{Inner.Left + Edge, Inner.Top + Edge, Inner.Right - Edge, Inner.Bottom - Edge};
    FillRect(Box, Inner, OkPressed ? ButtonPressedColor : OkHot ? ButtonHotColor : ButtonColor);
    if (Renderer) {
        int TextW = Renderer->Width("OK", Layout.Font);
        int TextH = Renderer->Height("OK", Layout.Font);
        int Shift = OkPressed ? Edge : 0;
        TPixmap Face = SubPixmap(Box, Inner);
        // Centred on the whole button, then converted to Face's coordinates by taking off Inner's
        // offset. The label therefore stays put when focus makes Inner smaller; only a press moves
        // it, by Edge right and down.
        Renderer->Draw(Face, (R.Right - R.Left - TextW) / 2 - (Inner.Left - R.Left) + Shift,
                       (R.Bottom - R.Top - TextH) / 2 - (Inner.Top - R.Top) + Shift, "OK", Layout.Font);
    }
}

// The right and bottom edges are outside, as in the painted rectangle: with the button at 70 to
// 150, X 149 hits and 150 does not.
bool OnOkButton(const TMessageBoxLayout& Layout, int X, int Y) noexcept {
    return X >= Layout.Ok.Left && X < Layout.Ok.Right && Y >= Layout.Ok.Top && Y < Layout.Ok.Bottom;
}

}  // namespace keel::wayland
