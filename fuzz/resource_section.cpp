// Fuzz target: the resource section parser on arbitrary bytes; an accepted image must
// write back to one that parses to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Resources.h>

// Parses the input once, rebuilds a section from copies of the parsed entries, parses that and
// compares the two lists by position, so a changed order counts as a failure too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::span<const std::byte> Bytes(reinterpret_cast<const std::byte*>(Data), Size);
    std::vector<keel::TResourceEntry> Entries;
    try {
        Entries = keel::ParseResourceSection(Bytes);
    } catch (const keel::EResourceError&) {
        return 0;
    }
    std::vector<keel::TResourceSource> Sources;
    for (const keel::TResourceEntry& E : Entries)
        Sources.push_back({std::string(E.Type), std::string(E.Name), std::vector<std::byte>(E.Data.begin(), E.Data.end())});
    // Outside the try on purpose of the check: an EResourceError from writing or from this second
    // parse goes uncaught and ends the run as a finding.
    std::vector<std::byte> Image = keel::WriteResourceSection(Sources);
    std::vector<keel::TResourceEntry> Again = keel::ParseResourceSection(Image);
    // Comes before the loop, which indexes Again by the positions of Entries.
    if (Again.size() != Entries.size()) std::abort();
    for (std::size_t I = 0; I < Entries.size(); ++I)
        if (Again[I].Type != Entries[I].Type || Again[I].Name != Entries[I].Name ||
            !std::equal(Again[I].Data.begin(), Again[I].Data.end(), Entries[I].Data.begin(), Entries[I].Data.end()))
            std::abort();
    return 0;
}
