// Text with fontconfig and FreeType, both loaded on first use (see Text.h). Both Linux back ends
// draw and measure with this one renderer: PixelHeight is the font's pixel size (its em), the
// line box is ascender + descender as FreeType rounds them, advances are rounded per glyph and
// not kerned.
#include <keel/linux/Text.h>
#include <keel/linux/FontCache.h>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include FT_SYNTHESIS_H

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <keel/objects/SharedLibrary.h>
#include <keel/objects/System.h>

namespace keel {

TGlyphRendering ResolveRendering(TGlyphRendering R, const TTextOptions& Desktop) noexcept {
    if (Desktop.Antialias) R.Antialias = *Desktop.Antialias;
    if (Desktop.Hinting) R.Hinting = *Desktop.Hinting;
    if (Desktop.HintStyle) R.HintStyle = *Desktop.HintStyle;
    if (Desktop.Subpixel) R.Subpixel = *Desktop.Subpixel;
    return R;
}

TFreeTypeMode FreeTypeModeFor(const TGlyphRendering& R) noexcept {
    TFreeTypeMode M;
    bool Hinted = R.Hinting && R.HintStyle != THintStyle::None;
    bool Horizontal = R.Subpixel == TSubpixelOrder::Rgb || R.Subpixel == TSubpixelOrder::Bgr;
    bool Vertical = R.Subpixel == TSubpixelOrder::VRgb || R.Subpixel == TSubpixelOrder::VBgr;
    if (!R.Antialias) {
        M.LoadFlags = Hinted ? static_cast<int>(FT_LOAD_TARGET_MONO) : FT_LOAD_NO_HINTING;
        M.RenderMode = FT_RENDER_MODE_MONO;
    } else {
        if (!Hinted)
            M.LoadFlags = FT_LOAD_NO_HINTING;
        else if (R.HintStyle == THintStyle::Slight)
            M.LoadFlags = static_cast<int>(FT_LOAD_TARGET_LIGHT);
        else if (R.HintStyle == THintStyle::Full && Horizontal)
            M.LoadFlags = static_cast<int>(FT_LOAD_TARGET_LCD);
        else if (R.HintStyle == THintStyle::Full && Vertical)
            M.LoadFlags = static_cast<int>(FT_LOAD_TARGET_LCD_V);
        else
            M.LoadFlags = static_cast<int>(FT_LOAD_TARGET_NORMAL);
        M.RenderMode = Horizontal ? FT_RENDER_MODE_LCD : Vertical ? FT_RENDER_MODE_LCD_V : FT_RENDER_MODE_NORMAL;
    }
    if (R.AutoHint && Hinted) M.LoadFlags |= FT_LOAD_FORCE_AUTOHINT;
    return M;
}

namespace {

bool SameWord(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
           });
}

}  // namespace

std::optional<TNativeFont> DesktopFont(std::string_view Text, int PixelsPerInch) {
    auto Blank = [](char C) { return C == ' ' || C == '\t' || C == ','; };
    auto Trim = [&](std::string_view& S) {
        while (!S.empty() && Blank(S.front())) S.remove_prefix(1);
        while (!S.empty() && Blank(S.back())) S.remove_suffix(1);
    };
    auto LastWord = [&](std::string_view S) {
        std::size_t At = S.size();
        while (At > 0 && !Blank(S[At - 1])) --At;
        return S.substr(At);
    };
    Trim(Text);
    // The size: the last word, in points, or in pixels with "px".
    std::string_view Size = LastWord(Text);
    bool Pixels = Size.size() > 2 && SameWord(Size.substr(Size.size() - 2), "px");
    std::string_view Number = Pixels ? Size.substr(0, Size.size() - 2) : Size;
    // Digits with an optional fraction, read by hand (the program links no maths library).
    double Value = 0, Scale = 0;
    bool Digits = false;
    for (char C : Number) {
        if (C == '.' && Scale == 0) {
            Scale = 1;
        } else if (C >= '0' && C <= '9') {
            Digits = true;
            if (Scale == 0) {
                Value = Value * 10 + (C - '0');
            } else {
                Scale /= 10;
                Value += (C - '0') * Scale;
            }
        } else {
            return std::nullopt;
        }
        if (Value > 1000) return std::nullopt;
    }
    if (!Digits || !(Value > 0)) return std::nullopt;
    Text.remove_suffix(Size.size());
    Trim(Text);
    TNativeFont Font;
    // Style words after the family.
    static constexpr std::string_view BoldWords[] = {"Bold", "Semi-Bold", "SemiBold", "Demi-Bold", "DemiBold",
                                                     "Extra-Bold", "ExtraBold", "Ultra-Bold", "UltraBold", "Heavy",
                                                     "Black"};
    static constexpr std::string_view ItalicWords[] = {"Italic", "Oblique"};
    static constexpr std::string_view OtherWords[] = {"Regular", "Normal", "Book", "Medium", "Light", "Thin",
                                                      "Roman", "Condensed", "Expanded", "Small-Caps"};
    for (;;) {
        std::string_view Word = LastWord(Text);
        auto Is = [&](std::span<const std::string_view> Words) {
            return std::any_of(Words.begin(), Words.end(), [&](std::string_view W) { return SameWord(W, Word); });
        };
        if (Word.empty() || Word.size() == Text.size()) break;  // the family's first word stays
        if (Is(BoldWords))
            Font.Bold = true;
        else if (Is(ItalicWords))
            Font.Italic = true;
        else if (!Is(OtherWords))
            break;
        Text.remove_suffix(Word.size());
        Trim(Text);
    }
    // A list of families: the first one.
    if (std::size_t Comma = Text.find(','); Comma != std::string_view::npos) Text = Text.substr(0, Comma);
    Trim(Text);
    if (Text.empty()) return std::nullopt;
    Font.Name = std::string(Text);
    double Px = Pixels ? Value : Value * (PixelsPerInch > 0 ? PixelsPerInch : 96) / 72.0;
    Font.PixelHeight = std::max(1, static_cast<int>(Px + 0.5));
    return Font;
}

namespace {

// The desktop's settings, set from the window system's thread and read by the renderer (which a
// preload may be running on another thread); Generation tells the renderer to take them again.
std::mutex OptionsLock;
TTextOptions DesktopOptions;
std::atomic<unsigned> OptionsGeneration{0};

TTextOptions CurrentOptions(unsigned& Generation) {
    std::lock_guard Lock(OptionsLock);
    Generation = OptionsGeneration.load(std::memory_order_relaxed);
    return DesktopOptions;
}

// The entry points used, resolved from the loaded libraries: fontconfig's (loaded on the loading
// thread where there is one) and FreeType's (loaded where the first text is drawn).
struct TFontConfigApi {
    decltype(&::FcInit) Init = nullptr;
    decltype(&::FcPatternCreate) PatternCreate = nullptr;
    decltype(&::FcPatternDestroy) PatternDestroy = nullptr;
    decltype(&::FcPatternAddString) PatternAddString = nullptr;
    decltype(&::FcPatternAddDouble) PatternAddDouble = nullptr;
    decltype(&::FcPatternAddInteger) PatternAddInteger = nullptr;
    decltype(&::FcPatternGetString) PatternGetString = nullptr;
    decltype(&::FcPatternGetInteger) PatternGetInteger = nullptr;
    decltype(&::FcPatternGetDouble) PatternGetDouble = nullptr;
    decltype(&::FcPatternGetBool) PatternGetBool = nullptr;
    decltype(&::FcPatternGetMatrix) PatternGetMatrix = nullptr;
    decltype(&::FcConfigSubstitute) ConfigSubstitute = nullptr;
    decltype(&::FcDefaultSubstitute) DefaultSubstitute = nullptr;
    decltype(&::FcFontMatch) FontMatch = nullptr;
};

struct TFreeTypeApi {
    decltype(&::FT_Init_FreeType) InitFreeType = nullptr;
    decltype(&::FT_Done_FreeType) DoneFreeType = nullptr;
    decltype(&::FT_New_Face) NewFace = nullptr;
    decltype(&::FT_Done_Face) DoneFace = nullptr;
    decltype(&::FT_Set_Char_Size) SetCharSize = nullptr;
    decltype(&::FT_Set_Transform) SetTransform = nullptr;
    decltype(&::FT_Get_Char_Index) GetCharIndex = nullptr;
    decltype(&::FT_Load_Glyph) LoadGlyph = nullptr;
    decltype(&::FT_Render_Glyph) RenderGlyph = nullptr;
    decltype(&::FT_GlyphSlot_Embolden) Embolden = nullptr;
    decltype(&::FT_Library_SetLcdFilter) SetLcdFilter = nullptr;  // optional
};

// Empty when loaded, else why not. Never unloaded: the renderer lives as long as the process.
std::string Load(TFontConfigApi& Api) {
    TSharedLibrary Fc("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!Fc.Loaded()) return LoaderError("libfontconfig.so.1 cannot be loaded");
    bool Ok = Fc.Resolve("FcInit", Api.Init) && Fc.Resolve("FcPatternCreate", Api.PatternCreate) &&
              Fc.Resolve("FcPatternDestroy", Api.PatternDestroy) &&
              Fc.Resolve("FcPatternAddString", Api.PatternAddString) &&
              Fc.Resolve("FcPatternAddDouble", Api.PatternAddDouble) &&
              Fc.Resolve("FcPatternAddInteger", Api.PatternAddInteger) &&
              Fc.Resolve("FcPatternGetString", Api.PatternGetString) &&
              Fc.Resolve("FcPatternGetInteger", Api.PatternGetInteger) &&
              Fc.Resolve("FcPatternGetDouble", Api.PatternGetDouble) &&
              Fc.Resolve("FcPatternGetBool", Api.PatternGetBool) &&
              Fc.Resolve("FcPatternGetMatrix", Api.PatternGetMatrix) &&
              Fc.Resolve("FcConfigSubstitute", Api.ConfigSubstitute) &&
              Fc.Resolve("FcDefaultSubstitute", Api.DefaultSubstitute) &&
              Fc.Resolve("FcFontMatch", Api.FontMatch);
    if (!Ok) return LoaderError("libfontconfig.so.1 lacks an entry point");
    if (!Api.Init()) return "fontconfig cannot load its configuration";
    return {};
}

std::string Load(TFreeTypeApi& Api) {
    TSharedLibrary Ft("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!Ft.Loaded()) return LoaderError("libfreetype.so.6 cannot be loaded");
    bool Ok = Ft.Resolve("FT_Init_FreeType", Api.InitFreeType) && Ft.Resolve("FT_Done_FreeType", Api.DoneFreeType) &&
              Ft.Resolve("FT_New_Face", Api.NewFace) && Ft.Resolve("FT_Done_Face", Api.DoneFace) &&
              Ft.Resolve("FT_Set_Char_Size", Api.SetCharSize) && Ft.Resolve("FT_Set_Transform", Api.SetTransform) &&
              Ft.Resolve("FT_Get_Char_Index", Api.GetCharIndex) && Ft.Resolve("FT_Load_Glyph", Api.LoadGlyph) &&
              Ft.Resolve("FT_Render_Glyph", Api.RenderGlyph) && Ft.Resolve("FT_GlyphSlot_Embolden", Api.Embolden);
    if (!Ok) return LoaderError("libfreetype.so.6 lacks an entry point");
    Ft.Resolve("FT_Library_SetLcdFilter", Api.SetLcdFilter);
    return {};
}

// fontconfig, loaded once by whichever thread asks first (a second one waits for it to end);
// null when it cannot be, which is said once.
const TFontConfigApi* FontConfig() {
    static TFontConfigApi Api;
    static const bool Usable = [] {
        std::string Why = Load(Api);
        if (!Why.empty()) ReportLine("text cannot be drawn: " + Why);
        return Why.empty();
    }();
    return Usable ? &Api : nullptr;
}

// fontconfig's answer for a font: the best font installed (only a system without fonts matches
// nothing), with the configuration's substitutions (aliases such as "sans", a family it lacks),
// size, synthetic emboldening and slant, and rendering (the user's fonts.conf included).
std::optional<TFontMatch> MatchFont(const TFontConfigApi& Fc, const TFontKey& Key) {
    FcPattern* Pattern = Fc.PatternCreate();
    if (!Pattern) return std::nullopt;
    Fc.PatternAddString(Pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Key.Family.c_str()));
    Fc.PatternAddDouble(Pattern, FC_PIXEL_SIZE, Key.Height);
    Fc.PatternAddInteger(Pattern, FC_WEIGHT, Key.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    Fc.PatternAddInteger(Pattern, FC_SLANT, Key.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    Fc.ConfigSubstitute(nullptr, Pattern, FcMatchPattern);
    Fc.DefaultSubstitute(Pattern);
    FcResult Result = FcResultNoMatch;
    FcPattern* Match = Fc.FontMatch(nullptr, Pattern, &Result);
    Fc.PatternDestroy(Pattern);
    if (!Match) return std::nullopt;
    std::optional<TFontMatch> Out;
    FcChar8* File = nullptr;
    if (Fc.PatternGetString(Match, FC_FILE, 0, &File) == FcResultMatch && File) {
        TFontMatch M;
        M.File = reinterpret_cast<const char*>(File);
        Fc.PatternGetInteger(Match, FC_INDEX, 0, &M.Index);
        double Size = Key.Height;
        Fc.PatternGetDouble(Match, FC_PIXEL_SIZE, 0, &Size);
        M.Size26 = static_cast<int>(std::clamp(Size, 1.0, 65535.0) * 64 + 0.5);
        FcBool Flag = FcFalse;
        if (Fc.PatternGetBool(Match, FC_EMBOLDEN, 0, &Flag) == FcResultMatch) M.Embolden = Flag == FcTrue;
        FcMatrix* Matrix = nullptr;
        if (Fc.PatternGetMatrix(Match, FC_MATRIX, 0, &Matrix) == FcResultMatch && Matrix) {
            auto Fixed = [](double V) { return static_cast<std::int32_t>(std::clamp(V, -32767.0, 32767.0) * 0x10000); };
            M.Slanted = true;
            M.Matrix[0] = Fixed(Matrix->xx);
            M.Matrix[1] = Fixed(Matrix->xy);
            M.Matrix[2] = Fixed(Matrix->yx);
            M.Matrix[3] = Fixed(Matrix->yy);
        }
        TGlyphRendering& R = M.Rendering;
        if (Fc.PatternGetBool(Match, FC_ANTIALIAS, 0, &Flag) == FcResultMatch) R.Antialias = Flag;
        if (Fc.PatternGetBool(Match, FC_HINTING, 0, &Flag) == FcResultMatch) R.Hinting = Flag;
        if (Fc.PatternGetBool(Match, FC_AUTOHINT, 0, &Flag) == FcResultMatch) R.AutoHint = Flag;
        int Value = 0;
        if (Fc.PatternGetInteger(Match, FC_HINT_STYLE, 0, &Value) == FcResultMatch) {
            static constexpr THintStyle Styles[] = {THintStyle::None, THintStyle::Slight, THintStyle::Medium,
                                                    THintStyle::Full};
            if (Value >= 0 && Value <= 3) R.HintStyle = Styles[Value];
        }
        if (Fc.PatternGetInteger(Match, FC_RGBA, 0, &Value) == FcResultMatch) {
            switch (Value) {
                case FC_RGBA_RGB: R.Subpixel = TSubpixelOrder::Rgb; break;
                case FC_RGBA_BGR: R.Subpixel = TSubpixelOrder::Bgr; break;
                case FC_RGBA_VRGB: R.Subpixel = TSubpixelOrder::VRgb; break;
                case FC_RGBA_VBGR: R.Subpixel = TSubpixelOrder::VBgr; break;
                default: R.Subpixel = TSubpixelOrder::None; break;
            }
        }
        TFontCache::Stamp(M);
        Out = std::move(M);
    }
    Fc.PatternDestroy(Match);
    return Out;
}

TFontKey KeyOf(const TNativeFont& Font) {
    int Height = Font.PixelHeight < 0 ? -Font.PixelHeight : Font.PixelHeight;
    if (Height == 0) Height = 13;
    return TFontKey{Font.Name.empty() ? "sans" : Font.Name, Height, Font.Bold, Font.Italic};
}

// The preload: its thread (made once, never destroyed: a process that ends while it runs
// must not find a joinable std::thread among its statics), whether fontconfig is in (or failed
// to load) and the eventfds to signal when it is (under WaitersLock).
std::thread* PreloadThread = nullptr;
std::atomic<bool> Loaded{false};
std::mutex WaitersLock;
std::vector<int> Waiters;

// Whether fontconfig is still loading on the preload's thread: faces the cache knows open
// from it meanwhile.
bool LoadingAhead() { return PreloadThread && !Loaded.load(std::memory_order_acquire); }

struct TFace {
    FT_Face Face = nullptr;  // null: no font matched (nothing drawn, nothing measured)
    unsigned Serial = 0;     // tells its glyphs apart in the glyph cache
    int Ascent = 0, Descent = 0;
    bool Embolden = false;
    TGlyphRendering FontConfig;  // what fontconfig said for the pattern
    TGlyphRendering Rendering;   // with the desktop's settings over it
    TFreeTypeMode Mode;
    std::optional<TFontMatch> Match;  // what it was opened from
    bool Provisional = false;         // opened from the cache, fontconfig not yet asked
};

struct TGlyph {
    int Left = 0, Top = 0, Width = 0, Rows = 0;  // bitmap box relative to the pen on the baseline
    int Advance = 0;
    bool Subpixel = false;               // three coverages a pixel: red, green, blue
    std::vector<std::uint8_t> Coverage;  // Width x Rows (x 3 with subpixels), 0..255
};

// Blends Rgb over a pixel with a coverage per channel.
void BlendChannels(const TPixmap& Target, int X, int Y, std::uint32_t Rgb, const std::uint8_t* Coverage) noexcept {
    std::uint32_t& Dst = Target.Row(Y)[X];
    std::uint32_t Out = 0xFF000000u;
    for (int C = 0; C < 3; ++C) {
        int Shift = 16 - 8 * C;
        unsigned A = Coverage[C], S = (Rgb >> Shift) & 0xFF, D = (Dst >> Shift) & 0xFF;
        Out |= ((S * A + D * (255 - A) + 127) / 255) << Shift;
    }
    Dst = Out;
}

class TFreeTypeRenderer final : public TTextRenderer {
public:
    // Bounds on what is kept; past them the cache starts again (a form uses a few fonts and a
    // few hundred characters, so that is rare).
    static constexpr std::size_t MaxFaces = 32, MaxGlyphs = 4096;

    TFreeTypeRenderer(const TFreeTypeApi& Api, FT_Library Library) : FApi(Api), FLibrary(Library) {
        // Subpixel glyphs are filtered against colour fringes where FreeType can (a build
        // without the filter renders them its own way).
        if (FApi.SetLcdFilter) FApi.SetLcdFilter(FLibrary, FT_LCD_FILTER_DEFAULT);
        FOptions = CurrentOptions(FGeneration);
        FCachePath = TFontCache::PathFor(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
        FCache = TFontCache::Read(FCachePath);
    }
    ~TFreeTypeRenderer() override {
        DropFaces();
        FApi.DoneFreeType(FLibrary);
    }

    void Draw(const TPixmap& Target, int X, int Y, std::string_view Text, const TNativeFont& Font) override {
        TFace& F = FaceFor(Font);
        if (!F.Face || Text.empty()) return;
        TPixRect Clip = Target.Bounds();
        int Baseline = Y + F.Ascent;
        int Pen = X;
        for (std::size_t Pos = 0; Pos < Text.size();) {
            const TGlyph& G = GlyphFor(F, DecodeUtf8(Text, Pos));
            int Left = Pen + G.Left, Top = Baseline - G.Top;
            int X0 = std::max(Left, Clip.Left), X1 = std::min(Left + G.Width, Clip.Right);
            int Y0 = std::max(Top, Clip.Top), Y1 = std::min(Top + G.Rows, Clip.Bottom);
            for (int Py = Y0; Py < Y1; ++Py) {
                if (G.Subpixel) {
                    const std::uint8_t* Row = G.Coverage.data() + static_cast<std::size_t>(Py - Top) * G.Width * 3;
                    for (int Px = X0; Px < X1; ++Px) {
                        const std::uint8_t* C = Row + static_cast<std::size_t>(Px - Left) * 3;
                        if (C[0] | C[1] | C[2]) BlendChannels(Target, Px, Py, Font.Color, C);
                    }
                    continue;
                }
                const std::uint8_t* Row = G.Coverage.data() + static_cast<std::size_t>(Py - Top) * G.Width;
                for (int Px = X0; Px < X1; ++Px)
                    if (std::uint8_t A = Row[Px - Left]) BlendPixel(Target, Px, Py, Font.Color, A);
            }
            Pen += G.Advance;
        }
        if (Font.Underline || Font.StrikeOut) {
            // One line a fourteenth of the line box thick.
            int Thickness = std::max(1, (F.Ascent + F.Descent) / 14);
            if (Font.Underline) FillRect(Target, TPixRect{X, Baseline + 1, Pen, Baseline + 1 + Thickness}, Font.Color);
            if (Font.StrikeOut) {
                int Top = Baseline - F.Ascent / 3;
                FillRect(Target, TPixRect{X, Top, Pen, Top + Thickness}, Font.Color);
            }
        }
    }

    int Width(std::string_view Text, const TNativeFont& Font) override {
        TFace& F = FaceFor(Font);
        if (!F.Face) return 0;
        int Sum = 0;
        for (std::size_t Pos = 0; Pos < Text.size();) Sum += GlyphFor(F, DecodeUtf8(Text, Pos)).Advance;
        return Sum;
    }

    int Height(std::string_view, const TNativeFont& Font) override {
        TFace& F = FaceFor(Font);
        return F.Face ? F.Ascent + F.Descent : 0;
    }

    // A current cache entry for Font (its face can be opened without fontconfig).
    bool Cached(const TNativeFont& Font) const {
        const TFontMatch* M = CacheEntry(KeyOf(Font));
        return M && TFontCache::Current(*M);
    }

    // fontconfig is in: the faces opened from the cache are checked against its answers, and
    // those it answers otherwise are opened again (their glyphs made again). Whether any was.
    bool Reconcile() {
        const TFontConfigApi* Fc = FontConfig();
        bool Changed = false, Write = false;
        for (auto& [Key, F] : FFaces) {
            if (!F.Provisional) continue;
            F.Provisional = false;
            std::optional<TFontMatch> M = Fc ? MatchFont(*Fc, TFaceKeyToFont(Key)) : std::nullopt;
            if (M == F.Match) continue;
            Write = Remember(TFaceKeyToFont(Key), M) || Write;
            if (F.Face) FApi.DoneFace(F.Face);
            unsigned Serial = F.Serial;
            F = Open(M);
            F.Serial = Serial;
            Changed = true;
        }
        if (Changed) FGlyphs.clear();
        if (Write) TFontCache::Write(FCachePath, FCache);
        return Changed;
    }

private:
    using TFaceKey = std::tuple<std::string, int, bool, bool>;

    static TFontKey TFaceKeyToFont(const TFaceKey& Key) {
        return TFontKey{std::get<0>(Key), std::get<1>(Key), std::get<2>(Key), std::get<3>(Key)};
    }

    const TFontMatch* CacheEntry(const TFontKey& Key) const {
        for (const auto& E : FCache)
            if (E.Key == Key) return &E.Match;
        return nullptr;
    }

    // Keeps fontconfig's answer for Key in the cache; whether the cache changed.
    bool Remember(const TFontKey& Key, const std::optional<TFontMatch>& Match) {
        for (auto It = FCache.begin(); It != FCache.end(); ++It) {
            if (!(It->Key == Key)) continue;
            if (Match && It->Match == *Match) return false;
            FCache.erase(It);
            break;
        }
        if (!Match || FCachePath.empty()) return true;
        if (FCache.size() >= TFontCache::MaxEntries) FCache.erase(FCache.begin());
        FCache.push_back(TFontCacheEntry{Key, *Match});
        return true;
    }

    TFace& FaceFor(const TNativeFont& Font) {
        if (OptionsGeneration.load(std::memory_order_acquire) != FGeneration) TakeOptions();
        TFontKey K = KeyOf(Font);
        TFaceKey Key{K.Family, K.Height, K.Bold, K.Italic};
        if (auto It = FFaces.find(Key); It != FFaces.end()) return It->second;
        if (FFaces.size() >= MaxFaces) DropFaces();
        TFace F;
        // While fontconfig loads, a font the cache knows opens from it; Settle checks it later.
        const TFontMatch* Entry = CacheEntry(K);
        if (LoadingAhead() && Entry && TFontCache::Current(*Entry)) {
            F = Open(*Entry);
            F.Provisional = true;
        } else {
            const TFontConfigApi* Fc = FontConfig();
            std::optional<TFontMatch> M = Fc ? MatchFont(*Fc, K) : std::nullopt;
            if (Remember(K, M)) TFontCache::Write(FCachePath, FCache);
            F = Open(M);
        }
        F.Serial = ++FSerial;
        return FFaces.emplace(std::move(Key), std::move(F)).first->second;
    }

    // The desktop's settings changed: every face renders by them from now on, and its glyphs are
    // made again.
    void TakeOptions() {
        FOptions = CurrentOptions(FGeneration);
        FGlyphs.clear();
        for (auto& [Key, F] : FFaces) {
            F.Rendering = ResolveRendering(F.FontConfig, FOptions);
            F.Mode = FreeTypeModeFor(F.Rendering);
        }
    }

    TFace Open(const std::optional<TFontMatch>& Match) {
        TFace F;
        F.Match = Match;
        if (!Match) return F;
        const TFontMatch& M = *Match;
        F.FontConfig = M.Rendering;
        F.Rendering = ResolveRendering(F.FontConfig, FOptions);
        F.Mode = FreeTypeModeFor(F.Rendering);
        if (FApi.NewFace(FLibrary, M.File.c_str(), M.Index, &F.Face) != 0) F.Face = nullptr;
        if (F.Face && FApi.SetCharSize(F.Face, M.Size26, M.Size26, 72, 72) != 0) {
            FApi.DoneFace(F.Face);
            F.Face = nullptr;
        }
        if (F.Face) {
            // A synthetic slant (the configuration shears a font with no italic of its own).
            if (M.Slanted) {
                FT_Matrix T{M.Matrix[0], M.Matrix[1], M.Matrix[2], M.Matrix[3]};
                FApi.SetTransform(F.Face, &T, nullptr);
            }
            F.Embolden = M.Embolden;
            // FreeType rounds these to whole pixels outward already; the rounding up only
            // matters for a font it does not.
            F.Ascent = static_cast<int>((F.Face->size->metrics.ascender + 63) >> 6);
            F.Descent = static_cast<int>((-F.Face->size->metrics.descender + 63) >> 6);
        }
        return F;
    }

    const TGlyph& GlyphFor(const TFace& F, char32_t Code) {
        std::uint64_t Key = (static_cast<std::uint64_t>(F.Serial) << 32) | Code;
        if (auto It = FGlyphs.find(Key); It != FGlyphs.end()) return It->second;
        if (FGlyphs.size() >= MaxGlyphs) FGlyphs.clear();
        TGlyph G;
        FT_UInt Index = FApi.GetCharIndex(F.Face, Code);  // 0: the font's missing-glyph box
        if (FApi.LoadGlyph(F.Face, Index, FT_LOAD_DEFAULT | F.Mode.LoadFlags) == 0) {
            FT_GlyphSlot Slot = F.Face->glyph;
            if (F.Embolden) FApi.Embolden(Slot);
            G.Advance = static_cast<int>((Slot->advance.x + 32) >> 6);
            if (Slot->format == FT_GLYPH_FORMAT_BITMAP ||
                FApi.RenderGlyph(Slot, static_cast<FT_Render_Mode>(F.Mode.RenderMode)) == 0)
                CopyBitmap(Slot, F.Rendering.Subpixel, G);
        }
        return FGlyphs.emplace(Key, std::move(G)).first->second;
    }

    static void CopyBitmap(FT_GlyphSlot Slot, TSubpixelOrder Order, TGlyph& G) {
        const FT_Bitmap& B = Slot->bitmap;
        bool Grey = B.pixel_mode == FT_PIXEL_MODE_GRAY, Mono = B.pixel_mode == FT_PIXEL_MODE_MONO;
        bool Lcd = B.pixel_mode == FT_PIXEL_MODE_LCD, LcdV = B.pixel_mode == FT_PIXEL_MODE_LCD_V;
        if (!B.buffer || B.width == 0 || B.rows == 0) return;
        if (Lcd || LcdV) {
            CopySubpixels(Slot, LcdV, Order == TSubpixelOrder::Bgr || Order == TSubpixelOrder::VBgr, G);
            return;
        }
        if (!Grey && !Mono) return;
        G.Left = Slot->bitmap_left;
        G.Top = Slot->bitmap_top;
        G.Width = static_cast<int>(B.width);
        G.Rows = static_cast<int>(B.rows);
        G.Coverage.resize(static_cast<std::size_t>(G.Width) * G.Rows);
        int Pitch = B.pitch < 0 ? -B.pitch : B.pitch;
        for (int Y = 0; Y < G.Rows; ++Y) {
            // A negative pitch stores the rows bottom up.
            const unsigned char* Row = B.buffer + static_cast<std::ptrdiff_t>(B.pitch < 0 ? G.Rows - 1 - Y : Y) * Pitch;
            std::uint8_t* Out = G.Coverage.data() + static_cast<std::size_t>(Y) * G.Width;
            for (int X = 0; X < G.Width; ++X) {
                unsigned Value = Grey ? Row[X] : ((Row[X >> 3] >> (7 - (X & 7))) & 1) * 255u;
                if (Grey && B.num_grays != 256 && B.num_grays > 1) Value = Value * 255 / (B.num_grays - 1);
                Out[X] = static_cast<std::uint8_t>(Value);
            }
        }
    }

    // A subpixel bitmap: three samples a pixel across (LCD) or down (LCD_V), in the order the
    // screen's stripes have; stored red, green, blue.
    static void CopySubpixels(FT_GlyphSlot Slot, bool Vertical, bool Swap, TGlyph& G) {
        const FT_Bitmap& B = Slot->bitmap;
        G.Subpixel = true;
        G.Left = Slot->bitmap_left;
        G.Top = Slot->bitmap_top;
        G.Width = static_cast<int>(Vertical ? B.width : B.width / 3);
        G.Rows = static_cast<int>(Vertical ? B.rows / 3 : B.rows);
        if (G.Width == 0 || G.Rows == 0) return;
        G.Coverage.resize(static_cast<std::size_t>(G.Width) * G.Rows * 3);
        int Pitch = B.pitch < 0 ? -B.pitch : B.pitch;
        int BitmapRows = static_cast<int>(B.rows);
        auto At = [&](int Row, int Column) {
            const unsigned char* R =
                B.buffer + static_cast<std::ptrdiff_t>(B.pitch < 0 ? BitmapRows - 1 - Row : Row) * Pitch;
            return R[Column];
        };
        for (int Y = 0; Y < G.Rows; ++Y)
            for (int X = 0; X < G.Width; ++X) {
                std::uint8_t* Out = G.Coverage.data() + (static_cast<std::size_t>(Y) * G.Width + X) * 3;
                for (int C = 0; C < 3; ++C) {
                    int Sample = Swap ? 2 - C : C;
                    Out[C] = Vertical ? At(Y * 3 + Sample, X) : At(Y, X * 3 + Sample);
                }
            }
    }

    void DropFaces() {
        FGlyphs.clear();
        for (auto& [Key, F] : FFaces)
            if (F.Face) FApi.DoneFace(F.Face);
        FFaces.clear();
    }

    const TFreeTypeApi& FApi;
    FT_Library FLibrary;
    std::string FCachePath;
    std::vector<TFontCacheEntry> FCache;
    std::map<TFaceKey, TFace> FFaces;
    std::unordered_map<std::uint64_t, TGlyph> FGlyphs;
    unsigned FSerial = 0;
    TTextOptions FOptions;
    unsigned FGeneration = 0;
};

std::unique_ptr<TFreeTypeRenderer> Create() {
    static TFreeTypeApi Api;
    std::string Why = Load(Api);
    FT_Library Library = nullptr;
    if (Why.empty() && Api.InitFreeType(&Library) != 0) Why = "FreeType cannot be initialised";
    if (!Why.empty()) {
        ReportLine("text cannot be drawn: " + Why);
        return nullptr;
    }
    return std::make_unique<TFreeTypeRenderer>(Api, Library);
}

}  // namespace

namespace {

// FreeType and the cache, made once by whichever thread asks first (the preload's makes it
// and leaves it alone after: only the windows' thread draws with it).
TFreeTypeRenderer* Load() {
    static const std::unique_ptr<TFreeTypeRenderer> Renderer = Create();
    return Renderer.get();
}

void Signal(int Fd) {
    std::uint64_t One = 1;
    [[maybe_unused]] ssize_t Written = ::write(Fd, &One, sizeof One);
}

}  // namespace

TTextRenderer* TTextRenderer::Get() {
    // Without a preload fontconfig loads when a face is first needed.
    if (!PreloadThread) Loaded.store(true, std::memory_order_release);
    return Load();
}

bool TTextRenderer::Settle() {
    Finish();
    Loaded.store(true, std::memory_order_release);
    TFreeTypeRenderer* Renderer = Load();
    return Renderer && Renderer->Reconcile();
}

void TTextRenderer::Finish() {
    // Only the thread that started the preload waits for it (windows are one thread's).
    if (PreloadThread && PreloadThread->joinable()) PreloadThread->join();
}

bool TTextRenderer::Drawable(const TNativeFont& Font) {
    if (Ready()) return true;
    if (!LoadingAhead()) return false;
    TFreeTypeRenderer* Renderer = Load();
    return Renderer && Renderer->Cached(Font);
}

bool TTextRenderer::SetDesktopOptions(const TTextOptions& Options) {
    std::lock_guard Lock(OptionsLock);
    if (Options == DesktopOptions) return false;
    DesktopOptions = Options;
    OptionsGeneration.fetch_add(1, std::memory_order_release);
    return true;
}

bool TTextRenderer::Ready() { return Loaded.load(std::memory_order_acquire); }

bool TTextRenderer::Preloading() { return PreloadThread && PreloadThread->joinable(); }

int TTextRenderer::Preload(const TNativeFont& Font) {
    if (Ready()) return -1;
    if (!PreloadThread) StartLoading(Font);
    if (!PreloadThread) return -1;  // no thread: the libraries load when text is first drawn
    int Fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Fd < 0) return -1;
    std::lock_guard Lock(WaitersLock);
    if (Ready()) {
        Signal(Fd);  // in already: readable at once
        return Fd;
    }
    try {
        Waiters.push_back(Fd);
    } catch (const std::bad_alloc&) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

void TTextRenderer::StartLoading(const TNativeFont& Font) noexcept {
    if (PreloadThread || Ready()) return;
    try {
        PreloadThread = new std::thread([Font] {
            // FreeType and the cache for the first frame, then fontconfig and its answer for
            // Font (which brings in its font list).
            if (Load())
                if (const TFontConfigApi* Fc = FontConfig()) MatchFont(*Fc, KeyOf(Font));
            std::lock_guard Lock(WaitersLock);
            Loaded.store(true, std::memory_order_release);
            for (int Fd : Waiters) Signal(Fd);
            Waiters.clear();
        });
    } catch (...) {
        // No thread (or no memory for one): the libraries load when text is first drawn.
    }
}

}  // namespace keel
