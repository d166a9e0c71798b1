// Pixels in memory that the Linux back ends draw into: 32-bit 0xAARRGGBB words (wl_shm's
// ARGB8888 and XRGB8888, an X server's 24-bit TrueColor image; premultiplied), rows Stride
// words apart. A pixmap may be a view into
// a larger one (a window's client area inside its decorations): same memory, same Stride.
#pragma once

#include <cstdint>

namespace keel {

// Half-open: Left <= x < Right, Top <= y < Bottom.
struct TPixRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
};

struct TPixmap {
    std::uint32_t* Pixels = nullptr;
    int Width = 0, Height = 0;
    int Stride = 0;  // words from one row to the next
    TPixRect Clip;   // drawing stays inside this (and inside the pixmap)

    // The whole of Width x Height words at Pixels, unclipped.
    static TPixmap Over(std::uint32_t* Pixels, int Width, int Height, int Stride) noexcept {
        return TPixmap{Pixels, Width, Height, Stride, TPixRect{0, 0, Width, Height}};
    }
    std::uint32_t* Row(int Y) const noexcept { return Pixels + static_cast<std::ptrdiff_t>(Y) * Stride; }
    // Clip, bounded by the pixmap.
    TPixRect Bounds() const noexcept;
};

// R in this pixmap's coordinates, as a pixmap of its own (coordinates start at R's corner);
// its clip is the part of R inside the pixmap and its clip.
TPixmap SubPixmap(const TPixmap& Pixmap, TPixRect R) noexcept;
// Opaque fill, Rgb 0xRRGGBB; clipped.
void FillRect(const TPixmap& Pixmap, TPixRect R, std::uint32_t Rgb) noexcept;
// Rgb over the pixel at X, Y with coverage Alpha (0..255); clipped.
void BlendPixel(const TPixmap& Pixmap, int X, int Y, std::uint32_t Rgb, unsigned Alpha) noexcept;

}  // namespace keel
