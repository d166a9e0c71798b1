// Finding the resources in an executable file. Each object format has a reader of its own
// (ElfResources.cpp, ...); ReadResources looks at the first bytes and picks one. The file is
// untrusted: readers read only the headers and tables they need, check every offset and size
// against the file's real size before reading, and name the offset of what they refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ToolSupport.h"

namespace keel::tools {

// A malformed file, worded for the user; the caller adds the file's name.
struct TMalformed {
    std::string Message;
};

struct TFoundResource {
    std::string Type;
    std::string Name;
    std::string Language;      // empty where the format has no languages
    std::uint64_t Offset = 0;  // of the data, in TResourceSet::Bytes
    std::uint64_t Size = 0;
    std::string TypeId;        // the number of a numbered type ("16" for VERSION), else empty
};

struct TResourceSet {
    std::string Format;            // how the resources were found, for the listing
    std::vector<std::byte> Bytes;  // the resource data the entries point into
    std::vector<TFoundResource> Entries;

    std::span<const std::byte> Data(const TFoundResource& Entry) const {
        return std::span<const std::byte>(Bytes).subspan(Entry.Offset, Entry.Size);
    }
};

// The most resource data any reader takes from one file.
inline constexpr std::uint64_t KMaxResourceBytes = std::uint64_t{256} << 20;

// Picks the reader by the file's first bytes; TMalformed when none fits or the file is bad.
TResourceSet ReadResources(const TByteSource& File);

// A resource section image (as the resource compiler writes it); What names it in messages.
TResourceSet ParseSectionImage(std::vector<std::byte> Image, const std::string& What);

// ELF64 little-endian: the keel_resources section, found through the section headers.
bool IsElf(std::span<const std::byte> Start);
TResourceSet ReadElfResources(const TByteSource& File);

// PE32+ (and PE32): the resource directory, types, names or numbers, and languages.
bool IsPe(std::span<const std::byte> Start);
TResourceSet ReadPeResources(const TByteSource& File);

}  // namespace keel::tools
