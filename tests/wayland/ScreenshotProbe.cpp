// Reads a screenshot for the Wayland end-to-end suite (e2e.sh) and prints one answer:
//   wayland_screenshot_probe FILE.ppm rect RRGGBB        largest solid rectangle of the colour: X Y W H
//   wayland_screenshot_probe FILE.ppm count RRGGBB X Y W H   pixels of the colour in the region
//   wayland_screenshot_probe FILE.ppm bbox-not RRGGBB    bounding box of the pixels of any other colour
//   wayland_screenshot_probe FILE.ppm text X Y W H       pixels standing out from the region's commonest
//                                                         colour (luma 48 or more apart): text on a bar
//   wayland_screenshot_probe FILE.ppm tinted X Y W H     pixels whose channels are 32 or more apart:
//                                                         the colour fringes of subpixel text
//   wayland_screenshot_probe FILE.ppm at X Y             the pixel's colour, RRGGBB
// Rectangles are "X Y W H" ("none" when there is none). The image is a binary PPM (P6, maxval
// 255), as ImageMagick's `convert shot.png shot.ppm` writes it. Exit 2 on a bad file or usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct TImage {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;  // 0xRRGGBB, row by row
    std::uint32_t At(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y) * Width + X]; }
};

bool Load(const char* Path, TImage& Image) {
    std::ifstream In(Path, std::ios::binary);
    std::string Magic;
    int MaxValue = 0;
    if (!(In >> Magic >> Image.Width >> Image.Height >> MaxValue) || Magic != "P6" || MaxValue != 255 ||
        Image.Width <= 0 || Image.Height <= 0 || Image.Width > 16384 || Image.Height > 16384)
        return false;
    In.get();  // the one blank after the header
    std::vector<unsigned char> Bytes(static_cast<std::size_t>(Image.Width) * Image.Height * 3);
    if (!In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()))) return false;
    Image.Pixels.resize(Bytes.size() / 3);
    for (std::size_t I = 0; I < Image.Pixels.size(); ++I)
        Image.Pixels[I] = static_cast<std::uint32_t>(Bytes[3 * I] << 16 | Bytes[3 * I + 1] << 8 | Bytes[3 * I + 2]);
    return true;
}

struct TRect {
    int X = 0, Y = 0, W = 0, H = 0;
};

// The region clipped to the image.
TRect Clip(const TImage& Image, TRect R) {
    int Right = std::min(R.X + R.W, Image.Width), Bottom = std::min(R.Y + R.H, Image.Height);
    R.X = std::max(R.X, 0);
    R.Y = std::max(R.Y, 0);
    R.W = std::max(Right - R.X, 0);
    R.H = std::max(Bottom - R.Y, 0);
    return R;
}

// The largest rectangle made only of Colour: per row, the height of the run of Colour ending
// there in each column, then the largest rectangle under that histogram (a stack of columns).
TRect LargestRect(const TImage& Image, std::uint32_t Colour) {
    std::vector<int> Heights(static_cast<std::size_t>(Image.Width) + 1, 0);
    TRect Best;
    for (int Y = 0; Y < Image.Height; ++Y) {
        for (int X = 0; X < Image.Width; ++X) Heights[X] = Image.At(X, Y) == Colour ? Heights[X] + 1 : 0;
        std::vector<int> Stack;
        for (int X = 0; X <= Image.Width; ++X) {
            while (!Stack.empty() && Heights[Stack.back()] >= Heights[X]) {
                int H = Heights[Stack.back()];
                Stack.pop_back();
                int Left = Stack.empty() ? 0 : Stack.back() + 1;
                if (static_cast<long>(H) * (X - Left) > static_cast<long>(Best.W) * Best.H)
                    Best = {Left, Y - H + 1, X - Left, H};
            }
            Stack.push_back(X);
        }
    }
    return Best;
}

int Luma(std::uint32_t P) {
    return static_cast<int>((299 * (P >> 16 & 0xFF) + 587 * (P >> 8 & 0xFF) + 114 * (P & 0xFF)) / 1000);
}

void PrintRect(const TRect& R) {
    if (R.W <= 0 || R.H <= 0)
        std::puts("none");
    else
        std::printf("%d %d %d %d\n", R.X, R.Y, R.W, R.H);
}

int Usage() {
    std::fputs("usage: wayland_screenshot_probe FILE.ppm rect|count|bbox-not|text|tinted|at ... (see the source)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    TImage Image;
    if (!Load(argv[1], Image)) {
        std::fprintf(stderr, "wayland_screenshot_probe: %s is not a binary PPM with 8-bit samples\n", argv[1]);
        return 2;
    }
    std::string Command = argv[2];
    auto Number = [&](int I) { return static_cast<int>(std::strtol(argv[I], nullptr, 10)); };
    auto Colour = [&](int I) { return static_cast<std::uint32_t>(std::strtoul(argv[I], nullptr, 16)); };
    if (Command == "rect" && argc == 4) {
        PrintRect(LargestRect(Image, Colour(3)));
    } else if (Command == "count" && argc == 8) {
        TRect R = Clip(Image, {Number(4), Number(5), Number(6), Number(7)});
        long Count = 0;
        for (int Y = R.Y; Y < R.Y + R.H; ++Y)
            for (int X = R.X; X < R.X + R.W; ++X) Count += Image.At(X, Y) == Colour(3);
        std::printf("%ld\n", Count);
    } else if (Command == "tinted" && argc == 7) {
        TRect R = Clip(Image, {Number(3), Number(4), Number(5), Number(6)});
        long Count = 0;
        for (int Y = R.Y; Y < R.Y + R.H; ++Y)
            for (int X = R.X; X < R.X + R.W; ++X) {
                std::uint32_t P = Image.At(X, Y);
                int C[] = {static_cast<int>(P >> 16 & 0xFF), static_cast<int>(P >> 8 & 0xFF), static_cast<int>(P & 0xFF)};
                Count += *std::max_element(C, C + 3) - *std::min_element(C, C + 3) >= 32;
            }
        std::printf("%ld\n", Count);
    } else if (Command == "text" && argc == 7) {
        TRect R = Clip(Image, {Number(3), Number(4), Number(5), Number(6)});
        std::map<std::uint32_t, long> Histogram;
        for (int Y = R.Y; Y < R.Y + R.H; ++Y)
            for (int X = R.X; X < R.X + R.W; ++X) ++Histogram[Image.At(X, Y)];
        if (Histogram.empty()) return Usage();
        auto Commonest = std::max_element(Histogram.begin(), Histogram.end(),
                                          [](const auto& A, const auto& B) { return A.second < B.second; });
        int Ground = Luma(Commonest->first);
        long Count = 0;
        for (int Y = R.Y; Y < R.Y + R.H; ++Y)
            for (int X = R.X; X < R.X + R.W; ++X) Count += std::abs(Luma(Image.At(X, Y)) - Ground) >= 48;
        std::printf("%ld\n", Count);
    } else if (Command == "bbox-not" && argc == 4) {
        int Left = Image.Width, Top = Image.Height, Right = -1, Bottom = -1;
        for (int Y = 0; Y < Image.Height; ++Y)
            for (int X = 0; X < Image.Width; ++X)
                if (Image.At(X, Y) != Colour(3)) {
                    Left = std::min(Left, X);
                    Right = std::max(Right, X);
                    Top = std::min(Top, Y);
                    Bottom = std::max(Bottom, Y);
                }
        PrintRect({Left, Top, Right - Left + 1, Bottom - Top + 1});
    } else if (Command == "at" && argc == 5) {
        TRect R = Clip(Image, {Number(3), Number(4), 1, 1});
        if (R.W == 0) return Usage();
        std::printf("%06X\n", Image.At(R.X, R.Y));
    } else {
        return Usage();
    }
    return 0;
}
