/*
 * Exercises text drawing and measuring on pixel buffers in memory, along with the functions that
 * turn desktop settings and font descriptions into rendering choices, and the UTF-8 decoder. The
 * drawing tests start from a white canvas and look at the ink left on it, mostly against the
 * renderer's own measures, as exact widths depend on the installed fonts. The renderer and the
 * desktop options are shared by the whole process, so the test that changes the options resets
 * them when it ends.
 */
#include <keel/linux/Text.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace keel {
namespace {

constexpr std::uint32_t White = 0xFFFFFFFFu;

// Owns the pixels that a test draws on. Pixmap() gives a view over Words and not a copy, so the
// canvas has to outlive each pixmap taken from it.
struct TCanvas {
    int W, H;
    std::vector<std::uint32_t> Words;
    TCanvas(int Width, int Height) : W(Width), H(Height), Words(static_cast<std::size_t>(Width) * Height, White) {}
    TPixmap Pixmap() { return TPixmap::Over(Words.data(), W, H, W); }
    std::uint32_t At(int X, int Y) const { return Words[static_cast<std::size_t>(Y) * W + X]; }
    // The box around every pixel that is not white (empty when none is).
    TPixRect Inked() const {
        // Starts inside out, so the first inked pixel sets all four edges: one at 5,3 gives
        // 5,3,6,4, with Right and Bottom exclusive. With no ink, Left stays at W and Right at 0.
        TPixRect R{W, H, 0, 0};
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                if (At(X, Y) != White) R = TPixRect{std::min(R.Left, X), std::min(R.Top, Y), std::max(R.Right, X + 1),
                                                    std::max(R.Bottom, Y + 1)};
        return R;
    }
    int Count(std::uint32_t Word) const { return static_cast<int>(std::count(Words.begin(), Words.end(), Word)); }
};

// Color is 0xRRGGBB without alpha. Fully covered pixels come out opaque, so the default 0xC00000
// is looked for as 0xFFC00000 in the buffer.
TNativeFont Sans(int PixelHeight, std::uint32_t Color = 0xC00000) {
    TNativeFont F;
    F.Name = "sans";
    F.PixelHeight = PixelHeight;
    F.Color = Color;
    return F;
}

// Gives a usable reference in every case. Without a renderer it records a failure, which does not
// stop the test, and returns one that draws nothing and measures zero, so callers need no null
// check.
TTextRenderer& Renderer() {
    TTextRenderer* R = TTextRenderer::Get();
    // The libraries and a font are part of the platform's run-time requirements.
    if (!R) ADD_FAILURE() << "no text renderer (fontconfig/FreeType not loadable)";
    static struct : TTextRenderer {
        void Draw(const TPixmap&, int, int, std::string_view, const TNativeFont&) override {}
        int Width(std::string_view, const TNativeFont&) override { return 0; }
        // One entry for each byte and one for the end, so an empty text still gives a single
        // offset.
        std::vector<int> Offsets(std::string_view Text, const TNativeFont&) override {
            return std::vector<int>(Text.size() + 1, 0);
        }
        int Height(std::string_view, const TNativeFont&) override { return 0; }
    } None;
    return R ? *R : None;
}

// Loading started ahead (a form with controls, before its window exists): a window that asks
// later still gets an eventfd that says when the libraries are in, and drawing waits for them.
TEST(TextRenderer, ALoadStartedAheadTellsLaterCallersWhenItEnds) {
    TTextRenderer::StartLoading(Sans(13));
    int Fd = TTextRenderer::Preload(Sans(13));
    if (Fd >= 0) {
        // The descriptor belongs to the caller, who closes it after the wait. poll returns 1 once
        // it is readable and 0 if 20 seconds pass first, so a lost signal fails the test instead
        // of hanging it.
        pollfd P{Fd, POLLIN, 0};
        EXPECT_EQ(::poll(&P, 1, 20000), 1) << "the preload's end was never signalled";
        ::close(Fd);
        EXPECT_TRUE(TTextRenderer::Ready());
    } else {
        // A negative descriptor is right only when there is nothing left to wait for.
        EXPECT_TRUE(TTextRenderer::Ready()) << "no eventfd while the libraries are still loading";
    }
    EXPECT_GT(Renderer().Width("Ag", Sans(13)), 0);
}

TEST(TextRenderer, DrawsInTheFontColourInsideItsLineBox) {
    TCanvas C(200, 60);
    TNativeFont F = Sans(20);
    Renderer().Draw(C.Pixmap(), 10, 10, "Hg", F);
    int W = Renderer().Width("Hg", F), H = Renderer().Height("Hg", F);
    // Stops here when nothing could be measured, since the bounds below are built from W and H.
    ASSERT_GT(W, 0);
    ASSERT_GE(H, 20);
    TPixRect Ink = C.Inked();
    EXPECT_GE(Ink.Left, 10);
    EXPECT_GE(Ink.Top, 10);
    EXPECT_LE(Ink.Right, 10 + W);
    EXPECT_LE(Ink.Bottom, 10 + H);
    // The stems of H are solid: fully covered pixels in exactly the font's colour.
    EXPECT_GT(C.Count(0xFFC00000u), 20);
    // g reaches below the baseline, H's top is near the top of the line box.
    EXPECT_GT(Ink.Bottom, 10 + H * 3 / 4);
    EXPECT_LT(Ink.Top, 10 + H / 3);
}

TEST(TextRenderer, UnderlineAndStrikeOutAreLinesAcrossTheText) {
    TCanvas C(200, 60);
    TNativeFont F = Sans(20, 0x0000FF);
    F.Underline = F.StrikeOut = true;
    Renderer().Draw(C.Pixmap(), 10, 10, "..", F);  // dots: little ink of their own
    int W = Renderer().Width("..", F);
    int FullRows = 0;
    for (int Y = 0; Y < C.H; ++Y) {
        bool Full = true;
        // A row counts only if each pixel over the measured width has exactly the font's colour,
        // so the lines must span the whole text without gaps or soft edges.
        for (int X = 10; X < 10 + W; ++X) Full = Full && C.At(X, Y) == 0xFF0000FFu;
        FullRows += Full;
    }
    EXPECT_GE(FullRows, 2);  // one line below the baseline, one through the middle
}

TEST(TextRenderer, NothingIsDrawnOutsideTheClip) {
    TCanvas C(200, 60);
    // A view whose clip cuts the text in the middle, both ways.
    TPixmap View = SubPixmap(C.Pixmap(), TPixRect{20, 15, 60, 30});
    // The position is relative to the view, so the text starts at 10,7 on the canvas, above and to
    // the left of the clip, and eight wide letters carry it past the right edge.
    Renderer().Draw(View, -10, -8, "MWMWMWMW", Sans(24));
    TPixRect Ink = C.Inked();
    // Without ink the box would be 200,60,0,0, which passes all four checks below, so an empty
    // result has to stop the test here.
    ASSERT_FALSE(Ink.Empty());
    EXPECT_GE(Ink.Left, 20);
    EXPECT_GE(Ink.Top, 15);
    EXPECT_LE(Ink.Right, 60);
    EXPECT_LE(Ink.Bottom, 30);
}

TEST(TextRenderer, WiderTextMeasuresWiderAndBiggerFontsTaller) {
    TTextRenderer& R = Renderer();
    TNativeFont F = Sans(13);
    EXPECT_EQ(R.Width("", F), 0);
    EXPECT_LT(R.Width("iii", F), R.Width("WWW", F));
    EXPECT_LT(R.Width("Form", F), R.Width("Form1", F));
    EXPECT_EQ(R.Width("ab", F) + R.Width("cd", F), R.Width("abcd", F));  // no kerning, as on X11
    TNativeFont Bold = F;
    Bold.Bold = true;
    EXPECT_GT(R.Width("Form1 Form1", Bold), R.Width("Form1 Form1", F));
    EXPECT_LT(R.Height("x", F), R.Height("x", Sans(26)));
    // Bounds the line height from both sides: at least the 13 pixels asked for, but less than
    // twice that.
    EXPECT_GE(R.Height("x", F), 13);
    EXPECT_LT(R.Height("x", F), 26);
    EXPECT_EQ(R.Height("x", Sans(-13)), R.Height("x", F));  // negative heights as their size
}

TEST(TextRenderer, MissingFamilyFallsBackToTheDefault) {
    TCanvas C(200, 60);
    TNativeFont F = Sans(16);
    F.Name = "No Such Family Anywhere";
    Renderer().Draw(C.Pixmap(), 5, 5, "Form1", F);
    EXPECT_GT(Renderer().Width("Form1", F), 0);
    EXPECT_FALSE(C.Inked().Empty());
}

TEST(TextRenderer, CachesStayRightPastTheirBounds) {
    // More distinct characters than the glyph cache keeps, and more sizes than the face cache:
    // the measures after the caches started again are the measures before.
    std::string Many;
    for (char32_t Code = 0x100; Code < 0x100 + 5000; ++Code) {
        Many += static_cast<char>(0xE0 | (Code >> 12));
        Many += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Many += static_cast<char>(0x80 | (Code & 0x3F));
    }
    TTextRenderer& R = Renderer();
    int First = R.Width(Many, Sans(12));
    EXPECT_EQ(R.Width(Many, Sans(12)), First);
    // Measured before the 49 sizes from 11 to 59 and again after them, so a face for size 10 that
    // was dropped in between must measure the same when it is made again.
    int Small = R.Width("Form1", Sans(10));
    for (int Size = 11; Size < 60; ++Size) EXPECT_GT(R.Width("Form1", Sans(Size)), Small) << Size;
    EXPECT_EQ(R.Width("Form1", Sans(10)), Small);
}

TEST(TextRendering, TheDesktopsSettingsGoOverFontconfigsAndChooseFreeTypesMode) {
    TGlyphRendering Default;  // greyscale, slight: what a fontconfig without settings gives
    struct TRow {
        const char* Name;
        // The four settings are antialiasing, hinting, hint style and subpixel order. An empty one
        // means that the desktop does not mention it, which differs from an explicit false or
        // None.
        TTextOptions Desktop;
        // Load flags and render mode are compared as a pair, because FreeType hints by the first
        // and rasterises by the second. The rows fix how settings combine: without antialiasing
        // the subpixel order has no effect, and slight hinting keeps the light target even when
        // the bitmap is rendered for subpixels, while full hinting takes the LCD target of the
        // stripe direction.
        TFreeTypeMode Mode;
    } Rows[] = {
        {"nothing said", {}, {static_cast<int>(FT_LOAD_TARGET_LIGHT), FT_RENDER_MODE_NORMAL}},
        {"no antialiasing", TTextOptions{false, std::nullopt, std::nullopt, std::nullopt}, {static_cast<int>(FT_LOAD_TARGET_MONO), FT_RENDER_MODE_MONO}},
        {"no antialiasing, no hinting", TTextOptions{false, false, std::nullopt, std::nullopt},
         {FT_LOAD_NO_HINTING, FT_RENDER_MODE_MONO}},
        {"hinting off", TTextOptions{std::nullopt, false, std::nullopt, std::nullopt}, {FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL}},
        {"hint style none", TTextOptions{std::nullopt, std::nullopt, THintStyle::None, std::nullopt}, {FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL}},
        {"medium", TTextOptions{std::nullopt, std::nullopt, THintStyle::Medium, std::nullopt}, {static_cast<int>(FT_LOAD_TARGET_NORMAL), FT_RENDER_MODE_NORMAL}},
        {"full", TTextOptions{std::nullopt, std::nullopt, THintStyle::Full, std::nullopt}, {static_cast<int>(FT_LOAD_TARGET_NORMAL), FT_RENDER_MODE_NORMAL}},
        {"subpixels, slight", TTextOptions{std::nullopt, std::nullopt, std::nullopt, TSubpixelOrder::Rgb},
         {static_cast<int>(FT_LOAD_TARGET_LIGHT), FT_RENDER_MODE_LCD}},
        {"subpixels, full", TTextOptions{std::nullopt, std::nullopt, THintStyle::Full, TSubpixelOrder::Bgr},
         {static_cast<int>(FT_LOAD_TARGET_LCD), FT_RENDER_MODE_LCD}},
        {"vertical subpixels, full", TTextOptions{std::nullopt, std::nullopt, THintStyle::Full, TSubpixelOrder::VRgb},
         {static_cast<int>(FT_LOAD_TARGET_LCD_V), FT_RENDER_MODE_LCD_V}},
        {"subpixels without antialiasing", TTextOptions{false, std::nullopt, std::nullopt, TSubpixelOrder::Rgb},
         {static_cast<int>(FT_LOAD_TARGET_MONO), FT_RENDER_MODE_MONO}},
    };
    for (const TRow& R : Rows) EXPECT_EQ(FreeTypeModeFor(ResolveRendering(Default, R.Desktop)), R.Mode) << R.Name;
    // What fontconfig said stays where the desktop says nothing.
    TGlyphRendering Configured{true, true, THintStyle::Full, TSubpixelOrder::Rgb, true};
    // An explicit None replaces the configured Rgb, where an empty option would have kept it.
    TGlyphRendering R = ResolveRendering(Configured, TTextOptions{std::nullopt, std::nullopt, std::nullopt, TSubpixelOrder::None});
    EXPECT_EQ(R.HintStyle, THintStyle::Full);
    EXPECT_EQ(R.Subpixel, TSubpixelOrder::None);
    // With subpixels off, full hinting picks the normal target and not the LCD one. The configured
    // autohinter is a separate flag added on top, so it must survive a change of target.
    EXPECT_EQ(FreeTypeModeFor(R).LoadFlags, static_cast<int>(FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT));
}

TEST(TextRendering, DesktopFontDescriptionsGiveFamilyStyleAndSize) {
    struct TRow {
        const char* Text;
        int Ppi;
        // Null marks a description that must be refused: one without a size or without a family,
        // or with a size that is zero, negative or absurdly large.
        const char* Name;  // null: no font
        // Points become pixels by size * Ppi / 72, rounded: 11 at 96 gives 14.67 and so 15, and 11
        // at 192 gives 29.33 and so 29. A size in px is taken as it is, so 12px stays 12 even at
        // 192.
        int Pixels;
        // Style words are taken from the end of the family name, and Semi-Bold counts as bold and
        // Oblique as italic. After a comma, further families are dropped.
        bool Bold, Italic;
    } Rows[] = {
        {"Cantarell 11", 96, "Cantarell", 15, false, false},
        {"Cantarell 11", 192, "Cantarell", 29, false, false},
        {"Noto Sans Bold Italic 10", 96, "Noto Sans", 13, true, true},
        {"DejaVu Sans Mono Oblique 9.5", 96, "DejaVu Sans Mono", 13, false, true},
        {"Sans Semi-Bold 12px", 192, "Sans", 12, true, false},
        {"Ubuntu, Sans 12", 72, "Ubuntu", 12, false, false},
        {"  Cantarell   11  ", 96, "Cantarell", 15, false, false},
        {"Bold 10", 96, "Bold", 13, false, false},  // a family named like a style stays a family
        {"Cantarell", 96, nullptr, 0, false, false},
        {"11", 96, nullptr, 0, false, false},
        {"Cantarell 0", 96, nullptr, 0, false, false},
        {"Cantarell -3", 96, nullptr, 0, false, false},
        {"Cantarell 1e9", 96, nullptr, 0, false, false},
        {"", 96, nullptr, 0, false, false},
    };
    for (const TRow& R : Rows) {
        std::optional<TNativeFont> F = DesktopFont(R.Text, R.Ppi);
        if (!R.Name) {
            EXPECT_FALSE(F) << R.Text;
            continue;
        }
        // Must stop the test on failure, because the lines below dereference F.
        ASSERT_TRUE(F) << R.Text;
        EXPECT_EQ(F->Name, R.Name) << R.Text;
        EXPECT_EQ(F->PixelHeight, R.Pixels) << R.Text;
        EXPECT_EQ(F->Bold, R.Bold) << R.Text;
        EXPECT_EQ(F->Italic, R.Italic) << R.Text;
    }
}

// The desktop's settings reach glyphs already cached: drawn again by the new settings.
TEST(TextRenderer, FollowsTheDesktopsAntialiasingAndSubpixelSettings) {
    // Resets the options on every way out of the test, an early return or an exception included.
    // Otherwise later tests would draw with whatever was set last.
    struct TReset {
        ~TReset() { TTextRenderer::SetDesktopOptions({}); }
    } Reset;
    // Sets the options before drawing, and takes a fresh canvas each time so that one run's ink
    // never blends with another's.
    auto Draw = [](const TTextOptions& O) {
        TTextRenderer::SetDesktopOptions(O);
        auto C = std::make_unique<TCanvas>(120, 40);
        // Black on white matters here: plain antialiasing then mixes all three channels equally,
        // so any pixel that is not grey must come from subpixel rendering.
        Renderer().Draw(C->Pixmap(), 4, 4, "Hamburgefonts", Sans(16, 0x000000));
        return C;
    };
    auto Grey = [](std::uint32_t P) { return (P & 0xFF) == ((P >> 8) & 0xFF) && (P & 0xFF) == ((P >> 16) & 0xFF); };
    auto Count = [](const TCanvas& C, auto&& Predicate) {
        return static_cast<int>(std::count_if(C.Words.begin(), C.Words.end(), Predicate));
    };
    // Neither untouched background nor fully covered, so a blend of the two.
    auto Partial = [](std::uint32_t P) { return P != White && P != 0xFF000000u; };
    // Default: greyscale antialiasing, partly covered pixels all grey.
    auto Plain = Draw({});
    EXPECT_GT(Count(*Plain, Partial), 20);
    EXPECT_EQ(Count(*Plain, [&](std::uint32_t P) { return !Grey(P); }), 0);
    // No antialiasing: every pixel is the text's colour or the background.
    EXPECT_EQ(Count(*Draw(TTextOptions{false, std::nullopt, std::nullopt, std::nullopt}), Partial), 0);
    // Subpixels: coloured fringes, opposite for the two stripe orders.
    auto Rgb = Draw(TTextOptions{std::nullopt, std::nullopt, std::nullopt, TSubpixelOrder::Rgb});
    auto Bgr = Draw(TTextOptions{std::nullopt, std::nullopt, std::nullopt, TSubpixelOrder::Bgr});
    EXPECT_GT(Count(*Rgb, [&](std::uint32_t P) { return !Grey(P); }), 20);
    int Swapped = 0, Coloured = 0;
    for (std::size_t I = 0; I < Rgb->Words.size(); ++I) {
        std::uint32_t A = Rgb->Words[I], B = Bgr->Words[I];
        // A grey pixel looks the same with red and blue exchanged, so it would count as swapped
        // without proving anything.
        if (Grey(A)) continue;
        ++Coloured;
        // The same pixel in the other stripe order must have red and blue exchanged. Green is not
        // compared.
        if ((A & 0xFF) == ((B >> 16) & 0xFF) && ((A >> 16) & 0xFF) == (B & 0xFF)) ++Swapped;
    }
    // Leaves room for a few pixels that differ: of 200 coloured ones, at least 181 must be
    // swapped.
    EXPECT_GT(Swapped, Coloured * 9 / 10) << Swapped << " of " << Coloured;
    // And back: the same pixels as at first.
    EXPECT_EQ(Draw({})->Words, Plain->Words);
}

TEST(TextRenderer, MalformedUtf8DecodesAsReplacementCharacters) {
    struct TRow {
        const char* Name;
        std::string Bytes;
        std::u32string Expected;
    };
    // The expected strings also fix how many replacements a bad sequence gives. A valid start that
    // is cut short becomes one, so E2 82 gives a single U+FFFD. Where the second byte is not
    // allowed after the lead, each byte gives its own: 80 cannot follow E0, so E0 80 AF gives
    // three. A character after a cut sequence is kept, as the z shows.
    const TRow Rows[] = {
        {"ascii and two-, three-, four-byte forms", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
        {"truncated at the end", "a\xE2\x82", U"a\uFFFD"},
        {"truncated four-byte", "\xF0\x9F\x98", U"\uFFFD"},
        {"truncated before ascii", "\xE2\x82z", U"\uFFFDz"},
        {"lone continuation", "\x80x\xBF", U"\uFFFDx\uFFFD"},
        {"overlong two-byte", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", U"\uFFFD"},
    };
    for (const TRow& Row : Rows) {
        // An exact-size allocation, so reading past the view is caught under the sanitizer.
        auto Copy = std::make_unique<char[]>(Row.Bytes.size());
        std::memcpy(Copy.get(), Row.Bytes.data(), Row.Bytes.size());
        std::string_view View(Copy.get(), Row.Bytes.size());
        std::u32string Got;
        // The loop has no step of its own: DecodeUtf8 moves Pos past the bytes it used, and has to
        // move it by at least one even on bad input, or the loop would never end.
        for (std::size_t Pos = 0; Pos < View.size();) Got += DecodeUtf8(View, Pos);
        EXPECT_EQ(Got, Row.Expected) << Row.Name;
        // Drawn and measured as those characters.
        TNativeFont F = Sans(14);
        // EF BF BD is U+FFFD in UTF-8. Its width is measured, since it depends on the font.
        int Replacement = Renderer().Width("\xEF\xBF\xBD", F);
        int Expected = 0;
        for (char32_t Code : Row.Expected)
            if (Code == 0xFFFD) Expected += Replacement;
        std::string Valid;
        // Keeps only the ASCII bytes, which stand for themselves in every row, whatever surrounds
        // them.
        for (char C : Row.Bytes)
            if (static_cast<unsigned char>(C) < 0x80) Valid += C;
        // Leaves out the row of valid multi-byte forms, recognised by its é: those characters are
        // neither replacements nor ASCII, so the sum would miss their widths.
        if (Row.Expected.find(U'\u00E9') == std::u32string::npos) {
            // Widths can be added up in any order because there is no kerning. For 80 x BF the
            // text must be as wide as two replacement characters and an x.
            EXPECT_EQ(Renderer().Width(View, F), Expected + Renderer().Width(Valid, F)) << Row.Name;
        }
        TCanvas C(120, 30);
        Renderer().Draw(C.Pixmap(), 2, 2, View, F);
        // Malformed bytes must leave something visible, so even a row made up only of bad input
        // has to put ink on the canvas.
        EXPECT_FALSE(C.Inked().Empty()) << Row.Name;
    }
}

}  // namespace
}  // namespace keel
