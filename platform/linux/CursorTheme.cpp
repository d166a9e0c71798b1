// Cursor themes read shape by shape (see CursorTheme.h).
#include <keel/linux/CursorTheme.h>
#include <keel/linux/Rounding.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace keel {

namespace {

// Turns a theme and a list of cursor names into one decoded image, and supplies a drawn arrow, the
// search folders, the name lists and the load size. LoadCursorImage takes the names in order: Find
// locates a file through the theme and its parents, then Parse picks one image from it. Parse sees
// its input only through a TReadWords function, so bytes in memory and an open file share the same
// checks. Failures come back as empty results, and no state is kept between calls.
constexpr std::uint32_t Magic = 0x72756358;      // "Xcur", little-endian
constexpr std::uint32_t ImageType = 0xFFFD0002;  // a chunk holding an image
constexpr std::uint32_t MaxDimension = 0x7FFF;
constexpr std::uint32_t MaxEntries = 0x10000;    // table of contents entries read at most
constexpr int MaxInheritDepth = 8;
constexpr std::size_t MaxIndexBytes = 1u << 20;  // of an index.theme, read at most

// Reads Count little-endian words at Offset of a file; false past its end.
using TReadWords = bool (*)(const void* Source, std::size_t Offset, std::size_t Count, std::uint32_t* Words);

bool SpanWords(const void* Source, std::size_t Offset, std::size_t Count, std::uint32_t* Words) {
    const auto& File = *static_cast<const std::span<const std::uint8_t>*>(Source);
    // Dividing the bytes left, instead of multiplying Count by 4, cannot overflow. With 10 bytes
    // left, 10 / 4 = 2, so a request for 3 words fails.
    if (Offset > File.size() || (File.size() - Offset) / 4 < Count) return false;
    for (std::size_t I = 0; I < Count; ++I) {
        const std::uint8_t* P = File.data() + Offset + I * 4;
        Words[I] = static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
                   static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
    }
    return true;
}

bool FileWords(const void* Source, std::size_t Offset, std::size_t Count, std::uint32_t* Words) {
    int Fd = *static_cast<const int*>(Source);
    auto* Bytes = reinterpret_cast<char*>(Words);
    std::size_t Want = Count * 4, Done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from Done. Zero means the file
    // ended early and fails the whole read, as an error does.
    while (Done < Want) {
        ssize_t N = ::pread(Fd, Bytes + Done, Want - Done, static_cast<off_t>(Offset + Done));
        if (N <= 0) return false;
        Done += static_cast<std::size_t>(N);
    }
    // The words are little-endian in the file.
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t I = 0; I < Count; ++I) Words[I] = __builtin_bswap32(Words[I]);
    return true;
}

// Source must be what Read casts it to: a span for SpanWords, a file descriptor for FileWords.
std::optional<TCursorImage> Parse(TReadWords Read, const void* Source, int Size) {
    std::uint32_t Header[4];
    if (!Read(Source, 0, 4, Header) || Header[0] != Magic) return std::nullopt;
    std::uint32_t HeaderBytes = Header[1], Entries = Header[3];
    // The entry limit is tested before Toc is allocated, which keeps the table to 0x10000 * 12
    // bytes whatever the header claims. The table is read from HeaderBytes, so a header longer
    // than the four words used here is skipped over.
    if (HeaderBytes < 16 || Entries > MaxEntries) return std::nullopt;
    std::vector<std::uint32_t> Toc(static_cast<std::size_t>(Entries) * 3);
    if (!Read(Source, HeaderBytes, Toc.size(), Toc.data())) return std::nullopt;
    // The nearest nominal size among the images, then the first image of that size.
    std::uint32_t Best = 0, BestPosition = 0;
    bool Found = false;
    auto Distance = [Size](std::uint32_t Nominal) {
        // Both sides are widened to signed 64 bits first; in unsigned arithmetic, 24 - 32 would
        // wrap to a huge distance instead of giving 8.
        return std::abs(static_cast<long long>(Nominal) - static_cast<long long>(Size));
    };
    for (std::size_t I = 0; I < Entries; ++I) {
        std::uint32_t Type = Toc[I * 3], Nominal = Toc[I * 3 + 1], Position = Toc[I * 3 + 2];
        if (Type != ImageType) continue;
        // The strict comparison keeps the earlier entry on a tie. For Size 36, images of 24 and 48
        // are both 12 away and the one listed first wins; further frames of the same size never
        // replace the first.
        if (!Found || Distance(Nominal) < Distance(Best)) {
            Best = Nominal;
            BestPosition = Position;
            Found = true;
        }
    }
    if (!Found) return std::nullopt;
    // The chunk: its header's size, type, nominal size, version, width, height, hot spot, delay.
    std::uint32_t Chunk[9];
    if (!Read(Source, BestPosition, 9, Chunk)) return std::nullopt;
    std::uint32_t ChunkBytes = Chunk[0], Width = Chunk[4], Height = Chunk[5], HotX = Chunk[6], HotY = Chunk[7];
    // The chunk must repeat the type and nominal size its table entry gave, so a wrong position is
    // not taken for an image. A hot spot equal to the width or height is still accepted.
    if (Chunk[1] != ImageType || Chunk[2] != Best || ChunkBytes < 36 || Width == 0 || Height == 0 ||
        Width > MaxDimension || Height > MaxDimension || HotX > Width || HotY > Height)
        return std::nullopt;
    TCursorImage Image;
    Image.Width = static_cast<int>(Width);
    Image.Height = static_cast<int>(Height);
    Image.HotX = static_cast<int>(HotX);
    Image.HotY = static_cast<int>(HotY);
    Image.Pixels.resize(static_cast<std::size_t>(Width) * Height);
    // Pixels start ChunkBytes after the chunk's start, not at a fixed 36, so extra header fields
    // are passed over.
    if (!Read(Source, static_cast<std::size_t>(BestPosition) + ChunkBytes, Image.Pixels.size(), Image.Pixels.data()))
        return std::nullopt;
    return Image;
}

// The themes an index.theme names on its Inherits= line.
std::vector<std::string> Inherits(const std::string& IndexFile) {
    std::vector<std::string> Themes;
    std::string Text;
    int Fd = ::open(IndexFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return Themes;
    // The cap is tested before each read, so Text can exceed MaxIndexBytes by less than one chunk;
    // the rest of a longer file is ignored.
    char Chunk[4096];
    ssize_t N;
    while (Text.size() < MaxIndexBytes && (N = ::read(Fd, Chunk, sizeof Chunk)) > 0) Text.append(Chunk, static_cast<std::size_t>(N));
    ::close(Fd);
    std::size_t LineStart = 0;
    while (LineStart < Text.size()) {
        std::size_t LineEnd = Text.find('\n', LineStart);
        if (LineEnd == std::string::npos) LineEnd = Text.size();
        std::string_view Line(Text.data() + LineStart, LineEnd - LineStart);
        LineStart = LineEnd + 1;
        if (!Line.starts_with("Inherits")) continue;
        std::size_t Eq = Line.find('=');
        if (Eq == std::string_view::npos) continue;
        std::string_view Rest = Line.substr(Eq + 1);
        std::size_t Start = 0;
        while (Start <= Rest.size()) {
            std::size_t End = Rest.find_first_of(",;", Start);
            if (End == std::string_view::npos) End = Rest.size();
            std::string_view Name = Rest.substr(Start, End - Start);
            // Blanks and quotes around a name are dropped, and a carriage return at its end: a
            // value of ` Base, "Other"` gives Base and Other. A piece with nothing else in it adds
            // no theme.
            std::size_t First = Name.find_first_not_of(" \t\""), Last = Name.find_last_not_of(" \t\"\r");
            if (First != std::string_view::npos) Themes.emplace_back(Name.substr(First, Last - First + 1));
            Start = End + 1;
        }
        // The first Inherits line that has an '=' settles the list; later ones are not read.
        break;
    }
    return Themes;
}

bool IsFile(const std::string& Path) {
    struct stat St {};
    // stat follows symbolic links, so a cursor name that is a link to a regular file counts as
    // found.
    return ::stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// Every folder is tried for the theme's own file before any parent is looked at, so a theme spread
// over several folders is searched whole. Seen is shared by the entire search, not just the
// current branch: if two parents both inherit a third theme, it is visited once. Depth starts at 0
// for the theme asked for.
std::string Find(std::string_view Theme, std::string_view Name, const std::vector<std::string>& Path, int Depth,
                 std::vector<std::string>& Seen) {
    if (Depth > MaxInheritDepth || Theme.empty() || Theme.find('/') != std::string_view::npos) return {};
    if (std::find(Seen.begin(), Seen.end(), Theme) != Seen.end()) return {};  // a cycle
    Seen.emplace_back(Theme);
    for (const std::string& Dir : Path) {
        std::string File = Dir + "/" + std::string(Theme) + "/cursors/" + std::string(Name);
        if (IsFile(File)) return File;
    }
    for (const std::string& Dir : Path) {
        std::string Index = Dir + "/" + std::string(Theme) + "/index.theme";
        for (const std::string& Parent : Inherits(Index)) {
            std::string File = Find(Parent, Name, Path, Depth + 1, Seen);
            if (!File.empty()) return File;
        }
    }
    return {};
}

}  // namespace

TCursorImage BuiltInArrow(int Size) {
    // 'X' the outline, '.' the fill, ' ' transparent; the tip (the hot spot) at 0,0.
    static constexpr const char* Rows[] = {
        "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ", "X....X      ",
        "X.....X     ", "X......X    ", "X.......X   ", "X........X  ", "X.........X ", "X......XXXXX",
        "X...X..X    ", "X..XX..X    ", "X.X  X..X   ", "XX   X..X   ", "      XX    ",
    };
    constexpr int DesignWidth = 12, DesignHeight = sizeof Rows / sizeof Rows[0];
    constexpr std::uint32_t Outline = 0xFF000000, Fill = 0xFFFFFFFF;  // premultiplied ARGB
    // Integer division gives whole-number scaling: Size 47 stays at 12x17, Size 48 gives 24x34.
    const int Factor = std::max(1, Size / 24);
    TCursorImage Image;
    Image.Width = DesignWidth * Factor;
    Image.Height = DesignHeight * Factor;
    Image.Pixels.resize(static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height));
    for (int Y = 0; Y < Image.Height; ++Y)
        for (int X = 0; X < Image.Width; ++X) {
            // Dividing by Factor maps each Factor x Factor block of pixels back to one character
            // of the design.
            char C = Rows[Y / Factor][X / Factor];
            Image.Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Image.Width) + static_cast<std::size_t>(X)] =
                C == 'X' ? Outline : C == '.' ? Fill : 0;
        }
    return Image;
}

std::optional<TCursorImage> ParseXcursor(std::span<const std::uint8_t> File, int Size) {
    return Parse(SpanWords, &File, Size);
}

std::vector<std::string> CursorSearchPath(const char* XcursorPath, const char* Home) {
    std::string Path;
    if (XcursorPath && *XcursorPath) {
        Path = XcursorPath;
    } else {
        std::string H = Home && *Home ? Home : "";
        // Without a home folder the two per-user entries are left out, so no path is built from an
        // empty prefix.
        Path = (H.empty() ? "" : H + "/.local/share/icons:" + H + "/.icons:") + "/usr/share/icons:/usr/share/pixmaps";
    }
    std::vector<std::string> Dirs;
    std::size_t Start = 0;
    while (Start <= Path.size()) {
        std::size_t End = Path.find(':', Start);
        if (End == std::string::npos) End = Path.size();
        // Empty pieces are skipped: "a::b" gives a and b.
        if (End > Start) Dirs.push_back(Path.substr(Start, End - Start));
        Start = End + 1;
    }
    return Dirs;
}

std::string FindCursorFile(std::string_view Theme, std::string_view Name, const std::vector<std::string>& Path) {
    // Seen starts empty for each name, since themes visited for one name must be searched again
    // for the next.
    std::vector<std::string> Seen;
    return Find(Theme, Name, Path, 0, Seen);
}

std::optional<TCursorImage> LoadCursorImage(std::string_view Theme, std::span<const char* const> Names, int Size,
                                            const std::vector<std::string>& Path) {
    if (Theme.empty()) Theme = "default";
    // Names form the outer loop, so the first name found through "default" comes before the second
    // name in Theme itself. A file that cannot be opened or parsed moves on to the next name.
    for (const char* Name : Names) {
        std::string File = FindCursorFile(Theme, Name, Path);
        // The theme's own fallback, as the cursor libraries do: a theme that lacks a shape
        // may still be inherited by "default".
        if (File.empty() && Theme != "default") File = FindCursorFile("default", Name, Path);
        if (File.empty()) continue;
        // Read in pieces (the table of contents, then the one image), not mapped: a file that
        // shrinks meanwhile is then short, not a SIGBUS.
        int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0) continue;
        std::optional<TCursorImage> Image = Parse(FileWords, &Fd, Size);
        ::close(Fd);
        if (Image) return Image;
    }
    return std::nullopt;
}

namespace {
constexpr const char* ArrowNames[] = {"left_ptr", "default", "arrow"};
constexpr const char* IBeamNames[] = {"xterm", "text", "ibeam"};
constexpr const char* WaitNames[] = {"watch", "wait"};
constexpr const char* CrossNames[] = {"crosshair", "cross", "tcross"};
constexpr const char* HandNames[] = {"hand2", "pointer", "hand1"};
constexpr const char* SizeAllNames[] = {"fleur", "move", "all-scroll"};
constexpr const char* NoNames[] = {"not-allowed", "crossed_circle", "X_cursor"};
}  // namespace

// The spans refer to arrays that last as long as the program, so callers may keep them. Default,
// Arrow and any value without a case give the arrow names.
std::span<const char* const> CursorNames(TNativeCursor Cursor) noexcept {
    switch (Cursor) {
        case TNativeCursor::IBeam: return IBeamNames;
        case TNativeCursor::Wait: return WaitNames;
        case TNativeCursor::Cross: return CrossNames;
        case TNativeCursor::HandPoint: return HandNames;
        case TNativeCursor::SizeAll: return SizeAllNames;
        case TNativeCursor::No: return NoNames;
        case TNativeCursor::Default:
        case TNativeCursor::Arrow: break;
    }
    return ArrowNames;
}

TCursorSize CursorSize(const char* Size, double Scale) noexcept {
    TCursorSize Out;
    if (Size && *Size) {
        char* End = nullptr;
        long Value = std::strtol(Size, &End, 10);
        // The whole string must be a number: "32px" stops at 'p' and leaves the size at 24. A
        // number too large for long is clamped by strtol and then fails the range test.
        if (End && *End == '\0' && Value >= 8 && Value <= 256) Out.Size = static_cast<int>(Value);
    }
    // Scales of 1 or less, above 16 or NaN leave Scale at 1. A scale of 1.5 becomes 2, so size 24
    // is loaded as 48.
    if (Scale > 1 && Scale <= 16) Out.Scale = CeilToInt(Scale);
    Out.Size *= Out.Scale;
    return Out;
}

}  // namespace keel
