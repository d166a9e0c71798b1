// The icon reader on the program's generated icon (embedded in this executable as MAINICON)
// and on damaged containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Helpers.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>
#include <keel/resources/Resources.h>

namespace {

using namespace keel::test;

// Tests icon reading and writing on two kinds of input: the embedded MAINICON, whose drawing is
// known, and 2x2 icons built here with WriteIcon. The path is the same for both: container bytes
// go to ReadIconDirectory for the entries, then to DecodeIconImage by entry index, or to
// DecodeIconImages32 for the 32-bit images at once. The damage table and the mask test patch
// SmallIcon at fixed offsets, so they depend on its exact 1182-byte layout. Colours are written
// 0xAARRGGBB, alpha in the top byte.
constexpr std::uint32_t KTransparent = 0x00000000;
constexpr std::uint32_t KTile = 0xFF3366CC;
constexpr std::uint32_t KTitleBar = 0xFF333366;
constexpr std::uint32_t KBody = 0xFFFFFFFF;
// A Windows build stores the 256 px image PNG-compressed, as Windows keeps large icons; the
// reader lists it but decodes bitmaps only (the system's own functions read it there).
#if defined(_WIN32)
constexpr bool KLargeIsPng = true;
#else
constexpr bool KLargeIsPng = false;
#endif

// The order matters as well as the contents: the four 8-bit images come first and the five 32-bit
// ones follow. ThirtyTwoBitHelperSkipsThePalettedImages relies on this when it takes index 4 as
// the first 32-bit image.
TEST(MainIcon, DirectoryHasNineImagesOfTheRightSizesAndDepths) {
    std::vector<keel::TIconEntry> Entries = keel::ReadIconDirectory(keel::LoadResource(keel::KResourceIcon, "MAINICON"));
    // Each pair is a size and a bit depth. The images are square, so the one size is compared with
    // both width and height.
    const int Expected[][2] = {{16, 8}, {24, 8}, {32, 8}, {48, 8}, {16, 32}, {24, 32}, {32, 32}, {48, 32}, {256, 32}};
    // Stops the test here on a wrong count, because the loop below reads entries 0 to 8 without a
    // check of its own.
    ASSERT_EQ(Entries.size(), 9u);
    for (std::size_t I = 0; I < 9; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Entries[I].Width, Expected[I][0]);
        EXPECT_EQ(Entries[I].Height, Expected[I][0]);
        EXPECT_EQ(Entries[I].BitCount, Expected[I][1]);
        EXPECT_EQ(Entries[I].Png, KLargeIsPng && Expected[I][0] == 256);
    }
}

// Samples fixed points scaled by the image size instead of comparing whole pictures, so one set of
// expectations serves both depths and sizes from 16 to 256.
TEST(MainIcon, PixelsDecodeToTheDrawnColours) {
    std::span<const std::byte> Icon = keel::LoadResource(keel::KResourceIcon, "MAINICON");
    std::vector<keel::TIconEntry> Entries = keel::ReadIconDirectory(Icon);
    for (std::size_t I = 0; I < Entries.size(); ++I) {
        // DecodeIconImage throws for a PNG-compressed entry, so the large image of a Windows build
        // has to be passed over.
        if (Entries[I].Png) continue;
        keel::TArgbImage Image = keel::DecodeIconImage(Icon, I);
        const int N = Image.Width;
        SCOPED_TRACE(std::to_string(N) + " px, " + std::to_string(Entries[I].BitCount) + "-bit");
        // Must hold before the At calls below, which read points as far as (N - 1, N - 1).
        ASSERT_EQ(Image.Pixels.size(), static_cast<std::size_t>(N) * N);
        // Points wholly inside one shape at every size: outside the rounded tile, the tile
        // left of the window, the title bar, and the window body left of the text lines.
        EXPECT_EQ(Image.At(0, 0), KTransparent);
        EXPECT_EQ(Image.At(N - 1, N - 1), KTransparent);
        // The coordinates are x, then y, in integer division: for N = 16 this is (1, 8), for N =
        // 256 it is (25, 128).
        EXPECT_EQ(Image.At(N / 10, N / 2), KTile);
        EXPECT_EQ(Image.At(N / 2, N / 4), KTitleBar);
        EXPECT_EQ(Image.At(N / 4, N / 2), KBody);
    }
}

TEST(MainIcon, ThirtyTwoBitHelperSkipsThePalettedImages) {
    std::span<const std::byte> Icon = keel::LoadResource(keel::KResourceIcon, "MAINICON");
    std::vector<keel::TArgbImage> Images = keel::DecodeIconImages32(Icon);
    const std::size_t Count = KLargeIsPng ? 4 : 5;  // a PNG image is listed, not decoded
    ASSERT_EQ(Images.size(), Count);
    const int Sizes[] = {16, 24, 32, 48, 256};
    for (std::size_t I = 0; I < Count; ++I) {
        EXPECT_EQ(Images[I].Width, Sizes[I]);
        EXPECT_EQ(Images[I].Pixels, keel::DecodeIconImage(Icon, 4 + I).Pixels);
    }
    // Anti-aliased edges keep partial alpha in the 32-bit images.
    const keel::TArgbImage& Large = Images.back();
    // The shift leaves the alpha byte, and one pixel strictly between 0 and 255 is enough. The
    // image examined is the last one decoded: 256 px normally, 48 px where the 256 px image is a
    // PNG.
    EXPECT_TRUE(std::any_of(Large.Pixels.begin(), Large.Pixels.end(), [](std::uint32_t P) {
        return (P >> 24) != 0 && (P >> 24) != 0xFF;
    }));
}

// --- small icons written and damaged here --------------------------------------------------

keel::TArgbImage Image2x2(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D) {
    // The pixels run row by row from the top: A top left, B top right, C bottom left, D bottom
    // right.
    return {2, 2, {A, B, C, D}};
}

// An 8-bit 2x2 image at offset 38 (1080 bytes) and a 32-bit 2x2 image at 1118 (64 bytes).
std::vector<std::byte> SmallIcon() {
    // The container header takes 6 bytes and each of the two directory entries 16, so image 0
    // starts at 6 + 32 = 38. It takes 40 header bytes, 256 * 4 of palette (padded out from the
    // four colours given), 8 of pixels and 8 of mask, 1080 in all. Image 1 starts at 1118 with 40
    // + 16 + 8 = 64 bytes, which ends the file at 1182.
    const keel::TIconImageSource Images[] = {
        {Image2x2(0xFFFF0000, 0x00000000, 0xFF00FF00, 0xFF0000FF), 8, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}},
        {Image2x2(0x80112233, 0xFF445566, 0x00000000, 0xFFFFFFFF), 32, {}},
    };
    return keel::WriteIcon(Images);
}

// Round trip through WriteIcon and DecodeIconImage for both depths. The size is asserted first
// because the other tests patch this icon at offsets worked out from it.
TEST(IconReader, WrittenImagesDecodeBack) {
    std::vector<std::byte> Icon = SmallIcon();
    ASSERT_EQ(Icon.size(), 1182u);
    // Paletted: colours exact, alpha below half becomes a transparent mask bit.
    EXPECT_EQ(keel::DecodeIconImage(Icon, 0).Pixels,
              (std::vector<std::uint32_t>{0xFFFF0000, 0x00000000, 0xFF00FF00, 0xFF0000FF}));
    // Unlike the paletted image, the 32-bit one keeps partial alpha: 0x80112233 comes back
    // unchanged.
    EXPECT_EQ(keel::DecodeIconImage(Icon, 1).Pixels,
              (std::vector<std::uint32_t>{0x80112233, 0xFF445566, 0x00000000, 0xFFFFFFFF}));
}

// When every alpha byte of a 32-bit image is zero, the decoder takes transparency from the 1-bit
// mask: a masked pixel becomes 0x00000000, colour included, and the others become opaque. One
// nonzero alpha byte would keep the mask out of play, which is why all four are cleared.
TEST(IconReader, ThirtyTwoBitWithoutAlphaUsesTheMask) {
    std::vector<std::byte> Icon = SmallIcon();
    // Clear every alpha byte of image 1 (pixels at 1118 + 40) and mask only the top-left pixel
    // (mask rows are bottom-up: the top row is the second, at 1118 + 56 + 4).
    for (std::size_t P = 0; P < 4; ++P) Icon[1118 + 40 + 4 * P + 3] = std::byte{0};
    // The mask follows 40 bytes of header and 16 of pixels, hence 1118 + 56. Clearing this first
    // byte, the bottom row, makes both lower pixels opaque, so the transparent 0x00000000 at the
    // bottom left decodes as 0xFF000000.
    Icon[1118 + 56] = std::byte{0};
    // Each mask row is padded to 4 bytes, so the top row is at +60. The highest bit of a byte
    // stands for the leftmost pixel.
    Icon[1118 + 60] = std::byte{0x80};
    EXPECT_EQ(keel::DecodeIconImage(Icon, 1).Pixels,
              (std::vector<std::uint32_t>{0x00000000, 0xFF445566, 0xFF000000, 0xFFFFFFFF}));
}

// One way to break the icon. Damage edits a fresh SmallIcon in place, and Message is the text
// expected after "Malformed icon ".
struct TIconCase {
    const char* Name;
    std::function<void(std::vector<std::byte>&)> Damage;
    const char* Message;
};

// Entry 0 occupies bytes 6 to 21 (size at 14, offset at 18) and entry 1 bytes 22 to 37 (size at
// 30, offset at 34). In the wrapping case 0xFFFFFFF0 + 64 is 48 in 32-bit arithmetic, which would
// look in range, so the sum must be taken wider. In the sharing case image 1 moves to 1054 and
// ends at 1118, wholly inside image 0. A bitmap's stored height counts pixels and mask together,
// so a 2x2 image says 4.
TEST(IconReader, MalformedIconsNameTheOffset) {
    const TIconCase Cases[] = {
        {"empty", [](auto& B) { B.clear(); }, "at offset 0: directory needs 6 bytes, the icon has 0"},
        {"reserved field set", [](auto& B) { SetU16(B, 0, 7); }, "at offset 0: reserved field is 7, not 0"},
        {"cursor, not icon", [](auto& B) { SetU16(B, 2, 2); }, "at offset 2: type is 2, not 1 (icon)"},
        {"no images", [](auto& B) { SetU16(B, 4, 0); }, "at offset 4: the icon has no images"},
        {"directory past the end", [](auto& B) { SetU16(B, 4, 100); },
         "at offset 4: directory of 100 entries runs past the end (1182 bytes)"},
        {"image past the end", [](auto& B) { SetU32(B, 14, 5000); },
         "at offset 14: image 0 of 5000 bytes at offset 38 runs past the end (1182 bytes)"},
        {"offset that wraps", [](auto& B) { SetU32(B, 34, 0xFFFFFFF0); },
         "at offset 30: image 1 of 64 bytes at offset 4294967280 runs past the end (1182 bytes)"},
        {"image inside the directory", [](auto& B) { SetU32(B, 34, 10); },
         "at offset 34: image 1 offset 10 lies inside the directory"},
        {"images sharing bytes", [](auto& B) { SetU32(B, 34, 38 + 1016); },
         "at offset 1054: image 1 overlaps image 0"},
        {"header size too small", [](auto& B) { SetU32(B, 38, 12); },
         "at offset 38: image 0: bitmap header size 12 is not 40..1080"},
        {"absurd width", [](auto& B) { SetU32(B, 1122, 100000); },
         "at offset 1122: image 1: bitmap of 100000x4 (width 1..256, height twice 1..256)"},
        {"negative height", [](auto& B) { SetU32(B, 1126, 0xFFFFFFFC); },
         "at offset 1122: image 1: bitmap of 2x-4 (width 1..256, height twice 1..256)"},
        {"directory disagrees", [](auto& B) { B[6] = std::byte{3}; },
         "at offset 42: image 0: bitmap is 2x2 but the directory says 3x2"},
        {"two planes", [](auto& B) { SetU16(B, 1130, 2); }, "at offset 1130: image 1: plane count 2 is not 1"},
        {"16-bit pixels", [](auto& B) { SetU16(B, 1132, 16); },
         "at offset 1132: image 1: bit count 16 is not 1, 4, 8, 24 or 32"},
        {"compressed", [](auto& B) { SetU32(B, 1134, 1); }, "at offset 1134: image 1: compression 1 is not supported"},
        {"palette too large", [](auto& B) { SetU32(B, 70, 300); },
         "at offset 70: image 0: palette of 300 colours for 8-bit pixels"},
        {"pixels cut short", [](auto& B) { SetU32(B, 14, 1000); },
         "at offset 38: image 0: needs 1080 bytes, the directory gives it 1000"},
        {"index past a short palette",
         [](auto& B) {
             // The field at 70 is the colour count in image 0's header (38 + 32). Sixteen colours
             // take 64 bytes where the full palette took 1024, so the pixels move forward to
             // offset 142.
             SetU32(B, 70, 16);           // pixels now start at 38 + 40 + 64; the top row is the second
             // Rows are padded to 4 bytes, so the top row begins at 142 + 4 = 146. Index 200 was
             // valid with 256 colours and is out of range with 16.
             B[146] = std::byte{200};    // top-left pixel
         },
         "at offset 146: pixel index 200 past the 16-colour palette"},
        {"PNG image",
         [](auto& B) {
             // The 8-byte PNG signature, then the start of an IHDR chunk: length 13, width 2,
             // height 2, depth 8, colour type 6 (RGBA). PNG numbers are big-endian, unlike the
             // icon's own fields. The 26 bytes fit in the 64 of image 1, so the directory can stay
             // as it is.
             const unsigned char Png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H',
                                          'D', 'R', 0, 0, 0, 2, 0, 0, 0, 2, 8, 6};
             for (std::size_t I = 0; I < sizeof Png; ++I) B[1118 + I] = static_cast<std::byte>(Png[I]);
         },
         "at offset 1118: image 1 is PNG-compressed; only bitmaps are decoded"},
    };
    // Each case damages its own copy of the icon, so one case cannot affect the next.
    for (const TIconCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::byte> Icon = SmallIcon();
        Case.Damage(Icon);
        try {
            std::vector<keel::TIconEntry> Entries = keel::ReadIconDirectory(Icon);
            // Some faults show in the directory and others only in an image's own header or
            // pixels, so every image is decoded after the directory has been read. The first
            // exception ends the pass and is the one compared.
            for (std::size_t I = 0; I < Entries.size(); ++I) keel::DecodeIconImage(Icon, I);
            ADD_FAILURE() << "accepted";
        } catch (const keel::EResourceError& E) {
            EXPECT_EQ(E.Message(), std::string("Malformed icon ") + Case.Message);
        }
    }
}

// Image 1 ends on the icon's last byte, with no padding behind it, so each shorter prefix, from 0
// to 1181 bytes, has to be refused.
TEST(IconReader, EveryTruncationIsRejected) {
    const std::vector<std::byte> Icon = SmallIcon();
    for (std::size_t Size = 0; Size < Icon.size(); ++Size) {
        SCOPED_TRACE(Size);
        EXPECT_THROW(keel::DecodeIconImages32(std::span<const std::byte>(Icon.data(), Size)), keel::EResourceError);
    }
}

// An index with no entry gets a message without the "Malformed icon" prefix and without an offset,
// since here the request is wrong and not the container.
TEST(IconReader, IndexPastTheDirectory) {
    try {
        keel::DecodeIconImage(SmallIcon(), 5);
        ADD_FAILURE() << "decoded";
    } catch (const keel::EResourceError& E) {
        EXPECT_EQ(E.Message(), "Icon image 5 does not exist: the icon has 2 images");
    }
}

// The start of a PNG file: signature and IHDR of a 2x2 8-bit RGBA image (the writer stores
// the bytes it is given; it neither encodes nor decodes PNG).
std::vector<std::byte> PngHeader2x2() {
    // 32 bytes that stop short of the end of the IHDR checksum. That is enough here, because the
    // icon code needs the signature and stores the rest as it comes.
    const unsigned char Png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0,    0,   0,   2,   0,    0,    0,    2,    8, 6, 0, 0,  0,   0,   0,   0};
    std::vector<std::byte> Bytes(sizeof Png);
    for (std::size_t I = 0; I < sizeof Png; ++I) Bytes[I] = static_cast<std::byte>(Png[I]);
    return Bytes;
}

// When the fourth field of a source holds PNG bytes, those bytes are stored in place of a bitmap.
// The directory entry still carries the size and depth of the source image, 2 and 32.
TEST(IconWriter, StoresAPngImageAsGiven) {
    const std::vector<std::byte> Png = PngHeader2x2();
    const keel::TIconImageSource Images[] = {
        {Image2x2(0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000), 8, {0x000000}, {}},
        {Image2x2(0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233), 32, {}, Png},
    };
    const std::vector<std::byte> Icon = keel::WriteIcon(Images);
    const std::vector<keel::TIconEntry> Entries = keel::ReadIconDirectory(Icon);
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_FALSE(Entries[0].Png);
    EXPECT_TRUE(Entries[1].Png);
    EXPECT_EQ(Entries[1].Width, 2);
    EXPECT_EQ(Entries[1].BitCount, 32);
    ASSERT_EQ(Entries[1].Size, Png.size());
    // ReadIconDirectory has already refused images that run past the end, and the size was
    // asserted equal just above, so this range lies inside Icon.
    EXPECT_TRUE(std::equal(Png.begin(), Png.end(), Icon.begin() + Entries[1].Offset));
    // Neither image qualifies: entry 0 is paletted and entry 1 is a PNG, so the helper returns an
    // empty list and does not throw.
    EXPECT_EQ(keel::DecodeIconImages32(Icon).size(), 0u);
}

// Each source breaks one rule and keeps the others. The 257x1 image has its 257 pixels, so the
// size alone is wrong, and the 8-bit PNG case has a palette, so the missing-palette message cannot
// come first. The 30 zero bytes are there to fail the signature test.
TEST(IconWriter, RejectsWhatTheContainerCannotHold) {
    const struct {
        const char* Name;
        keel::TIconImageSource Image;
        const char* Message;
    } Cases[] = {
        {"too large", {{257, 1, std::vector<std::uint32_t>(257)}, 32, {}}, "Icon image 0: 257x1 is outside 1..256"},
        {"16-bit", {Image2x2(0, 0, 0, 0), 16, {}}, "Icon image 0: bit count must be 8 or 32"},
        {"8-bit without palette", {Image2x2(0, 0, 0, 0), 8, {}},
         "Icon image 0: an 8-bit image needs a palette of 1 to 256 colours"},
        {"8-bit as PNG", {Image2x2(0, 0, 0, 0), 8, {0}, PngHeader2x2()},
         "Icon image 0: only a 32-bit image is stored as PNG"},
        {"PNG without its signature", {Image2x2(0, 0, 0, 0), 32, {}, std::vector<std::byte>(30)},
         "Icon image 0: PNG bytes without the PNG signature"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            // Passes a single source, which is why each expected message speaks of image 0.
            keel::WriteIcon(std::span(&Case.Image, 1));
            ADD_FAILURE() << "written";
        } catch (const keel::EResourceError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
        }
    }
}

}  // namespace
