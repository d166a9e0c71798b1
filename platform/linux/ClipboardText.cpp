// Clipboard text encodings (see ClipboardText.h).
#include <keel/linux/ClipboardText.h>

#include <keel/objects/Utf8.h>

namespace keel {

// Converts text between UTF-8 and Latin-1 and repairs malformed UTF-8, each in one pass into a new
// string; where UTF-8 is read, DecodeUtf8 itself moves the position on.
std::string Utf8ToLatin1(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t Pos = 0; Pos < Text.size();) {
        char32_t Code = DecodeUtf8(Text, Pos);
        Out += Code <= 0xFF ? static_cast<char>(Code) : '?';
    }
    return Out;
}

std::string Latin1ToUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    // Without the cast, bytes from 0x80 up would be negative where char is signed; 0xE9 must
    // arrive as U+00E9.
    for (char C : Text) AppendUtf8(Out, static_cast<unsigned char>(C));
    return Out;
}

std::string ValidUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t Pos = 0; Pos < Text.size();) {
        std::size_t Start = Pos;
        char32_t Code = 0;
        if (DecodeUtf8(Text, Pos, Code))
            Out.append(Text.substr(Start, Pos - Start));
        else
            AppendUtf8(Out, ReplacementCharacter);
    }
    return Out;
}

}  // namespace keel
