// The resource section: writing its image (for the resource compiler), parsing an image
// as untrusted bytes, and (on ELF systems) finding this executable's own section as a
// linker-gathered list of bytes. Windows executables carry their resources in the PE's own
// resource tree instead (ResourcesWin32.cpp).
#include <keel/resources/Resources.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <keel/objects/Exceptions.h>
#include <keel/objects/Sections.h>
#include <keel/resources/Bytes.h>
#include <keel/typeinfo/TypeInfo.h>

namespace keel {

#if !defined(_WIN32)
namespace {
// The image rescomp's assembly places in the keel_resources section; empty when the
// executable has no resources.
KEEL_LIST_DEFINE(std::byte, resources, OwnSection)
}  // namespace
#endif

namespace {

using bytes::ReadU32;

// The checks in ReadName and ParseResourceSection report through here, with offsets counted from
// the start of the section. It never returns, so the code after a failed check may rely on the
// tested condition being false.
[[noreturn]] void Malformed(std::uint64_t Offset, const std::string& What) {
    throw EResourceError("Malformed resource section at offset " + std::to_string(Offset) + ": " + What);
}

// Spelled out as ASCII ranges, so the answer does not depend on the C locale and a byte above 0x7F
// is refused.
bool IsNameChar(char C) noexcept {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '.' ||
           C == '-';
}

// A half-open range of section offsets: End is the first byte after it, so two ranges that merely
// meet do not overlap.
struct TRange {
    std::uint64_t Begin;
    std::uint64_t End;
};

// Reads the NUL-terminated name at Offset; Kind says which field referred to it.
std::string_view ReadName(std::span<const std::byte> Section, std::uint64_t Offset, std::uint64_t TableEnd,
                          std::uint64_t EntryOffset, const char* Kind) {
    // A name has to start after the entry table. The offset reported is that of the entry's field,
    // since the bad number stands there; the later failures report where the name itself starts.
    if (Offset < TableEnd || Offset >= Section.size())
        Malformed(EntryOffset, std::string(Kind) + " offset " + std::to_string(Offset) +
                                   " is outside the name area of the section");
    const char* Start = reinterpret_cast<const char*>(Section.data()) + Offset;
    // The search covers at most 256 bytes, the longest name and its NUL, and stops at the end of
    // the section. A name of 256 letters has its NUL one byte beyond that window and fails as not
    // terminated.
    std::size_t Limit = std::min<std::size_t>(Section.size() - Offset, KResourceMaxNameLength + 1);
    const void* Nul = std::memchr(Start, 0, Limit);
    if (Nul == nullptr) Malformed(Offset, std::string(Kind) + " is not terminated");
    std::string_view Name(Start, static_cast<std::size_t>(static_cast<const char*>(Nul) - Start));
    if (!IsValidResourceName(Name)) Malformed(Offset, std::string(Kind) + " is empty or has characters other than letters, digits, '_', '.', '-'");
    // The view points into Section, so it is valid only as long as those bytes are.
    return Name;
}

// The index of the first entry whose type and name (without regard to case) an earlier
// entry already has, or Entries.size(). Sorting keeps this linear-logarithmic, so a huge
// entry table cannot make the check crawl.
template <class TEntry>
std::size_t FirstDuplicate(std::span<const TEntry> Entries) {
    // The type decides and the name only breaks ties; zero means the same resource.
    auto Order = [&](std::size_t A, std::size_t B) {
        int ByType = CompareNames(Entries[A].Type, Entries[B].Type);
        return ByType != 0 ? ByType : CompareNames(Entries[A].Name, Entries[B].Name);
    };
    std::vector<std::size_t> Sorted(Entries.size());
    for (std::size_t I = 0; I < Sorted.size(); ++I) Sorted[I] = I;
    // Equal entries stay in their order, so the later of two neighbours is the duplicate.
    std::sort(Sorted.begin(), Sorted.end(), [&](std::size_t A, std::size_t B) {
        int O = Order(A, B);
        return O != 0 ? O < 0 : A < B;
    });
    // The minimum is needed because sorted order is not entry order. With one type and the names
    // Main, Icon, MAIN, icon, the sorted indexes are 1, 3, 0, 2; the neighbours report 3 first and
    // then 2, and 2 is the answer.
    std::size_t First = Entries.size();
    for (std::size_t I = 1; I < Sorted.size(); ++I)
        if (Order(Sorted[I - 1], Sorted[I]) == 0) First = std::min(First, Sorted[I]);
    return First;
}

// Template deduction does not turn a vector into a span, so this overload does it.
template <class TEntry>
std::size_t FirstDuplicate(const std::vector<TEntry>& Entries) {
    return FirstDuplicate(std::span<const TEntry>(Entries));
}

}  // namespace

// ReadName and WriteResourceSection both ask this, so a name the writer lets through is one the
// parser takes.
bool IsValidResourceName(std::string_view Name) noexcept {
    return !Name.empty() && Name.size() <= KResourceMaxNameLength && std::all_of(Name.begin(), Name.end(), IsNameChar);
}

bool SameResourceName(std::string_view A, std::string_view B) noexcept { return SameText(A, B); }

// Checks the header, then each entry, and last the rules that need all entries together:
// duplicates and overlaps. The types, names and data returned are views into Section, which must
// outlive them.
std::vector<TResourceEntry> ParseResourceSection(std::span<const std::byte> Section) {
    const std::uint64_t Size = Section.size();
    if (Size < KResourceHeaderSize)
        Malformed(0, "header needs " + std::to_string(KResourceHeaderSize) + " bytes, the section has " +
                         std::to_string(Size));
    if (std::memcmp(Section.data(), KResourceSignature, sizeof KResourceSignature) != 0)
        Malformed(0, "wrong signature (not a resource section)");
    const std::uint32_t Version = ReadU32(Section, 8);
    if (Version != KResourceFormatVersion)
        Malformed(8, "unsupported format version " + std::to_string(Version) + " (this reader knows " +
                         std::to_string(KResourceFormatVersion) + ")");
    const std::uint32_t Count = ReadU32(Section, 12);
    // Worked out in 64 bits, because a 32-bit count times 16 may not fit in 32. The size test has
    // to come before the reserve below: it limits the count to what the section can hold, so 1040
    // bytes allow at most 64 entries.
    const std::uint64_t TableEnd = KResourceHeaderSize + std::uint64_t{Count} * KResourceEntrySize;
    if (TableEnd > Size)
        Malformed(12, "entry count " + std::to_string(Count) + " runs past the end of the section (" +
                          std::to_string(Size) + " bytes)");

    std::vector<TResourceEntry> Entries;
    Entries.reserve(Count);
    std::vector<TRange> Data;
    std::vector<TRange> Names;
    for (std::uint32_t I = 0; I < Count; ++I) {
        const std::uint64_t At = KResourceHeaderSize + std::uint64_t{I} * KResourceEntrySize;
        // The fields are widened to 64 bits so that the sums below cannot wrap: offset 0xFFFFFFF0
        // with size 0x20 gives 0x100000010 and fails the size test instead of coming out as 0x10.
        const std::uint64_t TypeOffset = ReadU32(Section, At);
        const std::uint64_t NameOffset = ReadU32(Section, At + 4);
        const std::uint64_t DataOffset = ReadU32(Section, At + 8);
        const std::uint64_t DataSize = ReadU32(Section, At + 12);
        std::string_view Type = ReadName(Section, TypeOffset, TableEnd, At, "resource type");
        std::string_view Name = ReadName(Section, NameOffset, TableEnd, At + 4, "resource name");
        // The extra byte takes in the NUL. Names are later tested against data only, so entries
        // may share the bytes of one name.
        Names.push_back({TypeOffset, TypeOffset + Type.size() + 1});
        Names.push_back({NameOffset, NameOffset + Name.size() + 1});
        if (DataOffset % KResourceDataAlignment != 0)
            Malformed(At + 8, "data offset " + std::to_string(DataOffset) + " is not aligned to " +
                                  std::to_string(KResourceDataAlignment));
        if (DataOffset < TableEnd)
            Malformed(At + 8, "data offset " + std::to_string(DataOffset) + " lies in the header or entry table");
        if (DataOffset + DataSize > Size)
            Malformed(At + 12, "data of " + std::to_string(DataSize) + " bytes at offset " +
                                   std::to_string(DataOffset) + " runs past the end of the section (" +
                                   std::to_string(Size) + " bytes)");
        // An empty resource occupies nothing and may sit at another's offset or at the very end of
        // the section, so it takes no part in the overlap checks.
        if (DataSize != 0) Data.push_back({DataOffset, DataOffset + DataSize});
        Entries.push_back({Type, Name, Section.subspan(DataOffset, DataSize)});
    }

    if (std::size_t Duplicate = FirstDuplicate(Entries); Duplicate < Entries.size())
        Malformed(KResourceHeaderSize + Duplicate * KResourceEntrySize,
                  "duplicate resource " + std::string(Entries[Duplicate].Type) + " " + std::string(Entries[Duplicate].Name));

    // Once sorted by start, comparing neighbours is enough: if no neighbours overlap, no pair
    // does. The ends are then in ascending order too, which the binary search below depends on.
    std::sort(Data.begin(), Data.end(), [](const TRange& A, const TRange& B) { return A.Begin < B.Begin; });
    for (std::size_t I = 1; I < Data.size(); ++I)
        if (Data[I].Begin < Data[I - 1].End)
            Malformed(Data[I].Begin, "resource data overlaps the data at offset " + std::to_string(Data[I - 1].Begin));
    for (const TRange& Name : Names) {
        // The first data range that ends after the name starts is the only one it can touch.
        auto Hit = std::lower_bound(Data.begin(), Data.end(), Name.Begin,
                                    [](const TRange& R, std::uint64_t Offset) { return R.End <= Offset; });
        // For data at 48 to 64, a name occupying 40 to 50 finds that range and is refused because
        // 48 is below 50; a name ending at 48 passes.
        if (Hit != Data.end() && Hit->Begin < Name.End)
            Malformed(Name.Begin, "name overlaps the resource data at offset " + std::to_string(Hit->Begin));
    }
    return Entries;
}

// All sources are checked before a byte is laid out. Then header, blank table, names and data are
// appended in that order, and each table row is filled in when its data has been placed.
std::vector<std::byte> WriteResourceSection(std::span<const TResourceSource> Sources) {
    for (std::size_t I = 0; I < Sources.size(); ++I) {
        const TResourceSource& Source = Sources[I];
        if (!IsValidResourceName(Source.Type))
            throw EResourceError("Invalid resource type '" + Source.Type +
                                 "': use 1 to 255 letters, digits, '_', '.', '-'");
        if (!IsValidResourceName(Source.Name))
            throw EResourceError("Invalid resource name '" + Source.Name +
                                 "': use 1 to 255 letters, digits, '_', '.', '-'");
    }
    if (std::size_t Duplicate = FirstDuplicate(Sources); Duplicate < Sources.size())
        throw EResourceError("Duplicate resource " + Sources[Duplicate].Type + " " + Sources[Duplicate].Name);
    // Keeps the count within the 32-bit header field and the table size within 32 bits.
    if (Sources.size() > std::numeric_limits<std::uint32_t>::max() / KResourceEntrySize)
        throw EResourceError("Too many resources for one section");

    std::vector<std::byte> Image;
    for (char C : KResourceSignature) Image.push_back(static_cast<std::byte>(C));
    bytes::PutU32(Image, KResourceFormatVersion);
    bytes::PutU32(Image, static_cast<std::uint32_t>(Sources.size()));
    const std::size_t Table = Image.size();
    // Holds the place of the table so that names can follow it directly; the rows are written
    // through Table further down.
    Image.resize(Table + Sources.size() * KResourceEntrySize);

    std::vector<std::uint64_t> Fields;  // type, name, data offset, size per entry
    auto PutName = [&Image](const std::string& Name) {
        std::uint64_t Offset = Image.size();
        for (char C : Name) Image.push_back(static_cast<std::byte>(C));
        Image.push_back(std::byte{0});
        return Offset;
    };
    for (const TResourceSource& Source : Sources) {
        Fields.push_back(PutName(Source.Type));
        Fields.push_back(PutName(Source.Name));
    }
    // A single resource FORM MAIN has its names at 32 and 37, which end at 42, so its data starts
    // at 48.
    bytes::PadTo(Image, KResourceDataAlignment);
    for (std::size_t I = 0; I < Sources.size(); ++I) {
        std::uint64_t Offset = Image.size();
        Image.insert(Image.end(), Sources[I].Data.begin(), Sources[I].Data.end());
        bytes::PadTo(Image, KResourceDataAlignment);
        // Tested after the append, so the offsets and sizes stored below, none larger than the
        // image, fit their 32-bit fields.
        if (Image.size() > std::numeric_limits<std::uint32_t>::max())
            throw EResourceError("Resource section past 4 GiB at resource " + Sources[I].Type + " " + Sources[I].Name);
        const std::size_t At = Table + I * KResourceEntrySize;
        bytes::SetU32(Image, At, static_cast<std::uint32_t>(Fields[2 * I]));
        bytes::SetU32(Image, At + 4, static_cast<std::uint32_t>(Fields[2 * I + 1]));
        bytes::SetU32(Image, At + 8, static_cast<std::uint32_t>(Offset));
        bytes::SetU32(Image, At + 12, static_cast<std::uint32_t>(Sources[I].Data.size()));
    }
    return Image;
}

#if !defined(_WIN32)
std::span<const TResourceEntry> Resources() {
    // Parsed on first use; a malformed section raises here and again on the next call.
    static const std::vector<TResourceEntry> Entries = [] {
        std::span<const std::byte> Image = OwnSection();
        // An empty section means no resources were embedded; passing it to the parser would fail
        // for want of a header.
        if (Image.empty()) return std::vector<TResourceEntry>{};
        return ParseResourceSection(Image);
    }();
    return Entries;
}

// The parser refuses duplicates, so the first match is the only one. A resource of zero bytes is
// found and gives an empty span, unlike an absent one.
std::optional<std::span<const std::byte>> LookupResource(std::string_view Type, std::string_view Name) {
    for (const TResourceEntry& Entry : Resources())
        if (SameResourceName(Entry.Type, Type) && SameResourceName(Entry.Name, Name)) return Entry.Data;
    return std::nullopt;
}
#endif

std::span<const std::byte> LoadResource(std::string_view Type, std::string_view Name) {
    // This tests whether the resource exists, not its length, so an empty resource is returned and
    // does not raise.
    if (auto Data = LookupResource(Type, Name)) return *Data;
    throw EResNotFound(Format("Resource %s not found", {Name}));
}

}  // namespace keel
