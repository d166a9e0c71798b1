/*
 * Resolves symbolic colours to RGB and keeps font descriptions whose height in pixels can also be
 * read and set in points. Colours pass through ColorToRGB, which asks an installable source before
 * the built-in table; ColorToNative then swaps the byte order for the back end. Font setters store
 * a value and notify through Changed, and conversions between points and pixels go through MulDiv,
 * so they round alike. The description at the end exposes the font's properties by name, using the
 * same setters.
 */
#include <keel/graphics/Graphics.h>

#include <cstdlib>

#include <keel/resources/Bytes.h>

namespace keel {

namespace {

// The system colours of the look we draw, as 0x00BBGGRR, indexed by system colour number.
constexpr std::uint32_t SystemColors[] = {
    0xC8C8C8,  // 0 clScrollBar
    0x000000,  // 1 clBackground
    0xD1B499,  // 2 clActiveCaption
    0xDBCDBF,  // 3 clInactiveCaption
    0xF0F0F0,  // 4 clMenu
    0xFFFFFF,  // 5 clWindow
    0x646464,  // 6 clWindowFrame
    0x000000,  // 7 clMenuText
    0x000000,  // 8 clWindowText
    0x000000,  // 9 clCaptionText
    0xB4B4B4,  // 10 clActiveBorder
    0xFCF7F4,  // 11 clInactiveBorder
    0xABABAB,  // 12 clAppWorkSpace
    0xD77800,  // 13 clHighlight
    0xFFFFFF,  // 14 clHighlightText
    0xF0F0F0,  // 15 clBtnFace
    0xA0A0A0,  // 16 clBtnShadow
    0x6D6D6D,  // 17 clGrayText
    0x000000,  // 18 clBtnText
    0x000000,  // 19 clInactiveCaptionText
    0xFFFFFF,  // 20 clBtnHighlight
    0x696969,  // 21 cl3DDkShadow
    0xE3E3E3,  // 22 cl3DLight
    0x000000,  // 23 clInfoText
    0xE1FFFF,  // 24 clInfoBk
    0xB5B5B5,  // 25 (unused)
    0xCC6600,  // 26 clHotLight
    0xEAD1B9,  // 27 clGradientActiveCaption
    0xF2E4D7,  // 28 clGradientInactiveCaption
    0xFF9933,  // 29 clMenuHighlight
    0xF0F0F0,  // 30 clMenuBar
};

// One slot for the whole program. It is read on each lookup and nothing is cached, so a new source
// counts from the next ColorToRGB call.
TSystemColorSource GSystemColorSource = nullptr;

}  // namespace

void SetSystemColorSource(TSystemColorSource Source) noexcept { GSystemColorSource = Source; }

int MulDiv(int A, int B, int C) noexcept {
    if (C == 0) return 0;
    // Widened before multiplying, so the product of two ints cannot overflow.
    long long P = static_cast<long long>(A) * B;
    long long Q = C;
    // Moving the sign to the product leaves a positive divisor, which the rounding below relies
    // on.
    if (Q < 0) {
        P = -P;
        Q = -Q;
    }
    // Integer division truncates toward zero, so half the divisor is added to the magnitude and
    // the sign put back: -11 * 72 / 96 gives -((792 + 48) / 96) = -8.
    long long R = P >= 0 ? (P + Q / 2) / Q : -((-P + Q / 2) / Q);
    return static_cast<int>(R);
}

TColor ColorToRGB(TColor Color) noexcept {
    std::uint32_t V = static_cast<std::uint32_t>(Color);
    if ((V & 0xFF000000u) == 0xFF000000u) {
        std::uint32_t Index = V & 0xFFu;
        // The source sees the index before any range check, so it may answer for numbers the table
        // lacks. Its 0xRRGGBB is swapped to 0x00BBGGRR.
        if (std::uint32_t Rgb = 0; GSystemColorSource != nullptr && GSystemColorSource(Index, Rgb))
            return static_cast<TColor>(((Rgb & 0xFFu) << 16) | (Rgb & 0xFF00u) | ((Rgb >> 16) & 0xFFu));
        return static_cast<TColor>(Index < std::size(SystemColors) ? SystemColors[Index] : 0);
    }
    // Must come before the mask, which would turn clNone (0x1FFFFFFF) into white.
    if (Color == clNone || Color == clDefault) return clBlack;
    return static_cast<TColor>(V & 0xFFFFFFu);
}

// Swaps red and blue: the table's clHighlight, 0xD77800, becomes 0x0078D7.
std::uint32_t ColorToNative(TColor Color) noexcept {
    std::uint32_t V = static_cast<std::uint32_t>(ColorToRGB(Color));
    return ((V & 0xFFu) << 16) | (V & 0xFF00u) | ((V >> 16) & 0xFFu);
}

std::string ColorToString(TColor Color) {
    std::string_view Ident;
    // Looks up the unresolved value, so clMenu and clBtnFace keep their own names though the table
    // gives them the same RGB.
    if (TColor_TypeInfo.OrdinalToIdent(Color, Ident)) return std::string(Ident);
    return bytes::Hex(static_cast<std::uint32_t>(Color), 8, "$");
}

// --- TFont ---------------------------------------------------------------------------------------------

TFont::TFont()
    : FCharset(DEFAULT_CHARSET),
      FColor(clWindowText),
      FHeight(-11),
      FName("Tahoma"),
      FOrientation(0),
      FPitch(fpDefault),
      FQuality(fqDefault),
      FPixelsPerInch(96) {}

void TFont::Changed() {
    if (OnChange) OnChange(this);
}

// Copies fields directly, so listeners hear one change, even when nothing differs. The target
// keeps its own OnChange and resolution. Height -11 at 96 per inch is 8 points, which becomes -16
// at 144.
void TFont::Assign(const TPersistent* Source) {
    if (Source != nullptr && Source->InheritsFrom(ClassOf<TFont>())) {
        const auto* F = static_cast<const TFont*>(Source);
        FCharset = F->FCharset;
        FColor = F->FColor;
        // Keep the point size when the resolutions differ: what the designer saw is the size.
        FHeight = F->FPixelsPerInch == FPixelsPerInch ? F->FHeight : -MulDiv(F->Size(), FPixelsPerInch, 72);
        FName = F->FName;
        FStyle = F->FStyle;
        FOrientation = F->FOrientation;
        FPitch = F->FPitch;
        FQuality = F->FQuality;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// Like the other setters, stays silent when the value is unchanged.
void TFont::SetCharset(TFontCharset Value) {
    if (Value == FCharset) return;
    FCharset = Value;
    Changed();
}
void TFont::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Changed();
}
void TFont::SetHeight(Integer Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}
void TFont::SetName(const std::string& Value) {
    // An empty name is ignored and the old one stays.
    if (Value == FName || Value.empty()) return;
    FName = Value;
    Changed();
}
// Rounds to whole points, so heights can share a size: at 96 per inch both -10 and -11 read as 8,
// and SetSize(8) gives -11. A positive height reads as a negative size.
Integer TFont::Size() const noexcept { return -MulDiv(FHeight, 72, FPixelsPerInch); }
void TFont::SetSize(Integer Value) { SetHeight(-MulDiv(Value, FPixelsPerInch, 72)); }
void TFont::SetStyle(TFontStyles Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Changed();
}
void TFont::SetOrientation(Integer Value) {
    if (Value == FOrientation) return;
    FOrientation = Value;
    Changed();
}
void TFont::SetPitch(TFontPitch Value) {
    if (Value == FPitch) return;
    FPitch = Value;
    Changed();
}
void TFont::SetQuality(TFontQuality Value) {
    if (Value == FQuality) return;
    FQuality = Value;
    Changed();
}

// Height 0 stands for 8 points, 11 pixels at 96 per inch; a height of 15 gives 12.
Integer TFont::PixelHeight() const noexcept {
    // A positive height includes the internal leading; take the usual fifth off.
    return FHeight < 0 ? -FHeight : (FHeight == 0 ? MulDiv(8, FPixelsPerInch, 72) : MulDiv(FHeight, 4, 5));
}

// The defaults given here repeat the constructor's values; change both together.
struct TFont::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(Charset, Published, KEEL_READ_FIELD(FCharset), KEEL_WRITE_METHOD(SetCharset),
                      rtti::Default(DEFAULT_CHARSET)),
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_METHOD(SetColor),
                      rtti::Default(clWindowText)),
        KEEL_PROPERTY(Height, Published, KEEL_READ_FIELD(FHeight), KEEL_WRITE_METHOD(SetHeight)),
        KEEL_PROPERTY(Name, Published, KEEL_READ_FIELD(FName), KEEL_WRITE_METHOD(SetName)),
        KEEL_PROPERTY(Orientation, Published, KEEL_READ_FIELD(FOrientation), KEEL_WRITE_METHOD(SetOrientation),
                      rtti::Default(0)),
        KEEL_PROPERTY(Pitch, Published, KEEL_READ_FIELD(FPitch), KEEL_WRITE_METHOD(SetPitch),
                      rtti::Default(fpDefault)),
        KEEL_PROPERTY(Quality, Published, KEEL_READ_FIELD(FQuality), KEEL_WRITE_METHOD(SetQuality),
                      rtti::Default(fqDefault)),
        // Size follows Height; storing both would store one fact twice.
        KEEL_PROPERTY(Size, Published, KEEL_READ_METHOD(Size), KEEL_WRITE_METHOD(SetSize), rtti::Stored(false)),
        KEEL_PROPERTY(Style, Published, KEEL_READ_FIELD(FStyle), KEEL_WRITE_METHOD(SetStyle)),
        KEEL_PROPERTY(OnChange, Public, KEEL_READ_FIELD(OnChange), KEEL_WRITE_FIELD(OnChange)),
    };
};
KEEL_DESCRIBE(TFont, "Keel.Graphics");

}  // namespace keel
