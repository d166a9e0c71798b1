/*
 * Holds the lexical rules of form descriptions: which words can be identifiers or dotted paths,
 * and whether text is well-formed UTF-8. The name tests build on one another, from IsValidIdent up
 * to IsFormPath, and reserved words are matched without regard to case.
 */
#include <keel/components/FormTree.h>

#include <keel/components/Component.h>

namespace keel {

bool IsFormReservedWord(std::string_view Word) noexcept {
    static constexpr std::string_view Words[] = {"object", "end", "item", "nil", "True", "False"};
    for (std::string_view W : Words)
        if (SameText(W, Word)) return true;
    return false;
}

bool IsFormIdent(std::string_view Word) noexcept { return IsValidIdent(Word) && !IsFormReservedWord(Word); }

bool IsFormPath(std::string_view Path) noexcept {
    while (true) {
        std::size_t Dot = Path.find('.');
        // Without a dot, substr(0, npos) takes the whole rest. "Font." leaves an empty last
        // segment and fails, as does "A..B".
        if (!IsFormIdent(Path.substr(0, Dot))) return false;
        if (Dot == std::string_view::npos) return true;
        Path.remove_prefix(Dot + 1);
    }
}

std::size_t FirstInvalidUtf8(std::string_view Text) noexcept {
    std::size_t I = 0;
    while (I < Text.size()) {
        auto B = static_cast<unsigned char>(Text[I]);
        if (B < 0x80) {
            ++I;
            continue;
        }
        int More;
        std::uint32_t Code;
        if ((B & 0xE0) == 0xC0) More = 1, Code = B & 0x1F;
        else if ((B & 0xF0) == 0xE0) More = 2, Code = B & 0x0F;
        else if ((B & 0xF8) == 0xF0) More = 3, Code = B & 0x07;
        else return I;
        // A sequence cut off by the end of the text is reported at its first byte.
        if (I + static_cast<std::size_t>(More) >= Text.size()) return I;
        for (int K = 1; K <= More; ++K) {
            auto C = static_cast<unsigned char>(Text[I + static_cast<std::size_t>(K)]);
            if ((C & 0xC0) != 0x80) return I;
            Code = (Code << 6) | (C & 0x3F);
        }
        static constexpr std::uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach. E2
        // 82 AC gives 0x20AC and passes.
        if (Code < Least[More] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return I;
        I += static_cast<std::size_t>(More) + 1;
    }
    return std::string_view::npos;
}

bool IsValidUtf8(std::string_view Text) noexcept { return FirstInvalidUtf8(Text) == std::string_view::npos; }

}  // namespace keel
