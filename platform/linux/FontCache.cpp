// The font-match cache's file (see FontCache.h). Its text: a first line "keel-fonts 1", then a
// line a font of tab-separated fields: family, height, bold, italic, file, index, size (26.6),
// embolden, slanted, the four matrix terms (16.16), antialias, hinting, hint style, subpixel
// order, autohint, file size, file time. Numbers are decimal integers, flags 0 or 1.
#include <keel/linux/FontCache.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace keel {

namespace {

constexpr std::string_view Header = "keel-fonts 1";
// Twenty values, F[0] to F[19], and an empty last field, because each line ends in a tab.
constexpr std::size_t FieldCount = 21;

// Takes S only if all of it is one number from Min to Max: "12x" stops from_chars early and fails,
// as does a value too large for T. Out is written on success alone. The longest 64-bit decimal,
// -9223372036854775808, has 20 characters, so a longer field is refused unread.
template <typename T>
bool Number(std::string_view S, T& Out, T Min, T Max) {
    if (S.empty() || S.size() > 20) return false;
    T Value{};
    auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    if (Error != std::errc() || End != S.data() + S.size() || Value < Min || Value > Max) return false;
    Out = Value;
    return true;
}

bool Flag(std::string_view S, bool& Out) {
    if (S != "0" && S != "1") return false;
    Out = S == "1";
    return true;
}

// Text that a field can hold: no tab, line break or NUL, and not empty.
bool Plain(std::string_view S) { return !S.empty() && S.find_first_of(std::string_view("\t\n\r\0", 4)) == S.npos; }

// Splits the line at its tabs into views, then checks every field before any string is copied. The
// views point into the caller's text, so family and file are copied into the entry at the end.
std::optional<TFontCacheEntry> ParseLine(std::string_view Line) {
    std::array<std::string_view, FieldCount> F;
    std::size_t N = 0;
    for (std::size_t At = 0;;) {
        std::size_t Tab = Line.find('\t', At);
        // Tested before the store, so a line with a 22nd field is refused and nothing is written
        // past the end of F.
        if (N == FieldCount) return std::nullopt;  // too many fields
        F[N++] = Line.substr(At, Tab == Line.npos ? Line.npos : Tab - At);
        if (Tab == Line.npos) break;
        At = Tab + 1;
    }
    if (N != FieldCount) return std::nullopt;
    TFontCacheEntry E;
    TFontKey& K = E.Key;
    TFontMatch& M = E.Match;
    int HintStyle = 0, Subpixel = 0;
    constexpr std::int32_t FixedMax = 0x7FFFFFFF, FixedMin = -0x7FFFFFFF;
    // The && chain stops at the first bad field, and its order matters for the file: Plain has
    // ruled out an empty F[4] before front() reads it. The ranges are inclusive, so a height of 0
    // fails and 65535 passes.
    bool Ok = Plain(F[0]) && Number(F[1], K.Height, 1, 65535) && Flag(F[2], K.Bold) && Flag(F[3], K.Italic) &&
              Plain(F[4]) && F[4].front() == '/' && Number(F[5], M.Index, 0, 0xFFFF) &&
              Number(F[6], M.Size26, 1, 65535 * 64) && Flag(F[7], M.Embolden) && Flag(F[8], M.Slanted) &&
              Number(F[9], M.Matrix[0], FixedMin, FixedMax) && Number(F[10], M.Matrix[1], FixedMin, FixedMax) &&
              Number(F[11], M.Matrix[2], FixedMin, FixedMax) && Number(F[12], M.Matrix[3], FixedMin, FixedMax) &&
              Flag(F[13], M.Rendering.Antialias) && Flag(F[14], M.Rendering.Hinting) &&
              Number(F[15], HintStyle, 0, 3) && Number(F[16], Subpixel, 0, 4) && Flag(F[17], M.Rendering.AutoHint) &&
              Number(F[18], M.FileSize, std::int64_t{0}, INT64_MAX) &&
              Number(F[19], M.FileTime, INT64_MIN, INT64_MAX);
    if (!Ok || !F[20].empty()) return std::nullopt;  // the line ends in a tab: nothing after it
    K.Family = std::string(F[0]);
    M.File = std::string(F[4]);
    M.Rendering.HintStyle = static_cast<THintStyle>(HintStyle);
    M.Rendering.Subpixel = static_cast<TSubpixelOrder>(Subpixel);
    return E;
}

}  // namespace

// A relative CacheHome is passed over like a null one, and Home is tried next. The empty result
// makes Read return nothing and Write return false.
std::string TFontCache::PathFor(const char* CacheHome, const char* Home) {
    if (CacheHome && CacheHome[0] == '/') return std::string(CacheHome) + "/keel/fonts";
    if (Home && Home[0] == '/') return std::string(Home) + "/.cache/keel/fonts";
    return {};
}

std::vector<TFontCacheEntry> TFontCache::Parse(std::string_view Text) {
    std::vector<TFontCacheEntry> Entries;
    if (Text.size() > MaxBytes) return Entries;
    std::size_t End = Text.find('\n');
    if (End == Text.npos || Text.substr(0, End) != Header) return Entries;
    Text.remove_prefix(End + 1);
    // MaxEntries counts accepted entries, so skipped lines and duplicates take no place.
    while (!Text.empty() && Entries.size() < MaxEntries) {
        End = Text.find('\n');
        if (End == Text.npos) break;  // a last line without its end: a cut file
        if (auto E = ParseLine(Text.substr(0, End))) {
            bool Seen = false;
            // For a repeated key the first line wins; at most 63 entries are scanned here.
            for (const auto& Other : Entries) Seen = Seen || Other.Key == E->Key;
            if (!Seen) Entries.push_back(std::move(*E));
        }
        Text.remove_prefix(End + 1);
    }
    return Entries;
}

std::string TFontCache::Format(const std::vector<TFontCacheEntry>& Entries) {
    std::string Out(Header);
    Out += '\n';
    std::size_t Count = 0;
    for (const auto& [K, M] : Entries) {
        // A tab or line break inside a name would split the line, and front() needs a path that is
        // not empty; Plain rules out both. Once 64 entries are out, the rest are passed over.
        if (!Plain(K.Family) || !Plain(M.File) || M.File.front() != '/' || Count == MaxEntries) continue;
        std::string Line = K.Family;
        auto Add = [&Line](auto Value) {
            Line += '\t';
            Line += std::to_string(Value);
        };
        Add(K.Height);
        Add(int(K.Bold));
        Add(int(K.Italic));
        Line += '\t';
        Line += M.File;
        Add(M.Index);
        Add(M.Size26);
        Add(int(M.Embolden));
        Add(int(M.Slanted));
        for (std::int32_t Term : M.Matrix) Add(Term);
        Add(int(M.Rendering.Antialias));
        Add(int(M.Rendering.Hinting));
        Add(int(M.Rendering.HintStyle));
        Add(int(M.Rendering.Subpixel));
        Add(int(M.Rendering.AutoHint));
        Add(M.FileSize);
        Add(M.FileTime);
        // The tab before the line break makes the empty 21st field that ParseLine insists on.
        Line += "\t\n";
        // Stops at a whole line while the text is still within MaxBytes, since Parse refuses a
        // longer text outright.
        if (Out.size() + Line.size() > MaxBytes) break;
        Out += Line;
        ++Count;
    }
    return Out;
}

std::vector<TFontCacheEntry> TFontCache::Read(const std::string& Path) {
    if (Path.empty()) return {};
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO, and O_NOFOLLOW
    // makes it fail when the last component is a symbolic link.
    int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Fd < 0) return {};
    std::string Text;
    struct stat St {};
    if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size >= 0 &&
        static_cast<std::size_t>(St.st_size) <= MaxBytes) {
        // Read one byte past the cap: a file that grew since is not taken.
        Text.resize(MaxBytes + 1);
        std::size_t Got = 0;
        // read() may return less than asked, so it is repeated up to the end of the file. If all
        // 65537 bytes fill up, the text is over the cap and Parse gives nothing for it.
        while (Got < Text.size()) {
            ssize_t N = ::read(Fd, Text.data() + Got, Text.size() - Got);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) break;
            Got += static_cast<std::size_t>(N);
        }
        Text.resize(Got);
    }
    ::close(Fd);
    return Parse(Text);
}

bool TFontCache::Write(const std::string& Path, const std::vector<TFontCacheEntry>& Entries) {
    std::size_t Slash = Path.rfind('/');
    if (Path.empty() || Slash == 0 || Slash == Path.npos) return false;
    // The folder and the one above it (the cache home may not exist yet either).
    std::string Folder = Path.substr(0, Slash);
    // For /a/b/keel/fonts this tries /a/b, then /a/b/keel. The results are not looked at: a folder
    // that exists already is normal, and one that is still missing makes mkstemp fail.
    if (std::size_t Up = Folder.rfind('/'); Up != Folder.npos && Up > 0) ::mkdir(Folder.substr(0, Up).c_str(), 0700);
    ::mkdir(Folder.c_str(), 0700);
    std::string Text = Format(Entries);
    // The temporary file goes into the target's own folder, as rename() cannot cross file systems.
    std::string Temp = Path + ".XXXXXX";
    int Fd = ::mkstemp(Temp.data());
    if (Fd < 0) return false;
    bool Ok = true;
    for (std::size_t Done = 0; Ok && Done < Text.size();) {
        ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        // A return of zero counts as failure; otherwise the loop could repeat without progress.
        Ok = N > 0;
        if (Ok) Done += static_cast<std::size_t>(N);
    }
    // close() stands first in the expression so that it runs even after a failed write; an error
    // of its own also prevents the rename.
    Ok = ::close(Fd) == 0 && Ok;
    Ok = Ok && ::rename(Temp.c_str(), Path.c_str()) == 0;
    if (!Ok) ::unlink(Temp.c_str());
    return Ok;
}

namespace {

bool StatFile(const std::string& File, std::int64_t& Size, std::int64_t& Time) {
    struct stat St {};
    if (::stat(File.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
    Size = St.st_size;
    // Seconds and nanoseconds go into one number: 5 s and 7 ns give 5000000007.
    Time = static_cast<std::int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    return true;
}

}  // namespace

bool TFontCache::Current(const TFontMatch& Match) {
    std::int64_t Size = 0, Time = 0;
    return StatFile(Match.File, Size, Time) && Size == Match.FileSize && Time == Match.FileTime;
}

// On failure Match keeps the size and time it had.
bool TFontCache::Stamp(TFontMatch& Match) { return StatFile(Match.File, Match.FileSize, Match.FileTime); }

}  // namespace keel
