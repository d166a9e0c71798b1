// Entry points of form streaming: glue between the binary format, the text syntax and
// the loader. Holds no format knowledge of its own.
#include "components/FormReader.h"

namespace keel {

std::vector<std::byte> CompileTextForm(std::string_view Text, std::string_view SourceName) {
    (void)Text;
    throw EParserError(std::string(SourceName) + "(1:1): form compiler not available yet");
}

std::string DecompileForm(std::span<const std::byte> Binary) {
    (void)Binary;
    throw EReadError("Invalid form description at offset 0: form reader not available yet");
}

void ApplyForm(TComponent* Root, std::span<const std::byte> Binary) {
    (void)Root;
    (void)Binary;
    throw EReadError("Invalid form description at offset 0: form reader not available yet");
}

}  // namespace keel
