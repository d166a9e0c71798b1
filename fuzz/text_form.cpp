// Fuzz target: arbitrary bytes as text form source. Compiling either succeeds or raises a
// platform exception; what compiles must survive decompiling and compiling again, and the
// decompiled text must be a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <keel/components/FormText.h>
#include <keel/objects/Exceptions.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    std::vector<std::byte> Binary;
    try {
        Binary = keel::CompileTextForm(Text, "fuzz");
    } catch (const keel::Exception&) {
        return 0;
    }
    try {
        std::string Canonical = keel::DecompileForm(Binary);
        if (keel::CompileTextForm(Canonical, "fuzz") != Binary) std::abort();
        if (keel::DecompileForm(keel::CompileTextForm(Canonical, "fuzz")) != Canonical) std::abort();
    } catch (const keel::Exception&) {
        std::abort();
    }
    return 0;
}
