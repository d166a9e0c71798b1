// The font-match cache: what fontconfig answered for a font (family, pixel height, bold,
// italic) the last time — the font file, its face index, size, synthetic emboldening and slant,
// and the rendering it gave — so that a program's first frame can open the face with FreeType
// straight away while fontconfig starts on a thread of its own. It lives in the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache, then keel/fonts), a text file of one line a font,
// written to a temporary file and renamed over the old one, so a reader sees the old file or the
// new one whole. A file too big, unreadable or not of this format is taken as empty; a line that
// does not parse is skipped; an entry whose font file is gone, or changed size or modification
// time since, is not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/linux/Text.h>

namespace keel {

struct TFontKey {
    std::string Family;
    int Height = 0;  // pixels
    bool Bold = false, Italic = false;
    bool operator==(const TFontKey&) const = default;
};

struct TFontMatch {
    std::string File;  // absolute path
    int Index = 0;     // face in the file
    int Size26 = 0;    // pixel size, 26.6 fixed point
    bool Embolden = false;
    bool Slanted = false;
    std::int32_t Matrix[4] = {0x10000, 0, 0, 0x10000};  // xx xy yx yy, 16.16, when Slanted
    TGlyphRendering Rendering;
    // The font file as it was when matched.
    std::int64_t FileSize = 0;
    std::int64_t FileTime = 0;  // modification time, nanoseconds
    bool operator==(const TFontMatch&) const = default;
};

struct TFontCacheEntry {
    TFontKey Key;
    TFontMatch Match;
};

class TFontCache {
public:
    // Bounds: a file past MaxBytes is not read, entries past MaxEntries are dropped (a program
    // uses a handful of fonts).
    static constexpr std::size_t MaxBytes = 64 * 1024, MaxEntries = 64;

    // The cache file for the environment's XDG_CACHE_HOME and HOME (either may be null): empty
    // when neither gives an absolute folder.
    static std::string PathFor(const char* CacheHome, const char* Home);
    // The entries of a cache file's text; malformed lines are left out.
    static std::vector<TFontCacheEntry> Parse(std::string_view Text);
    static std::string Format(const std::vector<TFontCacheEntry>& Entries);
    // Reads the file at Path (nothing when it is missing, unreadable, not a regular file or
    // larger than MaxBytes).
    static std::vector<TFontCacheEntry> Read(const std::string& Path);
    // Writes Entries to Path atomically, making its folder; false when it cannot.
    static bool Write(const std::string& Path, const std::vector<TFontCacheEntry>& Entries);
    // Whether Match's font file is still the one matched (same size and modification time).
    static bool Current(const TFontMatch& Match);
    // Size and modification time of File into Match; false when it cannot be read.
    static bool Stamp(TFontMatch& Match);
};

}  // namespace keel
