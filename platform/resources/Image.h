// A decoded image: 32-bit ARGB pixels (0xAARRGGBB, not premultiplied), rows top to bottom.
// The icon reader produces it; graphics, forms and the back ends put it on windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keel {

// An image of ARGB pixels, as icons are decoded and windows are given them.
struct TArgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;  // Width * Height, row-major, top row first

    std::uint32_t At(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y) * Width + X]; }
};

}  // namespace keel
