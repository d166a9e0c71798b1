// Icon container reader and writer. Every length, offset and dimension read from the bytes
// is checked against the bytes before use; images are bottom-up device-independent
// bitmaps of twice the icon's height (colour rows, then the 1-bit AND mask rows).
#include <keel/resources/Icon.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>

namespace keel {

namespace {

using bytes::ReadU16;
using bytes::ReadU32;

// The directory header and its entries come first, so with one image the earliest possible image
// offset is 6 + 16 = 22.
constexpr std::size_t KDirectorySize = 6;
constexpr std::size_t KDirEntrySize = 16;
constexpr std::size_t KBitmapHeaderSize = 40;
constexpr unsigned char KPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Offset counts from the start of the icon, not of the image, so callers add the image's own
// offset. Because this never returns, code after a failed check can rely on the condition.
[[noreturn]] void Malformed(std::uint64_t Offset, const std::string& What) {
    throw EResourceError("Malformed icon at offset " + std::to_string(Offset) + ": " + What);
}

// PNG stores its integers with the high byte first, unlike the rest of the container, so ReadU32
// would give the wrong size.
std::uint32_t ReadU32BE(std::span<const std::byte> Bytes, std::size_t Offset) {
    std::uint32_t Value = 0;
    for (std::size_t I = 0; I < 4; ++I) Value = (Value << 8) | std::to_integer<std::uint32_t>(Bytes[Offset + I]);
    return Value;
}

// Bytes per row, rounded up to a multiple of four. 17 pixels at 24 bits are 408 bits: (408 + 31) /
// 32 * 4 = 52 bytes, one of them padding.
std::size_t Stride(int Width, int BitCount) { return (static_cast<std::size_t>(Width) * BitCount + 31) / 32 * 4; }

// Everything about one image that decoding needs, checked.
struct TLayout {
    TIconEntry Entry;
    // Taken from the image itself, since a header may be longer than 40 bytes; the palette starts
    // right after it. Zero for a PNG image.
    std::size_t HeaderSize = 0;
    std::size_t PaletteCount = 0;
    bool HasMask = true;
};

// Reads fixed positions near the start: tag at 12, width at 16, height at 20, depth at 24 and
// colour type at 25, which is why 26 bytes are enough. Inspect has already matched the signature.
// The size found here goes into the entry; the directory's size is not compared.
TLayout InspectPng(std::span<const std::byte> Image, TIconEntry Entry) {
    const std::size_t At = Entry.Offset;
    // Signature, IHDR length and tag, width, height, depth, colour type.
    if (Image.size() < 26) Malformed(At, "PNG image of " + std::to_string(Image.size()) + " bytes is too short");
    if (std::memcmp(Image.data() + 12, "IHDR", 4) != 0) Malformed(At + 12, "PNG image does not start with IHDR");
    std::uint32_t Width = ReadU32BE(Image, 16), Height = ReadU32BE(Image, 20);
    if (Width == 0 || Height == 0 || Width > KIconMaxDimension || Height > KIconMaxDimension)
        Malformed(At + 16, "PNG image of " + std::to_string(Width) + "x" + std::to_string(Height) +
                               " pixels (icons are 1..256)");
    int Depth = std::to_integer<int>(Image[24]);
    int Channels = 1;
    // Samples per pixel for the colour type; a palette image (3) has one, its index. Multiplied by
    // the depth this gives the bit count, so type 6 at depth 8 reports 32.
    switch (std::to_integer<int>(Image[25])) {
        case 0: case 3: Channels = 1; break;
        case 2: Channels = 3; break;
        case 4: Channels = 2; break;
        case 6: Channels = 4; break;
        default: Malformed(At + 25, "PNG colour type " + std::to_string(std::to_integer<int>(Image[25])) + " is unknown");
    }
    Entry.Width = static_cast<int>(Width);
    Entry.Height = static_cast<int>(Height);
    Entry.BitCount = Depth * Channels;
    Entry.Png = true;
    // No header size, palette or mask: Decode refuses a PNG image before it looks at these.
    return {Entry, 0, 0, false};
}

// Checks a bitmap's header and works out where its parts end, so that Decode can index without
// checking again. DirWidth and DirHeight come with the directory's 0 already turned into 256.
// Nothing past the first 40 bytes is read here.
TLayout InspectBitmap(std::span<const std::byte> Image, TIconEntry Entry, int DirWidth, int DirHeight,
                      std::size_t Index) {
    const std::size_t At = Entry.Offset;
    const std::string Which = "image " + std::to_string(Index) + ": ";
    if (Image.size() < KBitmapHeaderSize)
        Malformed(At, Which + "bitmap header needs 40 bytes, the image has " + std::to_string(Image.size()));
    std::uint32_t HeaderSize = ReadU32(Image, 0);
    if (HeaderSize < KBitmapHeaderSize || HeaderSize > Image.size())
        Malformed(At, Which + "bitmap header size " + std::to_string(HeaderSize) + " is not 40.." +
                          std::to_string(Image.size()));
    std::int32_t Width = static_cast<std::int32_t>(ReadU32(Image, 4));
    // Read as signed, so a negative height, which marks a top-down bitmap, fails the range check
    // below. An odd height could not be split into equal colour and mask halves.
    std::int32_t Height = static_cast<std::int32_t>(ReadU32(Image, 8));
    if (Width < 1 || Width > KIconMaxDimension || Height < 2 || Height > 2 * KIconMaxDimension || Height % 2 != 0)
        Malformed(At + 4, Which + "bitmap of " + std::to_string(Width) + "x" + std::to_string(Height) +
                              " (width 1..256, height twice 1..256)");
    if (Width != DirWidth || Height / 2 != DirHeight)
        Malformed(At + 4, Which + "bitmap is " + std::to_string(Width) + "x" + std::to_string(Height / 2) +
                              " but the directory says " + std::to_string(DirWidth) + "x" + std::to_string(DirHeight));
    if (ReadU16(Image, 12) != 1) Malformed(At + 12, Which + "plane count " + std::to_string(ReadU16(Image, 12)) + " is not 1");
    int BitCount = ReadU16(Image, 14);
    if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 24 && BitCount != 32)
        Malformed(At + 14, Which + "bit count " + std::to_string(BitCount) + " is not 1, 4, 8, 24 or 32");
    std::uint32_t Compression = ReadU32(Image, 16);
    if (Compression != 0) Malformed(At + 16, Which + "compression " + std::to_string(Compression) + " is not supported");
    std::size_t PaletteCount = 0;
    if (BitCount <= 8) {
        std::uint32_t Used = ReadU32(Image, 32);
        // The most colours the pixels can address: 2, 16 or 256. A used count of 0 stands for that
        // full number.
        std::size_t Max = std::size_t{1} << BitCount;
        if (Used > Max)
            Malformed(At + 32, Which + "palette of " + std::to_string(Used) + " colours for " +
                                   std::to_string(BitCount) + "-bit pixels");
        PaletteCount = Used == 0 ? Max : Used;
    }
    const std::size_t H = static_cast<std::size_t>(Height / 2);
    // For 16x16 pixels at 4 bits with a full palette: 40 + 16 * 4 + 8 * 16 = 232 bytes up to the
    // end of the colour rows, then 4 * 16 = 64 for the mask, 296 in total. Bytes beyond that are
    // accepted.
    const std::size_t Colour = HeaderSize + PaletteCount * 4 + Stride(Width, BitCount) * H;
    const std::size_t Mask = Stride(Width, 1) * H;
    bool HasMask = true;
    if (Colour + Mask > Image.size()) {
        // A 32-bit image carries its transparency in the alpha; a missing mask is tolerated.
        if (BitCount != 32 || Colour > Image.size())
            Malformed(At, Which + "needs " + std::to_string(BitCount == 32 ? Colour : Colour + Mask) +
                              " bytes, the directory gives it " + std::to_string(Image.size()));
        // Reached only by a 32-bit image whose colour rows are complete; Decode must then do
        // without the mask rows.
        HasMask = false;
    }
    Entry.Width = Width;
    Entry.Height = static_cast<int>(H);
    Entry.BitCount = BitCount;
    return {Entry, HeaderSize, PaletteCount, HasMask};
}

// Checks the whole container in stages: header, directory bounds, each entry's range, overlaps,
// then each image's own header. Later stages index without checks because earlier ones passed. The
// three public readers all start here, so one malformed image makes them throw even when another
// image was asked for.
std::vector<TLayout> Inspect(std::span<const std::byte> Bytes) {
    if (Bytes.size() < KDirectorySize)
        Malformed(0, "directory needs 6 bytes, the icon has " + std::to_string(Bytes.size()));
    if (ReadU16(Bytes, 0) != 0) Malformed(0, "reserved field is " + std::to_string(ReadU16(Bytes, 0)) + ", not 0");
    if (ReadU16(Bytes, 2) != 1) Malformed(2, "type is " + std::to_string(ReadU16(Bytes, 2)) + ", not 1 (icon)");
    const std::size_t Count = ReadU16(Bytes, 4);
    if (Count == 0) Malformed(4, "the icon has no images");
    if (KDirectorySize + Count * KDirEntrySize > Bytes.size())
        Malformed(4, "directory of " + std::to_string(Count) + " entries runs past the end (" +
                         std::to_string(Bytes.size()) + " bytes)");
    std::vector<TIconEntry> Entries(Count);
    std::vector<int> DirWidths(Count), DirHeights(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        // An entry holds width, height and colour count in its first three bytes, the size at 8
        // and the offset at 12. Its plane and bit counts, at 4 and 6, are not read; the bit count
        // comes from the image's header.
        const std::size_t At = KDirectorySize + I * KDirEntrySize;
        DirWidths[I] = std::to_integer<int>(Bytes[At]);
        DirHeights[I] = std::to_integer<int>(Bytes[At + 1]);
        TIconEntry& Entry = Entries[I];
        Entry.ColorCount = std::to_integer<int>(Bytes[At + 2]);
        Entry.Size = ReadU32(Bytes, At + 8);
        Entry.Offset = ReadU32(Bytes, At + 12);
        // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10
        // and pass.
        if (std::uint64_t{Entry.Offset} + Entry.Size > Bytes.size())
            Malformed(At + 8, "image " + std::to_string(I) + " of " + std::to_string(Entry.Size) + " bytes at offset " +
                                  std::to_string(Entry.Offset) + " runs past the end (" + std::to_string(Bytes.size()) +
                                  " bytes)");
        if (Entry.Offset < KDirectorySize + Count * KDirEntrySize)
            Malformed(At + 12, "image " + std::to_string(I) + " offset " + std::to_string(Entry.Offset) +
                                   " lies inside the directory");
    }
    // Images may not share bytes: decoding work then stays proportional to the icon's size,
    // whatever its directory says.
    std::vector<std::size_t> Order(Count);
    // Positions are sorted instead of the entries, so the results keep the directory's order and
    // messages can name the right image.
    for (std::size_t I = 0; I < Count; ++I) Order[I] = I;
    std::sort(Order.begin(), Order.end(),
              [&](std::size_t A, std::size_t B) { return Entries[A].Offset < Entries[B].Offset; });
    // Comparing neighbours is enough: when each image ends at or before the start of the next, no
    // two overlap. Touching is allowed, so 100 bytes at offset 22 may be followed by an image at
    // 122.
    for (std::size_t K = 1; K < Count; ++K) {
        const TIconEntry& Before = Entries[Order[K - 1]];
        const TIconEntry& After = Entries[Order[K]];
        if (std::uint64_t{Before.Offset} + Before.Size > After.Offset)
            Malformed(After.Offset, "image " + std::to_string(Order[K]) + " overlaps image " + std::to_string(Order[K - 1]));
    }
    std::vector<TLayout> Layouts;
    Layouts.reserve(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        const TIconEntry& Entry = Entries[I];
        std::span<const std::byte> Image = Bytes.subspan(Entry.Offset, Entry.Size);
        // The image's first bytes decide its kind, not the directory. The directory has one byte
        // per dimension, so 256 is stored as 0 and turned back here.
        if (Image.size() >= 8 && std::memcmp(Image.data(), KPngSignature, 8) == 0)
            Layouts.push_back(InspectPng(Image, Entry));
        else
            Layouts.push_back(InspectBitmap(Image, Entry, DirWidths[I] == 0 ? 256 : DirWidths[I],
                                            DirHeights[I] == 0 ? 256 : DirHeights[I], I));
    }
    return Layouts;
}

// Turns one bitmap into top-down 0xAARRGGBB pixels. Layout must come from Inspect on the same
// Bytes, as the offsets below rest on its checks. Colours are decoded first, then transparency is
// settled from the alpha or the mask.
TArgbImage Decode(std::span<const std::byte> Bytes, const TLayout& Layout, std::size_t Index) {
    const TIconEntry& E = Layout.Entry;
    if (E.Png) Malformed(E.Offset, "image " + std::to_string(Index) + " is PNG-compressed; only bitmaps are decoded");
    std::span<const std::byte> Image = Bytes.subspan(E.Offset, E.Size);
    const std::size_t W = static_cast<std::size_t>(E.Width), H = static_cast<std::size_t>(E.Height);
    const std::size_t PaletteAt = Layout.HeaderSize;
    // Palette entries take four bytes each; for 24 and 32 bits PaletteCount is 0 and the pixels
    // follow the header directly.
    const std::size_t PixelsAt = PaletteAt + Layout.PaletteCount * 4;
    const std::size_t ColourStride = Stride(E.Width, E.BitCount);
    const std::size_t MaskAt = PixelsAt + ColourStride * H;
    const std::size_t MaskStride = Stride(E.Width, 1);

    TArgbImage Result;
    Result.Width = E.Width;
    Result.Height = E.Height;
    Result.Pixels.assign(W * H, 0);
    bool AnyAlpha = false;
    if (E.BitCount == 32) {
        // B, G, R, A in memory: a row is its pixels' 0xAARRGGBB values on a little-endian machine.
        std::uint32_t Alpha = 0;
        for (std::size_t Row = 0; Row < H; ++Row) {
            const std::size_t Line = PixelsAt + (H - 1 - Row) * ColourStride;  // bottom-up
            std::uint32_t* To = Result.Pixels.data() + Row * W;
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(To, Image.subspan(Line, W * 4).data(), W * 4);
            else
                for (std::size_t X = 0; X < W; ++X) To[X] = ReadU32(Image, Line + X * 4);
            // Collects the bits of all pixels, so the top byte ends up non-zero exactly when at
            // least one pixel has some alpha.
            for (std::size_t X = 0; X < W; ++X) Alpha |= To[X];
        }
        AnyAlpha = (Alpha >> 24) != 0;
    } else {
        for (std::size_t Row = 0; Row < H; ++Row) {
            const std::size_t Line = PixelsAt + (H - 1 - Row) * ColourStride;  // bottom-up
            for (std::size_t X = 0; X < W; ++X) {
                std::uint32_t Argb = 0;
                if (E.BitCount <= 8) {
                    const std::size_t Bit = X * static_cast<std::size_t>(E.BitCount);
                    unsigned Byte = std::to_integer<unsigned>(Image[Line + Bit / 8]);
                    // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 shifts by 4
                    // and pixel 1 by 0; at 1 bit, pixel 0 shifts by 7.
                    unsigned Index = (Byte >> (8 - E.BitCount - Bit % 8)) & ((1u << E.BitCount) - 1);
                    // Inspect cannot rule this out: a palette may hold fewer colours than the bit
                    // count can address, and a larger index would read pixel bytes as a colour.
                    if (Index >= Layout.PaletteCount)
                        Malformed(E.Offset + Line + Bit / 8, "pixel index " + std::to_string(Index) + " past the " +
                                                                 std::to_string(Layout.PaletteCount) + "-colour palette");
                    // The fourth byte of a palette entry is not alpha, so it is dropped and the
                    // pixel starts out opaque.
                    Argb = 0xFF000000u | (ReadU32(Image, PaletteAt + Index * 4) & 0xFFFFFF);
                } else {  // 24 bits
                    const std::size_t P = Line + X * 3;
                    Argb = 0xFF000000u | (std::to_integer<std::uint32_t>(Image[P + 2]) << 16) |
                           (std::to_integer<std::uint32_t>(Image[P + 1]) << 8) | std::to_integer<std::uint32_t>(Image[P]);
                }
                Result.Pixels[Row * W + X] = Argb;
            }
        }
    }
    // A 32-bit image with zero alpha throughout would come out invisible, so its mask decides
    // instead. Once one pixel has alpha, the mask of a 32-bit image is ignored.
    const bool UseMask = Layout.HasMask && (E.BitCount != 32 || !AnyAlpha);
    if (E.BitCount == 32 && !AnyAlpha && !Layout.HasMask)
        for (std::uint32_t& P : Result.Pixels) P |= 0xFF000000u;  // no alpha, no mask: opaque
    if (UseMask) {
        for (std::size_t Row = 0; Row < H; ++Row) {
            const std::size_t Line = MaskAt + (H - 1 - Row) * MaskStride;
            for (std::size_t X = 0; X < W; ++X) {
                // Eight pixels to a byte, leftmost in the top bit: pixel 10 is in byte 1, shifted
                // by 5.
                bool Transparent = (std::to_integer<unsigned>(Image[Line + X / 8]) >> (7 - X % 8)) & 1;
                std::uint32_t& P = Result.Pixels[Row * W + X];
                // A transparent pixel loses its colour as well, so it is plain 0 in the result.
                P = Transparent ? 0 : (P | 0xFF000000u);
            }
        }
    }
    return Result;
}

// Finds the palette entry with the smallest sum of squared red, green and blue differences. The
// top byte of both colours is ignored, and on a tie the earlier entry wins. An empty palette would
// give 0, but WriteIcon refuses one for 8-bit images.
unsigned NearestIndex(std::uint32_t Rgb, const std::vector<std::uint32_t>& Palette) {
    unsigned Best = 0;
    long BestDistance = -1;
    for (std::size_t I = 0; I < Palette.size(); ++I) {
        long D = 0;
        for (int Shift : {16, 8, 0}) {
            long C = static_cast<long>((Rgb >> Shift) & 0xFF) - static_cast<long>((Palette[I] >> Shift) & 0xFF);
            D += C * C;
        }
        if (BestDistance < 0 || D < BestDistance) {
            BestDistance = D;
            Best = static_cast<unsigned>(I);
        }
    }
    return Best;
}

// Appends header, palette (8-bit only), colour rows and mask rows to Out, the layout InspectBitmap
// expects. It relies on WriteIcon having checked the dimensions, the pixel count and that the bit
// count is 8 or 32.
void WriteBitmap(std::vector<std::byte>& Out, const TIconImageSource& Source) {
    const TArgbImage& Img = Source.Image;
    const std::size_t W = static_cast<std::size_t>(Img.Width), H = static_cast<std::size_t>(Img.Height);
    const std::size_t ColourStride = Stride(Img.Width, Source.BitCount), MaskStride = Stride(Img.Width, 1);
    bytes::PutU32(Out, KBitmapHeaderSize);
    bytes::PutU32(Out, static_cast<std::uint32_t>(Img.Width));
    // Doubled because colour and mask rows count together; InspectBitmap halves it again.
    bytes::PutU32(Out, static_cast<std::uint32_t>(Img.Height * 2));
    bytes::PutU16(Out, 1);
    bytes::PutU16(Out, static_cast<unsigned>(Source.BitCount));
    bytes::PutU32(Out, 0);
    bytes::PutU32(Out, static_cast<std::uint32_t>((ColourStride + MaskStride) * H));
    bytes::PutU32(Out, 0);
    bytes::PutU32(Out, 0);
    bytes::PutU32(Out, 0);  // colours used: 0 means the full palette for the bit count
    bytes::PutU32(Out, 0);
    // Remembers the index found for each colour, so the search through the palette runs once per
    // distinct colour and not once per pixel.
    std::map<std::uint32_t, unsigned> Cache;
    if (Source.BitCount == 8)
        for (std::size_t I = 0; I < 256; ++I) bytes::PutU32(Out, I < Source.Palette.size() ? Source.Palette[I] & 0xFFFFFF : 0);
    // Stored bottom row first. Testing before the decrement takes Row from H - 1 down to 0 without
    // the unsigned value wrapping inside the loop.
    for (std::size_t Row = H; Row-- > 0;) {
        const std::size_t Start = Out.size();
        for (std::size_t X = 0; X < W; ++X) {
            std::uint32_t P = Img.Pixels[Row * W + X];
            if (Source.BitCount == 32) {
                bytes::PutU32(Out, P);
            } else {
                // Alpha 127 counts as transparent and 128 as opaque, the same limit as in the mask
                // loop below. Transparent pixels get index 0, whatever colour that is, because the
                // mask hides them.
                std::uint32_t Rgb = (P >> 24) < 128 ? 0 : P & 0xFFFFFF;
                auto [It, Fresh] = Cache.try_emplace(Rgb, 0);
                if (Fresh) It->second = NearestIndex(Rgb, Source.Palette);
                bytes::PutU8(Out, (P >> 24) < 128 ? 0 : It->second);
            }
        }
        // Fills the row up to its stride: 17 pixels at 8 bits grow from 17 to 20 bytes. A 32-bit
        // row already has its full length.
        Out.resize(Start + ColourStride, std::byte{0});
    }
    for (std::size_t Row = H; Row-- > 0;) {
        const std::size_t Start = Out.size();
        // The row starts as all zeros, meaning opaque, and must exist before single bits are set
        // in it.
        Out.resize(Start + MaskStride, std::byte{0});
        for (std::size_t X = 0; X < W; ++X)
            if ((Img.Pixels[Row * W + X] >> 24) < 128) Out[Start + X / 8] |= static_cast<std::byte>(0x80 >> (X % 8));
    }
}

}  // namespace

// Lists the images in directory order without decoding pixels. Width, height and bit count are
// those of the image headers, not the directory's bytes.
std::vector<TIconEntry> ReadIconDirectory(std::span<const std::byte> Bytes) {
    std::vector<TIconEntry> Entries;
    for (const TLayout& Layout : Inspect(Bytes)) Entries.push_back(Layout.Entry);
    return Entries;
}

TArgbImage DecodeIconImage(std::span<const std::byte> Bytes, std::size_t Index) {
    // The index can be checked only after this, since the number of images comes from the icon
    // itself.
    std::vector<TLayout> Layouts = Inspect(Bytes);
    if (Index >= Layouts.size())
        throw EResourceError("Icon image " + std::to_string(Index) + " does not exist: the icon has " +
                             std::to_string(Layouts.size()) + " images");
    return Decode(Bytes, Layouts[Index], Index);
}

// Skips PNG images and other bit counts, so a position in the result need not be the image's index
// in the icon. The result is empty when nothing fits. The PNG test is needed because a PNG entry
// can also report 32 bits.
std::vector<TArgbImage> DecodeIconImages32(std::span<const std::byte> Bytes) {
    std::vector<TArgbImage> Images;
    std::vector<TLayout> Layouts = Inspect(Bytes);
    for (std::size_t I = 0; I < Layouts.size(); ++I)
        if (!Layouts[I].Entry.Png && Layouts[I].Entry.BitCount == 32) Images.push_back(Decode(Bytes, Layouts[I], I));
    return Images;
}

// Checks all sources first, then writes the header, leaves room for the directory and appends the
// images, filling in each entry once its image is in place. A bad source therefore throws before
// any output is built.
std::vector<std::byte> WriteIcon(std::span<const TIconImageSource> Images) {
    // The directory stores the count in 16 bits, and Inspect refuses an icon without images.
    if (Images.empty() || Images.size() > 0xFFFF) throw EResourceError("An icon holds 1 to 65535 images");
    for (std::size_t I = 0; I < Images.size(); ++I) {
        const TIconImageSource& S = Images[I];
        const std::string Which = "Icon image " + std::to_string(I) + ": ";
        if (S.Image.Width < 1 || S.Image.Width > KIconMaxDimension || S.Image.Height < 1 ||
            S.Image.Height > KIconMaxDimension)
            throw EResourceError(Which + std::to_string(S.Image.Width) + "x" + std::to_string(S.Image.Height) +
                                 " is outside 1..256");
        // WriteBitmap indexes Pixels by row and column, so a shorter vector would be read past its
        // end.
        if (S.Image.Pixels.size() != static_cast<std::size_t>(S.Image.Width) * S.Image.Height)
            throw EResourceError(Which + "pixel count does not match its size");
        if (S.BitCount != 8 && S.BitCount != 32) throw EResourceError(Which + "bit count must be 8 or 32");
        if (S.BitCount == 8 && (S.Palette.empty() || S.Palette.size() > 256))
            throw EResourceError(Which + "an 8-bit image needs a palette of 1 to 256 colours");
        if (!S.Png.empty() && S.BitCount != 32) throw EResourceError(Which + "only a 32-bit image is stored as PNG");
        if (!S.Png.empty() && (S.Png.size() < 8 || std::memcmp(S.Png.data(), KPngSignature, 8) != 0))
            throw EResourceError(Which + "PNG bytes without the PNG signature");
    }
    std::vector<std::byte> Out;
    bytes::PutU16(Out, 0);
    bytes::PutU16(Out, 1);
    bytes::PutU16(Out, static_cast<unsigned>(Images.size()));
    // Reserves the entries as zero bytes, which places the first of two images at 6 + 2 * 16 = 38.
    Out.resize(KDirectorySize + Images.size() * KDirEntrySize);
    for (std::size_t I = 0; I < Images.size(); ++I) {
        const TIconImageSource& S = Images[I];
        // Kept as a number because Out may move its storage while the image is appended.
        const std::size_t Offset = Out.size();
        if (S.Png.empty())
            WriteBitmap(Out, S);
        else
            Out.insert(Out.end(), S.Png.begin(), S.Png.end());
        const std::size_t At = KDirectorySize + I * KDirEntrySize;
        Out[At] = static_cast<std::byte>(S.Image.Width & 0xFF);  // 256 is stored as 0
        Out[At + 1] = static_cast<std::byte>(S.Image.Height & 0xFF);
        Out[At + 2] = std::byte{0};  // 0: no palette, or the full 256 colours
        Out[At + 3] = std::byte{0};
        bytes::SetU16(Out, At + 4, 1);
        bytes::SetU16(Out, At + 6, static_cast<unsigned>(S.BitCount));
        // What Out has grown by since Offset was taken is this image's size, whichever branch
        // wrote it.
        bytes::SetU32(Out, At + 8, static_cast<std::uint32_t>(Out.size() - Offset));
        bytes::SetU32(Out, At + 12, static_cast<std::uint32_t>(Offset));
    }
    return Out;
}

}  // namespace keel
