/*
 * Chooses a reader from at most the first 64 bytes of a file and turns raw section images into
 * resource sets. ReadResources tries the section image signature first, then ELF, then PE. The ELF
 * reader also ends in ParseSectionImage, so a damaged section is worded alike by either route,
 * with the parser's EResourceError turned into TMalformed.
 */
#include "ObjectFile.h"

#include <algorithm>
#include <cstring>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Resources.h>

namespace keel::tools {

namespace {

constexpr std::string_view KSectionPrefix = "Malformed resource section ";

bool StartsWith(std::span<const std::byte> Bytes, std::string_view Text) {
    return Bytes.size() >= Text.size() && std::memcmp(Bytes.data(), Text.data(), Text.size()) == 0;
}

}  // namespace

TResourceSet ParseSectionImage(std::vector<std::byte> Image, const std::string& What) {
    TResourceSet Set;
    Set.Format = What;
    Set.Bytes = std::move(Image);
    std::vector<TResourceEntry> Entries;
    try {
        // Parses the set's own bytes, after the move: the offsets stored below are pointer
        // differences from the start of this buffer.
        Entries = ParseResourceSection(Set.Bytes);
    } catch (const EResourceError& E) {
        // "Malformed resource section at offset N: ..." -> "damaged resource section at offset N: ..."
        const std::string Message = E.Message();
        if (Message.rfind(KSectionPrefix, 0) == 0)
            throw TMalformed{"damaged " + What + " " + Message.substr(KSectionPrefix.size())};
        throw TMalformed{"damaged " + What + ": " + Message};
    }
    for (const TResourceEntry& E : Entries)
        Set.Entries.push_back({std::string(E.Type), std::string(E.Name), {},
                               static_cast<std::uint64_t>(E.Data.data() - Set.Bytes.data()), E.Data.size(), {}});
    return Set;
}

TResourceSet ReadResources(const TByteSource& File) {
    const std::uint64_t Size = File.Size();
    if (Size == 0) throw TMalformed{"the file is empty"};
    const std::vector<std::byte> Start = File.Read(0, std::min<std::uint64_t>(Size, 64));
    // A section image dumped from an executable; "KEEL" is enough to take it for one, so
    // that a damaged image is reported as such.
    if (StartsWith(Start, std::string_view(KResourceSignature, 4))) {
        // Refused by size alone, before the whole image is read into memory.
        if (Size > KMaxResourceBytes)
            throw TMalformed{"the resource section image is " + std::to_string(Size) + " bytes, more than the " +
                             std::to_string(KMaxResourceBytes) + " this tool reads"};
        return ParseSectionImage(File.Read(0, Size), "resource section");
    }
    if (IsElf(Start)) return ReadElfResources(File);
    if (IsPe(Start)) return ReadPeResources(File);
    // Tested after the signatures, so a two-byte "MZ" file gets the PE reader's message about its
    // short header instead.
    if (Size < 4) throw TMalformed{"the file has " + std::to_string(Size) + " bytes, too few for an executable"};
    throw TMalformed{"not an executable (ELF or PE) nor a resource section image"};
}

}  // namespace keel::tools
