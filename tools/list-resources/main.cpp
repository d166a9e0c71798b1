// list-resources: reads another executable's ELF file, finds its keel_resources section
// through the ELF64 section headers, and lists the resources (with the version information
// spelled out) or writes one resource's bytes to stdout. The file is untrusted input.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "objects/Exceptions.h"
#include "resources/Bytes.h"
#include "resources/Resources.h"
#include "resources/VersionInfo.h"

namespace {

using keel::bytes::ReadU16;
using keel::bytes::ReadU32;
using keel::bytes::ReadU64;

const char* const KUsage =
    "usage: list-resources EXECUTABLE\n"
    "       list-resources EXECUTABLE --extract TYPE NAME > FILE\n"
    "Lists the resources embedded in EXECUTABLE's keel_resources section (type, name,\n"
    "size) and prints its version information. With --extract, writes the bytes of the\n"
    "resource TYPE NAME (names without regard to case) to stdout. EXECUTABLE may also be\n"
    "a section image dumped with objcopy --dump-section keel_resources=FILE.\n";

constexpr std::string_view KSectionName = "keel_resources";

struct TFailure {
    std::string Message;
};

constexpr std::size_t KElfHeaderSize = 64;
constexpr std::size_t KSectionHeaderSize = 64;
constexpr std::uint32_t KNoBits = 8;

[[noreturn]] void BadElf(std::uint64_t Offset, const std::string& What) {
    throw TFailure{"malformed ELF file at offset " + std::to_string(Offset) + ": " + What};
}

bool Fits(std::uint64_t Offset, std::uint64_t Size, std::uint64_t Total) {
    return Offset <= Total && Size <= Total - Offset;
}

// The bytes of the keel_resources section, found through the section headers.
std::span<const std::byte> FindSection(std::span<const std::byte> File) {
    if (File.size() < KElfHeaderSize)
        BadElf(0, "header needs 64 bytes, the file has " + std::to_string(File.size()));
    if (std::memcmp(File.data(), "\x7f" "ELF", 4) != 0) BadElf(0, "not an ELF file");
    if (std::to_integer<int>(File[4]) != 2) BadElf(4, "not a 64-bit ELF file");
    if (std::to_integer<int>(File[5]) != 1) BadElf(5, "not a little-endian ELF file");
    const std::uint64_t TableOffset = ReadU64(File, 0x28);
    const std::uint64_t EntrySize = ReadU16(File, 0x3A);
    std::uint64_t Count = ReadU16(File, 0x3C);
    std::uint64_t NamesIndex = ReadU16(File, 0x3E);
    if (TableOffset == 0) throw TFailure{"the file has no section headers"};
    if (EntrySize < KSectionHeaderSize) BadElf(0x3A, "section header size " + std::to_string(EntrySize) + " is below 64");
    if (!Fits(TableOffset, EntrySize, File.size()))
        BadElf(0x28, "section headers at " + std::to_string(TableOffset) + " lie past the end of the file");
    // Many sections: the real count and name-table index live in section header 0.
    if (Count == 0) Count = ReadU64(File, TableOffset + 32);
    if (NamesIndex == 0xFFFF) NamesIndex = ReadU32(File, TableOffset + 40);
    if (Count > File.size() / EntrySize || !Fits(TableOffset, Count * EntrySize, File.size()))
        BadElf(0x3C, std::to_string(Count) + " section headers at " + std::to_string(TableOffset) +
                         " run past the end of the file");
    if (NamesIndex >= Count) BadElf(0x3E, "section name table index " + std::to_string(NamesIndex) + " is out of range");

    auto Header = [&](std::uint64_t Index) { return TableOffset + Index * EntrySize; };
    const std::uint64_t NamesAt = ReadU64(File, Header(NamesIndex) + 24);
    const std::uint64_t NamesSize = ReadU64(File, Header(NamesIndex) + 32);
    if (!Fits(NamesAt, NamesSize, File.size()))
        BadElf(Header(NamesIndex) + 24, "section name table runs past the end of the file");
    std::span<const std::byte> Names = File.subspan(NamesAt, NamesSize);

    for (std::uint64_t I = 0; I < Count; ++I) {
        const std::uint64_t At = Header(I);
        const std::uint64_t NameOffset = ReadU32(File, At);
        if (NameOffset >= Names.size()) BadElf(At, "section name offset " + std::to_string(NameOffset) + " is out of range");
        const char* Name = reinterpret_cast<const char*>(Names.data()) + NameOffset;
        const void* Nul = std::memchr(Name, 0, Names.size() - NameOffset);
        if (Nul == nullptr) BadElf(NamesAt + NameOffset, "section name is not terminated");
        if (std::string_view(Name, static_cast<const char*>(Nul) - Name) != KSectionName) continue;
        if (ReadU32(File, At + 4) == KNoBits) BadElf(At + 4, "the keel_resources section has no contents in the file");
        const std::uint64_t Offset = ReadU64(File, At + 24), Size = ReadU64(File, At + 32);
        if (!Fits(Offset, Size, File.size()))
            BadElf(At + 24, "the keel_resources section (" + std::to_string(Size) + " bytes at " +
                                std::to_string(Offset) + ") runs past the end of the file");
        return File.subspan(Offset, Size);
    }
    throw TFailure{"the file has no keel_resources section"};
}

std::vector<std::byte> ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw TFailure{"cannot open " + Path};
    std::ostringstream Content;
    Content << In.rdbuf();
    if (In.bad()) throw TFailure{"error reading " + Path};
    const std::string Text = std::move(Content).str();
    std::vector<std::byte> Bytes(Text.size());
    std::memcpy(Bytes.data(), Text.data(), Text.size());
    return Bytes;
}

std::string Hex4(unsigned Value) {
    std::ostringstream Out;
    Out << "0x" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << Value;
    return Out.str();
}

void PrintVersion(const keel::TVersionInfo& Info) {
    const keel::TFixedFileInfo& F = Info.Fixed;
    auto Row = [](std::string_view Label, const std::string& Value) {
        std::cout << "  " << std::left << std::setw(18) << Label << Value << "\n";
    };
    Row("File version", F.FileVersion.ToString());
    Row("Product version", F.ProductVersion.ToString());
    Row("Struct version", keel::bytes::Hex(F.StructVersion));
    Row("Flags mask", keel::bytes::Hex(F.FileFlagsMask));
    Row("Flags", keel::bytes::Hex(F.FileFlags));
    Row("OS", keel::bytes::Hex(F.FileOS));
    Row("File type", std::to_string(F.FileType) + (F.FileType == keel::KVersionFileTypeApplication ? " (application)" : ""));
    Row("File subtype", std::to_string(F.FileSubtype));
    Row("File date", std::to_string(F.FileDate));
    for (const keel::TVersionStringTable& Table : Info.StringTables) {
        std::cout << "  String table " << Table.Key << "\n";
        for (const auto& [Name, Value] : Table.Strings)
            std::cout << "    " << std::left << std::setw(18) << Name << Value << "\n";
    }
    for (const keel::TVersionTranslation& T : Info.Translations)
        Row("Translation", "language " + Hex4(T.Language) + ", code page " + std::to_string(T.CodePage));
}

int List(const std::string& Path, const std::vector<keel::TResourceEntry>& Entries) {
    std::cout << Path << ": " << Entries.size() << (Entries.size() == 1 ? " resource\n" : " resources\n");
    std::cout << "  " << std::left << std::setw(10) << "TYPE" << std::setw(20) << "NAME" << "SIZE\n";
    for (const keel::TResourceEntry& E : Entries)
        std::cout << "  " << std::left << std::setw(10) << E.Type << std::setw(20) << E.Name << E.Data.size() << "\n";
    int Status = 0;
    for (const keel::TResourceEntry& E : Entries) {
        if (!keel::SameResourceName(E.Type, keel::KResourceVersion)) continue;
        std::cout << "\nVersion information (" << E.Type << " " << E.Name << ")\n";
        try {
            PrintVersion(keel::ParseVersionInfo(E.Data));
        } catch (const keel::EResourceError& Error) {
            std::cout.flush();
            std::cerr << "list-resources: " << Path << ": VERSION " << E.Name << ": " << Error.Message() << "\n";
            Status = 1;
        }
    }
    return Status;
}

}  // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h")) {
        std::cout << KUsage;
        return 0;
    }
    const bool Extract = Args.size() == 4 && Args[1] == "--extract";
    if (Args.size() != 1 && !Extract) {
        std::cerr << KUsage;
        return 2;
    }
    const std::string& Path = Args[0];
    try {
        std::vector<std::byte> File = ReadFile(Path);
        std::span<const std::byte> Section = File;
        if (File.size() < sizeof keel::KResourceSignature ||
            std::memcmp(File.data(), keel::KResourceSignature, sizeof keel::KResourceSignature) != 0)
            Section = FindSection(File);
        std::vector<keel::TResourceEntry> Entries = keel::ParseResourceSection(Section);
        if (!Extract) return List(Path, Entries);
        for (const keel::TResourceEntry& E : Entries) {
            if (keel::SameResourceName(E.Type, Args[2]) && keel::SameResourceName(E.Name, Args[3])) {
                std::cout.write(reinterpret_cast<const char*>(E.Data.data()), static_cast<std::streamsize>(E.Data.size()));
                std::cout.flush();
                return std::cout ? 0 : 1;
            }
        }
        throw TFailure{"Resource " + Args[2] + " " + Args[3] + " not found"};
    } catch (const TFailure& F) {
        std::cerr << "list-resources: " << Path << ": " << F.Message << "\n";
    } catch (const keel::Exception& E) {
        std::cerr << "list-resources: " << Path << ": " << E.Message() << "\n";
    }
    return 1;
}
