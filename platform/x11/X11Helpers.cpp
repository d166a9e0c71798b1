// Pure helpers of the X11 back end: key mapping, resource parsing and property encodings.
#include <keel/x11/X11Internal.h>  // first: see there
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

#include <keel/backend/KeySyms.h>

namespace keel::x11 {

int ParseXftDpi(std::string_view Resources) {
    constexpr std::string_view Key = "Xft.dpi";
    std::size_t Start = 0;
    while (Start < Resources.size()) {
        std::size_t End = Resources.find('\n', Start);
        if (End == std::string_view::npos) End = Resources.size();
        std::string_view Line = Resources.substr(Start, End - Start);
        Start = End + 1;
        if (Line.substr(0, Key.size()) != Key) continue;
        Line.remove_prefix(Key.size());
        while (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t')) Line.remove_prefix(1);
        if (Line.empty() || Line.front() != ':') continue;
        Line.remove_prefix(1);
        std::string Value(Line);
        char* Rest = nullptr;
        double Dpi = std::strtod(Value.c_str(), &Rest);
        while (Rest && (*Rest == ' ' || *Rest == '\t' || *Rest == '\r')) ++Rest;
        // Anything outside what a real screen has is a typo, not a setting.
        if (Rest == Value.c_str() || (Rest && *Rest != '\0') || !(Dpi >= 24 && Dpi <= 1000)) return 96;
        return static_cast<int>(Dpi + 0.5);  // positive: to nearest, halves up (no maths library)
    }
    return 96;
}

std::uint16_t VirtualKeyFromKeySym(unsigned long Sym) {
    return Sym > 0xFFFFFFFFUL ? 0 : VirtualKeyFromKeysym(static_cast<std::uint32_t>(Sym));
}

namespace {
void AppendUtf8(std::string& Out, std::uint32_t Code) {
    if (Code < 0x80) {
        Out.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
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
}  // namespace

std::string KeySymToUtf8(unsigned long Sym) {
    std::uint32_t Code = 0;
    if ((Sym >= 0x20 && Sym <= 0x7E) || (Sym >= 0xA0 && Sym <= 0xFF)) {
        Code = static_cast<std::uint32_t>(Sym);  // Latin-1 key symbols are their code points
    } else if ((Sym & 0xFF000000UL) == 0x01000000UL) {
        Code = static_cast<std::uint32_t>(Sym & 0x00FFFFFFUL);  // Unicode key symbols
        if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return {};
    } else if (Sym >= XK_KP_0 && Sym <= XK_KP_9) {
        Code = static_cast<std::uint32_t>('0' + (Sym - XK_KP_0));
    } else {
        switch (Sym) {
            case XK_KP_Space: Code = ' '; break;
            case XK_KP_Multiply: Code = '*'; break;
            case XK_KP_Add: Code = '+'; break;
            case XK_KP_Subtract: Code = '-'; break;
            case XK_KP_Decimal: Code = '.'; break;
            case XK_KP_Divide: Code = '/'; break;
            case XK_KP_Equal: Code = '='; break;
            case XK_EuroSign: Code = 0x20AC; break;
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
bool UsableIcon(const TArgbImage& Icon) {
    return Icon.Width > 0 && Icon.Height > 0 &&
           Icon.Pixels.size() == static_cast<std::size_t>(Icon.Width) * static_cast<std::size_t>(Icon.Height);
}
}  // namespace

std::size_t NetWmIconItemCount(std::span<const TArgbImage> Icons) {
    std::size_t Count = 0;
    for (const TArgbImage& Icon : Icons)
        if (UsableIcon(Icon)) Count += 2 + Icon.Pixels.size();
    return Count;
}

bool FitsOneRequest(std::size_t Items, std::size_t MaxRequestUnits) {
    // A ChangeProperty request is 6 units of header, 7 with the big-request length, then the items.
    return Items <= MaxRequestUnits && MaxRequestUnits - Items >= 7;
}

void ForEachNetWmIconChunk(std::span<const TArgbImage> Icons, std::size_t ChunkItems,
                           const std::function<void(std::span<const long>)>& Send) {
    ChunkItems = std::max<std::size_t>(ChunkItems, 1);
    std::vector<long> Chunk(ChunkItems);
    std::size_t Used = 0;
    auto Flush = [&] {
        if (Used > 0) Send(std::span<const long>(Chunk.data(), Used));
        Used = 0;
    };
    for (const TArgbImage& Icon : Icons) {
        if (!UsableIcon(Icon)) continue;
        for (long Item : {static_cast<long>(Icon.Width), static_cast<long>(Icon.Height)}) {
            if (Used == ChunkItems) Flush();
            Chunk[Used++] = Item;
        }
        // Pixels are widened in blocks: one copy loop per block, not a call per item.
        for (std::size_t Done = 0; Done < Icon.Pixels.size();) {
            if (Used == ChunkItems) Flush();
            std::size_t Count = std::min(ChunkItems - Used, Icon.Pixels.size() - Done);
            const std::uint32_t* From = Icon.Pixels.data() + Done;
            std::copy(From, From + Count, Chunk.data() + Used);
            Used += Count;
            Done += Count;
        }
    }
    Flush();
}

std::vector<long> NetWmIconData(std::span<const TArgbImage> Icons) {
    std::vector<long> Data;
    std::size_t Size = NetWmIconItemCount(Icons);
    Data.reserve(Size);
    ForEachNetWmIconChunk(Icons, Size + 1,
                          [&](std::span<const long> Chunk) { Data.insert(Data.end(), Chunk.begin(), Chunk.end()); });
    return Data;
}

namespace {
// The Motif window manager's hint bits.
constexpr long MwmHintsFunctions = 1, MwmHintsDecorations = 2;
constexpr long MwmFuncResize = 2, MwmFuncMove = 4, MwmFuncMinimize = 8, MwmFuncMaximize = 16, MwmFuncClose = 32;
constexpr long MwmDecorBorder = 2, MwmDecorResizeH = 4, MwmDecorTitle = 8, MwmDecorMenu = 16,
               MwmDecorMinimize = 32, MwmDecorMaximize = 64;
}  // namespace

bool IsFixedBorder(TNativeBorder Border) {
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
    Hints.Functions = MwmFuncMove | (SystemMenu ? MwmFuncClose : 0) | (Sizeable ? MwmFuncResize : 0) |
                      (Minimize ? MwmFuncMinimize : 0) | (Maximize ? MwmFuncMaximize : 0);
    if (Border == BorderNone) {
        Hints.Decorations = 0;
    } else {
        Hints.Decorations = MwmDecorBorder | MwmDecorTitle | (SystemMenu ? MwmDecorMenu : 0) |
                            (Sizeable ? MwmDecorResizeH : 0) | (Minimize ? MwmDecorMinimize : 0) |
                            (Maximize ? MwmDecorMaximize : 0);
    }
    return Hints;
}

}  // namespace keel::x11
