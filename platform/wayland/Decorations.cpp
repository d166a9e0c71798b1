// The drawn frame (see Decorations.h). Designed in logical pixels like the rest of a form and
// multiplied by the scale: a sizeable border of 4 with a 24 px title bar, thin borders for the
// fixed styles, a shorter title bar for tool windows; buttons at the right as the border icons
// allow (a dialog and a tool window only close).
#include <keel/wayland/Decorations.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <keel/graphics/Graphics.h>
#include <keel/linux/Rounding.h>
#include <keel/linux/Text.h>

namespace keel::wayland {

namespace {

// The frame's colours: the system colours of captions and borders as they are when it is
// painted (the desktop's scheme, else the look's own), so a change of scheme shows at the next
// paint. The title bar runs from the caption colour at the left to its gradient colour at the
// right; the buttons light up in the bar's colour moved towards the text's.
struct TColours {
    std::uint32_t Bar, BarEnd, Outline, Text, ButtonHot, ButtonPressed;
};
constexpr std::uint32_t CloseHot = 0xE81123, ClosePressed = 0xF1707A, CloseGlyph = 0xFFFFFF;

// A + (B - A) * Weight / 255, per channel of 0xRRGGBB.
std::uint32_t Mix(std::uint32_t A, std::uint32_t B, unsigned Weight) noexcept {
    std::uint32_t Result = 0;
    for (int Shift = 0; Shift <= 16; Shift += 8) {
        int From = static_cast<int>((A >> Shift) & 0xFF), To = static_cast<int>((B >> Shift) & 0xFF);
        int Channel = From + ((To - From) * static_cast<int>(Weight) + (To >= From ? 127 : -127)) / 255;
        Result |= static_cast<std::uint32_t>(Channel) << Shift;
    }
    return Result;
}

TColours ColoursFor(bool Active) noexcept {
    TColours C{};
    C.Bar = ColorToNative(Active ? clActiveCaption : clInactiveCaption);
    C.BarEnd = ColorToNative(Active ? clGradientActiveCaption : clGradientInactiveCaption);
    C.Outline = ColorToNative(Active ? clActiveBorder : clInactiveBorder);
    C.Text = ColorToNative(Active ? clCaptionText : clInactiveCaptionText);
    C.ButtonHot = Mix(C.BarEnd, C.Text, 40);
    C.ButtonPressed = Mix(C.BarEnd, C.Text, 80);
    return C;
}

// Fills R in the bar's colour at each column of a Width-wide window.
void FillBar(const TPixmap& P, TPixRect R, const TColours& C, int Width) {
    if (R.Empty()) return;
    if (C.Bar == C.BarEnd || Width <= 1) {
        FillRect(P, R, C.Bar);
        return;
    }
    TPixRect Bounds = P.Bounds();
    int Left = std::max(R.Left, Bounds.Left), Right = std::min(R.Right, Bounds.Right);
    for (int X = Left; X < Right; ++X) {
        auto Weight = static_cast<unsigned>((static_cast<long long>(X) * 255 + (Width - 1) / 2) / (Width - 1));
        FillRect(P, TPixRect{X, R.Top, X + 1, R.Bottom}, Mix(C.Bar, C.BarEnd, Weight));
    }
}

// The frame's measures for a style, in buffer pixels.
struct TMetrics {
    int Border = 0;       // each side (zero when maximised)
    int Title = 0;        // title bar height, below the top border
    int Button = 0;       // button width
    int Glyph = 0;        // the button symbols' size
    int Line = 1;         // their stroke
    int FontHeight = 0;
    bool Sizeable = false;
};

int Px(double Logical, double Scale) noexcept {
    return Logical > 0 ? std::max(1, RoundToInt(Logical * Scale)) : 0;
}

TMetrics MetricsFor(const TFrameStyle& S) noexcept {
    double Scale = S.Scale > 0 ? S.Scale : 1;
    TMetrics M;
    int Border = 0, Title = 24;
    switch (S.Border) {
        case TNativeBorder::None: return M;
        case TNativeBorder::Single: Border = 1; break;
        case TNativeBorder::Sizeable: Border = 4, M.Sizeable = true; break;
        case TNativeBorder::Dialog: Border = 2; break;
        case TNativeBorder::ToolWindow: Border = 1, Title = 18; break;
        case TNativeBorder::SizeToolWin: Border = 4, Title = 18, M.Sizeable = true; break;
    }
    if (S.Maximized) Border = 0, M.Sizeable = false;
    M.Border = Px(Border, Scale);
    M.Title = Px(Title, Scale);
    M.Button = Px(Title == 24 ? 36 : 26, Scale);
    M.Glyph = Px(Title == 24 ? 10 : 8, Scale);
    M.Line = Px(1, Scale);
    M.FontHeight = Px(Title == 24 ? 12 : 11, Scale);
    return M;
}

// The buttons shown, from the right.
struct TButtons {
    TFramePart Parts[3] = {};
    std::size_t Count = 0;
    void Add(TFramePart Part) noexcept { Parts[Count++] = Part; }
};

TButtons ButtonsOf(const TFrameStyle& S) noexcept {
    TButtons Buttons;
    if (S.Border == TNativeBorder::None || !S.SystemMenu) return Buttons;
    Buttons.Add(TFramePart::CloseButton);
    // Only the plain window borders minimise and maximise; dialogs and tool windows just close.
    if (S.Border == TNativeBorder::Single || S.Border == TNativeBorder::Sizeable) {
        if (S.MaximizeBox) Buttons.Add(TFramePart::MaximizeButton);
        if (S.MinimizeBox) Buttons.Add(TFramePart::MinimizeButton);
    }
    return Buttons;
}

TPixRect ButtonRect(const TMetrics& M, int Width, std::size_t FromRight) {
    int Right = Width - M.Border - static_cast<int>(FromRight) * M.Button;
    return TPixRect{Right - M.Button, M.Border, Right, M.Border + M.Title};
}

bool Inside(const TPixRect& R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

void Outline(const TPixmap& P, TPixRect R, int Line, std::uint32_t Colour) {
    FillRect(P, TPixRect{R.Left, R.Top, R.Right, R.Top + Line}, Colour);
    FillRect(P, TPixRect{R.Left, R.Bottom - Line, R.Right, R.Bottom}, Colour);
    FillRect(P, TPixRect{R.Left, R.Top, R.Left + Line, R.Bottom}, Colour);
    FillRect(P, TPixRect{R.Right - Line, R.Top, R.Right, R.Bottom}, Colour);
}

void PaintGlyph(const TPixmap& P, TFramePart Part, bool Maximized, TPixRect Button, const TMetrics& M,
                std::uint32_t Colour) {
    int G = M.Glyph, T = M.Line;
    int X = Button.Left + (Button.Right - Button.Left - G) / 2;
    int Y = Button.Top + (Button.Bottom - Button.Top - G) / 2;
    switch (Part) {
        case TFramePart::MinimizeButton:
            FillRect(P, TPixRect{X, Y + G / 2, X + G, Y + G / 2 + T}, Colour);
            break;
        case TFramePart::MaximizeButton:
            if (!Maximized) {
                Outline(P, TPixRect{X, Y, X + G, Y + G}, T, Colour);
            } else {
                // Restore: a window in front of another, the one behind showing its top and right.
                int D = std::max(T + 1, G / 5);
                FillRect(P, TPixRect{X + D, Y, X + G, Y + T}, Colour);
                FillRect(P, TPixRect{X + G - T, Y, X + G, Y + G - D}, Colour);
                Outline(P, TPixRect{X, Y + D, X + G - D, Y + G}, T, Colour);
            }
            break;
        case TFramePart::CloseButton:
            // Two diagonals, antialiased: coverage falls off with the distance from each.
            for (int Py = Y; Py < Y + G; ++Py)
                for (int Pxl = X; Pxl < X + G; ++Pxl) {
                    double U = Pxl + 0.5 - X, V = Py + 0.5 - Y;
                    double Distance = std::min(std::abs(U - V), std::abs(U + V - G)) / std::sqrt(2.0);
                    double Coverage = std::clamp(T / 2.0 + 0.5 - Distance, 0.0, 1.0);
                    BlendPixel(P, Pxl, Py, Colour, static_cast<unsigned>(RoundToInt(Coverage * 255)));
                }
            break;
        default: break;
    }
}

// The longest prefix of Caption that fits Available with "…" after it (all of it when it fits).
std::string Fitted(TTextRenderer& R, std::string_view Caption, int Available, const TNativeFont& Font) {
    if (R.Width(Caption, Font) <= Available) return std::string(Caption);
    static constexpr std::string_view Ellipsis = "\xE2\x80\xA6";
    std::vector<std::size_t> Cuts;  // character boundaries, by halving over them
    for (std::size_t Pos = 0; Pos < Caption.size();) {
        DecodeUtf8(Caption, Pos);
        Cuts.push_back(Pos);
    }
    auto Try = [&](std::size_t N) { return std::string(Caption.substr(0, N)) + std::string(Ellipsis); };
    std::size_t Low = 0, High = Cuts.size();  // Low: fits (the bare ellipsis is taken to fit)
    while (High - Low > 1) {
        std::size_t Mid = (Low + High) / 2;
        if (R.Width(Try(Cuts[Mid - 1]), Font) <= Available)
            Low = Mid;
        else
            High = Mid;
    }
    std::string Text = Try(Low == 0 ? 0 : Cuts[Low - 1]);
    return R.Width(Text, Font) <= Available ? Text : std::string();
}

}  // namespace

TFrameInsets FrameInsets(const TFrameStyle& Style) noexcept {
    TMetrics M = MetricsFor(Style);
    if (Style.Border == TNativeBorder::None) return {};
    return TFrameInsets{M.Border, M.Border + M.Title, M.Border, M.Border};
}

void PaintFrame(const TPixmap& Whole, const TFrameStyle& Style) {
    if (Style.Border == TNativeBorder::None) return;
    TMetrics M = MetricsFor(Style);
    TFrameInsets In = FrameInsets(Style);
    int W = Whole.Width, H = Whole.Height;
    const TColours C = ColoursFor(Style.Active);
    int ClientBottom = std::max(In.Top, H - In.Bottom);
    // The four strips around the client area, in the title bar's colour, never inside it.
    FillBar(Whole, TPixRect{0, 0, W, In.Top}, C, W);
    FillBar(Whole, TPixRect{0, ClientBottom, W, H}, C, W);
    FillBar(Whole, TPixRect{0, In.Top, In.Left, ClientBottom}, C, W);
    FillBar(Whole, TPixRect{W - In.Right, In.Top, W, ClientBottom}, C, W);
    if (M.Border > 0) {
        int Line = std::min(M.Border, M.Line);
        Outline(Whole, TPixRect{0, 0, W, H}, Line, C.Outline);
    }

    TButtons Buttons = ButtonsOf(Style);
    for (std::size_t I = 0; I < Buttons.Count; ++I) {
        TPixRect R = ButtonRect(M, W, I);
        TFramePart Part = Buttons.Parts[I];
        bool Close = Part == TFramePart::CloseButton;
        std::uint32_t Glyph = C.Text;
        if (Style.Pressed == Part) {
            FillRect(Whole, R, Close ? ClosePressed : C.ButtonPressed);
            if (Close) Glyph = CloseGlyph;
        } else if (Style.Hot == Part) {
            FillRect(Whole, R, Close ? CloseHot : C.ButtonHot);
            if (Close) Glyph = CloseGlyph;
        }
        PaintGlyph(Whole, Part, Style.Maximized, R, M, Glyph);
    }

    TPixRect Where = CaptionRect(W, H, Style);
    if (Style.Caption.empty() || Where.Empty()) return;
    TPixmap Bar = SubPixmap(Whole, Where);
    if (Bar.Bounds().Empty()) return;  // a repaint of part of the frame that leaves the caption alone
    TTextRenderer* Renderer = TTextRenderer::Get();
    if (!Renderer) return;
    TNativeFont Font = CaptionFont(Style);
    Font.Color = C.Text;
    int Right = Where.Right, Left = Where.Left;
    std::string Text = Fitted(*Renderer, Style.Caption, Right - Left, Font);
    Renderer->Draw(Bar, 0, (M.Title - Renderer->Height(Text, Font)) / 2, Text, Font);
}

TNativeFont CaptionFont(const TFrameStyle& Style) {
    TNativeFont Font;
    Font.Name = "sans";
    Font.PixelHeight = MetricsFor(Style).FontHeight;
    // The desktop's interface font at the window's scale, where it names a usable one; the
    // title is bold in it, as desktops draw titles.
    double Scale = Style.Scale > 0 ? Style.Scale : 1;
    if (!Style.FontName.empty())
        if (std::optional<TNativeFont> Desktop = DesktopFont(Style.FontName, static_cast<int>(96 * Scale + 0.5)))
            Font = *Desktop;
    Font.Bold = true;
    return Font;
}

TPixRect CaptionRect(int Width, int, const TFrameStyle& Style) noexcept {
    if (Style.Border == TNativeBorder::None) return {};
    TMetrics M = MetricsFor(Style);
    double Scale = Style.Scale > 0 ? Style.Scale : 1;
    TButtons Buttons = ButtonsOf(Style);
    int ButtonsLeft = Buttons.Count ? ButtonRect(M, Width, Buttons.Count - 1).Left : Width - M.Border;
    int Left = M.Border + Px(8, Scale), Right = ButtonsLeft - Px(4, Scale);
    if (Right <= Left) return {};
    return {Left, M.Border, Right, M.Border + M.Title};
}

TPixRect PartRect(int Width, int, TFramePart Part, const TFrameStyle& Style) noexcept {
    TMetrics M = MetricsFor(Style);
    TButtons Buttons = ButtonsOf(Style);
    for (std::size_t I = 0; I < Buttons.Count; ++I)
        if (Buttons.Parts[I] == Part) return ButtonRect(M, Width, I);
    return {};
}

TFrameMinimum FrameMinimum(const TFrameStyle& Style) noexcept {
    if (Style.Border == TNativeBorder::None) return {};
    TMetrics M = MetricsFor(Style);
    TFrameInsets In = FrameInsets(Style);
    double Scale = Style.Scale > 0 ? Style.Scale : 1;
    // The buttons, the caption's margins and room for a few letters of it (or its ellipsis).
    int Caption = Px(8, Scale) + Px(4, Scale) + Px(32, Scale);
    int Width = 2 * M.Border + static_cast<int>(ButtonsOf(Style).Count) * M.Button + Caption;
    // A client area of at least a pixel below the title bar.
    return {std::max(Width, In.Left + In.Right + 1), In.Top + In.Bottom + 1};
}

TFramePart HitTest(int Width, int Height, int X, int Y, const TFrameStyle& Style) noexcept {
    if (Style.Border == TNativeBorder::None) return TFramePart::Client;
    TMetrics M = MetricsFor(Style);
    TFrameInsets In = FrameInsets(Style);
    if (M.Sizeable) {
        // Corners reach further than the border, along both edges and into the frame.
        double Scale = Style.Scale > 0 ? Style.Scale : 1;
        int Long = std::max(M.Border, Px(16, Scale)), Thick = M.Border + Px(4, Scale);
        bool Left = X < Long, Right = X >= Width - Long, Top = Y < Long, Bottom = Y >= Height - Long;
        bool NearLeft = X < Thick, NearRight = X >= Width - Thick, NearTop = Y < Thick, NearBottom = Y >= Height - Thick;
        if ((Left && NearTop) || (Top && NearLeft)) return TFramePart::ResizeTopLeft;
        if ((Right && NearTop) || (Top && NearRight)) return TFramePart::ResizeTopRight;
        if ((Left && NearBottom) || (Bottom && NearLeft)) return TFramePart::ResizeBottomLeft;
        if ((Right && NearBottom) || (Bottom && NearRight)) return TFramePart::ResizeBottomRight;
        if (Y < M.Border) return TFramePart::ResizeTop;
        if (Y >= Height - M.Border) return TFramePart::ResizeBottom;
        if (X < M.Border) return TFramePart::ResizeLeft;
        if (X >= Width - M.Border) return TFramePart::ResizeRight;
    }
    if (X >= In.Left && X < Width - In.Right && Y >= In.Top && Y < Height - In.Bottom) return TFramePart::Client;
    TButtons Buttons = ButtonsOf(Style);
    for (std::size_t I = 0; I < Buttons.Count; ++I)
        if (Inside(ButtonRect(M, Width, I), X, Y)) return Buttons.Parts[I];
    // The title bar, and the thin border of a fixed frame: both move the window.
    return TFramePart::Caption;
}

}  // namespace keel::wayland
