// The version-information block: building it from fields, parsing one into fields, and
// reading the readable `Key = Value` source the resource compiler turns into a block.
// Knows the block's byte layout only; finding the block in an executable is Resources.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keel {

inline constexpr std::uint32_t KVersionSignature = 0xFEEF04BD;
inline constexpr std::uint32_t KVersionStructVersion = 0x00010000;
inline constexpr std::uint32_t KVersionFlagsMask = 0x3F;  // every defined flag bit
inline constexpr std::uint32_t KVersionOsWindowed32 = 0x4;
inline constexpr std::uint32_t KVersionFileTypeApplication = 1;

// A version of four 16-bit numbers (1.0.0.0), as the fixed file information holds it.
struct TVersionNumber {
    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;

    std::uint32_t High() const noexcept { return (std::uint32_t{Major} << 16) | Minor; }
    std::uint32_t Low() const noexcept { return (std::uint32_t{Release} << 16) | Build; }
    static TVersionNumber FromParts(std::uint32_t High, std::uint32_t Low) noexcept;
    // "1.0.0.0"; Parse takes one to four dot-separated numbers 0..65535, missing ones 0, and
    // raises EConvertError otherwise.
    std::string ToString() const;
    static TVersionNumber Parse(std::string_view Text);
    friend bool operator==(const TVersionNumber&, const TVersionNumber&) = default;
};

// The fixed part of the block.
struct TFixedFileInfo {
    std::uint32_t Signature = KVersionSignature;
    std::uint32_t StructVersion = KVersionStructVersion;
    TVersionNumber FileVersion;
    TVersionNumber ProductVersion;
    std::uint32_t FileFlagsMask = KVersionFlagsMask;
    std::uint32_t FileFlags = 0;
    std::uint32_t FileOS = KVersionOsWindowed32;
    std::uint32_t FileType = KVersionFileTypeApplication;
    std::uint32_t FileSubtype = 0;
    std::uint64_t FileDate = 0;
    friend bool operator==(const TFixedFileInfo&, const TFixedFileInfo&) = default;
};

// Strings for one language and code page; Key is their hex pair, e.g. "040904E4".
struct TVersionStringTable {
    std::string Key;
    std::vector<std::pair<std::string, std::string>> Strings;  // name, value (UTF-8)
    friend bool operator==(const TVersionStringTable&, const TVersionStringTable&) = default;
};

// A language and code page the version information has strings for.
struct TVersionTranslation {
    std::uint16_t Language = 0x0409;
    std::uint16_t CodePage = 1252;
    friend bool operator==(const TVersionTranslation&, const TVersionTranslation&) = default;
};

// A program's version information: the fixed fields, the string tables and translations.
struct TVersionInfo {
    TFixedFileInfo Fixed;
    std::vector<TVersionStringTable> StringTables;
    std::vector<TVersionTranslation> Translations;
    friend bool operator==(const TVersionInfo&, const TVersionInfo&) = default;

    // The value of string Name in the first table that has it; empty when none has.
    std::string StringValue(std::string_view Name) const;
};

// "040904E4" for language 0x0409, code page 1252.
std::string TranslationKey(TVersionTranslation Translation);

// The binary block: VS_VERSION_INFO, fixed info, StringFileInfo / StringTable / String,
// VarFileInfo / Var "Translation"; UTF-16LE keys and values, 32-bit alignment.
// Raises EResourceError when a string does not fit the 16-bit lengths or is not UTF-8.
std::vector<std::byte> BuildVersionInfo(const TVersionInfo& Info);
// Parses a block as untrusted bytes; EResourceError naming the offset where it is malformed.
TVersionInfo ParseVersionInfo(std::span<const std::byte> Block);

// Reads the readable source (docs/resources.md): `Key = Value` lines, '#' comments.
// FileVersion and ProductVersion set both the fixed numbers and the strings; FileFlags,
// FileOS, FileType, FileSubtype, Language, CodePage set fixed fields and the translation;
// every other key is a string. EResourceError "SourceName(line): message" on bad input.
TVersionInfo ReadVersionSource(std::string_view Text, std::string_view SourceName);

}  // namespace keel
