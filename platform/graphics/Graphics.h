// Colours, character sets and fonts as the forms see them: TColor (system colours resolved
// to RGB through a table), TFontCharset, TFontStyles and TFont with its points <-> pixels
// relation. Knows nothing of windows: fonts are matched to real faces by the back end.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include <keel/components/Component.h>

namespace keel {

// The basic event: something happened to Sender.
KEEL_EVENT_TYPE(TNotifyEvent, void(TObject*), "Sender")

// --- Colours ------------------------------------------------------------------------------------

// 0x00BBGGRR for plain colours; 0xFF0000nn for system colour nn (resolved by ColorToRGB);
// clNone and clDefault are markers. A type of its own so that a Color property is typed TColor.
enum TColor : std::int32_t {};

namespace colors {
constexpr TColor SysColor(std::uint32_t Index) { return static_cast<TColor>(static_cast<std::int32_t>(0xFF000000u | Index)); }
}  // namespace colors

inline constexpr TColor clScrollBar = colors::SysColor(0);
inline constexpr TColor clBackground = colors::SysColor(1);
inline constexpr TColor clActiveCaption = colors::SysColor(2);
inline constexpr TColor clInactiveCaption = colors::SysColor(3);
inline constexpr TColor clMenu = colors::SysColor(4);
inline constexpr TColor clWindow = colors::SysColor(5);
inline constexpr TColor clWindowFrame = colors::SysColor(6);
inline constexpr TColor clMenuText = colors::SysColor(7);
inline constexpr TColor clWindowText = colors::SysColor(8);
inline constexpr TColor clCaptionText = colors::SysColor(9);
inline constexpr TColor clActiveBorder = colors::SysColor(10);
inline constexpr TColor clInactiveBorder = colors::SysColor(11);
inline constexpr TColor clAppWorkSpace = colors::SysColor(12);
inline constexpr TColor clHighlight = colors::SysColor(13);
inline constexpr TColor clHighlightText = colors::SysColor(14);
inline constexpr TColor clBtnFace = colors::SysColor(15);
inline constexpr TColor clBtnShadow = colors::SysColor(16);
inline constexpr TColor clGrayText = colors::SysColor(17);
inline constexpr TColor clBtnText = colors::SysColor(18);
inline constexpr TColor clInactiveCaptionText = colors::SysColor(19);
inline constexpr TColor clBtnHighlight = colors::SysColor(20);
inline constexpr TColor cl3DDkShadow = colors::SysColor(21);
inline constexpr TColor cl3DLight = colors::SysColor(22);
inline constexpr TColor clInfoText = colors::SysColor(23);
inline constexpr TColor clInfoBk = colors::SysColor(24);
inline constexpr TColor clHotLight = colors::SysColor(26);
inline constexpr TColor clGradientActiveCaption = colors::SysColor(27);
inline constexpr TColor clGradientInactiveCaption = colors::SysColor(28);
inline constexpr TColor clMenuHighlight = colors::SysColor(29);
inline constexpr TColor clMenuBar = colors::SysColor(30);

inline constexpr TColor clBlack = static_cast<TColor>(0x000000);
inline constexpr TColor clMaroon = static_cast<TColor>(0x000080);
inline constexpr TColor clGreen = static_cast<TColor>(0x008000);
inline constexpr TColor clOlive = static_cast<TColor>(0x008080);
inline constexpr TColor clNavy = static_cast<TColor>(0x800000);
inline constexpr TColor clPurple = static_cast<TColor>(0x800080);
inline constexpr TColor clTeal = static_cast<TColor>(0x808000);
inline constexpr TColor clGray = static_cast<TColor>(0x808080);
inline constexpr TColor clSilver = static_cast<TColor>(0xC0C0C0);
inline constexpr TColor clRed = static_cast<TColor>(0x0000FF);
inline constexpr TColor clLime = static_cast<TColor>(0x00FF00);
inline constexpr TColor clYellow = static_cast<TColor>(0x00FFFF);
inline constexpr TColor clBlue = static_cast<TColor>(0xFF0000);
inline constexpr TColor clFuchsia = static_cast<TColor>(0xFF00FF);
inline constexpr TColor clAqua = static_cast<TColor>(0xFFFF00);
inline constexpr TColor clWhite = static_cast<TColor>(0xFFFFFF);
inline constexpr TColor clMoneyGreen = static_cast<TColor>(0xC0DCC0);
inline constexpr TColor clSkyBlue = static_cast<TColor>(0xF0CAA6);
inline constexpr TColor clCream = static_cast<TColor>(0xF0FBFF);
inline constexpr TColor clMedGray = static_cast<TColor>(0xA4A0A0);
inline constexpr TColor clNone = static_cast<TColor>(0x1FFFFFFF);
inline constexpr TColor clDefault = static_cast<TColor>(0x20000000);

inline constexpr TIdentMapEntry ColorIdents[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"}, {clMedGray, "clMedGray"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"}, {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"}, {clInfoBk, "clInfoBk"}, {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"}, {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"}, {clMenuBar, "clMenuBar"},
    {clNone, "clNone"}, {clDefault, "clDefault"},
};
inline constexpr TTypeInfo TColor_TypeInfo{.Kind = TTypeKind::Integer, .Name = "TColor", .MinValue = INT32_MIN,
                                           .MaxValue = INT32_MAX, .IdentMap = ColorIdents};
constexpr const TTypeInfo* KeelTypeInfo(TColor*) { return &TColor_TypeInfo; }

// A system colour's RGB value, as 0x00BBGGRR: the window system's own when the source set
// below gives one (the back end in use sets it), else the table of the look we draw.
// Plain colours are returned unchanged; clNone and clDefault resolve to black.
TColor ColorToRGB(TColor Color) noexcept;
// Where system colours come from first: writes 0xRRGGBB and returns true, or returns false
// to leave the colour to the table. Nil: the table alone.
using TSystemColorSource = bool (*)(std::uint32_t Index, std::uint32_t& Rgb) noexcept;
void SetSystemColorSource(TSystemColorSource Source) noexcept;
// The same colour as the back end takes it: 0xRRGGBB.
std::uint32_t ColorToNative(TColor Color) noexcept;
// "clBtnFace" or "$00F0F0F0"-style hex when the colour has no name.
std::string ColorToString(TColor Color);

// --- Character sets -------------------------------------------------------------------------------

enum TFontCharset : std::uint8_t {};
inline constexpr TFontCharset ANSI_CHARSET = static_cast<TFontCharset>(0);
inline constexpr TFontCharset DEFAULT_CHARSET = static_cast<TFontCharset>(1);
inline constexpr TFontCharset SYMBOL_CHARSET = static_cast<TFontCharset>(2);
inline constexpr TFontCharset OEM_CHARSET = static_cast<TFontCharset>(255);

inline constexpr TIdentMapEntry CharsetIdents[] = {
    {0, "ANSI_CHARSET"},        {1, "DEFAULT_CHARSET"},     {2, "SYMBOL_CHARSET"},     {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"},  {129, "HANGEUL_CHARSET"},   {130, "JOHAB_CHARSET"},    {134, "GB2312_CHARSET"},
    {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"},   {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},    {178, "ARABIC_CHARSET"},    {186, "BALTIC_CHARSET"},   {204, "RUSSIAN_CHARSET"},
    {222, "THAI_CHARSET"},      {238, "EASTEUROPE_CHARSET"}, {255, "OEM_CHARSET"},
};
inline constexpr TTypeInfo TFontCharset_TypeInfo{.Kind = TTypeKind::Integer, .Name = "TFontCharset", .MinValue = 0,
                                                 .MaxValue = 255, .IdentMap = CharsetIdents};
constexpr const TTypeInfo* KeelTypeInfo(TFontCharset*) { return &TFontCharset_TypeInfo; }

// --- Fonts ------------------------------------------------------------------------------------------

KEEL_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
KEEL_SET(TFontStyles, TFontStyle)
KEEL_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed)
// How glyph edges should be drawn. Recorded with the font; text is drawn with the
// system's own anti-aliasing settings for now.
KEEL_ENUM(TFontQuality, fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqSubpixel)

// Rounds A * B / C to the nearest integer, halves away from zero; 0 when C is 0.
// The one rounding rule of every scaling in the platform.
int MulDiv(int A, int B, int C) noexcept;

// A font description. Height < 0 is the character height without internal leading, in
// pixels; Size is in points at PixelsPerInch: Size = -Height * 72 / PixelsPerInch (MulDiv).
// Changes are reported through OnChange (the owning control repaints).
class TFont : public TPersistent {
    KEEL_CLASS(TFont, TPersistent)
public:
    TFont();

    void Assign(const TPersistent* Source) override;

    TFontCharset Charset() const noexcept { return FCharset; }
    void SetCharset(TFontCharset Value);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);
    Integer Height() const noexcept { return FHeight; }
    void SetHeight(Integer Value);
    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& Value);
    Integer Size() const noexcept;
    void SetSize(Integer Value);
    TFontStyles Style() const noexcept { return FStyle; }
    void SetStyle(TFontStyles Value);
    Integer Orientation() const noexcept { return FOrientation; }
    void SetOrientation(Integer Value);
    TFontPitch Pitch() const noexcept { return FPitch; }
    void SetPitch(TFontPitch Value);
    TFontQuality Quality() const noexcept { return FQuality; }
    void SetQuality(TFontQuality Value);

    // The resolution Size is measured against; changing it keeps Height (pixels).
    Integer PixelsPerInch() const noexcept { return FPixelsPerInch; }
    void SetPixelsPerInch(Integer Value) noexcept { FPixelsPerInch = Value > 0 ? Value : 96; }
    // The pixel height the back end draws with: the character height without leading.
    Integer PixelHeight() const noexcept;

    TNotifyEvent OnChange;

private:
    void Changed();

    TFontCharset FCharset;
    TColor FColor;
    Integer FHeight;
    std::string FName;
    TFontStyles FStyle;
    Integer FOrientation;
    TFontPitch FPitch;
    TFontQuality FQuality;
    Integer FPixelsPerInch;
};

}  // namespace keel
