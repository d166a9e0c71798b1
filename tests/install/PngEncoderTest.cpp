// The PNG encoder of icon-export, checked against decoders that are not ours: gzip for
// the deflate stream, ImageMagick for whole PNG files. And icon-export's own behaviour.
#include <gtest/gtest.h>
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
#include "objects/Exceptions.h"
#include "resources/Icon.h"

namespace {

using namespace keel;
using namespace keel::test;
namespace fs = std::filesystem;

// A deterministic byte source for incompressible data.
struct TNoise {
    std::uint32_t State;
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

std::vector<std::byte> Concat(std::initializer_list<std::vector<std::byte>> Parts) {
    std::vector<std::byte> Out;
    for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

class TTempDir {
public:
    TTempDir() {
        char Template[] = "/tmp/keel-install-test-XXXXXX";
        FPath = ::mkdtemp(Template);
    }
    ~TTempDir() {
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

TEST(PngChecksums, MatchTheStandardCheckValues) {
    struct TRow {
        const char* Name;
        std::string Input;
        std::uint32_t Crc;
        std::uint32_t Adler;
    } Rows[] = {
        {"empty input", "", 0x00000000, 0x00000001},
        {"the digits 1 to 9", "123456789", 0xCBF43926, 0x091E01DE},
        {"a sentence", "The quick brown fox jumps over the lazy dog", 0x414FA339, 0x5BDC0FDA},
        // Long enough that Adler-32's sums must be reduced along the way.
        {"100000 bytes 0xFF", std::string(100000, '\xFF'), 0x68C6CEC4, 0x149A302C},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        const std::vector<std::byte> Bytes = AsBytes(Row.Input);
        EXPECT_EQ(png::Crc32(Bytes), Row.Crc);
        EXPECT_EQ(png::Adler32(Bytes), Row.Adler);
        // Continuing from a prefix gives the checksum of the whole.
        const std::span<const std::byte> All(Bytes);
        const std::size_t Half = Bytes.size() / 2;
        EXPECT_EQ(png::Crc32(All.subspan(Half), png::Crc32(All.first(Half))), Row.Crc);
        EXPECT_EQ(png::Adler32(All.subspan(Half), png::Adler32(All.first(Half))), Row.Adler);
    }
}

// Wraps raw deflate data in a gzip member, so that gzip itself inflates and checks it.
std::vector<std::byte> GzipMember(const std::vector<std::byte>& Original) {
    std::vector<std::byte> Out = {std::byte{0x1F}, std::byte{0x8B}, std::byte{8}, std::byte{0}, std::byte{0},
                                  std::byte{0},    std::byte{0},    std::byte{0}, std::byte{0}, std::byte{0xFF}};
    const std::vector<std::byte> Body = png::Deflate(Original);
    Out.insert(Out.end(), Body.begin(), Body.end());
    auto PutLE = [&](std::uint32_t V) {
        for (int I = 0; I < 4; ++I) Out.push_back(static_cast<std::byte>((V >> (8 * I)) & 0xFF));
    };
    PutLE(png::Crc32(Original));
    PutLE(static_cast<std::uint32_t>(Original.size()));
    return Out;
}

TEST(PngDeflate, GzipInflatesItToTheOriginal) {
    if (FindProgram("gzip").empty()) GTEST_SKIP() << "gzip is not installed: Debian package gzip";
    TNoise Noise{7};
    const std::vector<std::byte> Block = Noise.Bytes(300);
    std::vector<std::byte> EveryByte;
    for (int V = 0; V < 256; ++V) EveryByte.push_back(static_cast<std::byte>(V));
    // Matches of every length 3..258: a block, then ever longer copies of its start,
    // each followed by a byte that breaks the match.
    std::vector<std::byte> EveryLength = Block;
    for (std::size_t L = 3; L <= 258; ++L) {
        EveryLength.insert(EveryLength.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(L));
        EveryLength.push_back(std::byte{0xA5});
    }
    struct TRow {
        const char* Name;
        std::vector<std::byte> Input;
    } Rows[] = {
        {"empty input", {}},
        {"one byte", {std::byte{0x42}}},
        {"every byte value once (8- and 9-bit literal codes)", EveryByte},
        {"100000 zeros (matches of the longest length)", std::vector<std::byte>(100000, std::byte{0})},
        {"matches of every length", EveryLength},
        {"incompressible noise", Noise.Bytes(70000)},
        // A repeat exactly 32768 bytes back may be referenced; one byte further may not.
        {"repeat at the window's edge", Concat({Block, Noise.Bytes(32768 - Block.size()), Block})},
        {"repeat just past the window", Concat({Block, Noise.Bytes(32769 - Block.size()), Block})},
    };
    TTempDir Dir;
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        const fs::path File = Dir.Path() / "data.gz";
        WriteBytes(File, GzipMember(Row.Input));
        TRun Inflated = RunProgram({"gzip", "-dc", File.string()}, false);
        EXPECT_EQ(Inflated.ExitCode, 0) << "gzip rejected the stream";
        EXPECT_TRUE(AsBytes(Inflated.Output) == Row.Input)
            << "gzip gave " << Inflated.Output.size() << " bytes, expected " << Row.Input.size();
    }
}

TArgbImage MakeImage(int Width, int Height, const std::function<std::uint32_t(int, int)>& Pixel) {
    TArgbImage Image{Width, Height, {}};
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) Image.Pixels.push_back(Pixel(X, Y));
    return Image;
}

TEST(PngEncoder, ImageMagickDecodesEveryPixel) {
    if (std::string Why = ImageMagickMissing(); !Why.empty()) GTEST_SKIP() << Why;
    TNoise Noise{99};
    struct TRow {
        const char* Name;
        TArgbImage Image;
    } Rows[] = {
        {"one opaque pixel", MakeImage(1, 1, [](int, int) { return 0xFF123456u; })},
        {"one column", MakeImage(1, 40, [](int, int Y) { return 0xFF000000u | static_cast<std::uint32_t>(Y * 6); })},
        {"alpha ramp over a colour ramp",
         MakeImage(64, 64, [](int X, int Y) {
             return static_cast<std::uint32_t>(X * 4) << 24 | static_cast<std::uint32_t>(Y * 4) << 16 | 0x80FFu;
         })},
        {"flat 256x256", MakeImage(256, 256, [](int, int) { return 0xFF3366CCu; })},
        // Each filter wins somewhere: noise (none), horizontal ramps (sub), vertical (up).
        {"noise", MakeImage(37, 23, [&](int, int) {
             std::uint32_t P = 0;
             for (int K = 0; K < 4; ++K) P = P << 8 | std::to_integer<std::uint32_t>(Noise.Next());
             return P;
         })},
        {"stripes in both directions", MakeImage(90, 30, [](int X, int Y) {
             return 0xFF000000u | static_cast<std::uint32_t>((X % 7) * 30) << 16 | static_cast<std::uint32_t>((Y % 5) * 50);
         })},
    };
    TTempDir Dir;
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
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
        try {
            png::EncodePng(Row.Image);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidArgument& E) {
            EXPECT_EQ(E.Message(), Row.Message);
        }
    }
}

TIconImageSource Image32(int Width, int Height) {
    return {MakeImage(Width, Height, [](int X, int Y) { return 0xFF000000u | static_cast<std::uint32_t>(X * 8 + Y); }), 32, {}};
}

TEST(IconExport, WritesOnePngPerSizeUnderTheThemeLayout) {
    TTempDir Dir;
    std::vector<TIconImageSource> Images = {Image32(32, 32), {MakeImage(24, 24, [](int, int) { return 0xFF0000FFu; }), 8, {0x0000FF}},
                                            Image32(16, 16)};
    WriteBytes(Dir.Path() / "app.ico", WriteIcon(Images));
    TRun Export = RunProgram({KEEL_ICON_EXPORT, (Dir.Path() / "app.ico").string(), (Dir.Path() / "out").string(), "org.example.App"});
    ASSERT_EQ(Export.ExitCode, 0) << Export.Output;
    EXPECT_EQ(Export.Output, "");
    std::set<std::string> Files;
    for (const auto& Entry : fs::recursive_directory_iterator(Dir.Path() / "out"))
        if (Entry.is_regular_file()) Files.insert(fs::relative(Entry.path(), Dir.Path() / "out").string());
    // The 8-bit image has no PNG of its own: only 32-bit images are exported.
    EXPECT_EQ(Files, (std::set<std::string>{"16x16/apps/org.example.App.png", "32x32/apps/org.example.App.png"}));
}

TEST(IconExport, ReportsBadInputNamingTheFile) {
    TTempDir Dir;
    const std::string Out = (Dir.Path() / "out").string();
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
        std::string Message;  // the start of what it prints
    } Rows[] = {
        {"missing file", {Missing, Out, "app"}, 1, "icon-export: " + Missing + ": cannot open the file for reading\n"},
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
        EXPECT_EQ(Export.Output.substr(0, Row.Message.size()), Row.Message) << Export.Output;
        EXPECT_FALSE(fs::exists(Out)) << "a failed export wrote files";
    }
}

}  // namespace
