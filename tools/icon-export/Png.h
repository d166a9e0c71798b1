// Writing ARGB images as PNG files (8-bit RGBA), through libpng. Encodes only: nothing
// here knows where the image came from or where the bytes go.
#pragma once

#include <cstddef>
#include <vector>

#include <keel/resources/Image.h>

namespace keel::png {

// The whole PNG file: 8-bit RGBA, not interlaced, compressed as well as libpng can.
// Raises EInvalidArgument when the image is empty or its pixel count does not match its
// size, and EResourceError when libpng fails.
std::vector<std::byte> EncodePng(const TArgbImage& Image);

}  // namespace keel::png
