/*
 * Cuts text at its first NUL and re-encodes the rest as UTF-8 that libdbus accepts.
 */
#include <keel/accessibility/DBusMarshal.h>

#include <keel/objects/Utf8.h>

namespace keel::atspi {

std::string ValidUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size() && Text[I] != '\0';) AppendUtf8(Out, DecodeUtf8(Text, I));
    return Out;
}

}  // namespace keel::atspi
