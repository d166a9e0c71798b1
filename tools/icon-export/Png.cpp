// PNG through libpng's simplified writing interface: it takes the whole image in memory
// and reports failures in the image structure, with no long jumps through this code.
#include "Png.h"

#include <png.h>

#include <cstdint>
#include <string>

#include <keel/objects/Exceptions.h>

namespace keel::png {

std::vector<std::byte> EncodePng(const TArgbImage& Image) {
    if (Image.Width <= 0 || Image.Height <= 0)
        throw EInvalidArgument("PNG: cannot encode an image of " + std::to_string(Image.Width) + "x" +
                               std::to_string(Image.Height) + " pixels");
    const std::size_t Width = static_cast<std::size_t>(Image.Width), Height = static_cast<std::size_t>(Image.Height);
    if (Image.Pixels.size() != Width * Height)
        throw EInvalidArgument("PNG: image of " + std::to_string(Width) + "x" + std::to_string(Height) + " has " +
                               std::to_string(Image.Pixels.size()) + " pixels");

    // 0xAARRGGBB words -> R, G, B, A bytes, whatever the machine's byte order.
    std::vector<std::uint8_t> Rgba(Width * Height * 4);
    for (std::size_t I = 0; I < Image.Pixels.size(); ++I) {
        const std::uint32_t P = Image.Pixels[I];
        Rgba[I * 4 + 0] = static_cast<std::uint8_t>(P >> 16);
        Rgba[I * 4 + 1] = static_cast<std::uint8_t>(P >> 8);
        Rgba[I * 4 + 2] = static_cast<std::uint8_t>(P);
        Rgba[I * 4 + 3] = static_cast<std::uint8_t>(P >> 24);
    }

    png_image Png{};
    Png.version = PNG_IMAGE_VERSION;
    Png.width = static_cast<png_uint_32>(Width);
    Png.height = static_cast<png_uint_32>(Height);
    Png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t Size = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&Png, nullptr, &Size, 0, Rgba.data(), 0, nullptr) != 0) {
        std::vector<std::byte> Out(Size);
        if (png_image_write_to_memory(&Png, Out.data(), &Size, 0, Rgba.data(), 0, nullptr) != 0) {
            Out.resize(Size);
            return Out;
        }
    }
    const std::string Message = Png.message;
    png_image_free(&Png);
    throw EResourceError("PNG: " + Message);
}

}  // namespace keel::png
