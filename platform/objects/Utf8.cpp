/*
 * Converts between UTF-8 bytes and single code points. The DecodeUtf8 that returns bool does the
 * checking; the other one wraps it and turns a failure into ReplacementCharacter. Both move Pos by
 * at least one byte even on failure, so a loop that runs until Pos reaches the end of the text
 * finishes.
 */
#include <keel/objects/Utf8.h>

namespace keel {

bool DecodeUtf8(std::string_view Text, std::size_t& Pos, char32_t& Code) noexcept {
    auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    unsigned char Lead = Byte(Pos++);
    if (Lead < 0x80) {
        Code = Lead;
        return true;
    }
    int Count;
    unsigned char Low = 0x80, High = 0xBF;  // the range of the first continuation byte
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Count = 1, Code = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Count = 2, Code = Lead & 0x0F;
        if (Lead == 0xE0) Low = 0xA0;   // overlong
        if (Lead == 0xED) High = 0x9F;  // surrogates
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Count = 3, Code = Lead & 0x07;
        if (Lead == 0xF0) Low = 0x90;   // overlong
        if (Lead == 0xF4) High = 0x8F;  // beyond U+10FFFF
    } else {
        return false;  // a continuation byte alone, an overlong lead (C0, C1) or F5..FF
    }
    // A broken sequence ends with its valid start; the byte that broke it starts anew.
    for (int I = 0; I < Count; ++I) {
        if (Pos >= Text.size()) return false;
        unsigned char C = Byte(Pos);
        if (C < Low || C > High) return false;
        // Only the first continuation byte has a narrowed range; later ones may be anything from
        // 80 to BF.
        Low = 0x80, High = 0xBF;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        Code = (Code << 6) | (C & 0x3F);
        ++Pos;
    }
    return true;
}

char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept {
    char32_t Code = 0;
    return DecodeUtf8(Text, Pos, Code) ? Code : ReplacementCharacter;
}

void AppendUtf8(std::string& Out, char32_t Code) {
    // Replaced before the length is chosen, so the substitute takes the three-byte branch.
    if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = ReplacementCharacter;
    if (Code < 0x80) {
        Out.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits give 3, the low six give 0x29.
        Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

}  // namespace keel
