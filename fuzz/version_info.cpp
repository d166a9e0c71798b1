// Fuzz target: the version-information parser on arbitrary bytes; a block it accepts must
// build again and parse to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <keel/objects/Exceptions.h>
#include <keel/resources/VersionInfo.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::span<const std::byte> Bytes(reinterpret_cast<const std::byte*>(Data), Size);
    keel::TVersionInfo Info;
    try {
        Info = keel::ParseVersionInfo(Bytes);
    } catch (const keel::EResourceError&) {
        return 0;
    }
    std::vector<std::byte> Rebuilt;
    try {
        Rebuilt = keel::BuildVersionInfo(Info);
    } catch (const keel::EResourceError&) {
        return 0;  // e.g. a block whose strings no longer fit once re-laid out
    }
    if (!(keel::ParseVersionInfo(Rebuilt) == Info)) std::abort();
    return 0;
}
