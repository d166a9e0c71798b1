// Entry points of form streaming: glue between the binary format, the text syntax and
// the loader. Holds no format knowledge of its own.
#include "components/FormReader.h"

#include "components/BinaryForm.h"
#include "components/FormLoader.h"
#include "components/TextForm.h"

namespace keel {

std::vector<std::byte> CompileTextForm(std::string_view Text, std::string_view SourceName) {
    return WriteBinaryForm(ParseTextForm(Text, SourceName));
}

std::string DecompileForm(std::span<const std::byte> Binary) { return WriteTextForm(ReadBinaryForm(Binary)); }

void ApplyForm(TComponent* Root, std::span<const std::byte> Binary) { ApplyFormTree(Root, ReadBinaryForm(Binary)); }

}  // namespace keel
