/*
 * Checks how desktop settings are read from their sources and combined into one answer. A small
 * writer builds XSETTINGS bytes, ParseXSettings turns them into a map from name to value, and
 * Apply moves the known names into a TDesktopSettings. KDE's colours come in as text and the
 * portal's keys one at a time through ApplyInterface, while the colour test sets the fields
 * directly to see which source wins. Each test builds its own values, so none depends on another
 * having run.
 */
#include <keel/linux/DesktopSettings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <string>
#include <vector>

namespace keel {
namespace {

// Writes an _XSETTINGS_SETTINGS property as a settings manager does, in either byte order.
class TXSettingsWriter {
public:
    // The header is 12 bytes: the byte order mark with three bytes of padding, the serial at
    // offset 4 and the count at offset 8. Head writes to that fixed offset 8, so nothing may be
    // put in before the count.
    explicit TXSettingsWriter(bool Big) : FBig(Big) {
        Bytes = {static_cast<std::uint8_t>(Big ? 1 : 0), 0, 0, 0};
        Word(7);  // serial
        Word(0);  // count, set by each setting
    }
    // Each setter returns the writer so that calls can be chained. An integer named "Xft/Hinting"
    // takes 24 bytes: 4 for type and name length, 12 for the padded name, 4 for the last change
    // and 4 for the value.
    TXSettingsWriter& Int(std::string_view Name, std::int32_t Value) {
        Head(0, Name);
        Word(static_cast<std::uint32_t>(Value));
        return *this;
    }
    TXSettingsWriter& String(std::string_view Name, std::string_view Value) {
        Head(1, Name);
        Word(static_cast<std::uint32_t>(Value.size()));
        Padded(Value);
        return *this;
    }
    TXSettingsWriter& Color(std::string_view Name, TXSettingColor C) {
        Head(2, Name);
        // On the wire blue comes before green. The comma operator runs its operands left to right,
        // so the halves are appended in just this order.
        Half(C.Red), Half(C.Blue), Half(C.Green), Half(C.Alpha);
        return *this;
    }
    std::vector<std::uint8_t> Bytes;

private:
    // Starts a setting and counts it at once in the header, so Bytes is a complete property after
    // every setter call. The name length is the unpadded one; a reader has to round it up to find
    // what follows.
    void Head(std::uint8_t Type, std::string_view Name) {
        ++FCount;
        Put(8, FCount);
        Bytes.push_back(Type);
        Bytes.push_back(0);
        Half(static_cast<std::uint16_t>(Name.size()));
        Padded(Name);
        Word(1);  // last change
    }
    // Overwrites four bytes that must exist already; Word makes room first. 196608 is 0x00030000,
    // which gives 00 03 00 00 with the most significant byte first and 00 00 03 00 otherwise.
    void Put(std::size_t At, std::uint32_t V) {
        for (int I = 0; I < 4; ++I) Bytes[At + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(V >> (FBig ? 24 - 8 * I : 8 * I));
    }
    void Word(std::uint32_t V) {
        Bytes.resize(Bytes.size() + 4);
        Put(Bytes.size() - 4, V);
    }
    void Half(std::uint16_t V) {
        Bytes.push_back(static_cast<std::uint8_t>(FBig ? V >> 8 : V));
        Bytes.push_back(static_cast<std::uint8_t>(FBig ? V : V >> 8));
    }
    // Pads by the size of the whole buffer, not of the string. That comes to the same because
    // every string starts at a multiple of four: 11 characters get one zero, 12 get none.
    void Padded(std::string_view S) {
        Bytes.insert(Bytes.end(), S.begin(), S.end());
        while (Bytes.size() % 4) Bytes.push_back(0);
    }
    bool FBig;
    std::uint32_t FCount = 0;
};

TEST(XSettings, ReadsEveryTypeInBothByteOrders) {
    for (bool Big : {false, true}) {
        TXSettingsWriter W(Big);
        // The four channels differ from one another except by design nowhere, so a reader that
        // mixed up two of them would fail the comparison below.
        W.Int("Xft/DPI", 196608).String("Net/ThemeName", "Adwaita-dark").Color("Gtk/Color", {0x1111, 0x2222, 0x3333, 0xFFFF});
        std::optional<TXSettings> S = ParseXSettings(W.Bytes);
        ASSERT_TRUE(S) << (Big ? "MSB first" : "LSB first");
        EXPECT_EQ(std::get<std::int32_t>(S->at("Xft/DPI")), 196608);
        EXPECT_EQ(std::get<std::string>(S->at("Net/ThemeName")), "Adwaita-dark");
        EXPECT_EQ(std::get<TXSettingColor>(S->at("Gtk/Color")), (TXSettingColor{0x1111, 0x2222, 0x3333, 0xFFFF}));
    }
}

TEST(XSettings, MalformedPropertiesAreRefused) {
    TXSettingsWriter W(false);
    W.String("Gtk/FontName", "Cantarell 11").Int("Xft/Hinting", 1);
    const std::vector<std::uint8_t> Whole = W.Bytes;
    // The whole property has to be accepted first, or the refusals below would prove nothing. It
    // is 72 bytes: 12 of header, 36 for the string and 24 for the integer.
    ASSERT_TRUE(ParseXSettings(Whole));
    // Every cut short of the whole is refused, never read past.
    for (std::size_t Size = 0; Size < Whole.size(); ++Size)
        EXPECT_FALSE(ParseXSettings(std::span(Whole).first(Size))) << "cut at " << Size;
    struct Row {
        const char* Name;
        std::size_t At;
        std::uint8_t Value;
    };
    // Offsets into the little-endian property, whose first setting starts at 12. Byte 15 is the
    // high byte of the name length, so 12 becomes 0x7F0C. The last row's offset is 35, the high
    // byte of the string length, which turns 12 into 0x4000000C.
    const Row Rows[] = {
        {"unknown byte order", 0, 7},
        {"unknown type", 12, 9},
        {"name longer than the property", 15, 0x7F},
        {"string longer than the property", 12 + 4 + 12 + 4 + 3, 0x40},
    };
    for (const Row& R : Rows) {
        // A new copy for each row, so that just one byte is wrong at a time.
        std::vector<std::uint8_t> Bad = Whole;
        Bad[R.At] = R.Value;
        EXPECT_FALSE(ParseXSettings(Bad)) << R.Name;
    }
}

TEST(DesktopSettings, XSettingsGiveResolutionFontsAndCursor) {
    TXSettingsWriter W(false);
    W.Int("Xft/DPI", 144 * 1024).Int("Gdk/WindowScalingFactor", 2).Int("Xft/Antialias", 1).Int("Xft/Hinting", 0)
        .String("Xft/HintStyle", "hintslight").String("Xft/RGBA", "bgr").String("Gtk/FontName", "Cantarell 11")
        .String("Gtk/CursorThemeName", "Adwaita").Int("Gtk/CursorThemeSize", 48);
    TDesktopSettings D;
    D.Apply(*ParseXSettings(W.Bytes));
    // Xft/DPI is in 1024ths of a dot per inch, so 144 * 1024 gives 144. It decides over the window
    // scale of 2, which alone would give 192 as below.
    EXPECT_EQ(D.EffectivePixelsPerInch(), 144);
    EXPECT_EQ(D.WindowScale, 2);
    EXPECT_EQ(D.Antialias, true);
    // Turning hinting off leaves the style alone: the two settings are kept side by side.
    // Comparing with false also tells off from unset, since an empty optional equals neither true
    // nor false.
    EXPECT_EQ(D.Hinting, false);
    EXPECT_EQ(D.HintStyle, THintStyle::Slight);
    EXPECT_EQ(D.Subpixel, TSubpixelOrder::Bgr);
    EXPECT_EQ(D.FontName, "Cantarell 11");
    EXPECT_EQ(D.CursorTheme, "Adwaita");
    EXPECT_EQ(D.CursorSize, 48);
    // Only a scale: 96 dots per inch a scale step, as the settings daemon's unscaled default.
    TDesktopSettings Scaled;
    Scaled.WindowScale = 2;
    EXPECT_EQ(Scaled.EffectivePixelsPerInch(), 192);
    // With neither a resolution nor a scale the answer is empty, not 96, so a caller can tell that
    // the desktop said nothing.
    EXPECT_EQ(TDesktopSettings{}.EffectivePixelsPerInch(), std::nullopt);
}

TEST(DesktopSettings, KdeColoursAreReadFromKdeglobals) {
    TSystemPalette P = ParseKdeColors(
        "[General]\nColorScheme=BreezeDark\n"
        "[Colors:Button]\nBackgroundNormal=49,54,59\nForegroundNormal = 252, 252, 252\n"
        "[Colors:View]\nBackgroundNormal=35,38,41\nForegroundNormal=not,a,colour\n"
        "[Colors:Selection]\nBackgroundNormal=61,174,233\n"
        "[Colors:Window]\nBackgroundNormal=1,2,3\n");
    // Red goes into the highest byte: 49,54,59 is 0x31, 0x36, 0x3B. The window's section comes
    // last in the text and must not overwrite the button's colour.
    EXPECT_EQ(P[15], 0x31363Bu) << "the button's background, before the window's";
    // The line read here has spaces around the equals sign and after the commas, which the parser
    // has to skip.
    EXPECT_EQ(P[18], 0xFCFCFCu);
    EXPECT_EQ(P[5], 0x232629u);
    EXPECT_EQ(P[8], std::nullopt) << "a value that is no colour gives nothing";
    EXPECT_EQ(P[13], 0x3DAEE9u);
    EXPECT_EQ(P[12], 0x010203u);
}

TEST(DesktopSettings, SystemColoursFollowTheMostPreferredSource) {
    TSystemPalette Kde{};
    Kde[15] = 0x31363B;
    struct Row {
        const char* Name;
        std::optional<std::string> Theme;
        TColorScheme Scheme;
        bool WithKde;
        std::optional<std::uint32_t> BtnFace;
    };
    const std::uint32_t DarkFace = *DarkPalette()[15];
    // A dark theme name or a dark preference of the portal gives the dark palette, even with KDE's
    // colours at hand. In the second row the theme's name also beats the portal's wish for light.
    // KDE's colours come next, and with none of these the answer is empty.
    const Row Rows[] = {
        {"nothing said: the platform's look", std::nullopt, TColorScheme::Default, false, std::nullopt},
        {"a dark GTK theme", "Adwaita-dark", TColorScheme::PreferLight, true, DarkFace},
        {"the theme's name in another case", "HighContrast-Dark", TColorScheme::Default, false, DarkFace},
        {"the portal prefers dark", "Adwaita", TColorScheme::PreferDark, true, DarkFace},
        {"KDE's colours otherwise", "Breeze", TColorScheme::Default, true, 0x31363B},
        {"the portal prefers light", std::nullopt, TColorScheme::PreferLight, false, std::nullopt},
    };
    for (const Row& R : Rows) {
        TDesktopSettings D;
        D.ThemeName = R.Theme;
        D.Scheme = R.Scheme;
        if (R.WithKde) D.KdeColors = Kde;
        EXPECT_EQ(D.SystemColor(15), R.BtnFace) << R.Name;
    }
    for (const auto& C : DarkPalette()) EXPECT_TRUE(C.has_value()) << "the dark scheme gives every colour";
    EXPECT_EQ(ColorSchemeOfPortal(1), TColorScheme::PreferDark);
    // A number with no scheme of its own falls back to Default instead of being refused.
    EXPECT_EQ(ColorSchemeOfPortal(7), TColorScheme::Default);
}

}  // namespace
}  // namespace keel

namespace keel {
namespace {

// The portal's org.gnome.desktop.interface keys, in the order they may come: subpixel text
// needs both font-antialiasing "rgba" and the order, whichever comes first.
TEST(DesktopSettings, InterfaceSettingsOfThePortal) {
    using TValue = std::variant<std::int64_t, bool, std::string>;
    using TSetting = std::pair<const char*, TValue>;
    // An empty optional in a row means that the setting must still be unset afterwards, not that
    // it goes unchecked. The order alone leaves Subpixel empty, and rgba alone takes Rgb until an
    // order is given.
    struct TRow {
        const char* Case;
        std::vector<TSetting> Settings;
        std::optional<bool> Antialias, Hinting;
        std::optional<THintStyle> HintStyle;
        std::optional<TSubpixelOrder> Subpixel;
    } Rows[] = {
        {"nothing said", {}, {}, {}, {}, {}},
        {"grayscale", {{"font-antialiasing", "grayscale"}}, true, {}, {}, TSubpixelOrder::None},
        {"rgba, then the order", {{"font-antialiasing", "rgba"}, {"font-rgba-order", "bgr"}}, true, {}, {},
         TSubpixelOrder::Bgr},
        {"the order, then rgba", {{"font-rgba-order", "vrgb"}, {"font-antialiasing", "rgba"}}, true, {}, {},
         TSubpixelOrder::VRgb},
        {"rgba without an order", {{"font-antialiasing", "rgba"}}, true, {}, {}, TSubpixelOrder::Rgb},
        {"an order without rgba", {{"font-rgba-order", "bgr"}}, {}, {}, {}, {}},
        {"rgba, then grayscale", {{"font-antialiasing", "rgba"}, {"font-antialiasing", "grayscale"}}, true, {}, {},
         TSubpixelOrder::None},
        {"none", {{"font-antialiasing", "none"}, {"font-rgba-order", "rgb"}}, false, {}, {}, TSubpixelOrder::None},
        {"hinting full", {{"font-hinting", "full"}}, {}, true, THintStyle::Full, {}},
        {"hinting none", {{"font-hinting", "none"}}, {}, false, THintStyle::None, {}},
        {"unknown words change nothing",
         {{"font-antialiasing", "subpixel"}, {"font-hinting", "strong"}, {"font-rgba-order", "rgbx"}},
         {}, {}, {}, {}},
        {"a number where a word goes", {{"font-antialiasing", std::int64_t{1}}}, {}, {}, {}, {}},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Case);
        TDesktopSettings S;
        // Applied one by one in the row's order to fresh settings, because the result must not
        // depend on which of the two subpixel keys comes first.
        for (const auto& [Key, Value] : R.Settings) S.ApplyInterface(Key, Value);
        EXPECT_EQ(S.Antialias, R.Antialias);
        EXPECT_EQ(S.Hinting, R.Hinting);
        EXPECT_EQ(S.HintStyle, R.HintStyle);
        EXPECT_EQ(S.Subpixel, R.Subpixel);
    }
    TDesktopSettings S;
    S.ApplyInterface("font-name", std::string("Cantarell 11"));
    S.ApplyInterface("cursor-theme", std::string("Adwaita"));
    S.ApplyInterface("cursor-size", std::int64_t{48});
    S.ApplyInterface("font-name", std::string());         // empty: kept
    S.ApplyInterface("cursor-size", std::int64_t{-1});     // out of range: kept
    S.ApplyInterface("cursor-size", std::string("64"));    // not a number: kept
    EXPECT_EQ(S.FontName, "Cantarell 11");
    EXPECT_EQ(S.CursorTheme, "Adwaita");
    EXPECT_EQ(S.CursorSize, 48);
}

}  // namespace
}  // namespace keel
