// The Linux back ends' text: rasterised by the platform itself, with fontconfig (matching a
// family to a font file) and FreeType (glyphs), loaded when text is first drawn or measured, so
// a window without text never loads them. Both Linux back ends draw and measure with it, so
// text has the same metrics under X11 and Wayland by construction.
#pragma once

#include <cstddef>
#include <string_view>

#include <keel/backend/Backend.h>
#include <keel/linux/Pixmap.h>

namespace keel {

// The code point at Text[Pos] (Pos < Text.size()), Pos moved past it. A malformed sequence
// (a stray continuation byte, an overlong form, a surrogate, one cut short) is U+FFFD for the
// bytes up to where it broke; nothing past Text is read.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept;

class TTextRenderer {
public:
    // The renderer, loading the libraries on the first call (or waiting for Preload to have
    // loaded them). Null when they cannot be loaded: that is said once on stderr, and text is
    // then not drawn (windows still work).
    static TTextRenderer* Get();
    // Loads the libraries, and Font's face, on a thread of their own, so that a window can be
    // shown while they load. Returns an eventfd that becomes readable when they are ready (its
    // caller polls, then closes it), or -1 when nothing was started (already loaded or loading,
    // or the system made no thread).
    static int Preload(const TNativeFont& Font);
    // Whether Get() returns at once (loaded, or failed to): false while a preload runs.
    static bool Ready();
    // Whether a preload has started and Get() has not yet been called since.
    static bool Preloading();
    virtual ~TTextRenderer() = default;

    // Text (UTF-8; malformed sequences drawn as U+FFFD) with the top-left corner of its line
    // box at X, Y, in Font.Color, antialiased over what is there; clipped to Target's clip.
    // Font.PixelHeight is in Target's pixels.
    virtual void Draw(const TPixmap& Target, int X, int Y, std::string_view Text, const TNativeFont& Font) = 0;
    virtual int Width(std::string_view Text, const TNativeFont& Font) = 0;
    virtual int Height(std::string_view Text, const TNativeFont& Font) = 0;
};

}  // namespace keel
