// The icon container (.ico): reading its directory, decoding its bitmap images to ARGB,
// and writing one from ARGB images. Reads bytes only; where the bytes come from (a
// resource, a file) is the caller's business. PNG-compressed images are listed and stored,
// not decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <keel/resources/Image.h>

namespace keel {

inline constexpr int KIconMaxDimension = 256;

// One image of an icon container, as its directory states it.
struct TIconEntry {
    int Width = 0;        // pixels, from the image itself
    int Height = 0;
    int BitCount = 0;     // bits per pixel of the image (1, 4, 8, 24, 32; PNG: depth x channels)
    int ColorCount = 0;   // palette entries the directory states (0: none, or 256)
    std::uint32_t Size = 0;    // bytes of the image in the container
    std::uint32_t Offset = 0;  // where the image starts in the container
    bool Png = false;          // PNG-compressed rather than a bitmap
};

// Reads and checks the directory and every image's header and extent. EResourceError
// naming the offset for truncation, bad signatures, sizes past the end, dimensions over
// 256, unsupported bit counts or compression.
std::vector<TIconEntry> ReadIconDirectory(std::span<const std::byte> Bytes);
// Decodes one bitmap image (1/4/8-bit paletted or 24-bit with the AND mask as
// transparency; 32-bit with its alpha, or with the mask when the alpha is all zero).
TArgbImage DecodeIconImage(std::span<const std::byte> Bytes, std::size_t Index);
// The 32-bit images only, in directory order; the others are not decoded.
std::vector<TArgbImage> DecodeIconImages32(std::span<const std::byte> Bytes);

// One image to write. BitCount 32 stores the pixels with their alpha; BitCount 8 stores
// each pixel as the nearest Palette colour (0xRRGGBB, up to 256) and alpha below 128 as
// transparent in the AND mask. A 32-bit image with Png set is stored as those bytes instead
// (the caller's PNG encoding of Image, as large icons are kept): this library only stores
// them, it neither encodes nor decodes PNG.
struct TIconImageSource {
    TArgbImage Image;
    int BitCount = 32;
    std::vector<std::uint32_t> Palette;
    std::vector<std::byte> Png{};  // empty: stored as a bitmap
};

// Writes an icon container in the given order. EResourceError for a dimension outside
// 1..256, a bit count other than 8 or 32, an 8-bit image without palette, or PNG bytes on
// an 8-bit image or without the PNG signature.
std::vector<std::byte> WriteIcon(std::span<const TIconImageSource> Images);

}  // namespace keel
