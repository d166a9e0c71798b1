// Fuzz target: the icon reader on arbitrary bytes. Malformed input must end in
// EResourceError; anything else (a crash, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::span<const std::byte> Bytes(reinterpret_cast<const std::byte*>(Data), Size);
    try {
        std::size_t Count = keel::ReadIconDirectory(Bytes).size();
        for (std::size_t I = 0; I < Count; ++I) {
            try {
                keel::DecodeIconImage(Bytes, I);
            } catch (const keel::EResourceError&) {
            }
        }
        keel::DecodeIconImages32(Bytes);
    } catch (const keel::EResourceError&) {
    }
    return 0;
}
