/*
 * Builds Xcursor files in memory and checks how they are parsed, found and replaced. XcursorFile
 * makes a well-formed file that the parser test then damages one word at a time or cuts short, and
 * that the theme test writes into a temporary tree of themes which inherit from one another. The
 * remaining tests cover the search path derived from two environment values and the built-in
 * arrow, which is compared pixel by pixel with its own smallest form.
 */
#include <keel/linux/CursorTheme.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace keel {
namespace {

// An Xcursor file: one image chunk per size (Size x Size pixels of the value Size, hot spot
// at Size/4), then whatever Damage does to the words.
std::vector<std::uint8_t> XcursorFile(std::vector<std::uint32_t> Sizes) {
    // The header is four words: signature, header length in bytes, version and number of table
    // entries.
    std::vector<std::uint32_t> W = {0x72756358, 16, 0x10000, static_cast<std::uint32_t>(Sizes.size())};
    // Chunks begin after the 16-byte header and 12 bytes per table entry: at 28 for one size, at
    // 40 for two.
    std::size_t Position = 16 + Sizes.size() * 12;
    for (std::uint32_t S : Sizes) {
        W.insert(W.end(), {0xFFFD0002, S, static_cast<std::uint32_t>(Position)});
        // A chunk is 36 bytes of header plus 4 bytes per pixel. For sizes 24 and 32 the second
        // chunk therefore starts at 40 + 36 + 2304 = 2380.
        Position += 36 + static_cast<std::size_t>(S) * S * 4;
    }
    // The chunks must follow in the same order and with the same lengths as in the loop above,
    // which has already written their offsets into the table.
    for (std::uint32_t S : Sizes) {
        W.insert(W.end(), {36, 0xFFFD0002, S, 1, S, S, S / 4, S / 4, 0});
        // Each pixel carries its image's size in the low bits, 0xFF000018 for 24, so a test can
        // tell which chunk was read.
        W.insert(W.end(), static_cast<std::size_t>(S) * S, 0xFF000000 | S);
    }
    std::vector<std::uint8_t> Bytes;
    // Words are stored lowest byte first, whatever the byte order of the machine.
    for (std::uint32_t Word : W)
        for (int Shift = 0; Shift < 32; Shift += 8) Bytes.push_back(static_cast<std::uint8_t>(Word >> Shift));
    return Bytes;
}

// Index counts words, not bytes: index 11 overwrites bytes 44 to 47. The word must already exist,
// as the vector is not grown.
void SetWord(std::vector<std::uint8_t>& Bytes, std::size_t Index, std::uint32_t Value) {
    for (int I = 0; I < 4; ++I) Bytes[Index * 4 + I] = static_cast<std::uint8_t>(Value >> (8 * I));
}

TEST(CursorTheme, ReadsTheNearestSizeAndRefusesBrokenFiles) {
    struct TRow {
        const char* Name;
        std::vector<std::uint8_t> File;
        int Size;
        int Expected;  // the image's size; 0: refused
    };
    auto Damaged = [](std::vector<std::uint32_t> Sizes, std::size_t Word, std::uint32_t Value) {
        std::vector<std::uint8_t> F = XcursorFile(std::move(Sizes));
        SetWord(F, Word, Value);
        return F;
    };
    // A whole file for size 24 has 64 + 2304 = 2368 bytes, so the row that cuts the pixels short
    // removes just the last byte.
    auto Cut = [](std::vector<std::uint32_t> Sizes, std::size_t Bytes) {
        std::vector<std::uint8_t> F = XcursorFile(std::move(Sizes));
        F.resize(Bytes);
        return F;
    };
    // Word indices for one size: header 0..3, table 4..6, chunk 7..15 (width 11, height 12,
    // hot spot 13, 14), pixels from 16.
    const TRow Rows[] = {
        {"the one size", XcursorFile({24}), 24, 24},
        {"24 of 24, 32, 48", XcursorFile({24, 32, 48}), 24, 24},
        {"48 of 24, 32, 48", XcursorFile({24, 32, 48}), 48, 48},
        {"nearest to 40 of 24, 32, 48", XcursorFile({24, 32, 48}), 40, 32},
        {"nearest to 96 of 24, 48", XcursorFile({24, 48}), 96, 48},
        {"empty", {}, 24, 0},
        {"not Xcursor", Damaged({24}, 0, 0x12345678), 24, 0},
        {"header size too small", Damaged({24}, 1, 8), 24, 0},
        {"table beyond the end", Damaged({24}, 3, 1000), 24, 0},
        {"no image in the table", Damaged({24}, 4, 0xFFFE0001), 24, 0},
        {"chunk beyond the end", Damaged({24}, 6, 1u << 30), 24, 0},
        {"chunk of another size than its entry", Damaged({24}, 9, 32), 24, 0},
        {"width 0", Damaged({24}, 11, 0), 24, 0},
        {"width 0x8000", Damaged({24}, 11, 0x8000), 24, 0},
        {"height beyond the pixels", Damaged({24}, 12, 0x7FFF), 24, 0},
        {"hot spot outside", Damaged({24}, 13, 25), 24, 0},
        {"pixels cut short", Cut({24}, 16 * 4 + 24 * 24 * 4 - 1), 24, 0},
        {"header cut short", Cut({24}, 10), 24, 0},
    };
    for (const TRow& Row : Rows) {
        std::optional<TCursorImage> Image = ParseXcursor(Row.File, Row.Size);
        // Both directions are checked at once: a broken file that yields an image fails just like
        // a good one that is refused.
        ASSERT_EQ(Image.has_value(), Row.Expected != 0) << Row.Name;
        if (!Image) continue;
        EXPECT_EQ(Image->Width, Row.Expected) << Row.Name;
        EXPECT_EQ(Image->Height, Row.Expected) << Row.Name;
        EXPECT_EQ(Image->HotX, Row.Expected / 4) << Row.Name;
        ASSERT_EQ(Image->Pixels.size(), static_cast<std::size_t>(Row.Expected * Row.Expected)) << Row.Name;
        // The last pixel proves that the data was read to its end and came from the chunk of the
        // expected size.
        EXPECT_EQ(Image->Pixels.back(), 0xFF000000u | static_cast<std::uint32_t>(Row.Expected)) << Row.Name;
    }
}

// Themes in a folder of their own: "child" inherits "middle" then "base"; "loop-a" and "loop-b"
// inherit each other; the second search folder holds "base".
TEST(CursorTheme, FindsShapesThroughInheritedThemesAndSearchFolders) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's folders;
    // anything left under that name is removed first.
    fs::path Root = fs::temp_directory_path() / ("keel-cursor-themes-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    auto Theme = [&](const fs::path& Dir, const std::string& Name, const std::string& Inherits,
                     std::vector<std::string> Shapes) {
        fs::create_directories(Dir / Name / "cursors");
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before anything searches for it. A theme that inherits nothing gets no
        // index.theme at all.
        if (!Inherits.empty()) std::ofstream(Dir / Name / "index.theme") << "[Icon Theme]\nInherits=" << Inherits << "\n";
        for (const std::string& Shape : Shapes) {
            std::vector<std::uint8_t> F = XcursorFile({24});
            std::ofstream(Dir / Name / "cursors" / Shape, std::ios::binary)
                .write(reinterpret_cast<const char*>(F.data()), static_cast<std::streamsize>(F.size()));
        }
    };
    // "left_ptr" exists in both child and base, so the rows can tell that a theme's own shape
    // comes before an inherited one.
    Theme(Root / "one", "child", "middle, base", {"left_ptr"});
    Theme(Root / "one", "middle", "", {"xterm"});
    Theme(Root / "two", "base", "", {"watch", "left_ptr"});
    Theme(Root / "one", "loop-a", "loop-b", {});
    Theme(Root / "one", "loop-b", "loop-a", {});
    std::vector<std::string> Path = CursorSearchPath((Root / "one").string().append(":").append((Root / "two").string()).c_str(), nullptr);
    ASSERT_EQ(Path.size(), 2u);
    struct TRow {
        const char* Theme;
        const char* Shape;
        const char* Expected;  // the file's path under Root; empty: none
    };
    // The loop-a row also requires the search to end although the two themes name each other. The
    // name "../two/base" would reach an existing file if it were simply joined to the first
    // folder, yet nothing may be found.
    const TRow Rows[] = {
        {"child", "left_ptr", "one/child/cursors/left_ptr"},
        {"child", "xterm", "one/middle/cursors/xterm"},
        {"child", "watch", "two/base/cursors/watch"},
        {"child", "hand2", ""},
        {"base", "left_ptr", "two/base/cursors/left_ptr"},
        {"loop-a", "left_ptr", ""},
        {"nowhere", "left_ptr", ""},
        {"../two/base", "watch", ""},
    };
    for (const TRow& Row : Rows) {
        std::string Found = FindCursorFile(Row.Theme, Row.Shape, Path);
        EXPECT_EQ(Found, *Row.Expected ? (Root / Row.Expected).string() : "") << Row.Theme << " " << Row.Shape;
    }
    // The names are alternatives in order: no theme here has hand2, so the image has to come from
    // watch.
    const char* const Names[] = {"hand2", "watch"};
    std::optional<TCursorImage> Image = LoadCursorImage("child", Names, 24, Path);
    ASSERT_TRUE(Image.has_value());
    EXPECT_EQ(Image->Width, 24);
    fs::remove_all(Root);
}

TEST(CursorTheme, SearchPathFromTheEnvironment) {
    // A given path replaces the defaults, the home folder included, and its empty parts are
    // skipped. An empty string counts as no path, and without a home folder only the system
    // folders remain.
    EXPECT_EQ(CursorSearchPath("/a::/b", "/home/u"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(CursorSearchPath("", "/home/u"),
              (std::vector<std::string>{"/home/u/.local/share/icons", "/home/u/.icons", "/usr/share/icons",
                                        "/usr/share/pixmaps"}));
    EXPECT_EQ(CursorSearchPath(nullptr, nullptr), (std::vector<std::string>{"/usr/share/icons", "/usr/share/pixmaps"}));
}

// The arrow shown without a theme: a whole multiple of its design at every size (so a scaled
// output's image is whole surface pixels), premultiplied, its tip the hot spot, and its white
// fill closed in by the outline, so that it shows on light and dark windows alike.
TEST(CursorTheme, BuiltInArrowWithoutATheme) {
    const TCursorImage Base = BuiltInArrow(24);
    ASSERT_EQ(Base.Width, 12);
    ASSERT_EQ(Base.Height, 17);
    auto At = [](const TCursorImage& I, int X, int Y) -> std::uint32_t {
        // Positions outside the image read as transparent, so a fill pixel on the image's edge
        // counts as touching the outside below.
        if (X < 0 || Y < 0 || X >= I.Width || Y >= I.Height) return 0;
        return I.Pixels[static_cast<std::size_t>(Y * I.Width + X)];
    };
    int Fill = 0, Outline = 0;
    for (int Y = 0; Y < Base.Height; ++Y)
        for (int X = 0; X < Base.Width; ++X) {
            std::uint32_t P = At(Base, X, Y), Alpha = P >> 24;
            // In premultiplied form no colour channel can exceed alpha.
            for (int Shift = 0; Shift < 24; Shift += 8) EXPECT_LE((P >> Shift) & 0xFF, Alpha) << X << "," << Y;
            if (P == 0xFFFFFFFF) {
                ++Fill;
                // Only the four direct neighbours are checked; each must be fill or outline, so
                // the white never borders on transparency along a side.
                for (auto [DX, DY] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    EXPECT_NE(At(Base, X + DX, Y + DY), 0u) << "fill at " << X << "," << Y << " touches the outside";
            } else if (P == 0xFF000000) {
                ++Outline;
            } else {
                // Anything other than opaque white and opaque black must be fully transparent,
                // which rules out softened edges.
                EXPECT_EQ(P, 0u) << X << "," << Y;
            }
        }
    // Loose lower bounds out of 12 * 17 = 204 pixels; they keep an almost empty image from passing
    // the checks in the loop.
    EXPECT_GT(Fill, 40);
    EXPECT_GT(Outline, 30);
    EXPECT_EQ(At(Base, 0, 0), 0xFF000000u) << "the tip";
    EXPECT_EQ(At(Base, Base.Width - 1, 0), 0u);

    struct TRow {
        int Size, Factor;
    };
    // The factor is the size divided by 24, rounded down but at least 1: 47 still gives 1, 48
    // gives 2, and 256 gives 10.
    for (TRow Row : {TRow{8, 1}, {24, 1}, {47, 1}, {48, 2}, {72, 3}, {256, 10}}) {
        const TCursorImage Image = BuiltInArrow(Row.Size);
        ASSERT_EQ(Image.Width, 12 * Row.Factor) << Row.Size;
        ASSERT_EQ(Image.Height, 17 * Row.Factor) << Row.Size;
        ASSERT_EQ(Image.Pixels.size(), static_cast<std::size_t>(Image.Width * Image.Height));
        EXPECT_EQ(Image.HotX, 0);
        EXPECT_EQ(Image.HotY, 0);
        int Differ = 0;
        // Integer division maps every block of Factor x Factor pixels to one pixel of the design:
        // at factor 3, columns 33 to 35 all compare with column 11. Differences are counted so
        // that a wrong image gives one message, not thousands.
        for (int Y = 0; Y < Image.Height; ++Y)
            for (int X = 0; X < Image.Width; ++X) Differ += At(Image, X, Y) != At(Base, X / Row.Factor, Y / Row.Factor);
        EXPECT_EQ(Differ, 0) << "size " << Row.Size << " is the design scaled by " << Row.Factor;
    }
}

}  // namespace
}  // namespace keel
