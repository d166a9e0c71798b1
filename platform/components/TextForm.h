// The text form syntax (docs/form-format.md): parser from text to the form tree and the
// writer of the canonical text. Errors are EParserError "Source(line:column): message".
// Knows nothing of the binary layout or of components.
#pragma once

#include <string>
#include <string_view>

#include <keel/components/FormTree.h>

namespace keel {

TFormObject ParseTextForm(std::string_view Text, std::string_view SourceName);
// The canonical text of a tree: two spaces per level, one setting per line, "\n" endings.
std::string WriteTextForm(const TFormObject& Root);

}  // namespace keel
