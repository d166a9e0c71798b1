// PNG encoder. The deflate stream uses the fixed Huffman codes only: they need no code
// tables in the stream, and icon artwork (flat colours, long runs) compresses well on
// back-references alone.
#include "Png.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "objects/Exceptions.h"

namespace keel::png {

namespace {

constexpr std::size_t KWindowSize = 32768;
constexpr std::size_t KMinMatch = 3;
constexpr std::size_t KMaxMatch = 258;
constexpr unsigned KHashBits = 15;
// How many earlier positions with the same hash are tried; more finds longer matches
// only rarely on icon artwork.
constexpr int KMaxChain = 128;

constexpr std::array<std::uint16_t, 29> KLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> KLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> KDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                         33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> KDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> Table{};
    for (std::uint32_t N = 0; N < 256; ++N) {
        std::uint32_t C = N;
        for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
        Table[N] = C;
    }
    return Table;
}

// Length 3..258 -> index into KLengthBase. 258 has a code of its own (285); the range of
// code 284 would also reach it, so the later entry must win.
std::array<std::uint8_t, KMaxMatch + 1> MakeLengthIndex() {
    std::array<std::uint8_t, KMaxMatch + 1> Index{};
    for (std::size_t I = 0; I < KLengthBase.size(); ++I)
        for (std::size_t L = KLengthBase[I]; L < KLengthBase[I] + (1u << KLengthExtra[I]) && L <= KMaxMatch; ++L)
            Index[L] = static_cast<std::uint8_t>(I);
    return Index;
}

std::size_t DistanceIndex(std::size_t Distance) {
    std::size_t I = KDistanceBase.size() - 1;
    while (KDistanceBase[I] > Distance) --I;
    return I;
}

// Deflate packs bits from the least significant end; Huffman codes go most significant
// bit first, so they are reversed on the way in.
class TBitWriter {
public:
    explicit TBitWriter(std::vector<std::byte>& Out) : FOut(Out) {}

    void PutBits(std::uint32_t Value, unsigned Count) {
        FBits |= static_cast<std::uint64_t>(Value) << FCount;
        FCount += Count;
        while (FCount >= 8) {
            FOut.push_back(static_cast<std::byte>(FBits & 0xFF));
            FBits >>= 8;
            FCount -= 8;
        }
    }
    void PutCode(std::uint32_t Code, unsigned Length) {
        std::uint32_t Reversed = 0;
        for (unsigned I = 0; I < Length; ++I) Reversed |= ((Code >> I) & 1u) << (Length - 1 - I);
        PutBits(Reversed, Length);
    }
    void Flush() {
        if (FCount > 0) FOut.push_back(static_cast<std::byte>(FBits & 0xFF));
        FBits = 0;
        FCount = 0;
    }

private:
    std::vector<std::byte>& FOut;
    std::uint64_t FBits = 0;
    unsigned FCount = 0;
};

// The fixed literal/length code of a symbol 0..287.
void PutSymbol(TBitWriter& W, unsigned Symbol) {
    if (Symbol < 144) W.PutCode(0x30 + Symbol, 8);
    else if (Symbol < 256) W.PutCode(0x190 + (Symbol - 144), 9);
    else if (Symbol < 280) W.PutCode(Symbol - 256, 7);
    else W.PutCode(0xC0 + (Symbol - 280), 8);
}

void PutMatch(TBitWriter& W, std::size_t Length, std::size_t Distance) {
    static const std::array<std::uint8_t, KMaxMatch + 1> LengthIndex = MakeLengthIndex();
    const std::size_t L = LengthIndex[Length];
    PutSymbol(W, static_cast<unsigned>(257 + L));
    if (KLengthExtra[L] > 0) W.PutBits(static_cast<std::uint32_t>(Length - KLengthBase[L]), KLengthExtra[L]);
    const std::size_t D = DistanceIndex(Distance);
    W.PutCode(static_cast<std::uint32_t>(D), 5);
    if (KDistanceExtra[D] > 0) W.PutBits(static_cast<std::uint32_t>(Distance - KDistanceBase[D]), KDistanceExtra[D]);
}

void PutU32BE(std::vector<std::byte>& Out, std::uint32_t Value) {
    for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(static_cast<std::byte>((Value >> Shift) & 0xFF));
}

void PutChunk(std::vector<std::byte>& Out, const char (&Type)[5], std::span<const std::byte> Data) {
    PutU32BE(Out, static_cast<std::uint32_t>(Data.size()));
    const std::size_t TypeAt = Out.size();
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<std::byte>(Type[I]));
    Out.insert(Out.end(), Data.begin(), Data.end());
    PutU32BE(Out, Crc32(std::span<const std::byte>(Out).subspan(TypeAt)));
}

int Paeth(int A, int B, int C) {
    const int P = A + B - C;
    const int Pa = std::abs(P - A), Pb = std::abs(P - B), Pc = std::abs(P - C);
    if (Pa <= Pb && Pa <= Pc) return A;
    return Pb <= Pc ? B : C;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::byte> Bytes, std::uint32_t Crc) noexcept {
    static const std::array<std::uint32_t, 256> Table = MakeCrcTable();
    Crc = ~Crc;
    for (std::byte B : Bytes) Crc = Table[(Crc ^ std::to_integer<std::uint32_t>(B)) & 0xFF] ^ (Crc >> 8);
    return ~Crc;
}

std::uint32_t Adler32(std::span<const std::byte> Bytes, std::uint32_t Adler) noexcept {
    constexpr std::uint32_t KModulus = 65521;
    // 5552 bytes is the most that can be summed before the 32-bit sums could overflow.
    constexpr std::size_t KBlock = 5552;
    std::uint32_t A = Adler & 0xFFFF, B = Adler >> 16;
    for (std::size_t Start = 0; Start < Bytes.size(); Start += KBlock) {
        const std::size_t End = std::min(Bytes.size(), Start + KBlock);
        for (std::size_t I = Start; I < End; ++I) {
            A += std::to_integer<std::uint32_t>(Bytes[I]);
            B += A;
        }
        A %= KModulus;
        B %= KModulus;
    }
    return (B << 16) | A;
}

std::vector<std::byte> Deflate(std::span<const std::byte> Bytes) {
    std::vector<std::byte> Out;
    TBitWriter W(Out);
    W.PutBits(1, 1);  // final block
    W.PutBits(1, 2);  // fixed Huffman codes

    const std::size_t N = Bytes.size();
    constexpr std::size_t KWindowMask = KWindowSize - 1;
    std::vector<std::int64_t> Head(std::size_t{1} << KHashBits, -1);
    std::vector<std::int64_t> Previous(KWindowSize, -1);
    auto ByteAt = [&](std::size_t I) { return std::to_integer<std::uint32_t>(Bytes[I]); };
    auto HashAt = [&](std::size_t I) {
        const std::uint32_t V = (ByteAt(I) << 16) | (ByteAt(I + 1) << 8) | ByteAt(I + 2);
        return static_cast<std::size_t>((V * 2654435761u) >> (32 - KHashBits));
    };
    auto Insert = [&](std::size_t I) {
        if (I + KMinMatch > N) return;
        const std::size_t H = HashAt(I);
        Previous[I & KWindowMask] = Head[H];
        Head[H] = static_cast<std::int64_t>(I);
    };

    std::size_t I = 0;
    while (I < N) {
        std::size_t BestLength = 0, BestDistance = 0;
        if (I + KMinMatch <= N) {
            const std::size_t Limit = std::min(KMaxMatch, N - I);
            std::int64_t Candidate = Head[HashAt(I)];
            for (int Chain = 0; Chain < KMaxChain && Candidate >= 0; ++Chain) {
                const std::size_t C = static_cast<std::size_t>(Candidate);
                if (I - C > KWindowSize) break;
                std::size_t Length = 0;
                while (Length < Limit && Bytes[C + Length] == Bytes[I + Length]) ++Length;
                if (Length > BestLength) {
                    BestLength = Length;
                    BestDistance = I - C;
                    if (Length == Limit) break;
                }
                const std::int64_t Next = Previous[C & KWindowMask];
                // A slot reused by a newer position ends the chain: older ones are gone.
                if (Next >= Candidate) break;
                Candidate = Next;
            }
        }
        if (BestLength >= KMinMatch) {
            PutMatch(W, BestLength, BestDistance);
            for (std::size_t K = 0; K < BestLength; ++K) Insert(I + K);
            I += BestLength;
        } else {
            PutSymbol(W, ByteAt(I));
            Insert(I);
            ++I;
        }
    }
    PutSymbol(W, 256);  // end of block
    W.Flush();
    return Out;
}

std::vector<std::byte> ZlibCompress(std::span<const std::byte> Bytes) {
    // CMF: deflate with a 32 KiB window; FLG: no dictionary, check bits making the pair
    // a multiple of 31.
    std::vector<std::byte> Out = {std::byte{0x78}, std::byte{0x01}};
    std::vector<std::byte> Body = Deflate(Bytes);
    Out.insert(Out.end(), Body.begin(), Body.end());
    PutU32BE(Out, Adler32(Bytes));
    return Out;
}

std::vector<std::byte> EncodePng(const TArgbImage& Image) {
    if (Image.Width <= 0 || Image.Height <= 0)
        throw EInvalidArgument("PNG: cannot encode an image of " + std::to_string(Image.Width) + "x" +
                               std::to_string(Image.Height) + " pixels");
    const std::size_t Width = static_cast<std::size_t>(Image.Width), Height = static_cast<std::size_t>(Image.Height);
    if (Image.Pixels.size() != Width * Height)
        throw EInvalidArgument("PNG: image of " + std::to_string(Width) + "x" + std::to_string(Height) + " has " +
                               std::to_string(Image.Pixels.size()) + " pixels");

    constexpr std::size_t KBytesPerPixel = 4;
    const std::size_t RowBytes = Width * KBytesPerPixel;
    std::vector<std::byte> Filtered;
    Filtered.reserve((RowBytes + 1) * Height);
    std::vector<int> Prior(RowBytes, 0), Row(RowBytes);
    std::array<std::vector<std::byte>, 5> Trial;
    for (auto& T : Trial) T.resize(RowBytes);

    for (std::size_t Y = 0; Y < Height; ++Y) {
        for (std::size_t X = 0; X < Width; ++X) {
            const std::uint32_t P = Image.Pixels[Y * Width + X];
            Row[X * 4 + 0] = static_cast<int>((P >> 16) & 0xFF);
            Row[X * 4 + 1] = static_cast<int>((P >> 8) & 0xFF);
            Row[X * 4 + 2] = static_cast<int>(P & 0xFF);
            Row[X * 4 + 3] = static_cast<int>(P >> 24);
        }
        std::size_t Best = 0;
        long BestCost = -1;
        for (std::size_t Type = 0; Type < Trial.size(); ++Type) {
            long Cost = 0;
            for (std::size_t K = 0; K < RowBytes; ++K) {
                const int A = K >= KBytesPerPixel ? Row[K - KBytesPerPixel] : 0;
                const int B = Prior[K];
                const int C = K >= KBytesPerPixel ? Prior[K - KBytesPerPixel] : 0;
                int Predicted = 0;
                switch (Type) {
                    case 1: Predicted = A; break;
                    case 2: Predicted = B; break;
                    case 3: Predicted = (A + B) / 2; break;
                    case 4: Predicted = Paeth(A, B, C); break;
                    default: break;
                }
                const int Value = (Row[K] - Predicted) & 0xFF;
                Trial[Type][K] = static_cast<std::byte>(Value);
                Cost += Value < 128 ? Value : 256 - Value;
            }
            if (BestCost < 0 || Cost < BestCost) {
                BestCost = Cost;
                Best = Type;
            }
        }
        Filtered.push_back(static_cast<std::byte>(Best));
        Filtered.insert(Filtered.end(), Trial[Best].begin(), Trial[Best].end());
        Prior.swap(Row);
    }

    std::vector<std::byte> Out = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
                                  std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
    std::vector<std::byte> Header;
    PutU32BE(Header, static_cast<std::uint32_t>(Width));
    PutU32BE(Header, static_cast<std::uint32_t>(Height));
    Header.push_back(std::byte{8});  // bits per channel
    Header.push_back(std::byte{6});  // colour type: RGBA
    Header.push_back(std::byte{0});  // deflate
    Header.push_back(std::byte{0});  // adaptive filtering, one filter byte per row
    Header.push_back(std::byte{0});  // not interlaced
    PutChunk(Out, "IHDR", Header);
    PutChunk(Out, "IDAT", ZlibCompress(Filtered));
    PutChunk(Out, "IEND", {});
    return Out;
}

}  // namespace keel::png
