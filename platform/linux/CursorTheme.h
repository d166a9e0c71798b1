// Cursor shapes from the user's cursor theme, read one shape at a time: the theme's file for a
// name (following the themes it inherits from) and the image of the size wanted from it, so a
// window that shows two cursors reads two files, not the whole theme. Files are in the Xcursor
// format; nothing here talks to a window system (both Linux back ends make their cursors from
// these images). Without any theme, an arrow drawn here stands in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <keel/backend/Backend.h>

namespace keel {

// One cursor image: premultiplied ARGB words, rows of Width, and its hot spot.
struct TCursorImage {
    int Width = 0, Height = 0;
    int HotX = 0, HotY = 0;
    std::vector<std::uint32_t> Pixels;
};

// The image of an Xcursor file (its bytes) whose nominal size is nearest Size (the first of
// an animation); none when the bytes are not such a file, or an image lies beyond their end
// or is larger than 0x7FFF pixels either way.
std::optional<TCursorImage> ParseXcursor(std::span<const std::uint8_t> File, int Size);

// Where cursor themes are looked for: XcursorPath (XCURSOR_PATH's form, folders separated by
// ':') when set and not empty, else the user's and the system's icon folders under Home.
std::vector<std::string> CursorSearchPath(const char* XcursorPath, const char* Home);

// The file of cursor Name in Theme, searched in each folder of Path as <folder>/<theme>/cursors/
// <name>, then in the themes Theme inherits from (index.theme's Inherits=), depth first; empty
// when there is none.
std::string FindCursorFile(std::string_view Theme, std::string_view Name, const std::vector<std::string>& Path);

// The first of Names that Theme (empty: "default") has, at the size nearest Size, read from
// its file; none when the theme has none of them or its file cannot be read.
std::optional<TCursorImage> LoadCursorImage(std::string_view Theme, std::span<const char* const> Names, int Size,
                                            const std::vector<std::string>& Path);

// The arrow shown when no cursor theme is installed (or the theme has no arrow): white with a
// black outline, 12x17 pixels scaled up by Size / 24 (at least 1), so that an image for a
// scaled output (Size = 24 x scale) is a whole number of surface pixels. Hot spot at the tip.
TCursorImage BuiltInArrow(int Size);

// The names a cursor theme may have a shape under, best first (themes differ: X cursor-font
// names and CSS names).
std::span<const char* const> CursorNames(TNativeCursor Cursor) noexcept;
// The cursor size to load for a scale: Size (a decimal number from 8 to 256, else 24; the
// desktop's setting or XCURSOR_SIZE) times the scale rounded up, and that integer scale.
struct TCursorSize {
    int Size = 24;
    int Scale = 1;
};
TCursorSize CursorSize(const char* Size, double Scale) noexcept;

}  // namespace keel
