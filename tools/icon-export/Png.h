// Writing ARGB images as PNG files (8-bit RGBA, zlib stream of fixed-code deflate blocks),
// and the checksums the format needs. Encodes only: nothing here reads PNG, and nothing
// here knows where the image came from or where the bytes go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "resources/Image.h"

namespace keel::png {

// CRC-32 (polynomial 0xEDB88320), continued from Crc; 0 starts a new one.
std::uint32_t Crc32(std::span<const std::byte> Bytes, std::uint32_t Crc = 0) noexcept;
// Adler-32, continued from Adler; 1 starts a new one.
std::uint32_t Adler32(std::span<const std::byte> Bytes, std::uint32_t Adler = 1) noexcept;

// Raw deflate data: one final block of fixed Huffman codes with 32 KiB back-references.
std::vector<std::byte> Deflate(std::span<const std::byte> Bytes);
// A zlib stream: header, Deflate(Bytes), Adler-32 of Bytes.
std::vector<std::byte> ZlibCompress(std::span<const std::byte> Bytes);

// The whole PNG file: signature, IHDR (8-bit RGBA, not interlaced), one IDAT, IEND.
// Each row takes the filter that makes its bytes smallest in absolute value. Raises
// EInvalidArgument when the image is empty or its pixel count does not match its size.
std::vector<std::byte> EncodePng(const TArgbImage& Image);

}  // namespace keel::png
