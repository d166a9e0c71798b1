// The keel_resources section of an ELF64 little-endian file. Reads the file header, the
// section headers (a bounded chunk at a time), the few bytes of each section's name that
// decide a match, and the section itself: never the whole file.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "ObjectFile.h"
#include <keel/resources/Bytes.h>

namespace keel::tools {

namespace {

using bytes::ReadU16;
using bytes::ReadU32;
using bytes::ReadU64;

constexpr std::uint64_t KHeaderSize = 64;
constexpr std::uint64_t KSectionHeaderSize = 64;
constexpr std::uint32_t KNoBits = 8;               // SHT_NOBITS: no bytes in the file
constexpr std::uint64_t KExtendedIndex = 0xFFFF;    // SHN_XINDEX: the index is in header 0
constexpr std::uint64_t KChunkBytes = 1 << 20;      // section headers read at once, at most
constexpr std::uint64_t KWholeNameTable = 4 << 20;  // name tables up to this size are read whole
// The name with its terminator: a section matches when these bytes are its name's first ones.
constexpr std::string_view KSectionName{"keel_resources", sizeof "keel_resources"};

// Offsets in the file header.
constexpr std::uint64_t KShOff = 0x28, KShEntSize = 0x3A, KShNum = 0x3C, KShStrNdx = 0x3E;
// Offsets in a section header.
constexpr std::uint64_t KName = 0, KType = 4, KOffset = 24, KSize = 32, KLink = 40;

// Offset is the position of the header field that is wrong, not of the data it describes, so
// callers pass where a value was read from.
[[noreturn]] void Bad(std::uint64_t Offset, const std::string& What) {
    throw TMalformed{"malformed ELF file at offset " + std::to_string(Offset) + ": " + What};
}

std::string N(std::uint64_t Value) { return std::to_string(Value); }

// The section header table, read in chunks of bounded size as the scan goes.
class TSectionHeaders {
public:
    // Keeps a reference to File, so the source must outlive this object. EntrySize must not be
    // zero, because operator[] divides by it; ReadElfResources has refused anything below 64 by
    // then.
    TSectionHeaders(const TByteSource& File, std::uint64_t Offset, std::uint64_t EntrySize, std::uint64_t Count)
        : FFile(File), FOffset(Offset), FEntrySize(EntrySize), FCount(Count) {}

    // A table at 1000 with 64-byte entries has header 3 at 1192. The product cannot overflow for
    // an index below the count, since the whole table was checked against the file size.
    std::uint64_t At(std::uint64_t Index) const { return FOffset + Index * FEntrySize; }

    // The first 64 bytes of header Index (the caller has checked the table fits the file).
    std::span<const std::byte> operator[](std::uint64_t Index) {
        // A miss replaces the chunk with one that starts at Index, which suits a forward scan. The
        // returned span points into FChunk, so it is valid only until the next miss: take the
        // fields out before asking for another header.
        if (Index < FFirst || Index >= FFirst + FHeld) {
            FFirst = Index;
            // Index must be below FCount, or the upper bound falls below 1 or wraps. With 64-byte
            // entries a chunk holds 16384 headers, or just the 20 that remain near the end of the
            // table.
            FHeld = std::clamp<std::uint64_t>(KChunkBytes / FEntrySize, 1, FCount - Index);
            // The last entry is read only up to its first 64 bytes. Three entries of 80 bytes take
            // 2 * 80 + 64 = 224 bytes.
            FChunk = FFile.Read(At(Index), (FHeld - 1) * FEntrySize + KSectionHeaderSize);
        }
        return std::span<const std::byte>(FChunk).subspan((Index - FFirst) * FEntrySize, KSectionHeaderSize);
    }

private:
    const TByteSource& FFile;
    std::uint64_t FOffset, FEntrySize, FCount;
    std::vector<std::byte> FChunk;
    // FHeld of 0 makes the first access a miss, whatever its index.
    std::uint64_t FFirst = 0, FHeld = 0;
};

}  // namespace

bool IsElf(std::span<const std::byte> Start) {
    // The literal is split because E is a hex digit and would otherwise become part of the \x
    // escape.
    return Start.size() >= 4 && std::memcmp(Start.data(), "\x7f" "ELF", 4) == 0;
}

TResourceSet ReadElfResources(const TByteSource& File) {
    const std::uint64_t FileSize = File.Size();
    if (FileSize < KHeaderSize) Bad(0, "header needs 64 bytes, the file has " + N(FileSize));
    const std::vector<std::byte> Header = File.Read(0, KHeaderSize);
    if (!IsElf(Header)) Bad(0, "not an ELF file");
    // Byte 4 is the class and byte 5 the byte order. The field offsets used from here on hold only
    // for the 64-bit layout, and the fields are read as little-endian.
    if (std::to_integer<int>(Header[4]) != 2) Bad(4, "not a 64-bit ELF file");
    if (std::to_integer<int>(Header[5]) != 1) Bad(5, "not a little-endian ELF file");

    const std::uint64_t TableOffset = ReadU64(Header, KShOff);
    const std::uint64_t EntrySize = ReadU16(Header, KShEntSize);
    // CountAt and NamesIndexAt record where each value came from. They move to section header 0
    // together with the value, so that a later message blames the right field.
    std::uint64_t Count = ReadU16(Header, KShNum), CountAt = KShNum;
    std::uint64_t NamesIndex = ReadU16(Header, KShStrNdx), NamesIndexAt = KShStrNdx;
    if (TableOffset == 0) throw TMalformed{"the file has no section headers"};
    if (TableOffset >= FileSize)
        Bad(KShOff, "section headers at " + N(TableOffset) + " lie past the end of the file (" + N(FileSize) + " bytes)");
    if (EntrySize < KSectionHeaderSize) Bad(KShEntSize, "section header size " + N(EntrySize) + " is below 64");
    // Proves that one whole header fits before the count is known; the read of header 0 relies on
    // it.
    if (!File.Contains(TableOffset, EntrySize))
        Bad(KShEntSize, "section header size " + N(EntrySize) + " runs past the end of the file (headers at " +
                            N(TableOffset) + ", " + N(FileSize) + " bytes)");
    // Many sections: the real count and name-table index live in section header 0.
    if (Count == 0 || NamesIndex == KExtendedIndex) {
        const std::vector<std::byte> First = File.Read(TableOffset, KSectionHeaderSize);
        // The two escapes are independent: a file may use header 0 for the count, for the index,
        // or for both.
        if (Count == 0) Count = ReadU64(First, KSize), CountAt = TableOffset + KSize;
        if (NamesIndex == KExtendedIndex) NamesIndex = ReadU32(First, KLink), NamesIndexAt = TableOffset + KLink;
    }
    // The division comes first because a count from header 0 can be any 64-bit number and the
    // product could wrap. With 1000 bytes after the table offset and 64-byte entries, 15 headers
    // fit and 16 are refused.
    if (Count > (FileSize - TableOffset) / EntrySize || !File.Contains(TableOffset, Count * EntrySize))
        Bad(CountAt, N(Count) + " section headers of " + N(EntrySize) + " bytes at " + N(TableOffset) +
                         " run past the end of the file (" + N(FileSize) + " bytes)");
    // This also refuses a count that is still 0, so the table is not indexed when it has no
    // headers.
    if (NamesIndex >= Count)
        Bad(NamesIndexAt, "section name table index " + N(NamesIndex) + " is out of range (" + N(Count) + " sections)");

    TSectionHeaders Headers(File, TableOffset, EntrySize, Count);
    const std::uint64_t NamesHeaderAt = Headers.At(NamesIndex);
    std::span<const std::byte> NamesHeader = Headers[NamesIndex];
    if (ReadU32(NamesHeader, KType) == KNoBits) Bad(NamesHeaderAt + KType, "the section name table has no contents in the file");
    // Both values are copied out here, before the loop's Headers[I] can replace the chunk that
    // NamesHeader points into.
    const std::uint64_t NamesOffset = ReadU64(NamesHeader, KOffset), NamesSize = ReadU64(NamesHeader, KSize);
    if (NamesOffset > FileSize)
        Bad(NamesHeaderAt + KOffset, "section name table at " + N(NamesOffset) + " lies past the end of the file");
    if (!File.Contains(NamesOffset, NamesSize))
        Bad(NamesHeaderAt + KSize, "section name table of " + N(NamesSize) + " bytes at " + N(NamesOffset) +
                                       " runs past the end of the file");
    std::vector<std::byte> Names;
    // For a larger table Names stays empty, and the loop reads the few bytes it needs for each
    // section from the file.
    if (NamesSize <= KWholeNameTable) Names = File.Read(NamesOffset, NamesSize);

    for (std::uint64_t I = 0; I < Count; ++I) {
        const std::uint64_t At = Headers.At(I);
        std::span<const std::byte> Entry = Headers[I];
        const std::uint64_t NameOffset = ReadU32(Entry, KName);
        // Header 0 is the null section and has no name, so its offset 0 is accepted even when the
        // name table is empty.
        if (NameOffset >= NamesSize && !(I == 0 && NameOffset == 0))
            Bad(At + KName, "section name offset " + N(NameOffset) + " is out of range (the name table has " +
                                N(NamesSize) + " bytes)");
        // The inner min keeps the subtraction from wrapping. A name with 10 bytes left in the
        // table cannot hold the 14 letters and the terminator, so its section is passed over
        // without a read.
        const std::uint64_t Want = std::min<std::uint64_t>(KSectionName.size(), NamesSize - std::min(NameOffset, NamesSize));
        if (Want < KSectionName.size()) continue;
        std::vector<std::byte> Own;
        std::span<const std::byte> Name;
        // Empty means too large to keep here: with a table of 0 bytes, Want would be 0 and the
        // loop would have moved on.
        if (!Names.empty()) {
            Name = std::span<const std::byte>(Names).subspan(NameOffset, Want);
        } else {
            Own = File.Read(NamesOffset + NameOffset, Want);
            Name = Own;
        }
        // The terminator is compared too, so a name such as "keel_resources2" does not match. The
        // first match ends the scan, and later sections of the same name are not looked at.
        if (std::memcmp(Name.data(), KSectionName.data(), KSectionName.size()) != 0) continue;

        if (ReadU32(Entry, KType) == KNoBits) Bad(At + KType, "the keel_resources section has no contents in the file");
        const std::uint64_t Offset = ReadU64(Entry, KOffset), Size = ReadU64(Entry, KSize);
        if (Offset > FileSize)
            Bad(At + KOffset, "the keel_resources section at " + N(Offset) + " lies past the end of the file (" +
                                  N(FileSize) + " bytes)");
        if (!File.Contains(Offset, Size))
            Bad(At + KSize, "the keel_resources section (" + N(Size) + " bytes at " + N(Offset) +
                                ") runs past the end of the file (" + N(FileSize) + " bytes)");
        // Checked before the read, so that the section's size cannot ask for more memory than the
        // limit.
        if (Size > KMaxResourceBytes)
            throw TMalformed{"the keel_resources section is " + N(Size) + " bytes, more than the " +
                             N(KMaxResourceBytes) + " this tool reads"};
        return ParseSectionImage(File.Read(Offset, Size), "resource section");
    }
    throw TMalformed{"the file has no keel_resources section"};
}

}  // namespace keel::tools
