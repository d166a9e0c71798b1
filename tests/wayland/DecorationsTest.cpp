/*
 * Checks the window frame that is drawn around the client area: its insets, the part under a
 * point, its pixels, the area a change repaints, its least size and its caption font. Frames are
 * painted into plain memory held by a TWindow, which starts out filled with Sentinel, so a test
 * can read back which pixels were touched and in what colour. Styles come from Style() and are
 * then varied field by field. Looks for pixels in the caption's text colour are skipped when
 * TTextRenderer::Get() gives no renderer. The source of the system colours is shared by the whole
 * program; TDarkDesktop replaces it and clears it again when destroyed.
 */
#include <keel/wayland/Decorations.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <keel/graphics/Graphics.h>
#include <keel/linux/DesktopSettings.h>
#include <keel/linux/Text.h>

namespace keel::wayland {
namespace {

constexpr std::uint32_t Sentinel = 0x00ABCDEF;  // no alpha: nothing the frame paints

// A picture in memory, stored row by row as 0xAARRGGBB words. What is painted through Pixmap()
// lands in Words, so the window has to outlive the pixmap. At and Count do not clip: coordinates
// must lie inside W by H.
struct TWindow {
    int W, H;
    std::vector<std::uint32_t> Words;
    TWindow(int Width, int Height) : W(Width), H(Height), Words(static_cast<std::size_t>(Width) * Height, Sentinel) {}
    TPixmap Pixmap() { return TPixmap::Over(Words.data(), W, H, W); }
    std::uint32_t At(int X, int Y) const { return Words[static_cast<std::size_t>(Y) * W + X]; }
    // Right and Bottom are exclusive, as in the other rectangles here. The whole word has to
    // match, alpha included, so an edge pixel blended with its background is not counted.
    int Count(TPixRect R, std::uint32_t Word) const {
        int N = 0;
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            for (int X = R.Left; X < R.Right; ++X) N += At(X, Y) == Word;
        return N;
    }
    // Written as a PPM into $KEEL_FRAME_DUMP when set, to look at.
    void Dump(const char* Name) const {
        const char* Dir = std::getenv("KEEL_FRAME_DUMP");
        if (!Dir) return;
        std::string Path = std::string(Dir) + "/" + Name + ".ppm";
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        if (!F) return;
        std::fprintf(F, "P6\n%d %d\n255\n", W, H);
        // PPM has no alpha, so the top byte is dropped and red, green and blue are written in that
        // order. An unpainted client area shows up as the sentinel's colour, AB CD EF.
        for (std::uint32_t P : Words) {
            unsigned char Rgb[3] = {static_cast<unsigned char>(P >> 16), static_cast<unsigned char>(P >> 8),
                                    static_cast<unsigned char>(P)};
            std::fwrite(Rgb, 1, 3, F);
        }
        std::fclose(F);
    }
};

// Fields not set here keep their defaults; the tests count on the system menu and the maximise box
// being on unless they switch them off.
TFrameStyle Style(TNativeBorder Border, double Scale = 1, bool Maximized = false) {
    TFrameStyle S;
    S.Caption = "Form1";
    S.Border = Border;
    S.Scale = Scale;
    S.Maximized = Maximized;
    S.Active = true;
    return S;
}

TEST(WaylandFrame, InsetsPerBorderAndScale) {
    struct TRow {
        TNativeBorder Border;
        double Scale;
        bool Maximized;
        TFrameInsets Expected;
    };
    // The top inset is the border plus the title bar, the others are the border alone. Sizeable at
    // 1x is 4 + 24 = 28, at 1.5x it is 6 + 36 = 42. Maximised drops the border and keeps the
    // title: 24. The tool windows have a lower title of 18, so ToolWindow gives 1 + 18 = 19 and
    // SizeToolWin at 2x gives 8 + 36 = 44.
    const TRow Rows[] = {
        {TNativeBorder::None, 1, false, {0, 0, 0, 0}},
        {TNativeBorder::None, 2, false, {0, 0, 0, 0}},
        {TNativeBorder::Sizeable, 1, false, {4, 28, 4, 4}},
        {TNativeBorder::Sizeable, 2, false, {8, 56, 8, 8}},
        {TNativeBorder::Sizeable, 1.5, false, {6, 42, 6, 6}},
        {TNativeBorder::Sizeable, 1, true, {0, 24, 0, 0}},
        {TNativeBorder::Sizeable, 2, true, {0, 48, 0, 0}},
        {TNativeBorder::Single, 1, false, {1, 25, 1, 1}},
        {TNativeBorder::Single, 2, false, {2, 50, 2, 2}},
        {TNativeBorder::Dialog, 1, false, {2, 26, 2, 2}},
        {TNativeBorder::ToolWindow, 1, false, {1, 19, 1, 1}},
        {TNativeBorder::SizeToolWin, 2, false, {8, 44, 8, 8}},
    };
    for (const TRow& Row : Rows) {
        TFrameInsets I = FrameInsets(Style(Row.Border, Row.Scale, Row.Maximized));
        EXPECT_EQ(I.Left, Row.Expected.Left) << static_cast<int>(Row.Border) << " x" << Row.Scale << " " << Row.Maximized;
        EXPECT_EQ(I.Top, Row.Expected.Top) << static_cast<int>(Row.Border) << " x" << Row.Scale << " " << Row.Maximized;
        EXPECT_EQ(I.Right, Row.Expected.Right) << static_cast<int>(Row.Border) << " x" << Row.Scale;
        EXPECT_EQ(I.Bottom, Row.Expected.Bottom) << static_cast<int>(Row.Border) << " x" << Row.Scale;
    }
}

TEST(WaylandFrame, HitTestFindsEdgesCornersButtonsCaptionAndClient) {
    using P = TFramePart;
    struct TRow {
        const char* Name;
        TFrameStyle Style;
        int W, H, X, Y;
        P Expected;
    };
    // A dialog has a 2 pixel border, so its close button spans x 262 to 298 with its middle at
    // 280. The point 244 is where a maximise button would have its middle, and has to count as
    // caption.
    TFrameStyle Dialog = Style(TNativeBorder::Dialog);
    TFrameStyle NoMenu = Style(TNativeBorder::Sizeable);
    // Without the system menu the close button goes too, so the point that hits it in a plain
    // sizeable frame falls on the caption.
    NoMenu.SystemMenu = false;
    TFrameStyle NoMax = Style(TNativeBorder::Single);
    // The minimise button moves up beside the close button when there is no maximise box. With a
    // border of 1 the close button takes x 263 to 299, so 262 is the last column of the minimise
    // button.
    NoMax.MaximizeBox = false;
    // The three buttons of the sizeable frame span x 188 to 224, 224 to 260 and 260 to 296, and
    // the points 206, 242 and 278 are their middles. A corner reaches further along the edges than
    // the border is thick: (12, 1) and (2, 14) both belong to the top-left one.
    const TRow Rows[] = {
        // Sizeable, 300x200: border 4, title 24 (y 4..28), buttons 36 wide ending at x 296.
        {"top-left corner", Style(TNativeBorder::Sizeable), 300, 200, 0, 0, P::ResizeTopLeft},
        {"top-left corner along the top", Style(TNativeBorder::Sizeable), 300, 200, 12, 1, P::ResizeTopLeft},
        {"top-left corner along the side", Style(TNativeBorder::Sizeable), 300, 200, 2, 14, P::ResizeTopLeft},
        {"top-left corner deeper than the border", Style(TNativeBorder::Sizeable), 300, 200, 6, 6, P::ResizeTopLeft},
        {"top-right corner", Style(TNativeBorder::Sizeable), 300, 200, 299, 0, P::ResizeTopRight},
        {"bottom-left corner", Style(TNativeBorder::Sizeable), 300, 200, 0, 199, P::ResizeBottomLeft},
        {"bottom-right corner", Style(TNativeBorder::Sizeable), 300, 200, 290, 198, P::ResizeBottomRight},
        {"top edge", Style(TNativeBorder::Sizeable), 300, 200, 100, 0, P::ResizeTop},
        {"bottom edge", Style(TNativeBorder::Sizeable), 300, 200, 100, 197, P::ResizeBottom},
        {"left edge", Style(TNativeBorder::Sizeable), 300, 200, 3, 100, P::ResizeLeft},
        {"right edge", Style(TNativeBorder::Sizeable), 300, 200, 296, 100, P::ResizeRight},
        {"close", Style(TNativeBorder::Sizeable), 300, 200, 278, 16, P::CloseButton},
        {"maximise", Style(TNativeBorder::Sizeable), 300, 200, 242, 16, P::MaximizeButton},
        {"minimise", Style(TNativeBorder::Sizeable), 300, 200, 206, 16, P::MinimizeButton},
        {"caption", Style(TNativeBorder::Sizeable), 300, 200, 100, 16, P::Caption},
        {"client's corner", Style(TNativeBorder::Sizeable), 300, 200, 4, 28, P::Client},
        {"client", Style(TNativeBorder::Sizeable), 300, 200, 150, 100, P::Client},
        // Scale 2: everything doubles.
        {"x2 close", Style(TNativeBorder::Sizeable, 2), 600, 400, 556, 32, P::CloseButton},
        {"x2 top edge", Style(TNativeBorder::Sizeable, 2), 600, 400, 300, 7, P::ResizeTop},
        {"x2 client", Style(TNativeBorder::Sizeable, 2), 600, 400, 8, 56, P::Client},
        // Maximised: no resize edges, buttons up to the window's edge.
        {"maximised top-left", Style(TNativeBorder::Sizeable, 1, true), 300, 200, 0, 0, P::Caption},
        {"maximised close in the corner", Style(TNativeBorder::Sizeable, 1, true), 300, 200, 299, 0, P::CloseButton},
        {"maximised right side", Style(TNativeBorder::Sizeable, 1, true), 300, 200, 299, 100, P::Client},
        // Fixed borders: no resize; the border moves the window like the title bar.
        {"single border", Style(TNativeBorder::Single), 300, 200, 0, 100, P::Caption},
        {"single corner", Style(TNativeBorder::Single), 300, 200, 0, 0, P::Caption},
        {"single without maximise box", NoMax, 300, 200, 262, 13, P::MinimizeButton},
        {"dialog: close only", Dialog, 300, 200, 280, 14, P::CloseButton},
        {"dialog: no maximise", Dialog, 300, 200, 244, 14, P::Caption},
        {"no system menu: no buttons", NoMenu, 300, 200, 278, 16, P::Caption},
        {"tool window close", Style(TNativeBorder::ToolWindow), 300, 200, 286, 10, P::CloseButton},
        {"tool window: no maximise", Style(TNativeBorder::ToolWindow), 300, 200, 260, 10, P::Caption},
        {"no border", Style(TNativeBorder::None), 300, 200, 0, 0, P::Client},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(static_cast<int>(HitTest(Row.W, Row.H, Row.X, Row.Y, Row.Style)), static_cast<int>(Row.Expected))
            << Row.Name;
}

TEST(WaylandFrame, PaintsAroundTheClientAreaWithTheCaptionInTheTitleBar) {
    for (double Scale : {1.0, 2.0}) {
        for (bool Active : {true, false}) {
            TFrameStyle S = Style(TNativeBorder::Sizeable, Scale);
            S.Active = Active;
            S.Hot = TFramePart::CloseButton;
            TFrameInsets In = FrameInsets(S);
            // Sized from the client area outwards: 243 x 109 at 1x makes a window of 251 x 141, at
            // 2x 486 x 218 makes one of 502 x 282.
            int W = In.Left + In.Right + static_cast<int>(243 * Scale), H = In.Top + In.Bottom + static_cast<int>(109 * Scale);
            TWindow Win(W, H);
            PaintFrame(Win.Pixmap(), S);
            TPixRect Client{In.Left, In.Top, W - In.Right, H - In.Bottom};
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X) {
                    bool InClient = X >= Client.Left && X < Client.Right && Y >= Client.Top && Y < Client.Bottom;
                    // The equality works both ways: a frame pixel left unpainted fails, and so
                    // does a client pixel painted over. ASSERT stops at the first one instead of
                    // reporting thousands.
                    ASSERT_EQ(Win.At(X, Y) == Sentinel, InClient) << X << "," << Y << " x" << Scale;
                }
            // The caption's colour in the title bar's left part.
            TPixRect Caption{In.Left, In.Left, W / 2, In.Top};
            // ColorToNative gives the colour without alpha, while painted words are opaque, so the
            // alpha is added before comparing whole words. In.Left serves as the top border's
            // thickness in the rectangles here, as the border is equally thick on all sides.
            std::uint32_t Text = 0xFF000000u | ColorToNative(Active ? clCaptionText : clInactiveCaptionText);
            if (TTextRenderer::Get()) {
                // The number of pixels in a glyph grows with the square of the scale, and so does
                // the bound: more than 10 at 1x, more than 40 at 2x.
                EXPECT_GT(Win.Count(Caption, Text), 10 * Scale * Scale) << Scale << Active;
            }
            // The close button lit under the pointer.
            EXPECT_GT(Win.Count(TPixRect{W - In.Right - 10, In.Left, W - In.Right, In.Top}, 0xFFE81123u), 0);
            std::string Name = std::string("frame-x") + std::to_string(static_cast<int>(Scale)) + (Active ? "-active" : "-inactive");
            Win.Dump(Name.c_str());
        }
    }
}

// The system colours as a dark desktop gives them, for as long as it lives.
struct TDarkDesktop {
    // Answers false, with Rgb left as it was, for an index beyond the palette or one the palette
    // has no colour for. It is static because the source is installed as a plain function pointer.
    static bool Source(std::uint32_t Index, std::uint32_t& Rgb) noexcept {
        std::optional<std::uint32_t> V = Index < DarkPalette().size() ? DarkPalette()[Index] : std::nullopt;
        if (V) Rgb = *V;
        return V.has_value();
    }
    TDarkDesktop() { SetSystemColorSource(&Source); }
    // Clears the source instead of putting back an earlier one, so two of these must not overlap.
    ~TDarkDesktop() { SetSystemColorSource(nullptr); }
    // A copy would clear the source in its destructor while the first object still counted on it.
    TDarkDesktop(const TDarkDesktop&) = delete;
    TDarkDesktop& operator=(const TDarkDesktop&) = delete;
};

// The colour halfway between two 0xRRGGBB.
std::uint32_t Mix2(std::uint32_t A, std::uint32_t B) {
    // Each 8-bit channel is averaged by itself, so that no carry runs into the next one. Halves
    // round down: 0x00 and 0xFF give 0x7F.
    std::uint32_t R = 0;
    for (int Shift = 0; Shift <= 16; Shift += 8) R |= ((((A >> Shift) & 0xFF) + ((B >> Shift) & 0xFF)) / 2) << Shift;
    return R;
}

// Allows each channel to be off by up to 6, as a gradient seldom has the exact end colour at the
// point looked at: 0xFF102030 is near 0x162636 but not near 0x172636. Word has to be opaque; the
// top byte of Rgb is not looked at.
bool Near(std::uint32_t Word, std::uint32_t Rgb) {
    for (int Shift = 0; Shift <= 16; Shift += 8)
        if (std::abs(static_cast<int>((Word >> Shift) & 0xFF) - static_cast<int>((Rgb >> Shift) & 0xFF)) > 6) return false;
    return (Word >> 24) == 0xFF;
}

TEST(WaylandFrame, TakesItsColoursFromTheSystemColoursAsTheyAreAtEachPaint) {
    // The look's own colours, then a dark desktop's, then the look's again: each paint shows the
    // colours of its moment, the bar running from the caption colour to its gradient colour, and
    // the close button stays red under the pointer in either.
    for (int Step = 0; Step < 3; ++Step) {
        // Filled in the second step alone and destroyed at the end of each round, so the third
        // step runs with the look's own colours again. A frame that kept colours from an earlier
        // paint would fail there.
        std::optional<TDarkDesktop> Dark;
        if (Step == 1) Dark.emplace();
        for (bool Active : {true, false}) {
            TFrameStyle S = Style(TNativeBorder::Sizeable);
            S.Active = Active;
            S.Hot = TFramePart::CloseButton;
            TWindow Win(300, 120);
            PaintFrame(Win.Pixmap(), S);
            std::uint32_t Bar = ColorToNative(Active ? clActiveCaption : clInactiveCaption);
            std::uint32_t BarEnd = ColorToNative(Active ? clGradientActiveCaption : clGradientInactiveCaption);
            std::uint32_t Text = ColorToNative(Active ? clCaptionText : clInactiveCaptionText);
            if (Step == 1) {
                // Entries 2 and 3 of the palette are the ones behind clActiveCaption and
                // clInactiveCaption.
                EXPECT_EQ(Bar, *DarkPalette()[Active ? 2 : 3]);
                // The sum of the three channels is a rough brightness: a dark bar averages below
                // 0x50 per channel, a light one above 0x90.
                EXPECT_LT((Bar >> 16) + ((Bar >> 8) & 0xFF) + (Bar & 0xFF), 3u * 0x50) << "a dark title bar";
            } else {
                EXPECT_GT((Bar >> 16) + ((Bar >> 8) & 0xFF) + (Bar & 0xFF), 3u * 0x90) << "a light title bar";
            }
            // The gradient runs across the window's width. Column 6 of 300 is 2% of the way along,
            // which moves a channel by 5 at the most and so stays within what Near allows; column
            // 150 is the middle, hence the mix of both ends.
            EXPECT_PRED2(Near, Win.At(6, 10), Bar) << Step << Active;          // before the caption
            EXPECT_PRED2(Near, Win.At(2, 60), Bar) << Step << Active;          // the left border
            EXPECT_PRED2(Near, Win.At(297, 60), BarEnd) << Step << Active;     // the right border
            EXPECT_PRED2(Near, Win.At(150, 117), Mix2(Bar, BarEnd)) << Step;   // the bottom, halfway
            // These ten columns lie inside the close button, which spans x 260 to 296.
            EXPECT_GT(Win.Count(TPixRect{292 - 10, 4, 292, 28}, 0xFFE81123u), 0) << Step << Active;
            if (TTextRenderer::Get()) {
                EXPECT_GT(Win.Count(TPixRect{4, 4, 150, 28}, 0xFF000000u | Text), 5) << Step << Active;
            }
            Win.Dump((std::string("frame-colours-") + std::to_string(Step) + (Active ? "-active" : "-inactive")).c_str());
        }
    }
}

TEST(WaylandFrame, LongCaptionStopsBeforeTheButtons) {
    TFrameStyle S = Style(TNativeBorder::Sizeable);
    TWindow Short(300, 80), Long(300, 80);
    PaintFrame(Short.Pixmap(), S);
    // 400 wide letters are far more than 300 pixels can hold, so the caption has to be cut.
    std::string Caption(400, 'W');
    S.Caption = Caption;
    PaintFrame(Long.Pixmap(), S);
    TFrameInsets In = FrameInsets(S);
    // The buttons (3 x 36 at the right) and a little space before them are the same either way.
    TPixRect Buttons{300 - In.Right - 3 * 36 - 4, 0, 300, In.Top};
    // The compared area starts at x 300 - 4 - 108 - 4 = 184. The frames differ in nothing but the
    // caption, so one differing pixel here means that text ran into the buttons or the gap before
    // them.
    for (int Y = Buttons.Top; Y < Buttons.Bottom; ++Y)
        for (int X = Buttons.Left; X < Buttons.Right; ++X) ASSERT_EQ(Long.At(X, Y), Short.At(X, Y)) << X << "," << Y;
    if (TTextRenderer::Get()) {
        std::uint32_t Text = 0xFF000000u | ColorToNative(clCaptionText);
        // The other half of the rule: the caption must fill the room it has, so some of its text
        // has to show in the last 34 columns before the gap, x 150 to 184.
        EXPECT_GT(Long.Count(TPixRect{150, 4, 184, 28}, Text), 0);  // text up to there
    }
    Long.Dump("frame-long-caption");
}

TEST(WaylandFrame, ButtonGlyphsAndStatesForTheLook) {
    // Not a check of pixels: frames to look at when KEEL_FRAME_DUMP is set (maximised, pressed,
    // a dialog, a tool window), painted without faults under the sanitizers either way.
    struct TRow {
        const char* Name;
        TFrameStyle Style;
        int W, H;
    };
    TFrameStyle Max = Style(TNativeBorder::Sizeable, 2, true);
    Max.Hot = TFramePart::MaximizeButton;
    TFrameStyle Pressed = Style(TNativeBorder::Sizeable, 1);
    Pressed.Pressed = TFramePart::MinimizeButton;
    Pressed.Hot = TFramePart::MinimizeButton;
    TFrameStyle Dialog = Style(TNativeBorder::Dialog, 2);
    Dialog.Caption = "Message";
    TFrameStyle Tool = Style(TNativeBorder::ToolWindow, 1);
    // The 10 x 10 frame is smaller than its own insets, which take 32 of its height, so it has no
    // client area at all; painting it must still keep to the 100 words it was given.
    const TRow Rows[] = {
        {"frame-x2-maximised", Max, 500, 120},
        {"frame-x1-pressed", Pressed, 260, 80},
        {"frame-x2-dialog", Dialog, 300, 120},
        {"frame-x1-tool", Tool, 200, 60},
        {"frame-tiny", Style(TNativeBorder::Sizeable, 1), 10, 10},
    };
    for (const TRow& Row : Rows) {
        TWindow Win(Row.W, Row.H);
        PaintFrame(Win.Pixmap(), Row.Style);
        Win.Dump(Row.Name);
    }
    // Maximised, the maximise button shows the restore symbol instead.
    TFrameStyle Normal = Style(TNativeBorder::Sizeable, 1), Maximized = Style(TNativeBorder::Sizeable, 1, true);
    Normal.Border = TNativeBorder::Single;  // a fixed frame keeps the buttons where maximised ones are
    TWindow A(200, 40), B(200, 40);
    PaintFrame(A.Pixmap(), Normal);
    PaintFrame(B.Pixmap(), Maximized);
    // Each one's maximise button: 36 wide, left of the close button; compared at the same offsets.
    TPixRect InA{200 - 1 - 72, 1, 200 - 1 - 36, 25}, InB{200 - 72, 0, 200 - 36, 24};
    int Differ = 0;
    for (int Y = 0; Y < 24; ++Y)
        for (int X = 0; X < 36; ++X) Differ += A.At(InA.Left + X, InA.Top + Y) != B.At(InB.Left + X, InB.Top + Y);
    EXPECT_GT(Differ, 4);
}

// What a change of the hot or pressed part repaints (PartRect) covers every pixel that looks
// different, and is empty where nothing does.
TEST(WaylandFrame, PartRectCoversWhatAHotOrPressedChangeShows) {
    struct TRow {
        const char* Name;
        TFramePart From, To;
        bool Pressed;  // the change is of the pressed part, not the hot one
        double Scale;
        bool Shows;  // some pixel looks different
    };
    // Client stands for no button being pressed. The caption and the resize edges look the same
    // whether hot or not, so the two rows that move between them expect no difference.
    const TRow Rows[] = {
        {"caption to close", TFramePart::Caption, TFramePart::CloseButton, false, 1, true},
        {"close to maximise", TFramePart::CloseButton, TFramePart::MaximizeButton, false, 1, true},
        {"minimise to caption at x2", TFramePart::MinimizeButton, TFramePart::Caption, false, 2, true},
        {"caption to an edge", TFramePart::Caption, TFramePart::ResizeTop, false, 1, false},
        {"an edge to a corner", TFramePart::ResizeLeft, TFramePart::ResizeBottomRight, false, 1, false},
        {"close pressed and released", TFramePart::CloseButton, TFramePart::Client, true, 1, true},
        {"maximise pressed at x1.5", TFramePart::Client, TFramePart::MaximizeButton, true, 1.5, true},
    };
    for (const TRow& Row : Rows) {
        // Both styles start out equal and differ in the one field under test, From in A and To in
        // B, so any pixel that differs comes from that change.
        TFrameStyle A = Style(TNativeBorder::Sizeable, Row.Scale), B = A;
        (Row.Pressed ? A.Pressed : A.Hot) = Row.From;
        (Row.Pressed ? B.Pressed : B.Hot) = Row.To;
        int W = static_cast<int>(300 * Row.Scale), H = static_cast<int>(120 * Row.Scale);
        TWindow PA(W, H), PB(W, H);
        PaintFrame(PA.Pixmap(), A);
        PaintFrame(PB.Pixmap(), B);
        // A serves for both rectangles, since the hot and pressed parts do not move the buttons.
        TPixRect R1 = PartRect(W, H, Row.From, A), R2 = PartRect(W, H, Row.To, A);
        auto Inside = [](TPixRect R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; };
        int Differ = 0, Outside = 0;
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                if (PA.At(X, Y) != PB.At(X, Y)) {
                    ++Differ;
                    // Counts a differing pixel that neither rectangle covers; repainting just
                    // those two areas would leave it stale on the screen.
                    Outside += !Inside(R1, X, Y) && !Inside(R2, X, Y);
                }
        EXPECT_EQ(Outside, 0) << Row.Name;
        EXPECT_EQ(Differ > 0, Row.Shows) << Row.Name;
        // Where nothing changes both rectangles must be empty, so that moving the pointer between
        // such parts repaints nothing.
        EXPECT_EQ(!R1.Empty() || !R2.Empty(), Row.Shows) << Row.Name;
    }
}

// At its least size a frame still shows every button whole, apart, and a caption before them.
TEST(WaylandFrame, LeastSizeKeepsButtonsAndCaption) {
    const TFramePart Buttons[] = {TFramePart::CloseButton, TFramePart::MaximizeButton, TFramePart::MinimizeButton};
    for (TNativeBorder Border : {TNativeBorder::Sizeable, TNativeBorder::Single, TNativeBorder::Dialog,
                                 TNativeBorder::SizeToolWin})
        for (double Scale : {1.0, 1.5, 2.0}) {
            TFrameStyle S = Style(Border, Scale);
            TFrameMinimum Least = FrameMinimum(S);
            TFrameInsets In = FrameInsets(S);
            // Leaves at least one row for the client area.
            EXPECT_GT(Least.Height, In.Top + In.Bottom) << static_cast<int>(Border) << " x" << Scale;
            // Starts at the right edge and moves left with each button found, ending at the left
            // side of the outermost one.
            int Leftmost = Least.Width;
            for (TFramePart Part : Buttons) {
                TPixRect R = PartRect(Least.Width, Least.Height, Part, S);
                // A button that this border does not have, such as a dialog's maximise button,
                // gives an empty rectangle and is passed over.
                if (R.Empty()) continue;
                Leftmost = std::min(Leftmost, R.Left);
                // Asking HitTest about the middle of each rectangle ties the two functions
                // together: if buttons overlapped or were laid out differently in one of them,
                // another part would come back.
                EXPECT_EQ(HitTest(Least.Width, Least.Height, (R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2, S), Part)
                    << static_cast<int>(Border) << " x" << Scale;
            }
            // Room for the caption: at least 32 logical pixels between the border and the buttons.
            EXPECT_GE(Leftmost - In.Left, static_cast<int>(32 * Scale)) << static_cast<int>(Border) << " x" << Scale;
            // The point halfway between the left border and the outermost button, at half the
            // title bar's height: for Sizeable at 1x, y = (4 + 28) / 2 = 16.
            EXPECT_EQ(HitTest(Least.Width, Least.Height, (In.Left + Leftmost) / 2, (In.Left + In.Top) / 2, S), TFramePart::Caption)
                << static_cast<int>(Border) << " x" << Scale;
        }
}

}  // namespace
}  // namespace keel::wayland

namespace keel::wayland {
namespace {

// The caption is bold in the desktop's interface font at the window's scale; without one, or
// with one that names no usable size, in the frame's own.
TEST(WaylandFrame, CaptionFontIsTheDesktopsInterfaceFont) {
    struct TRow {
        const char* Case;
        const char* FontName;
        double Scale;
        const char* Family;
        // The size in the name is in points, and the heights follow from 96 pixels per inch: 11 x
        // 96 / 72 = 14.67 rounds to 15, and twice that, 29.33, to 29.
        int PixelHeight;  // 0: the frame's own size
    } Rows[] = {
        {"none: the frame's own", "", 1, "sans", 0},
        {"Cantarell 11 at 1x", "Cantarell 11", 1, "Cantarell", 15},
        {"Cantarell 11 at 2x", "Cantarell 11", 2, "Cantarell", 29},
        {"no size: the frame's own", "Cantarell", 1, "sans", 0},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Case);
        // Hides the helper function of the same name within the loop, so the fields are set by
        // hand.
        TFrameStyle Style;
        Style.Caption = "Form1";
        Style.Scale = R.Scale;
        // Taken before FontName is set, so it is the frame's own font at this scale, the measure
        // for rows with a PixelHeight of 0.
        TNativeFont Own = CaptionFont(Style);
        Style.FontName = R.FontName;
        TNativeFont Font = CaptionFont(Style);
        // A name without a size is dropped as a whole: "Cantarell" alone gives the family "sans",
        // not Cantarell at the frame's own size.
        EXPECT_EQ(Font.Name, R.Family);
        EXPECT_EQ(Font.PixelHeight, R.PixelHeight ? R.PixelHeight : Own.PixelHeight);
        EXPECT_TRUE(Font.Bold);
    }
}

}  // namespace
}  // namespace keel::wayland
