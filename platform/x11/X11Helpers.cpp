// Pure helpers of the X11 back end: key mapping, resource parsing and property encodings.
#include <keel/x11/X11Internal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <keel/backend/KeySyms.h>
#include <keel/objects/Utf8.h>

namespace keel::x11 {

namespace {
// The key symbols named here (the core protocol's numbering).
constexpr std::uint32_t XkBackSpace = 0xFF08, XkClear = 0xFF0B,
                        XkReturn = 0xFF0D, XkEscape = 0xFF1B, XkDelete = 0xFFFF, XkKpSpace = 0xFF80,
                        XkKpTab = 0xFF89, XkKpEnter = 0xFF8D, XkKpMultiply = 0xFFAA, XkKpAdd = 0xFFAB,
                        XkKpSubtract = 0xFFAD, XkKpDecimal = 0xFFAE, XkKpDivide = 0xFFAF, XkKp0 = 0xFFB0,
                        XkKp9 = 0xFFB9, XkKpEqual = 0xFFBD, XkEuroSign = 0x20AC;
// Bits of a key event's state, tested by KeyText and TKeyboardMap::Lookup. NumLock has no constant
// here because its modifier bit differs between servers; TKeyboardMap carries it as NumLockMask.
constexpr unsigned ShiftBit = 1, LockBit = 2, ControlBit = 4;
}  // namespace

namespace {

// The value of resource Key ("Xft.dpi") in a resource string: the first line naming it, blanks
// around the value removed.
std::optional<std::string_view> ResourceValue(std::string_view Resources, std::string_view Key) {
    std::size_t Start = 0;
    // Start is one past the newline, so after a last line without one it lies beyond the end; the
    // loop test stops it before substr could be given a position out of range.
    while (Start < Resources.size()) {
        std::size_t End = Resources.find('\n', Start);
        if (End == std::string_view::npos) End = Resources.size();
        std::string_view Line = Resources.substr(Start, End - Start);
        Start = End + 1;
        if (Line.substr(0, Key.size()) != Key) continue;
        Line.remove_prefix(Key.size());
        while (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t')) Line.remove_prefix(1);
        // Only a colon, after optional blanks, completes the match. Key is compared as a prefix,
        // so a line "Xft.dpiScale: 2" gets this far for "Xft.dpi" and is dropped here.
        if (Line.empty() || Line.front() != ':') continue;
        Line.remove_prefix(1);
        while (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t')) Line.remove_prefix(1);
        while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\t' || Line.back() == '\r')) Line.remove_suffix(1);
        // The view points into Resources and lives no longer than it. A line with nothing after
        // the colon gives an empty value, which is not the same as nullopt.
        return Line;
    }
    return std::nullopt;
}

// An absent resource and one with an unknown word both give nullopt, so a caller cannot mistake
// either for false. Case is ignored: "True" and "ON" are true.
std::optional<bool> ResourceBool(std::string_view Resources, std::string_view Key) {
    std::optional<std::string_view> V = ResourceValue(Resources, Key);
    if (!V) return std::nullopt;
    std::string Lower;
    for (char C : *V) Lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(C))));
    if (Lower == "1" || Lower == "true" || Lower == "yes" || Lower == "on") return true;
    if (Lower == "0" || Lower == "false" || Lower == "no" || Lower == "off") return false;
    return std::nullopt;
}

}  // namespace

TXftResources ParseXftResources(std::string_view Resources) {
    TXftResources R;
    if (std::optional<std::string_view> V = ResourceValue(Resources, "Xft.dpi")) {
        // strtod needs a terminated string, which a view into the middle of the resources is not,
        // hence the copy. The value must be consumed to its end: "96.5" becomes 97, while "96dpi",
        // an empty value and a NaN leave Dpi unset.
        std::string Value(*V);
        char* Rest = nullptr;
        double Dpi = std::strtod(Value.c_str(), &Rest);
        // Anything outside what a real screen has is a typo, not a setting.
        if (Rest != Value.c_str() && Rest && *Rest == '\0' && Dpi >= 24 && Dpi <= 1000)
            R.Dpi = static_cast<int>(Dpi + 0.5);  // positive: to nearest, halves up (no maths library)
    }
    R.Text.Antialias = ResourceBool(Resources, "Xft.antialias");
    R.Text.Hinting = ResourceBool(Resources, "Xft.hinting");
    // Unlike the booleans, these words are matched with their case; an unknown one leaves the
    // option empty, so that EffectiveTextOptions can still take the desktop's.
    if (std::optional<std::string_view> V = ResourceValue(Resources, "Xft.hintstyle")) {
        if (*V == "hintnone") R.Text.HintStyle = THintStyle::None;
        else if (*V == "hintslight") R.Text.HintStyle = THintStyle::Slight;
        else if (*V == "hintmedium") R.Text.HintStyle = THintStyle::Medium;
        else if (*V == "hintfull") R.Text.HintStyle = THintStyle::Full;
    }
    if (std::optional<std::string_view> V = ResourceValue(Resources, "Xft.rgba")) {
        if (*V == "none") R.Text.Subpixel = TSubpixelOrder::None;
        else if (*V == "rgb") R.Text.Subpixel = TSubpixelOrder::Rgb;
        else if (*V == "bgr") R.Text.Subpixel = TSubpixelOrder::Bgr;
        else if (*V == "vrgb") R.Text.Subpixel = TSubpixelOrder::VRgb;
        else if (*V == "vbgr") R.Text.Subpixel = TSubpixelOrder::VBgr;
    }
    return R;
}

std::optional<std::uint32_t> StartupIdTime(std::string_view Id) {
    constexpr std::string_view Marker = "_TIME";
    // The last marker counts, since the text before it may itself contain "_TIME". All that
    // follows must be digits: "host_TIME1234" gives 1234, "host_TIME12x" gives nothing.
    std::size_t At = Id.rfind(Marker);
    if (At == std::string_view::npos) return std::nullopt;
    std::string_view Digits = Id.substr(At + Marker.size());
    // Ten digits are enough for the largest 32-bit value, 4294967295, and keep the sum below far
    // from overflowing 64 bits; the range test after the loop then rejects values such as
    // 9999999999.
    if (Digits.empty() || Digits.size() > 10) return std::nullopt;
    std::uint64_t Time = 0;
    for (char C : Digits) {
        if (C < '0' || C > '9') return std::nullopt;
        Time = Time * 10 + static_cast<unsigned>(C - '0');
    }
    if (Time > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(Time);
}

int ParseXftDpi(std::string_view Resources) { return ParseXftResources(Resources).Dpi.value_or(96); }

int EffectiveDpi(const TXftResources& Resources, const TDesktopSettings& Desktop) {
    if (Resources.Dpi) return *Resources.Dpi;
    // ParseXftResources has already checked the range of its own value; the desktop's is checked
    // here, and one outside it falls through to 96 instead of being clamped.
    if (std::optional<int> Dpi = Desktop.EffectivePixelsPerInch(); Dpi && *Dpi >= 24 && *Dpi <= 1000) return *Dpi;
    return 96;
}

TTextOptions EffectiveTextOptions(const TXftResources& Resources, const TDesktopSettings& Desktop) {
    // Merged option by option: a manager that sets only the antialiasing leaves the hinting and
    // subpixel order from the resources in force.
    TTextOptions O = Resources.Text;
    if (Desktop.Antialias) O.Antialias = Desktop.Antialias;
    if (Desktop.Hinting) O.Hinting = Desktop.Hinting;
    if (Desktop.HintStyle) O.HintStyle = Desktop.HintStyle;
    if (Desktop.Subpixel) O.Subpixel = Desktop.Subpixel;
    return O;
}

TDesktopSettings WithXSettings(const TDesktopSettings& Current, const TXSettings& Settings) {
    // Starts empty rather than as a copy of Current, so a setting the previous manager gave and
    // the new one lacks does not linger. What comes from other sources has to be carried over by
    // name; a new field of that kind needs its own line here.
    TDesktopSettings S;
    S.Scheme = Current.Scheme;
    S.KdeColors = Current.KdeColors;
    S.Apply(Settings);
    return S;
}

std::uint16_t VirtualKeyFromKeySym(std::uint32_t Sym) { return VirtualKeyFromKeysym(Sym); }


std::string KeySymToUtf8(std::uint32_t Sym) {
    std::uint32_t Code = 0;
    if ((Sym >= 0x20 && Sym <= 0x7E) || (Sym >= 0xA0 && Sym <= 0xFF)) {
        Code = Sym;  // Latin-1 key symbols are their code points
    } else if ((Sym & 0xFF000000U) == 0x01000000U) {
        Code = Sym & 0x00FFFFFFU;  // Unicode key symbols
        // The mask lets through 24 bits, more than Unicode has, so values past the last code point
        // and the surrogates are refused before encoding. 0x010020AC passes and gives U+20AC.
        if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return {};
    } else if (Sym >= XkKp0 && Sym <= XkKp9) {
        // The keypad digits are consecutive symbols: 0xFFB7 is 7 past XkKp0 and gives '7'.
        Code = '0' + (Sym - XkKp0);
    } else {
        switch (Sym) {
            case XkKpSpace: Code = ' '; break;
            case XkKpMultiply: Code = '*'; break;
            case XkKpAdd: Code = '+'; break;
            case XkKpSubtract: Code = '-'; break;
            case XkKpDecimal: Code = '.'; break;
            case XkKpDivide: Code = '/'; break;
            case XkKpEqual: Code = '='; break;
            case XkEuroSign: Code = 0x20AC; break;
            default: return {};
        }
    }
    std::string Out;
    AppendUtf8(Out, Code);
    return Out;
}

std::string StartupRemoveMessage(std::string_view Id) {
    // Values with blanks, quotes or backslashes travel quoted, with quotes and backslashes escaped.
    bool Quote = Id.empty() || Id.find_first_of(" \t\"\\") != std::string_view::npos;
    std::string Message = "remove: ID=";
    // An id without special characters goes out as it is. Otherwise a b"c becomes "a b\"c" with
    // its outer quotes, and an empty id becomes a pair of quotes, so the field still has a value.
    if (!Quote) return Message.append(Id);
    Message.push_back('"');
    for (char C : Id) {
        if (C == '"' || C == '\\') Message.push_back('\\');
        Message.push_back(C);
    }
    Message.push_back('"');
    return Message;
}

namespace {
// The signs are tested first because a negative size cast to size_t would become a huge number.
// The product is taken in size_t, so it is not limited to the range of int.
bool UsableIcon(const TArgbImage& Icon) {
    return Icon.Width > 0 && Icon.Height > 0 &&
           Icon.Pixels.size() == static_cast<std::size_t>(Icon.Width) * static_cast<std::size_t>(Icon.Height);
}
}  // namespace

// Written as a subtraction guarded by the first test, so that neither a huge Items nor a small
// limit can wrap around. With a limit of 10 units, 4 items fit and 5 do not.
bool FitsOneRequest(std::size_t Items, std::size_t MaxRequestUnits) {
    // A ChangeProperty request is 6 units of header, then the items.
    return Items <= MaxRequestUnits && MaxRequestUnits - Items >= 6;
}

std::vector<TItems> NetWmIconPieces(std::span<const TArgbImage> Icons, std::vector<std::uint32_t>& Sizes) {
    Sizes.clear();
    // Sizes is filled completely before a span into it is taken: a later push_back could move its
    // storage and leave earlier pieces dangling. For the same reason the caller must not change
    // Sizes while it uses the pieces.
    for (const TArgbImage& Icon : Icons)
        if (UsableIcon(Icon)) {
            Sizes.push_back(static_cast<std::uint32_t>(Icon.Width));
            Sizes.push_back(static_cast<std::uint32_t>(Icon.Height));
        }
    std::vector<TItems> Pieces;
    std::size_t Next = 0;
    for (const TArgbImage& Icon : Icons) {
        // Must skip exactly the images the first loop skipped, or Next would pair an image with
        // another one's size. Icons of 16x16 and 32x32 give Sizes 16, 16, 32, 32 and four pieces,
        // with Next at 0 and then 2.
        if (!UsableIcon(Icon)) continue;
        Pieces.push_back(TItems(Sizes.data() + Next, 2));
        Pieces.push_back(TItems(Icon.Pixels));
        Next += 2;
    }
    return Pieces;
}

std::vector<std::uint32_t> NetWmIconData(std::span<const TArgbImage> Icons) {
    std::vector<std::uint32_t> Sizes, Data;
    // Joins the pieces into one copy, which needs neither Sizes nor the images afterwards. One
    // 16x16 icon gives 2 + 256 = 258 items.
    for (TItems Piece : NetWmIconPieces(Icons, Sizes)) Data.insert(Data.end(), Piece.begin(), Piece.end());
    return Data;
}

namespace {
// The Motif window manager's hint bits.
constexpr std::uint32_t MwmHintsFunctions = 1, MwmHintsDecorations = 2;
// Both sets start at 2 because bit 1 means "all" in Motif's convention, which turns the other bits
// into exceptions. MotifHintsFor names what it wants instead.
constexpr std::uint32_t MwmFuncResize = 2, MwmFuncMove = 4, MwmFuncMinimize = 8, MwmFuncMaximize = 16, MwmFuncClose = 32;
constexpr std::uint32_t MwmDecorBorder = 2, MwmDecorResizeH = 4, MwmDecorTitle = 8, MwmDecorMenu = 16,
               MwmDecorMinimize = 32, MwmDecorMaximize = 64;
}  // namespace

bool IsFixedBorder(TNativeBorder Border) {
    // Names the two resizable borders, so any other value, None included, counts as fixed.
    return Border != TNativeBorder::Sizeable && Border != TNativeBorder::SizeToolWin;
}

TMotifHints MotifHintsFor(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) {
    TMotifHints Hints;
    Hints.Flags = MwmHintsFunctions | MwmHintsDecorations;
    bool Sizeable = !IsFixedBorder(Border);
    bool Tool = Border == TNativeBorder::ToolWindow || Border == TNativeBorder::SizeToolWin;
    bool Dialog = Border == TNativeBorder::Dialog;
    // Without a system menu there is no close box and no minimise/maximise boxes either.
    bool Minimize = SystemMenu && MinimizeBox && !Tool && !Dialog;
    bool Maximize = SystemMenu && MaximizeBox && !Tool && !Dialog && Sizeable;
    // A sizeable window with all three boxes gets 4 + 32 + 2 + 8 + 16 = 62; a dialog with a system
    // menu gets 4 + 32 = 36. Moving is allowed for every border, even None.
    Hints.Functions = MwmFuncMove | (SystemMenu ? MwmFuncClose : 0) | (Sizeable ? MwmFuncResize : 0) |
                      (Minimize ? MwmFuncMinimize : 0) | (Maximize ? MwmFuncMaximize : 0);
    if (Border == TNativeBorder::None) {
        // The decorations flag stays set, so zero asks for no decorations; without the flag the
        // window manager would choose its own.
        Hints.Decorations = 0;
    } else {
        Hints.Decorations = MwmDecorBorder | MwmDecorTitle | (SystemMenu ? MwmDecorMenu : 0) |
                            (Sizeable ? MwmDecorResizeH : 0) | (Minimize ? MwmDecorMinimize : 0) |
                            (Maximize ? MwmDecorMaximize : 0);
    }
    return Hints;
}

std::string KeyText(std::uint32_t Sym, unsigned State) {
    // The keys that type a control character, as the core protocol's clients have them.
    if ((Sym >= XkBackSpace && Sym <= XkClear) || Sym == XkReturn || Sym == XkEscape || Sym == XkDelete ||
        Sym == XkKpTab || Sym == XkKpEnter)
        return std::string(1, static_cast<char>(Sym & 0x7F));
    // Keeps the low five bits: Ctrl+A and Ctrl+a both give 1, Ctrl+[ gives 27. Ctrl+Space gives a
    // string holding one NUL byte, which is not empty, so callers must go by its length. Other
    // symbols, such as digits, fall through and type themselves.
    if ((State & ControlBit) && ((Sym >= '@' && Sym < 0x7F) || Sym == ' '))
        return std::string(1, static_cast<char>(Sym == ' ' ? 0 : (Sym & 0x1F)));
    return KeySymToUtf8(Sym);
}

std::string X11ErrorText(std::uint8_t Code) {
    // Indexed by the error code, so the order matters; the null entry fills code 0, which is not
    // an error.
    static constexpr const char* Names[] = {
        nullptr,
        "BadRequest (bad request code)",
        "BadValue (integer parameter out of range for operation)",
        "BadWindow (invalid Window parameter)",
        "BadPixmap (invalid Pixmap parameter)",
        "BadAtom (invalid Atom parameter)",
        "BadCursor (invalid Cursor parameter)",
        "BadFont (invalid Font parameter)",
        "BadMatch (invalid parameter attributes)",
        "BadDrawable (invalid Pixmap or Window parameter)",
        "BadAccess (attempt to access private resource denied)",
        "BadAlloc (insufficient resources for operation)",
        "BadColor (invalid Colormap parameter)",
        "BadGC (invalid GC parameter)",
        "BadIDChoice (invalid resource ID chosen for this connection)",
        "BadName (named color or font does not exist)",
        "BadLength (poly request too large or internal Xlib length error)",
        "BadImplementation (server does not implement operation)",
    };
    // Code 0 must not reach the null entry. Codes past 17, which extensions use, are given as a
    // number, such as "error 128".
    if (Code > 0 && Code < std::size(Names)) return Names[Code];
    return "error " + std::to_string(Code);
}

namespace {
// The two cases of a letter, for keys that list one symbol (Latin-1 and its Unicode range).
std::uint32_t Lower(std::uint32_t Sym) {
    // Capitals lie 0x20 below their small letters in both ranges. 0xD7 is the multiplication sign,
    // which sits among the letters and has no case.
    if ((Sym >= 'A' && Sym <= 'Z') || (Sym >= 0xC0 && Sym <= 0xDE && Sym != 0xD7)) return Sym + 0x20;
    return Sym;
}
std::uint32_t Upper(std::uint32_t Sym) {
    // The mirror of Lower: 0xF7 is the division sign. 0xFF is left out because its capital lies
    // outside Latin-1, and 0xDF because it has no capital there.
    if ((Sym >= 'a' && Sym <= 'z') || (Sym >= 0xE0 && Sym <= 0xFE && Sym != 0xF7)) return Sym - 0x20;
    return Sym;
}
}  // namespace

std::uint32_t TKeyboardMap::At(std::uint8_t Keycode, int Level) const noexcept {
    if (Keycode < MinKeycode || PerKeycode == 0) return 0;
    // With MinKeycode 8 and four symbols per keycode, keycode 38 starts at 30 * 4 = 120. The whole
    // row must lie within Syms, so a table cut short gives 0 instead of a read past its end.
    std::size_t Row = static_cast<std::size_t>(Keycode - MinKeycode) * PerKeycode;
    if (Row + PerKeycode > Syms.size()) return 0;
    std::uint32_t First = Syms[Row];
    std::uint32_t Second = PerKeycode > 1 ? Syms[Row + 1] : 0;
    // A zero second symbol means the key lists only one, as does a table with a single column. A
    // key listing just 'a' then gives 'a' at level 0 and 'A' at level 1.
    if (Second == 0) {
        // One symbol: a letter gives its two cases, anything else the same symbol twice.
        if (Level == 0) return Lower(First) != First ? Lower(First) : First;
        return Upper(First);
    }
    return Level == 0 ? First : Second;
}

std::uint32_t TKeyboardMap::Lookup(std::uint8_t Keycode, unsigned State) const noexcept {
    bool Shift = State & ShiftBit, Lock = State & LockBit;
    std::uint32_t Shifted = At(Keycode, 1);
    // Decided before Shift and Lock, and by the second symbol, since that is where keypad keys
    // have their digits. With NumLock on, a key listing Home and 7 gives 7, and Shift turns it
    // back to Home; Caps Lock plays no part.
    if (NumLockMask && (State & NumLockMask) && IsKeypadKeysym(Shifted)) return Shift ? At(Keycode, 0) : Shifted;
    if (!Shift && !Lock) return At(Keycode, 0);
    // Capitalises the unshifted symbol rather than taking level 1, so with Caps Lock a letter
    // becomes a capital but the 1 key still gives '1', not what Shift would give.
    if (!Shift) return Upper(At(Keycode, 0));  // Caps Lock
    return Lock ? Upper(Shifted) : Shifted;
}

}  // namespace keel::x11
