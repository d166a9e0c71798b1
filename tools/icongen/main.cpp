// icongen: draws the program's icon (a window with a title bar on a rounded blue tile)
// from shapes, anti-aliased by supersampling, and writes it as an icon container with
// 8-bit paletted images at 16, 24, 32, 48 px and 32-bit images at 16, 24, 32, 48, 256 px.
// With --png-256 the 256 px image is stored PNG-compressed, as Windows keeps large icons
// (Windows builds embed that one; the platform's own reader decodes bitmaps only).
// The drawing is pure arithmetic: the same output on every run and machine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <vector>

#include "Png.h"
#include "ToolSupport.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>

namespace {

// Colours sit on the 6-level palette cube, so the 8-bit images show them exactly.
constexpr std::uint32_t KTile = 0x3366CC;
constexpr std::uint32_t KBody = 0xFFFFFF;
constexpr std::uint32_t KTitleBar = 0x333366;
constexpr std::uint32_t KCloseButton = 0xFF6633;
constexpr std::uint32_t KTextLine = 0xCCCCCC;

struct TRect {
    double X0, Y0, X1, Y1, Radius;
};

bool Inside(const TRect& R, double X, double Y) {
    if (X < R.X0 || X > R.X1 || Y < R.Y0 || Y > R.Y1) return false;
    double Dx = std::max({R.X0 + R.Radius - X, 0.0, X - (R.X1 - R.Radius)});
    double Dy = std::max({R.Y0 + R.Radius - Y, 0.0, Y - (R.Y1 - R.Radius)});
    return Dx * Dx + Dy * Dy <= R.Radius * R.Radius;
}

// The artwork in unit coordinates (y down): the colour at a point, or nothing (transparent).
bool Paint(double X, double Y, std::uint32_t& Rgb) {
    constexpr TRect Tile{0.0625, 0.0625, 0.9375, 0.9375, 0.1875};
    constexpr TRect Window{0.1875, 0.25, 0.8125, 0.78125, 0.04};
    constexpr TRect Lines[] = {{0.3125, 0.45, 0.75, 0.49, 0.0},
                               {0.3125, 0.55, 0.75, 0.59, 0.0},
                               {0.3125, 0.65, 0.625, 0.69, 0.0}};
    if (!Inside(Tile, X, Y)) return false;
    Rgb = KTile;
    if (!Inside(Window, X, Y)) return true;
    if (Y < 0.375) {
        const double Dx = X - 0.72, Dy = Y - 0.3125;
        Rgb = Dx * Dx + Dy * Dy <= 0.035 * 0.035 ? KCloseButton : KTitleBar;
        return true;
    }
    Rgb = KBody;
    for (const TRect& Line : Lines)
        if (Inside(Line, X, Y)) Rgb = KTextLine;
    return true;
}

keel::TArgbImage Render(int Size) {
    const int Samples = Size >= 128 ? 4 : 8;  // per axis
    keel::TArgbImage Image;
    Image.Width = Image.Height = Size;
    Image.Pixels.resize(static_cast<std::size_t>(Size) * Size);
    for (int Py = 0; Py < Size; ++Py) {
        for (int Px = 0; Px < Size; ++Px) {
            // Premultiplied sums, so that edge pixels keep the shape's colour, not black.
            double R = 0, G = 0, B = 0, A = 0;
            for (int Sy = 0; Sy < Samples; ++Sy) {
                for (int Sx = 0; Sx < Samples; ++Sx) {
                    std::uint32_t Rgb = 0;
                    if (!Paint((Px + (Sx + 0.5) / Samples) / Size, (Py + (Sy + 0.5) / Samples) / Size, Rgb)) continue;
                    R += (Rgb >> 16) & 0xFF;
                    G += (Rgb >> 8) & 0xFF;
                    B += Rgb & 0xFF;
                    A += 1;
                }
            }
            std::uint32_t Pixel = 0;
            if (A > 0) {
                auto Channel = [A](double Sum) { return static_cast<std::uint32_t>(std::lround(Sum / A)); };
                std::uint32_t Alpha = static_cast<std::uint32_t>(std::lround(255.0 * A / (Samples * Samples)));
                Pixel = (Alpha << 24) | (Channel(R) << 16) | (Channel(G) << 8) | Channel(B);
            }
            Image.Pixels[static_cast<std::size_t>(Py) * Size + Px] = Pixel;
        }
    }
    return Image;
}

// The 6x6x6 colour cube, then a ramp of greys for the anti-aliased edges.
std::vector<std::uint32_t> Palette() {
    std::vector<std::uint32_t> Colours;
    for (std::uint32_t R = 0; R < 6; ++R)
        for (std::uint32_t G = 0; G < 6; ++G)
            for (std::uint32_t B = 0; B < 6; ++B) Colours.push_back((R * 51 << 16) | (G * 51 << 8) | (B * 51));
    for (std::uint32_t I = 1; Colours.size() < 256; ++I) {
        std::uint32_t Grey = I * 255 / 41;
        Colours.push_back((Grey << 16) | (Grey << 8) | Grey);
    }
    return Colours;
}

}  // namespace

int main(int Argc, char** Argv) {
    keel::tools::SetProgramName(Argc > 0 ? Argv[0] : nullptr);
    const bool Help = Argc == 2 && std::string_view(Argv[1]) == "--help";
    const bool Png = Argc == 3 && std::string_view(Argv[1]) == "--png-256";
    if (Help || (Argc != 2 && !Png) || (Argc == 2 && Argv[1][0] == '-')) {
        std::cerr << "usage: " << keel::tools::ProgramName()
                  << " [--png-256] OUTPUT.ico\nDraws the program's icon with nine images "
                     "(--png-256: the 256 px one PNG-compressed).\n";
        return Help ? 0 : 2;
    }
    try {
        std::vector<keel::TIconImageSource> Images;
        for (int Size : {16, 24, 32, 48}) Images.push_back({Render(Size), 8, Palette()});
        for (int Size : {16, 24, 32, 48, 256}) Images.push_back({Render(Size), 32, {}});
        if (Png) Images.back().Png = keel::png::EncodePng(Images.back().Image);
        std::vector<std::byte> Icon = keel::WriteIcon(Images);
        std::filesystem::path Output = Argv[Argc - 1];
        std::error_code Ignored;
        std::filesystem::create_directories(Output.parent_path(), Ignored);
        keel::tools::WriteWholeFile(Output, Icon);
        return 0;
    } catch (const keel::tools::TToolError& E) {
        keel::tools::PrintError(E.Message);
    } catch (const keel::Exception& E) {
        keel::tools::PrintError(E.Message());
    }
    return 1;
}
