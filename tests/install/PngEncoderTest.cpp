// The PNG encoder of icon-export: its files decoded again, by libpng and by ImageMagick,
// give back every pixel. And icon-export's own behaviour.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Png.h"
#include "Support.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>

namespace {

using namespace keel;
using namespace keel::test;
namespace fs = std::filesystem;

// A deterministic byte source for incompressible data.
struct TNoise {
    std::uint32_t State;
    // Unsigned arithmetic wraps modulo 2^32, so a given seed gives the same bytes on every
    // platform. Both constants are odd, which makes the lowest bit of State merely alternate; the
    // byte is therefore taken from the top.
    std::byte Next() {
        State = State * 1664525u + 1013904223u;
        return static_cast<std::byte>(State >> 24);
    }
    std::vector<std::byte> Bytes(std::size_t Count) {
        std::vector<std::byte> Out(Count);
        for (std::byte& B : Out) B = Next();
        return Out;
    }
};

class TTempDir {
public:
    TTempDir() {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char Template[] = "/tmp/keel-install-test-XXXXXX";
        FPath = ::mkdtemp(Template);
    }
    ~TTempDir() {
        // The overload with an error code reports a failed removal there instead of throwing,
        // because an exception leaving a destructor would end the test program.
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// Pixels are appended row by row from the top, so (X, Y) lands at index Y * Width + X. Pixel is
// called exactly once per position in that order, which matters to a callback that carries state,
// such as the noise row.
TArgbImage MakeImage(int Width, int Height, const std::function<std::uint32_t(int, int)>& Pixel) {
    TArgbImage Image{Width, Height, {}};
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) Image.Pixels.push_back(Pixel(X, Y));
    return Image;
}

struct TImageRow {
    const char* Name;
    TArgbImage Image;
};

std::vector<TImageRow> ImageRows() {
    // The seed is fixed and the generator local, so every call of ImageRows builds the same noise
    // and both decoder tests see identical images. The lambda may capture it by reference because
    // MakeImage has finished with the lambda before this function returns.
    TNoise Noise{99};
    return {
        {"one opaque pixel", MakeImage(1, 1, [](int, int) { return 0xFF123456u; })},
        {"one column", MakeImage(1, 40, [](int, int Y) { return 0xFF000000u | static_cast<std::uint32_t>(Y * 6); })},
        {"alpha ramp over a colour ramp",
         MakeImage(64, 64, [](int X, int Y) {
             // Alpha follows X and red follows Y, over constant green 0x80 and blue 0xFF: (1, 2)
             // gives 0x040880FF. Column 0 is fully transparent, and the highest alpha is 63 * 4 =
             // 252.
             return static_cast<std::uint32_t>(X * 4) << 24 | static_cast<std::uint32_t>(Y * 4) << 16 | 0x80FFu;
         })},
        {"fully transparent pixels keep their colour", MakeImage(3, 2, [](int X, int Y) {
             // The top byte stays 0 while red and blue vary: (2, 1) gives 0x00A00061. An encoder
             // that premultiplied, or cleared the colour of invisible pixels, would fail on this
             // row.
             return static_cast<std::uint32_t>(X * 80) << 16 | static_cast<std::uint32_t>(Y * 90 + 7);
         })},
        {"flat 256x256", MakeImage(256, 256, [](int, int) { return 0xFF3366CCu; })},
        {"noise", MakeImage(37, 23, [&](int, int) {
             std::uint32_t P = 0;
             // Four bytes are shifted in, the first ending up as alpha, so all four channels are
             // noisy.
             for (int K = 0; K < 4; ++K) P = P << 8 | std::to_integer<std::uint32_t>(Noise.Next());
             return P;
         })},
        {"stripes in both directions", MakeImage(90, 30, [](int X, int Y) {
             // The periods 7 and 5 differ, so neither a row nor a column is constant: (8, 6) has
             // remainders 1 and 1 and gives 0xFF1E0032.
             return 0xFF000000u | static_cast<std::uint32_t>((X % 7) * 30) << 16 | static_cast<std::uint32_t>((Y % 5) * 50);
         })},
    };
}

// The file read back through libpng's own reader, as 0xAARRGGBB words.
std::optional<TArgbImage> DecodeWithLibpng(const std::vector<std::byte>& File, std::string& Error) {
    png_image Png{};
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    Png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&Png, File.data(), File.size()) == 0) {
        Error = Png.message;
        return std::nullopt;
    }
    // The format is chosen between the two read calls: the first has filled in the dimensions, and
    // the second converts to whatever is asked for here. PNG_IMAGE_SIZE depends on both, so the
    // buffer can be sized only after this line.
    Png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> Rgba(PNG_IMAGE_SIZE(Png));
    // A row stride of 0 means rows packed without gaps, which the loop below relies on. No
    // background colour is needed because the alpha channel is kept.
    if (png_image_finish_read(&Png, nullptr, Rgba.data(), 0, nullptr) == 0) {
        Error = Png.message;
        png_image_free(&Png);
        return std::nullopt;
    }
    TArgbImage Image{static_cast<int>(Png.width), static_cast<int>(Png.height), {}};
    // libpng delivers the bytes in the order R, G, B, A, and alpha moves to the top of the word:
    // 12 34 56 FF becomes 0xFF123456.
    for (std::size_t I = 0; I + 3 < Rgba.size(); I += 4)
        Image.Pixels.push_back(std::uint32_t{Rgba[I + 3]} << 24 | std::uint32_t{Rgba[I]} << 16 |
                               std::uint32_t{Rgba[I + 1]} << 8 | Rgba[I + 2]);
    return Image;
}

TEST(PngEncoder, LibpngDecodesEveryPixelOfAnRgbaFile) {
    for (const TImageRow& Row : ImageRows()) {
        SCOPED_TRACE(Row.Name);
        const std::vector<std::byte> File = png::EncodePng(Row.Image);
        // IHDR: width and height, then 8 bits per channel, colour type 6 (RGBA), deflate,
        // adaptive filtering, not interlaced.
        ASSERT_GT(File.size(), 29u);
        // The 8-byte signature, the chunk's length and type (4 bytes each), and the width and
        // height (4 each) come first, so the five single-byte fields start at offset 24. The size
        // check above keeps this slice inside the file.
        const std::vector<std::byte> Fields(File.begin() + 24, File.begin() + 29);
        EXPECT_EQ(Fields, (std::vector<std::byte>{std::byte{8}, std::byte{6}, std::byte{0}, std::byte{0}, std::byte{0}}));
        std::string Error;
        std::optional<TArgbImage> Decoded = DecodeWithLibpng(File, Error);
        // This has to be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(Decoded) << Error;
        EXPECT_EQ(FirstDifference(Row.Image, *Decoded), "");
    }
}

TEST(PngEncoder, ImageMagickDecodesEveryPixel) {
    if (std::string Why = ImageMagickMissing(); !Why.empty()) KEEL_SKIP(Why);
    TTempDir Dir;
    for (const TImageRow& Row : ImageRows()) {
        SCOPED_TRACE(Row.Name);
        // One name serves every row, so each write has to replace the previous image whole.
        const fs::path File = Dir.Path() / "image.png";
        WriteBytes(File, png::EncodePng(Row.Image));
        std::string Error;
        std::optional<TArgbImage> Decoded = DecodePngWithImageMagick(File, Error);
        ASSERT_TRUE(Decoded) << Error;
        EXPECT_EQ(FirstDifference(Row.Image, *Decoded), "");
    }
}

TEST(PngEncoder, RefusesImagesWithoutPixels) {
    struct TRow {
        const char* Name;
        TArgbImage Image;
        const char* Message;
    } Rows[] = {
        {"zero width", {0, 5, {}}, "PNG: cannot encode an image of 0x5 pixels"},
        {"negative height", {4, -1, {}}, "PNG: cannot encode an image of 4x-1 pixels"},
        {"fewer pixels than its size", {2, 2, {1, 2, 3}}, "PNG: image of 2x2 has 3 pixels"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // ADD_FAILURE is reached only if the encoder returns normally. An exception of another
        // type is not caught here and fails the test through GoogleTest.
        try {
            png::EncodePng(Row.Image);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidArgument& E) {
            EXPECT_EQ(E.Message(), Row.Message);
        }
    }
}

TIconImageSource Image32(int Width, int Height) {
    // The pixels are opaque and differ by position; at 32x32 the sum reaches 31 * 8 + 31 = 279,
    // which spills from blue into green as 0xFF000117. The 32 is the bit depth, and such an image
    // gets no palette.
    return {MakeImage(Width, Height, [](int X, int Y) { return 0xFF000000u | static_cast<std::uint32_t>(X * 8 + Y); }), 32, {}};
}

TEST(IconExport, WritesOnePngPerSizeUnderTheThemeLayout) {
    TTempDir Dir;
    // The 8-bit image has a size of its own, 24x24, so an export of it would show up as an extra
    // file. Its one palette entry is the colour of all its pixels.
    std::vector<TIconImageSource> Images = {Image32(32, 32), {MakeImage(24, 24, [](int, int) { return 0xFF0000FFu; }), 8, {0x0000FF}},
                                            Image32(16, 16)};
    WriteBytes(Dir.Path() / "app.ico", WriteIcon(Images));
    TRun Export = RunProgram({KEEL_ICON_EXPORT, (Dir.Path() / "app.ico").string(), (Dir.Path() / "out").string(), "org.example.App"});
    ASSERT_EQ(Export.ExitCode, 0) << Export.Output;
    EXPECT_EQ(Export.Output, "");
    // Directory iteration has no specified order, so the paths go into a set. Comparing whole sets
    // catches surplus files as well as missing ones.
    std::set<std::string> Files;
    for (const auto& Entry : fs::recursive_directory_iterator(Dir.Path() / "out"))
        if (Entry.is_regular_file()) Files.insert(fs::relative(Entry.path(), Dir.Path() / "out").string());
    // The 8-bit image has no PNG of its own: only 32-bit images are exported.
    EXPECT_EQ(Files, (std::set<std::string>{"16x16/apps/org.example.App.png", "32x32/apps/org.example.App.png"}));
}

TEST(IconExport, ReportsBadInputNamingTheFile) {
    TTempDir Dir;
    const std::string Out = (Dir.Path() / "out").string();
    // Returns the full path, so that the expected messages below can quote it exactly as the
    // program receives it.
    auto IconFile = [&](const char* Name, const std::vector<std::byte>& Bytes) {
        const std::string Path = (Dir.Path() / Name).string();
        WriteBytes(Path, Bytes);
        return Path;
    };
    std::vector<TIconImageSource> Only8 = {{MakeImage(16, 16, [](int, int) { return 0xFF000000u; }), 8, {0}}};
    std::vector<TIconImageSource> NotSquare = {Image32(16, 8)};
    std::vector<TIconImageSource> Repeated = {Image32(16, 16), Image32(16, 16)};
    const std::string Missing = (Dir.Path() / "missing.ico").string();
    const std::string Text = IconFile("text.ico", AsBytes("hello"));
    const std::string Eight = IconFile("eight.ico", WriteIcon(Only8));
    const std::string Oblong = IconFile("oblong.ico", WriteIcon(NotSquare));
    const std::string Twice = IconFile("twice.ico", WriteIcon(Repeated));
    struct TRow {
        const char* Name;
        std::vector<std::string> Args;
        int ExitCode;
        // Only a prefix, because the text after "Malformed icon at offset 0: " is left open. Bad
        // input is expected to exit with 1 and wrong arguments with 2.
        std::string Message;  // the start of what it prints
    } Rows[] = {
        {"missing file", {Missing, Out, "app"}, 1, "icon-export: cannot open " + Missing + ": No such file or directory\n"},
        {"a directory", {Dir.Path().string(), Out, "app"}, 1, "icon-export: " + Dir.Path().string() + ": is a directory\n"},
        {"not an icon", {Text, Out, "app"}, 1, "icon-export: " + Text + ": Malformed icon at offset 0: "},
        {"only 8-bit images", {Eight, Out, "app"}, 1, "icon-export: " + Eight + ": the icon has no 32-bit images\n"},
        {"image not square", {Oblong, Out, "app"}, 1, "icon-export: " + Oblong + ": 32-bit image of 16x8 is not square\n"},
        {"size given twice", {Twice, Out, "app"}, 1, "icon-export: " + Twice + ": two 32-bit images of 16x16\n"},
        {"too few arguments", {Eight, Out}, 2, "usage: icon-export ICON OUTDIR NAME\n"},
        {"name with a slash", {Eight, Out, "a/b"}, 2, "usage: icon-export ICON OUTDIR NAME\n"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        std::vector<std::string> Argv = {KEEL_ICON_EXPORT};
        Argv.insert(Argv.end(), Row.Args.begin(), Row.Args.end());
        TRun Export = RunProgram(Argv);
        EXPECT_EQ(Export.ExitCode, Row.ExitCode);
        // If the program prints less than the expected prefix, substr yields the shorter text and
        // the comparison fails without throwing.
        EXPECT_EQ(Export.Output.substr(0, Row.Message.size()), Row.Message) << Export.Output;
        // All rows share Out, so a file left by one row makes the later rows fail here too.
        EXPECT_FALSE(fs::exists(Out)) << "a failed export wrote files";
    }
}

}  // namespace
