// Text form syntax <-> binary format (docs/form-format.md): what the resource compiler and
// the tools use. The program itself only reads binary descriptions (FormReader.h); this lives
// in keel_formtext, so the program does not carry the text compiler and the writers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

// Compile raises EParserError naming SourceName, line and column.
std::vector<std::byte> CompileTextForm(std::string_view Text, std::string_view SourceName = "form");
// The canonical text of a binary description; EReadError naming the byte offset.
std::string DecompileForm(std::span<const std::byte> Binary);

}  // namespace keel
