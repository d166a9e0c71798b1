// What the Linux desktop says about how programs should look: its colour scheme, resolution,
// font rendering and cursor, gathered from the places desktops publish them (the XSETTINGS
// manager's property, the settings portal's colour scheme, KDE's kdeglobals), and the one rule
// that turns them into the platform's system colours. The formats are read here; fetching them
// (a property, a bus call, a file) is the caller's, which hands the bytes in as they come.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace keel {

// --- XSETTINGS ---------------------------------------------------------------------------------

// A colour setting: 16 bits a channel.
struct TXSettingColor {
    std::uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0xFFFF;
    bool operator==(const TXSettingColor&) const = default;
};
using TXSettingValue = std::variant<std::int32_t, std::string, TXSettingColor>;
using TXSettings = std::map<std::string, TXSettingValue, std::less<>>;

// The settings in the _XSETTINGS_SETTINGS property of the manager's window (either byte
// order); nothing when the bytes are not such a property (cut short, a length past the end, an
// unknown type). A name given twice keeps its last value.
std::optional<TXSettings> ParseXSettings(std::span<const std::uint8_t> Property);

// --- System colours ---------------------------------------------------------------------------

// System colour numbers as the platform's colour identifiers use them (clBtnFace is 15).
inline constexpr int SystemColorCount = 31;
// 0xRRGGBB per system colour number; empty where the desktop says nothing.
using TSystemPalette = std::array<std::optional<std::uint32_t>, SystemColorCount>;

// The colours of a dark scheme, every system colour given: what a desktop that prefers dark
// (and says nothing more) gets.
const TSystemPalette& DarkPalette() noexcept;

// The colours of a KDE colour scheme in kdeglobals' text ([Colors:Window], [Colors:Button],
// [Colors:View], [Colors:Selection], [Colors:Tooltip]: "R,G,B" values); those it does not give
// stay empty. Lines that are not "key=value" are passed over.
TSystemPalette ParseKdeColors(std::string_view Text);

// --- The desktop's settings -------------------------------------------------------------------

enum class TColorScheme : std::uint8_t { Default, PreferDark, PreferLight };
// The settings portal's org.freedesktop.appearance color-scheme (0, 1, 2; others: Default).
TColorScheme ColorSchemeOfPortal(std::uint32_t Value) noexcept;

enum class TSubpixelOrder : std::uint8_t { None, Rgb, Bgr, VRgb, VBgr };
enum class THintStyle : std::uint8_t { None, Slight, Medium, Full };

struct TDesktopSettings {
    // Colours, from the most to the least preferred source: the GTK theme's name (a "-dark"
    // variant), the portal's colour scheme, KDE's colours.
    std::optional<std::string> ThemeName;  // XSETTINGS Net/ThemeName, GSettings gtk-theme
    TColorScheme Scheme = TColorScheme::Default;
    TSystemPalette KdeColors{};
    // Resolution and scale: XSETTINGS Xft/DPI (in 1/1024 dots per inch; a settings daemon that
    // scales windows counts the scale in) and Gdk/WindowScalingFactor.
    std::optional<int> PixelsPerInch;
    std::optional<int> WindowScale;
    // Font rendering, where the desktop says (else fontconfig's result for the pattern).
    std::optional<bool> Antialias;
    std::optional<bool> Hinting;
    std::optional<THintStyle> HintStyle;
    std::optional<TSubpixelOrder> Subpixel;
    std::optional<std::string> FontName;  // "Cantarell 11": family and size in points
    // The pointer.
    std::optional<std::string> CursorTheme;
    std::optional<int> CursorSize;

    // Takes what an XSETTINGS manager says (settings it does not name keep their values).
    void Apply(const TXSettings& Settings);
    // Takes one of the desktop interface's settings as the settings portal gives it (namespace
    // org.gnome.desktop.interface: font-antialiasing "none"/"grayscale"/"rgba", font-hinting
    // "none"/"slight"/"medium"/"full", font-rgba-order "rgb"/"bgr"/"vrgb"/"vbgr", font-name,
    // cursor-theme, cursor-size), turned into the settings above as GTK turns them; a key it
    // does not know, or a value of another type or outside those, changes nothing.
    void ApplyInterface(std::string_view Key, const std::variant<std::int64_t, bool, std::string>& Value);

    // The interface's antialiasing and subpixel order as last given: subpixel rendering is
    // font-antialiasing "rgba" in the order font-rgba-order says, so each needs the other.
    std::optional<std::string> InterfaceAntialiasing;
    std::optional<TSubpixelOrder> InterfaceRgbaOrder;
    // System colour Index as 0xRRGGBB by the rule above; nothing: the platform's own look.
    std::optional<std::uint32_t> SystemColor(int Index) const noexcept;
    // The resolution the desktop asks for: its dots per inch, else 96 times its window scale.
    std::optional<int> EffectivePixelsPerInch() const noexcept;
};

}  // namespace keel
