/*
 * Turns what a Linux desktop publishes into one TDesktopSettings and answers colour and resolution
 * questions from it. ParseXSettings decodes the property into a map that Apply copies from,
 * ParseKdeColors builds the palette kept in KdeColors, and ApplyInterface takes portal settings
 * one key at a time. Apply and ApplyInterface write some of the same fields, so for fonts, hinting
 * and the cursor the later call wins. SystemColor and EffectivePixelsPerInch work out their answer
 * at each call, so a changed field shows at once.
 */
#include <keel/linux/DesktopSettings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace keel {

// --- XSETTINGS ---------------------------------------------------------------------------------

namespace {

// Reads the property's words in the byte order it names; every read is checked against the end.
class TXSettingsReader {
public:
    TXSettingsReader(std::span<const std::uint8_t> Bytes, bool BigEndian) : FBytes(Bytes), FBig(BigEndian) {}
    bool Skip(std::size_t N) {
        // FPos never exceeds the size, so the subtraction cannot wrap. Comparing N with what is
        // left, rather than FPos + N with the size, also holds for a huge N.
        if (FBytes.size() - FPos < N) return false;
        FPos += N;
        return true;
    }
    template <typename T>
    bool Read(T& Value) {
        // A failed read leaves both Value and the position as they were. T may be at most four
        // bytes wide, because the value is gathered in 32 bits.
        if (FBytes.size() - FPos < sizeof(T)) return false;
        std::uint32_t V = 0;
        for (std::size_t I = 0; I < sizeof(T); ++I) {
            // The most significant byte is taken first whichever order the data has. Bytes 01 02
            // give 0x0102 when big-endian; otherwise index 1 is read first and the result is
            // 0x0201.
            std::uint32_t Byte = FBytes[FPos + (FBig ? I : sizeof(T) - 1 - I)];
            V = (V << 8) | Byte;
        }
        FPos += sizeof(T);
        Value = static_cast<T>(V);
        return true;
    }
    // Len bytes, then padding to a multiple of four.
    bool ReadPadded(std::size_t Len, std::string& Text) {
        // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
        std::size_t Padded = (Len + 3) & ~std::size_t{3};
        // Len is checked on its own because adding 3 can wrap where size_t has 32 bits: 0xFFFFFFFD
        // would give a Padded of 0 and pass the second test.
        if (Len > FBytes.size() || FBytes.size() - FPos < Padded) return false;
        Text.assign(reinterpret_cast<const char*>(FBytes.data() + FPos), Len);
        FPos += Padded;
        return true;
    }

private:
    // A view, not a copy: the bytes must outlive the reader.
    std::span<const std::uint8_t> FBytes;
    bool FBig;
    std::size_t FPos = 0;
};

}  // namespace

std::optional<TXSettings> ParseXSettings(std::span<const std::uint8_t> Property) {
    // The header is 12 bytes: the order byte with three more after it, then the serial and the
    // count, four bytes each.
    if (Property.size() < 12) return std::nullopt;
    // The first byte is the byte order: 0 (LSBFirst) or 1 (MSBFirst); 'l' and 'B' as X's own
    // connection set-up spells them are taken too.
    std::uint8_t Order = Property[0];
    bool Big;
    if (Order == 0 || Order == 'l') Big = false;
    else if (Order == 1 || Order == 'B') Big = true;
    else return std::nullopt;
    TXSettingsReader R(Property, Big);
    std::uint32_t Serial = 0, Count = 0;
    // The serial is read only to move past it; the count is what drives the loop.
    if (!R.Skip(4) || !R.Read(Serial) || !R.Read(Count)) return std::nullopt;
    TXSettings Settings;
    // Count sizes no allocation. A setting takes at least 12 bytes, so a count larger than the
    // data ends in a failed read and nullopt. Bytes after the last counted setting are ignored.
    for (std::uint32_t I = 0; I < Count; ++I) {
        std::uint8_t Type = 0;
        std::uint16_t NameLength = 0;
        std::uint32_t LastChange = 0;
        std::string Name;
        // For "Net/ThemeName", 13 characters long, this takes 4 bytes of type, filler and length,
        // 16 of padded name and 4 of LastChange, which leaves the position at the value.
        if (!R.Read(Type) || !R.Skip(1) || !R.Read(NameLength) || !R.ReadPadded(NameLength, Name) ||
            !R.Read(LastChange))
            return std::nullopt;
        switch (Type) {
            case 0: {
                std::uint32_t Value = 0;
                if (!R.Read(Value)) return std::nullopt;
                // The cast brings back the sign: 0xFFFFFFFF is stored as -1, which Apply takes as
                // "not set" for the numbers it reads.
                Settings.insert_or_assign(std::move(Name), static_cast<std::int32_t>(Value));
                break;
            }
            case 1: {
                std::uint32_t Length = 0;
                std::string Value;
                if (!R.Read(Length) || !R.ReadPadded(Length, Value)) return std::nullopt;
                Settings.insert_or_assign(std::move(Name), std::move(Value));
                break;
            }
            case 2: {
                // Red, blue, green, alpha: the order the format has always had.
                TXSettingColor C;
                if (!R.Read(C.Red) || !R.Read(C.Blue) || !R.Read(C.Green) || !R.Read(C.Alpha)) return std::nullopt;
                Settings.insert_or_assign(std::move(Name), C);
                break;
            }
            // The size of an unknown type's value is unknown too, so the start of the next setting
            // cannot be found and the whole property is given up.
            default: return std::nullopt;
        }
    }
    return Settings;
}

// --- System colours ---------------------------------------------------------------------------

namespace {

// System colour numbers by name, for the tables below.
enum : int {
    // These values index TSystemPalette directly, so each must stay below SystemColorCount. Number
    // 25 has no name here.
    ScrollBar = 0, Background = 1, ActiveCaption = 2, InactiveCaption = 3, Menu = 4, Window = 5,
    WindowFrame = 6, MenuText = 7, WindowText = 8, CaptionText = 9, ActiveBorder = 10,
    InactiveBorder = 11, AppWorkSpace = 12, Highlight = 13, HighlightText = 14, BtnFace = 15,
    BtnShadow = 16, GrayText = 17, BtnText = 18, InactiveCaptionText = 19, BtnHighlight = 20,
    DkShadow3D = 21, Light3D = 22, InfoText = 23, InfoBk = 24, HotLight = 26,
    GradientActiveCaption = 27, GradientInactiveCaption = 28, MenuHighlight = 29, MenuBar = 30,
};

// Every index from 0 to 30 must be set: SystemColor hands these entries out as they are, and an
// empty one would put the platform's own colour into a dark scheme.
TSystemPalette MakeDarkPalette() {
    TSystemPalette P{};
    auto Set = [&P](int Index, std::uint32_t Rgb) { P[static_cast<std::size_t>(Index)] = Rgb; };
    Set(ScrollBar, 0x3A3A3A);
    Set(Background, 0x1D1D1D);
    Set(ActiveCaption, 0x2B2B2B);
    Set(InactiveCaption, 0x242424);
    Set(Menu, 0x303030);
    Set(Window, 0x1E1E1E);
    Set(WindowFrame, 0x0F0F0F);
    Set(MenuText, 0xFFFFFF);
    Set(WindowText, 0xFFFFFF);
    Set(CaptionText, 0xFFFFFF);
    Set(ActiveBorder, 0x3C3C3C);
    Set(InactiveBorder, 0x2E2E2E);
    Set(AppWorkSpace, 0x242424);
    Set(Highlight, 0x3584E4);
    Set(HighlightText, 0xFFFFFF);
    Set(BtnFace, 0x303030);
    Set(BtnShadow, 0x1B1B1B);
    Set(GrayText, 0x8F8F8F);
    Set(BtnText, 0xFFFFFF);
    Set(InactiveCaptionText, 0xC0C0C0);
    Set(BtnHighlight, 0x484848);
    Set(DkShadow3D, 0x0F0F0F);
    Set(Light3D, 0x3C3C3C);
    Set(InfoText, 0xFFFFFF);
    Set(InfoBk, 0x383838);
    Set(25, 0x3A3A3A);
    Set(HotLight, 0x78AEED);
    Set(GradientActiveCaption, 0x2B2B2B);
    Set(GradientInactiveCaption, 0x242424);
    Set(MenuHighlight, 0x3584E4);
    Set(MenuBar, 0x303030);
    return P;
}

// Returns a view into the same text. The casts matter because std::isspace is undefined for
// negative char values. A carriage return counts as space, so lines ending in CR LF parse as well.
std::string_view Trim(std::string_view S) {
    while (!S.empty() && std::isspace(static_cast<unsigned char>(S.front()))) S.remove_prefix(1);
    while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back()))) S.remove_suffix(1);
    return S;
}

// "R,G,B" (each 0..255, spaces allowed) as 0xRRGGBB.
std::optional<std::uint32_t> ParseRgb(std::string_view Value) {
    // Each channel is shifted in from the right: "53,132,228" goes through 0x35 and 0x3584 to
    // 0x3584E4.
    std::uint32_t Rgb = 0;
    for (int Channel = 0; Channel < 3; ++Channel) {
        // The third channel takes all that remains, so a fourth number is an error: "1,2,3,4"
        // leaves "3,4", where the number stops at the comma.
        std::size_t Comma = Channel < 2 ? Value.find(',') : Value.size();
        if (Comma == std::string_view::npos) return std::nullopt;
        std::string_view Part = Trim(Value.substr(0, Comma));
        unsigned V = 0;
        auto [End, Error] = std::from_chars(Part.data(), Part.data() + Part.size(), V);
        // from_chars stops quietly at the first character that is no digit, so End must be the end
        // of Part; this turns away "12a". A minus sign or an overflowing number sets Error, and
        // 256 fails the range test.
        if (Error != std::errc{} || End != Part.data() + Part.size() || Part.empty() || V > 255) return std::nullopt;
        Rgb = (Rgb << 8) | V;
        // No comma follows the last channel, so one more would step past the end of the view.
        Value.remove_prefix(Channel < 2 ? Comma + 1 : Comma);
    }
    return Rgb;
}

struct TKdeKey {
    std::string_view Group, Key;
    int Index;
};
// Which KDE colour gives which system colour; a system colour named twice takes the first
// entry its scheme has.
constexpr TKdeKey KdeKeys[] = {
    {"Colors:Button", "BackgroundNormal", BtnFace},
    {"Colors:Button", "BackgroundNormal", Menu},
    {"Colors:Button", "BackgroundNormal", MenuBar},
    {"Colors:Button", "ForegroundNormal", BtnText},
    {"Colors:Button", "ForegroundInactive", GrayText},
    {"Colors:Window", "BackgroundNormal", BtnFace},
    {"Colors:Window", "BackgroundNormal", AppWorkSpace},
    {"Colors:Window", "ForegroundNormal", MenuText},
    {"Colors:Window", "ForegroundInactive", GrayText},
    {"Colors:View", "BackgroundNormal", Window},
    {"Colors:View", "ForegroundNormal", WindowText},
    {"Colors:Selection", "BackgroundNormal", Highlight},
    {"Colors:Selection", "BackgroundNormal", MenuHighlight},
    {"Colors:Selection", "ForegroundNormal", HighlightText},
    {"Colors:Tooltip", "BackgroundNormal", InfoBk},
    {"Colors:Tooltip", "ForegroundNormal", InfoText},
    {"Colors:View", "ForegroundLink", HotLight},
};

}  // namespace

const TSystemPalette& DarkPalette() noexcept {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const TSystemPalette Palette = MakeDarkPalette();
    return Palette;
}

TSystemPalette ParseKdeColors(std::string_view Text) {
    TSystemPalette P{};
    std::string_view Group;
    while (!Text.empty()) {
        std::size_t End = Text.find('\n');
        // Without a newline End is npos, which makes substr take the rest; the next statement then
        // empties Text and so ends the loop.
        std::string_view Line = Trim(Text.substr(0, End));
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
            // Only the outer brackets go. "[Colors:Window][Inactive]" becomes
            // "Colors:Window][Inactive", which equals no group in KdeKeys, so its lines set
            // nothing.
            Group = Line.substr(1, Line.size() - 2);
            continue;
        }
        std::size_t Equals = Line.find('=');
        // The npos test has to come first: it rules out an empty line, on which front() would be
        // undefined.
        if (Equals == std::string_view::npos || Line.front() == '#') continue;
        std::string_view Key = Trim(Line.substr(0, Equals));
        std::optional<std::uint32_t> Rgb = ParseRgb(Line.substr(Equals + 1));
        if (!Rgb) continue;
        // The search goes on after a match because one KDE colour can feed several slots: the
        // button background fills BtnFace, Menu and MenuBar.
        for (const TKdeKey& K : KdeKeys) {
            auto& Slot = P[static_cast<std::size_t>(K.Index)];
            // A filled slot is kept, so the order of the text decides, not that of the table:
            // BtnFace comes from whichever of Colors:Button and Colors:Window gives its background
            // earlier.
            if (K.Group == Group && K.Key == Key && !Slot) Slot = *Rgb;
        }
    }
    return P;
}

TColorScheme ColorSchemeOfPortal(std::uint32_t Value) noexcept {
    switch (Value) {
        case 1: return TColorScheme::PreferDark;
        case 2: return TColorScheme::PreferLight;
        default: return TColorScheme::Default;
    }
}

// --- The desktop's settings -------------------------------------------------------------------

namespace {

// Case is ignored in Name only, so Suffix must stay lower case: "Breeze-Dark" matches. The length
// test keeps the subtraction below it from wrapping.
bool EndsWithDark(std::string_view Name) {
    constexpr std::string_view Suffix = "-dark";
    if (Name.size() < Suffix.size()) return false;
    std::string_view Tail = Name.substr(Name.size() - Suffix.size());
    return std::equal(Tail.begin(), Tail.end(), Suffix.begin(),
                      [](char A, char B) { return std::tolower(static_cast<unsigned char>(A)) == B; });
}

// Null both when the name is absent and when its value has another type, so a mistyped setting
// counts as not given. The pointer leads into S and lasts as long as that entry.
template <typename T>
const T* Get(const TXSettings& S, std::string_view Name) {
    auto It = S.find(Name);
    return It == S.end() ? nullptr : std::get_if<T>(&It->second);
}

}  // namespace

// Adding 512 before dividing rounds the resolution to the nearest whole number: 98304 gives 96 and
// 98816 gives 97.
void TDesktopSettings::Apply(const TXSettings& S) {
    // An empty name is stored too. It has no "-dark" ending, so it also ends the hold an earlier
    // dark theme had on SystemColor.
    if (const auto* V = Get<std::string>(S, "Net/ThemeName")) ThemeName = *V;
    // Xft/DPI is in 1024ths; -1 means "the default".
    if (const auto* V = Get<std::int32_t>(S, "Xft/DPI"); V && *V > 0) PixelsPerInch = (*V + 512) / 1024;
    if (const auto* V = Get<std::int32_t>(S, "Gdk/WindowScalingFactor"); V && *V > 0) WindowScale = *V;
    // A negative number leaves the field alone; zero turns it off and anything above turns it on.
    if (const auto* V = Get<std::int32_t>(S, "Xft/Antialias"); V && *V >= 0) Antialias = *V != 0;
    if (const auto* V = Get<std::int32_t>(S, "Xft/Hinting"); V && *V >= 0) Hinting = *V != 0;
    if (const auto* V = Get<std::string>(S, "Xft/HintStyle")) {
        // A style not listed here keeps the previous one.
        if (*V == "hintnone") HintStyle = THintStyle::None;
        else if (*V == "hintslight") HintStyle = THintStyle::Slight;
        else if (*V == "hintmedium") HintStyle = THintStyle::Medium;
        else if (*V == "hintfull") HintStyle = THintStyle::Full;
    }
    if (const auto* V = Get<std::string>(S, "Xft/RGBA")) {
        // Written directly, without touching InterfaceAntialiasing or InterfaceRgbaOrder, so a
        // later ApplyInterface call for either of those can replace it.
        if (*V == "none") Subpixel = TSubpixelOrder::None;
        else if (*V == "rgb") Subpixel = TSubpixelOrder::Rgb;
        else if (*V == "bgr") Subpixel = TSubpixelOrder::Bgr;
        else if (*V == "vrgb") Subpixel = TSubpixelOrder::VRgb;
        else if (*V == "vbgr") Subpixel = TSubpixelOrder::VBgr;
    }
    if (const auto* V = Get<std::string>(S, "Gtk/FontName"); V && !V->empty()) FontName = *V;
    if (const auto* V = Get<std::string>(S, "Gtk/CursorThemeName"); V && !V->empty()) CursorTheme = *V;
    if (const auto* V = Get<std::int32_t>(S, "Gtk/CursorThemeSize"); V && *V > 0) CursorSize = *V;
}

void TDesktopSettings::ApplyInterface(std::string_view Key, const std::variant<std::int64_t, bool, std::string>& Value) {
    // At most one of the two pointers is set. Each branch tests the one it needs, so a value of
    // the wrong type falls through to the last else.
    const std::string* Text = std::get_if<std::string>(&Value);
    const std::int64_t* Number = std::get_if<std::int64_t>(&Value);
    if (Key == "font-antialiasing" && Text && (*Text == "none" || *Text == "grayscale" || *Text == "rgba")) {
        // This branch and the one for the order only remember their value and go on to the shared
        // step at the end; the others return because they are complete.
        InterfaceAntialiasing = *Text;
    } else if (Key == "font-rgba-order" && Text) {
        if (*Text == "rgb") InterfaceRgbaOrder = TSubpixelOrder::Rgb;
        else if (*Text == "bgr") InterfaceRgbaOrder = TSubpixelOrder::Bgr;
        else if (*Text == "vrgb") InterfaceRgbaOrder = TSubpixelOrder::VRgb;
        else if (*Text == "vbgr") InterfaceRgbaOrder = TSubpixelOrder::VBgr;
        else return;
    } else if (Key == "font-hinting" && Text) {
        if (*Text == "none") HintStyle = THintStyle::None;
        else if (*Text == "slight") HintStyle = THintStyle::Slight;
        else if (*Text == "medium") HintStyle = THintStyle::Medium;
        else if (*Text == "full") HintStyle = THintStyle::Full;
        else return;
        // Reached only for a known style, so Hinting and HintStyle change together.
        Hinting = *Text != "none";
        return;
    } else if (Key == "font-name" && Text && !Text->empty()) {
        FontName = *Text;
        return;
    } else if (Key == "cursor-theme" && Text && !Text->empty()) {
        CursorTheme = *Text;
        return;
    } else if (Key == "cursor-size" && Number && *Number > 0 && *Number <= 256) {
        // The upper bound of 256 also makes the narrowing from 64 bits exact.
        CursorSize = static_cast<int>(*Number);
        return;
    } else {
        return;
    }
    // Antialiasing and the subpixel order: "rgba" is subpixel text in the given order (RGB when
    // none is given), "grayscale" antialiased without subpixels, "none" neither.
    if (!InterfaceAntialiasing) return;
    // Either key may come first. "bgr" alone is just remembered, and "rgba" after it gives Bgr;
    // "rgba" first gives Rgb until "bgr" arrives and corrects it.
    Antialias = *InterfaceAntialiasing != "none";
    Subpixel = *InterfaceAntialiasing == "rgba" ? InterfaceRgbaOrder.value_or(TSubpixelOrder::Rgb) : TSubpixelOrder::None;
}

std::optional<std::uint32_t> TDesktopSettings::SystemColor(int Index) const noexcept {
    if (Index < 0 || Index >= SystemColorCount) return std::nullopt;
    auto I = static_cast<std::size_t>(Index);
    // A dark theme name wins even over PreferLight. A name without the ending does not force light
    // colours; it leaves the choice to Scheme.
    if (ThemeName && EndsWithDark(*ThemeName)) return DarkPalette()[I];
    if (Scheme == TColorScheme::PreferDark) return DarkPalette()[I];
    // A desktop that prefers light, or says nothing, keeps KDE's colours where it has them and
    // the platform's own look for the rest.
    return KdeColors[I];
}

std::optional<int> TDesktopSettings::EffectivePixelsPerInch() const noexcept {
    // Not multiplied by WindowScale, which a scaling daemon has already counted in: 144 with a
    // scale of 2 stays 144, while a scale of 2 alone gives 192.
    if (PixelsPerInch) return PixelsPerInch;
    if (WindowScale) return 96 * *WindowScale;
    return std::nullopt;
}

}  // namespace keel
