// Resources embedded in the executable's own image (the `keel_resources` ELF section, or a
// Windows executable's own resources; written at build time by tools/rescomp). Found by
// type and name, names without regard to case. Reads no file: the bytes are part of the
// loaded image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

// Resource types the platform uses.
inline constexpr std::string_view KResourceForm = "FORM";        // binary form description
inline constexpr std::string_view KResourceIcon = "ICON";        // icon container (.ico)
inline constexpr std::string_view KResourceVersion = "VERSION";  // version-information block
inline constexpr std::string_view KResourceRcData = "RCDATA";    // bytes embedded as they are

// A resource embedded in the executable: type, name and its bytes in the loaded image.
struct TResourceEntry {
    std::string_view Type;
    std::string_view Name;
    std::span<const std::byte> Data;
};

// The resources of this executable, in the order they were embedded (on Windows: in the
// order of the executable's resource tree, forms listed as RCDATA). Raises EResourceError
// when the section is malformed.
std::span<const TResourceEntry> Resources();
// The resource's bytes, or nothing when the executable has no such resource. (Not named
// FindResource: <windows.h> makes that a macro.)
std::optional<std::span<const std::byte>> LookupResource(std::string_view Type, std::string_view Name);
// The resource's bytes; EResNotFound "Resource NAME not found" when absent.
std::span<const std::byte> LoadResource(std::string_view Type, std::string_view Name);

// Parses a resource section image (as written by the resource compiler). Used on this
// executable's section and, by list-resources, on another executable's. Raises
// EResourceError naming the offset where the image is malformed.
std::vector<TResourceEntry> ParseResourceSection(std::span<const std::byte> Section);

// One resource to embed, as the resource compiler has prepared it.
struct TResourceSource {
    std::string Type;
    std::string Name;
    std::vector<std::byte> Data;
};

// Section container layout (docs/resources.md): header, entry table, names, data.
inline constexpr char KResourceSignature[8] = {'K', 'E', 'E', 'L', 'R', 'E', 'S', '\0'};
inline constexpr std::uint32_t KResourceFormatVersion = 1;
inline constexpr std::size_t KResourceHeaderSize = 16;
inline constexpr std::size_t KResourceEntrySize = 16;
inline constexpr std::size_t KResourceDataAlignment = 16;
inline constexpr std::size_t KResourceMaxNameLength = 255;

// Lays out a section image that ParseResourceSection accepts. Raises EResourceError for
// an invalid type or name, a duplicate, or an image past 4 GiB.
std::vector<std::byte> WriteResourceSection(std::span<const TResourceSource> Sources);
// Type and name rule: 1..255 characters of letters, digits, '_', '.', '-'.
bool IsValidResourceName(std::string_view Name) noexcept;
// Names compare as identifiers do (SameText): ASCII letters without regard to case.
bool SameResourceName(std::string_view A, std::string_view B) noexcept;

}  // namespace keel
