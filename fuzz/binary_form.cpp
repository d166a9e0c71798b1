// Fuzz target: arbitrary bytes as a binary form description. Reading either succeeds or
// raises a platform exception; a description that reads must decompile to text that
// compiles back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <keel/components/BinaryForm.h>
#include <keel/components/FormText.h>
#include <keel/objects/Exceptions.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::span<const std::byte> Bytes(reinterpret_cast<const std::byte*>(Data), Size);
    std::string Text;
    try {
        Text = keel::DecompileForm(Bytes);
    } catch (const keel::Exception&) {
        return 0;
    }
    try {
        std::vector<std::byte> Again = keel::CompileTextForm(Text, "fuzz");
        if (!std::equal(Again.begin(), Again.end(), Bytes.begin(), Bytes.end())) std::abort();
    } catch (const keel::Exception&) {
        std::abort();  // text made by the decompiler must always compile
    }
    return 0;
}
