// Helpers of the installation tests: decoding a PNG with ImageMagick (a decoder that is not
// ours) and comparing images.
// Test code only; nothing here is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SkipPolicy.h"
#include "TestDisplay.h"
#include "TestUtil.h"
#include <keel/resources/Image.h>
#include <keel/resources/Bytes.h>

namespace keel::test {

// Why ImageMagick cannot be used here, or empty when it can.
inline std::string ImageMagickMissing() {
    if (FindProgram("identify").empty() || FindProgram("stream").empty())
        return "ImageMagick (identify, stream) is not installed: Debian package imagemagick";
    return {};
}

// The PNG decoded by ImageMagick as ARGB; Error says what went wrong otherwise.
inline std::optional<TArgbImage> DecodePngWithImageMagick(const std::filesystem::path& Path, std::string& Error) {
    TRun Size = RunProgram({"identify", "-format", "%w %h", Path.string()});
    TArgbImage Image;
    if (Size.ExitCode != 0 || std::sscanf(Size.Output.c_str(), "%d %d", &Image.Width, &Image.Height) != 2) {
        Error = "identify " + Path.string() + " failed: " + Size.Output;
        return std::nullopt;
    }
    TRun Pixels = RunProgram({"stream", "-map", "rgba", "-storage-type", "char", Path.string(), "-"}, false);
    const std::size_t Count = static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height);
    if (Pixels.ExitCode != 0 || Pixels.Output.size() != Count * 4) {
        Error = "stream " + Path.string() + " gave " + std::to_string(Pixels.Output.size()) + " bytes for " +
                std::to_string(Image.Width) + "x" + std::to_string(Image.Height) + " RGBA pixels (status " +
                std::to_string(Pixels.ExitCode) + ")";
        return std::nullopt;
    }
    Image.Pixels.resize(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        auto C = [&](std::size_t K) { return static_cast<std::uint32_t>(static_cast<unsigned char>(Pixels.Output[I * 4 + K])); };
        Image.Pixels[I] = (C(3) << 24) | (C(0) << 16) | (C(1) << 8) | C(2);
    }
    return Image;
}

// "" when the images are equal, else where they first differ.
inline std::string FirstDifference(const TArgbImage& Expected, const TArgbImage& Actual) {
    if (Expected.Width != Actual.Width || Expected.Height != Actual.Height)
        return "size " + std::to_string(Actual.Width) + "x" + std::to_string(Actual.Height) + ", expected " +
               std::to_string(Expected.Width) + "x" + std::to_string(Expected.Height);
    for (int Y = 0; Y < Expected.Height; ++Y)
        for (int X = 0; X < Expected.Width; ++X)
            if (Expected.At(X, Y) != Actual.At(X, Y)) {
                return "pixel (" + std::to_string(X) + ", " + std::to_string(Y) + ") is " +
                       bytes::Hex(Actual.At(X, Y), 8, "") + ", expected " + bytes::Hex(Expected.At(X, Y), 8, "");
            }
    return {};
}

}  // namespace keel::test
