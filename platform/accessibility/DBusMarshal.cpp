#include <keel/accessibility/DBusMarshal.h>

namespace keel::atspi {

std::string ValidUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    for (std::size_t I = 0; I < Text.size();) {
        unsigned char C = Byte(I);
        if (C == 0) break;
        std::size_t Length = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
        bool Ok = Length != 0 && I + Length <= Text.size();
        std::uint32_t Code = Length == 1 ? C : Length == 2 ? C & 0x1F : Length == 3 ? C & 0x0F : C & 0x07;
        for (std::size_t K = 1; Ok && K < Length; ++K) {
            Ok = (Byte(I + K) & 0xC0) == 0x80;
            Code = (Code << 6) | (Byte(I + K) & 0x3F);
        }
        constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        Ok = Ok && Code >= Least[Length] && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
        if (Ok) {
            Out.append(Text.substr(I, Length));
            I += Length;
        } else {
            Out.append("\xEF\xBF\xBD");
            ++I;
        }
    }
    return Out;
}

}  // namespace keel::atspi
