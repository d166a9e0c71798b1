// The resources of a PE file (PE32+ and PE32): the resource directory named by the optional
// header's data directory, walked type -> name -> language -> data entry. Reads the headers,
// the section table and the section holding the directory; each resource's bytes are read
// from wherever their address maps, once however many entries share them. Offsets in
// messages are file offsets.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "ObjectFile.h"
#include <keel/resources/Bytes.h>

namespace keel::tools {

namespace {

using bytes::ReadU16;
using bytes::ReadU32;

constexpr std::uint64_t KDosHeaderSize = 64;
constexpr std::uint64_t KNewHeaderAt = 0x3C;    // e_lfanew
constexpr std::uint64_t KCoffHeaderSize = 24;   // "PE\0\0" and the file header
constexpr std::uint64_t KSectionHeaderSize = 40;
constexpr std::uint32_t KPe32 = 0x10B, KPe32Plus = 0x20B;
constexpr std::uint32_t KResourceDirectory = 2;  // index in the data directories
constexpr std::uint64_t KDirectorySize = 16, KEntrySize = 8, KDataEntrySize = 16;
// In the first word of a directory entry this bit marks a string name, in the second a
// subdirectory. The other 31 bits are then an offset from the start of the resource directory.
constexpr std::uint32_t KHighBit = 0x80000000u;
// Directories visited and resources found, at most: the three levels may share
// subdirectories, so a small file could otherwise describe billions of resources.
constexpr std::uint64_t KMaxEntries = 65536;

[[noreturn]] void Bad(std::uint64_t Offset, const std::string& What) {
    throw TMalformed{"malformed PE file at offset " + std::to_string(Offset) + ": " + What};
}

std::string N(std::uint64_t Value) { return std::to_string(Value); }

// The predefined resource types by number.
std::string TypeName(std::uint32_t Id) {
    switch (Id) {
        case 1: return "CURSOR";
        case 2: return "BITMAP";
        case 3: return "ICON";
        case 4: return "MENU";
        case 5: return "DIALOG";
        case 6: return "STRING";
        case 7: return "FONTDIR";
        case 8: return "FONT";
        case 9: return "ACCELERATOR";
        case 10: return "RCDATA";
        case 11: return "MESSAGETABLE";
        case 12: return "GROUP_CURSOR";
        case 14: return "GROUP_ICON";
        case 16: return "VERSION";
        case 17: return "DLGINCLUDE";
        case 19: return "PLUGPLAY";
        case 20: return "VXD";
        case 21: return "ANICURSOR";
        case 22: return "ANIICON";
        case 23: return "HTML";
        case 24: return "MANIFEST";
        default: return std::to_string(Id);
    }
}

// Appends one code point as one to four bytes: 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98
// 80. Surrogates are not checked here; NameAt replaces them before the call.
void PutUtf8(std::string& Out, std::uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// Maps addresses to file bytes: Address + K lies at file offset RawOffset + K, for K below
// RawSize.
struct TSection {
    std::uint32_t Address, VirtualSize, RawSize, RawOffset;
};

// Does one read of one file. ReadHeaders fills the section list and the directory's place, Read
// loads the directory's bytes into FTree, Walk collects entries with file offsets, and ReadData
// fetches the data and rewrites those offsets. Each step needs the one before it.
class TPeReader {
public:
    explicit TPeReader(const TByteSource& File) : FFile(File) {}

    TResourceSet Read() {
        ReadHeaders();
        TResourceSet Set;
        Set.Format = "PE resource directory";
        // The size is also 0 when the optional header lists too few data directories to include
        // the resource one, because the field keeps its initial value.
        if (FDirectorySize == 0) throw TMalformed{"the file has no resource directory"};
        const TSection& S = SectionOf(FDirectoryAddress, FDirectoryAt);
        // The directory's section, as far as the file holds it, from the directory on.
        const std::uint64_t Start = S.RawOffset + (FDirectoryAddress - S.Address);
        const std::uint64_t Available = std::uint64_t{S.RawOffset} + S.RawSize - Start;
        // The rest of the section is taken, not the size the data directory states, so names and
        // data entries that lie beyond that size can still be reached.
        const std::uint64_t Size = std::min<std::uint64_t>(Available, KMaxResourceBytes);
        FRoot = Start;
        FTree = FFile.Read(Start, Size);
        // Offset 0 is the root directory, since FTree begins exactly there.
        Walk(Set, 0, 0, {});
        // Runs only after the whole walk, because merging shared data needs all the ranges at
        // once.
        ReadData(Set);
        return Set;
    }

private:
    // The labels gathered on the way down. The language is missing because it is known only at the
    // last level, where the entry is stored.
    struct TPath {
        std::string Type, TypeId, Name;
    };

    // Reads the headers in file order, since each one gives the place or size of the next. It
    // fills FSections and, if there is a resource directory, the three FDirectory fields.
    void ReadHeaders() {
        const std::uint64_t FileSize = FFile.Size();
        if (FileSize < KDosHeaderSize) Bad(0, "DOS header needs 64 bytes, the file has " + N(FileSize));
        const std::vector<std::byte> Dos = FFile.Read(0, KDosHeaderSize);
        if (std::memcmp(Dos.data(), "MZ", 2) != 0) Bad(0, "not a PE file");
        const std::uint64_t PeAt = ReadU32(Dos, KNewHeaderAt);
        if (!FFile.Contains(PeAt, KCoffHeaderSize))
            Bad(KNewHeaderAt, "PE header at " + N(PeAt) + " lies past the end of the file (" + N(FileSize) + " bytes)");
        const std::vector<std::byte> Coff = FFile.Read(PeAt, KCoffHeaderSize);
        // memcmp compares all four bytes; a string comparison would stop at the first zero.
        if (std::memcmp(Coff.data(), "PE\0\0", 4) != 0) Bad(PeAt, "no PE signature (an MS-DOS program?)");
        const std::uint64_t SectionCount = ReadU16(Coff, 6);
        const std::uint64_t OptionalSize = ReadU16(Coff, 20);
        const std::uint64_t OptionalAt = PeAt + KCoffHeaderSize;
        // At least 2 bytes are needed for the magic, which decides how the rest of this header is
        // laid out.
        if (OptionalSize < 2 || !FFile.Contains(OptionalAt, OptionalSize))
            Bad(PeAt + 20, "optional header of " + N(OptionalSize) + " bytes at " + N(OptionalAt) +
                               " does not fit the file (" + N(FileSize) + " bytes)");
        const std::vector<std::byte> Optional = FFile.Read(OptionalAt, OptionalSize);
        const std::uint32_t Magic = ReadU16(Optional, 0);
        if (Magic != KPe32 && Magic != KPe32Plus)
            Bad(OptionalAt, "optional header magic " + bytes::Hex(Magic) + " is neither PE32 (0x10B) nor PE32+ (0x20B)");
        // The PE32+ layout puts the directory count 16 bytes later than PE32. The directories
        // follow the 4-byte count, so they start at 112 or at 96.
        const std::uint64_t CountAt = Magic == KPe32Plus ? 108 : 92;
        const std::uint64_t DirectoriesAt = CountAt + 4;
        if (OptionalSize < DirectoriesAt) Bad(PeAt + 20, "optional header of " + N(OptionalSize) + " bytes is too short for its kind");
        const std::uint64_t Directories = ReadU32(Optional, CountAt);
        // Dividing the space left avoids multiplying a count taken from the file. A PE32+ header
        // of 240 bytes has 128 bytes after offset 112, room for 16 directories of 8 bytes.
        if (Directories > (OptionalSize - DirectoriesAt) / 8)
            Bad(OptionalAt + CountAt, N(Directories) + " data directories do not fit the optional header of " + N(OptionalSize) + " bytes");
        // The resource entry is number 2, so at least 3 directories must be present. Otherwise the
        // fields stay 0, and Read reports that there is no resource directory.
        if (Directories > KResourceDirectory) {
            FDirectoryAt = OptionalAt + DirectoriesAt + 8 * KResourceDirectory;
            FDirectoryAddress = ReadU32(Optional, DirectoriesAt + 8 * KResourceDirectory);
            FDirectorySize = ReadU32(Optional, DirectoriesAt + 8 * KResourceDirectory + 4);
        }
        // The section table starts where the stated size of the optional header ends, not after
        // the last data directory.
        const std::uint64_t TableAt = OptionalAt + OptionalSize;
        if (SectionCount > (FileSize - std::min(FileSize, TableAt)) / KSectionHeaderSize)
            Bad(PeAt + 6, N(SectionCount) + " section headers at " + N(TableAt) + " run past the end of the file (" +
                              N(FileSize) + " bytes)");
        const std::vector<std::byte> Table = FFile.Read(TableAt, SectionCount * KSectionHeaderSize);
        for (std::uint64_t I = 0; I < SectionCount; ++I) {
            const std::uint64_t At = I * KSectionHeaderSize;
            // The offsets look out of order because the values follow the members of TSection: the
            // file stores the virtual size at 8, before the address at 12.
            TSection S{ReadU32(Table, At + 12), ReadU32(Table, At + 8), ReadU32(Table, At + 16), ReadU32(Table, At + 20)};
            // A section without bytes in the file may carry any offset, so only those with a raw
            // size are checked. After these two tests, the bytes of each section with a raw size
            // are known to fit the file.
            if (S.RawSize > 0 && S.RawOffset > FileSize)
                Bad(TableAt + At + 20, "section bytes at " + N(S.RawOffset) + " lie past the end of the file (" +
                                           N(FileSize) + " bytes)");
            if (S.RawSize > 0 && !FFile.Contains(S.RawOffset, S.RawSize))
                Bad(TableAt + At + 16, "section of " + N(S.RawSize) + " bytes at " + N(S.RawOffset) +
                                           " runs past the end of the file (" + N(FileSize) + " bytes)");
            FSections.push_back(S);
        }
    }

    // The section whose bytes in the file hold the address; Blame is the field it came from.
    const TSection& SectionOf(std::uint64_t Address, std::uint64_t Blame) const {
        for (const TSection& S : FSections)
            if (Address >= S.Address && Address - S.Address < S.RawSize) return S;
        Bad(Blame, "address " + bytes::Hex(Address) + " lies in no section's bytes in the file");
    }

    // Bounds-checked reads inside the directory's bytes; offsets are from its start.
    void Need(std::uint64_t Offset, std::uint64_t Size, std::uint64_t Blame, const char* What) const {
        // Testing Offset first keeps the subtraction from wrapping, and no sum of the two is
        // formed.
        if (Offset > FTree.size() || Size > FTree.size() - Offset)
            Bad(Blame, std::string(What) + " at directory offset " + N(Offset) + " runs past the resource section (" +
                           N(FTree.size()) + " bytes)");
    }

    // Decodes a counted UTF-16 string, a 16-bit length in code units and then the units, into
    // UTF-8. There is no terminator, and a length of 0 gives an empty name.
    std::string NameAt(std::uint64_t Offset, std::uint64_t Blame) const {
        Need(Offset, 2, Blame, "name");
        const std::uint64_t Length = ReadU16(FTree, Offset);
        // Two checks are needed because the length itself has to be read before the extent of the
        // text is known.
        Need(Offset + 2, Length * 2, Blame, "name");
        std::string Out;
        for (std::uint64_t I = 0; I < Length; ++I) {
            std::uint32_t C = ReadU16(FTree, Offset + 2 + 2 * I);
            // A high surrogate in the last place has no partner, so the next unit is not looked
            // at: it would lie outside the checked range.
            if (C >= 0xD800 && C < 0xDC00 && I + 1 < Length) {
                const std::uint32_t Low = ReadU16(FTree, Offset + 4 + 2 * I);
                if (Low >= 0xDC00 && Low < 0xE000) {
                    // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
                    // low unit is then skipped.
                    C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
                    ++I;
                }
            }
            if (C >= 0xD800 && C < 0xE000) C = 0xFFFD;  // an unpaired surrogate
            PutUtf8(Out, C);
        }
        return Out;
    }

    // Level 0 types, 1 names, 2 languages; the entries of a language are data entries.
    void Walk(TResourceSet& Set, std::uint64_t Offset, int Level, const TPath& Path) {
        const std::uint64_t DirAt = FRoot + Offset;
        Need(Offset, KDirectorySize, DirAt, "resource directory");
        // Directories and their entries share one counter over the whole walk. A subdirectory
        // reached by two paths is counted twice, which bounds the work even when the file is
        // small.
        if (++FVisited > KMaxEntries) Bad(DirAt, "more than " + N(KMaxEntries) + " resource directories and entries");
        // Entries with string names and entries with numbers are counted separately in the file
        // but stored in one run. The high bit of each entry tells them apart, so the order of the
        // two groups does not matter here.
        const std::uint64_t Count = std::uint64_t{ReadU16(FTree, Offset + 12)} + ReadU16(FTree, Offset + 14);
        Need(Offset + KDirectorySize, Count * KEntrySize, DirAt + 12, "resource directory entries");
        for (std::uint64_t I = 0; I < Count; ++I) {
            const std::uint64_t EntryOffset = Offset + KDirectorySize + I * KEntrySize;
            const std::uint64_t EntryAt = FRoot + EntryOffset;
            if (++FVisited > KMaxEntries) Bad(EntryAt, "more than " + N(KMaxEntries) + " resource directories and entries");
            const std::uint32_t Id = ReadU32(FTree, EntryOffset), Target = ReadU32(FTree, EntryOffset + 4);
            const bool Named = (Id & KHighBit) != 0;
            const std::string Label = Named ? NameAt(Id & ~KHighBit, EntryAt) : N(Id);
            const bool Directory = (Target & KHighBit) != 0;
            // The first two levels must lead to directories and the third to data. Other shapes
            // are refused, as they would leave a resource without a name or a language.
            if (Directory != (Level < 2))
                Bad(EntryAt + 4, Level < 2 ? "a resource directory was expected, the entry points at data"
                                           : "a data entry was expected, the entry points at a directory");
            // Copied for each entry, so that one entry's labels do not carry over to its siblings.
            TPath Next = Path;
            if (Level == 0) {
                // Type number 16 gives Type "VERSION" and TypeId "16". A string name gives that
                // name and an empty TypeId.
                Next.Type = Named ? Label : TypeName(Id);
                Next.TypeId = Named ? "" : Label;
            } else if (Level == 1) {
                Next.Name = Label;
            }
            if (Directory) {
                Walk(Set, Target & ~KHighBit, Level + 1, Next);
                continue;
            }
            // Target has its high bit clear here, so it is already a plain offset into the
            // directory.
            Need(Target, KDataEntrySize, EntryAt + 4, "resource data entry");
            const std::uint64_t DataAt = FRoot + Target;
            // Unlike the offsets in the tree, this is an address in the loaded image, so it needs
            // the section table and may lie in a different section from the directory.
            const std::uint64_t Address = ReadU32(FTree, Target), Size = ReadU32(FTree, Target + 4);
            const TSection& S = SectionOf(Address, DataAt);
            const std::uint64_t FileOffset = std::uint64_t{S.RawOffset} + (Address - S.Address);
            // The difference is what is left of the section after the start of the data, and it is
            // at least 1 because SectionOf found the address inside. A resource must therefore lie
            // in one section.
            if (Size > std::uint64_t{S.RawOffset} + S.RawSize - FileOffset)
                Bad(DataAt + 4, "resource data of " + N(Size) + " bytes at " + bytes::Hex(Address) +
                                    " runs past its section's bytes in the file");
            // The file offset for now; ReadData makes it one into the set's bytes.
            Set.Entries.push_back({Next.Type, Next.Name, Label, FileOffset, Size, Next.TypeId});
        }
    }

    // Reads the bytes the entries point at, each byte of the file at most once: entries may
    // share their data (many languages, one data entry) or overlap, so the ranges are merged
    // first and the set holds their union, which is no larger than the file.
    void ReadData(TResourceSet& Set) const {
        // Indices are sorted instead of the entries, so the listing keeps the order of the
        // directory.
        std::vector<std::size_t> Order(Set.Entries.size());
        for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
        std::sort(Order.begin(), Order.end(),
                  [&](std::size_t A, std::size_t B) { return Set.Entries[A].Offset < Set.Entries[B].Offset; });
        struct TRange {
            std::uint64_t Begin, End;
        };
        std::vector<TRange> Ranges;
        std::uint64_t Total = 0;
        for (const std::size_t I : Order) {
            const TFoundResource& E = Set.Entries[I];
            // A new range opens only when there is a gap; data that touches or overlaps the last
            // range extends it. It starts empty, so the code below counts its bytes too.
            if (Ranges.empty() || E.Offset > Ranges.back().End) Ranges.push_back({E.Offset, E.Offset});
            TRange& Last = Ranges.back();
            // Only the part beyond the current end is new. For data at 100 to 150, 120 to 200 and
            // 300 to 310, Total grows by 50, 50 and 10, and the ranges are 100 to 200 and 300 to
            // 310.
            if (E.Offset + E.Size > Last.End) {
                Total += E.Offset + E.Size - Last.End;
                Last.End = E.Offset + E.Size;
            }
            // Tested before the buffer is sized, so the limit applies to memory as well. Shared
            // bytes count once.
            if (Total > KMaxResourceBytes)
                throw TMalformed{"the resources hold more than the " + N(KMaxResourceBytes) + " bytes this tool reads"};
        }
        Set.Bytes.resize(static_cast<std::size_t>(Total));
        std::uint64_t Base = 0;
        std::size_t Next = 0;  // in Order
        for (const TRange& Range : Ranges) {
            FFile.ReadInto(Range.Begin, std::span<std::byte>(Set.Bytes).subspan(Base, Range.End - Range.Begin));
            // The end is included to match the merging above: an empty resource exactly at the end
            // belongs to this range. Next only moves forward, since the order and the ranges are
            // both ascending.
            for (; Next < Order.size() && Set.Entries[Order[Next]].Offset <= Range.End; ++Next) {
                TFoundResource& E = Set.Entries[Order[Next]];
                // With ranges 100 to 200 and 300 to 310, data at file offset 120 moves to 20. Data
                // at 300 moves to 100, the length of the first range.
                E.Offset = Base + (E.Offset - Range.Begin);
            }
            Base += Range.End - Range.Begin;
        }
    }

    const TByteSource& FFile;
    std::vector<TSection> FSections;
    // FDirectoryAt is the file offset of the data directory entry, kept for messages. The address
    // and size are the values read from it, and a size of 0 means there is no directory.
    std::uint64_t FDirectoryAt = 0, FDirectoryAddress = 0, FDirectorySize = 0;
    // Added to an offset in FTree, it gives the file offset shown in messages.
    std::uint64_t FRoot = 0;  // file offset of the directory
    std::vector<std::byte> FTree;
    std::uint64_t FVisited = 0;
};

}  // namespace

// Two bytes are enough to choose this reader. An old DOS program passes too, and ReadHeaders
// refuses it when the PE signature is missing.
bool IsPe(std::span<const std::byte> Start) { return Start.size() >= 2 && std::memcmp(Start.data(), "MZ", 2) == 0; }

// A new reader for each call, because the visit counter and the section list start empty and are
// not reset.
TResourceSet ReadPeResources(const TByteSource& File) { return TPeReader(File).Read(); }

}  // namespace keel::tools
