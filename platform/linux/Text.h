// The Linux back ends' text: rasterised by the platform itself, with fontconfig (matching a
// family to a font file) and FreeType (glyphs), loaded when text is first drawn or measured, so
// a window without text never loads them. Both Linux back ends draw and measure with it, so
// text has the same metrics under X11 and Wayland by construction.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <keel/backend/Backend.h>
#include <keel/linux/DesktopSettings.h>
#include <keel/linux/Pixmap.h>
#include <keel/objects/Utf8.h>

namespace keel {

// How the desktop asks text to be rendered. Each setting it gives overrides fontconfig's result
// for the font's pattern; what it does not give is fontconfig's.
struct TTextOptions {
    std::optional<bool> Antialias;
    std::optional<bool> Hinting;
    std::optional<THintStyle> HintStyle;
    std::optional<TSubpixelOrder> Subpixel;
    bool operator==(const TTextOptions&) const = default;
};

// The rendering fontconfig's match gave a font (its FC_ANTIALIAS, FC_HINTING, FC_HINT_STYLE,
// FC_RGBA, FC_AUTOHINT), with the desktop's settings over it.
struct TGlyphRendering {
    bool Antialias = true;
    bool Hinting = true;
    THintStyle HintStyle = THintStyle::Slight;
    TSubpixelOrder Subpixel = TSubpixelOrder::None;
    bool AutoHint = false;
    bool operator==(const TGlyphRendering&) const = default;
};
TGlyphRendering ResolveRendering(TGlyphRendering FontConfig, const TTextOptions& Desktop) noexcept;

// FreeType's load flags and render mode for a rendering (as FT_LOAD_* and FT_RENDER_MODE_*
// values): no hinting, light (slight), normal (medium; full without subpixels), the subpixel
// targets (full with subpixels), monochrome without antialiasing.
struct TFreeTypeMode {
    int LoadFlags = 0;
    int RenderMode = 0;
    bool operator==(const TFreeTypeMode&) const = default;
};
TFreeTypeMode FreeTypeModeFor(const TGlyphRendering& Rendering) noexcept;

// The desktop's interface font from a font description such as desktops publish it ("Cantarell
// 11", "Noto Sans Bold Italic 10", "Sans 12px"): family, style words, then the size in points
// (or pixels with "px"), pixels at PixelsPerInch. Nothing for a description without a family or a
// usable size.
std::optional<TNativeFont> DesktopFont(std::string_view Description, int PixelsPerInch);

class TTextRenderer {
public:
    // The desktop's rendering settings for text drawn from now on (glyphs drawn before are
    // drawn again). Takes effect without loading the libraries; returns whether they changed.
    static bool SetDesktopOptions(const TTextOptions& Options);
    // The renderer, loading FreeType on the first call. Null when it cannot be loaded: that is
    // said once on stderr, and text is then not drawn (windows still work). fontconfig loads
    // when a face is first needed, or on the preload's thread: while that runs, a face the
    // font cache (linux/FontCache.h) knows opens from the cache without waiting for it.
    static TTextRenderer* Get();
    // Loads the libraries, and Font's match, on a thread of their own (StartLoading, unless a
    // load is under way), so that a window can be shown while they load. Returns an eventfd that
    // becomes readable when they are ready (its caller polls, closes it, and calls Settle), or
    // -1 when there is nothing to wait for (already loaded, or the system made no thread).
    static int Preload(const TNativeFont& Font);
    // Starts loading the libraries and Font's match on a thread of their own, once, for text
    // the program is about to draw. Nothing when the system makes no thread: the libraries then
    // load when text is first drawn.
    static void StartLoading(const TNativeFont& Font) noexcept;
    // Ends the preload (waiting for it) and checks the faces opened from the cache against
    // fontconfig's answers: a face it answers otherwise is opened again, and the cache
    // rewritten. Returns whether any face changed (what was drawn with them is to be drawn
    // again). Called by the thread that started the preload.
    static bool Settle();
    // Waits for a preload still under way to end (before the process may).
    static void Finish();
    // Whether fontconfig is in (or failed to load): false while a preload runs.
    static bool Ready();
    // Whether Font's text can be drawn without waiting for fontconfig: Ready, or its face is in
    // the cache while the preload runs.
    static bool Drawable(const TNativeFont& Font);
    // Whether a preload has started and Settle or Finish has not yet been called since.
    static bool Preloading();
    virtual ~TTextRenderer() = default;

    // Text (UTF-8; malformed sequences drawn as U+FFFD) with the top-left corner of its line
    // box at X, Y, in Font.Color, blended over what is there as the rendering asks (coverage
    // per pixel, per colour channel with subpixels); clipped to Target's clip.
    // Font.PixelHeight is in Target's pixels.
    virtual void Draw(const TPixmap& Target, int X, int Y, std::string_view Text, const TNativeFont& Font) = 0;
    virtual int Width(std::string_view Text, const TNativeFont& Font) = 0;
    virtual int Height(std::string_view Text, const TNativeFont& Font) = 0;
};

}  // namespace keel
