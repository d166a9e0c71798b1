// Resources embedded in the executable's own image (the `keel_resources` ELF section,
// written at build time by tools/rescomp). Found by type and name, names without regard
// to case. Reads no file: the bytes are part of the loaded image.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace keel {

// Resource types the platform uses.
inline constexpr std::string_view RT_FORM = "FORM";        // binary form description
inline constexpr std::string_view RT_ICON = "ICON";        // icon container (.ico)
inline constexpr std::string_view RT_VERSION = "VERSION";  // version-information block

struct TResourceEntry {
    std::string_view Type;
    std::string_view Name;
    std::span<const std::byte> Data;
};

// The resources of this executable, in the order they were embedded. Raises
// EResourceError when the section is malformed.
std::span<const TResourceEntry> Resources();
// The resource's bytes, or nothing when the executable has no such resource.
std::optional<std::span<const std::byte>> FindResource(std::string_view Type, std::string_view Name);
// The resource's bytes; EResNotFound "Resource NAME not found" when absent.
std::span<const std::byte> LoadResource(std::string_view Type, std::string_view Name);

// Parses a resource section image (as written by the resource compiler). Used on this
// executable's section and, by list-resources, on another executable's. Raises
// EResourceError naming the offset where the image is malformed.
std::vector<TResourceEntry> ParseResourceSection(std::span<const std::byte> Section);

}  // namespace keel
