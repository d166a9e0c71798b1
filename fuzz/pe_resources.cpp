// Fuzz target: list-resources' PE reader on arbitrary bytes. A malformed file must end in
// TMalformed; a read outside the file (TToolError), a crash or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ObjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const keel::tools::TMemorySource File(std::span<const std::byte>(reinterpret_cast<const std::byte*>(Data), Size));
    try {
        const keel::tools::TResourceSet Set = keel::tools::ReadPeResources(File);
        for (const keel::tools::TFoundResource& E : Set.Entries)
            if (E.Offset > Set.Bytes.size() || E.Size > Set.Bytes.size() - E.Offset) std::abort();
    } catch (const keel::tools::TMalformed&) {
    }
    return 0;
}
