// Text form syntax <-> binary format: glue between the text syntax and the binary format.
// Holds no format knowledge of its own.
#include <keel/components/FormText.h>

#include <keel/components/BinaryForm.h>
#include <keel/components/TextForm.h>

namespace keel {

std::vector<std::byte> CompileTextForm(std::string_view Text, std::string_view SourceName) {
    return WriteBinaryForm(ParseTextForm(Text, SourceName));
}

std::string DecompileForm(std::span<const std::byte> Binary) { return WriteTextForm(ReadBinaryForm(Binary)); }

}  // namespace keel
